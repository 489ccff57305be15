// qon-cvhpi: the C side of the VHPI layer: the foreign-library loader, the function table
// handed to libzelkvpi and the variadic VHPI functions.
#ifndef QON_CVHPI_HH
#define QON_CVHPI_HH

#include <cstdint>

#include "qon-cvpi.hh"

extern "C" {

// 0 once the library is open and its registration function or start-up routines ran, -1
// otherwise. entry is null when no registration function was named.
int32_t loadVhpiModule(const char* path, const char* entry);

// Slot positions are the contract with libzelkvpi; not exported.
__attribute__((visibility("hidden"))) extern const zelk_thunk_fn __zelk_vhpi_thunk_v1[38];
}

// Common body of vhpi_assert and vhpi_vassert; returns 1.
int Vhpi_Assert_Internal(int32_t severity, const char* message);

#endif
