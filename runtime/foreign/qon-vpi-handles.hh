// qon.vpi handles: the records behind every vpiHandle, their allocation, the check that refuses
// a stale or foreign handle, and the navigation of the design (vpi_iterate, vpi_scan,
// vpi_handle*, vpi_get, vpi_get_str, vpi_free_object).
#ifndef QON_VPI_HANDLES_HH
#define QON_VPI_HANDLES_HH

#include "qon-vpi.hh"

namespace qon::vpi {

// A new live record of the given type, every other field empty.
struct_vpihandle* new_handle(int32_t type);

// Marks h freed; the record is reused only after a quarantine.
void free_handle(struct_vpihandle* h);

// Once the end-of-simulation callbacks ran, every handle given out is stale; the records stay,
// so that a client that still passes one (a destructor, an atexit handler) is refused.
void retire_all_handles();

// The record behind a handle from foreign code; null for a null, freed or foreign handle (the
// last two are reported and recorded for vpi_chk_error).
struct_vpihandle* checked(vpiHandle h);

// A handle designating an object, not a callback.
struct_vpihandle* checked_object(vpiHandle h);

// The same for a call that needs an object: a null or callback handle is refused with notice.
struct_vpihandle* checked_object(vpiHandle h, std::string_view notice);

inline vpiHandle to_vpi(struct_vpihandle* h) { return reinterpret_cast<vpiHandle>(h); }

}  // namespace qon::vpi

#endif
