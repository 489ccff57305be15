// qon-cvpi: the C side of the VPI layer: the foreign-library loader, the dynamic-loader
// wrappers, the function table handed to libzelkvpi and the variadic VPI functions.
#ifndef QON_CVPI_HH
#define QON_CVPI_HH

#include <cstdint>

#include "zelk-vpi_user.h"

extern "C" {

// 0 once the library is open and its start-up routines ran, -1 otherwise.
int32_t loadVpiModule(const char* path);

void* qon_dynload_open(const char* path);
void* qon_dynload_symbol(void* handle, const char* name);
const char* qon_dynload_error(void);

using zelk_thunk_fn = void (*)(void);
// Slot positions are the contract with libzelkvpi; not exported.
__attribute__((visibility("hidden"))) extern const zelk_thunk_fn __zelk_vpi_thunk_v1[ZELK_VPI_THUNK_SLOTS];
}

#endif
