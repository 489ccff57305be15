/*
 * Implements the C entry points of the VPI layer and the thin dynamic-loader wrappers that the
 * VHPI loader uses too. Loading opens the plug-in, gives libzelkvpi the function table, then runs
 * the plug-in's start-up array, in that order because those routines may call VPI at once.
 * Variadic functions reduce their arguments to a va_list or fixed values and call the matching
 * non-variadic function.
 */
#include "qon-cvpi.hh"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "qon-foreign.hh"
#include "zelk-vpi_user.h"

namespace {

using qon::foreign::slot;

// Separate from the VHPI loader's handle of the same library, so each kind stores its own table
// once, at its first plug-in.
void* libzelkvpi_mod = nullptr;  // sibling library of the VPI loader, null until it opens

}  // namespace

extern "C" {

// Entries are found by index, so an unused position keeps its nullptr: removing the one at 11
// would shift vpi_handle from 12 to 11 and every later entry with it.
const zelk_thunk_fn __zelk_vpi_thunk_v1[ZELK_VPI_THUNK_SLOTS] = {
    slot(vpi_register_systf),  // 0
    slot(vpi_vprintf),
    slot(vpi_mcd_close),
    slot(vpi_mcd_name),
    slot(vpi_mcd_open),
    nullptr,                   // 5
    nullptr,
    nullptr,
    nullptr,
    slot(vpi_register_cb),
    slot(vpi_remove_cb),       // 10
    nullptr,
    slot(vpi_handle),
    slot(vpi_iterate),
    slot(vpi_scan),
    slot(vpi_handle_by_index), // 15
    slot(vpi_get_time),
    slot(vpi_get),
    slot(vpi_get_str),
    slot(vpi_get_value),
    slot(vpi_put_value),       // 20
    slot(vpi_free_object),
    slot(vpi_get_vlog_info),
    slot(vpi_chk_error),
    slot(vpi_handle_by_name),
    slot(vpi_control_np),      // 25
    slot(vpi_get_cb_info),
    slot(vpi_get_systf_info),
    slot(vpi_handle_multi_np),
    slot(vpi_get_delays),
    slot(vpi_put_delays),      // 30
    slot(vpi_mcd_vprintf),
    slot(vpi_compare_objects),
    slot(vpi_release_handle),
    slot(vpi_get_data),
    slot(vpi_put_data),        // 35
    slot(vpi_get_userdata),
    slot(vpi_put_userdata),
    slot(vpi_flush),
    slot(vpi_mcd_flush),
    slot(vpi_handle_by_multi_index),  // 40
};

// Every symbol bound at the open: a routine the run lacks refuses the library before the run
// starts, rather than ending the process from the loader at its first call.
void* qon_dynload_open(const char* path) { return dlopen(path, RTLD_NOW); }
// Null means not found to the callers, which then try another spelling of the name or report it.
void* qon_dynload_symbol(void* handle, const char* name) { return dlsym(handle, name); }
// dlerror clears the message as it returns it, so a second call in a row gives null: read it once,
// right after the failure.
const char* qon_dynload_error(void) { return dlerror(); }

int32_t loadVpiModule(const char* path) {
  qon::foreign::note_line({"loading VPI module '", path, "'"});
  void* lib = qon::foreign::open_plugin(path, libzelkvpi_mod, "VPI_THUNK", __zelk_vpi_thunk_v1);
  if (lib == nullptr)
    return -1;
  // The array must end with a null pointer, which is what stops the walk; an empty array counts as
  // success, a missing one as failure.
  if (!qon::foreign::run_startup_routines(lib, "vlog_startup_routines"))
    return -1;
  qon::foreign::note_line({"VPI module loaded!"});
  return 0;
}

PLI_INT32 vpi_printf(PLI_BYTE8* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int res = vpi_vprintf(format, ap);
  va_end(ap);
  return res;
}

PLI_INT32 vpi_mcd_printf(PLI_UINT32 mcd, PLI_BYTE8* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int res = vpi_mcd_vprintf(mcd, format, ap);
  va_end(ap);
  return res;
}

// Passes on the two named handles alone; no argument after refHandle2 is read.
vpiHandle vpi_handle_multi(PLI_INT32 type, vpiHandle refHandle1, vpiHandle refHandle2, ...) noexcept {
  return vpi_handle_multi_np(type, refHandle1, refHandle2);
}

PLI_INT32 vpi_control(PLI_INT32 operation, ...) noexcept {
  va_list ap;
  va_start(ap, operation);
  PLI_INT32 status = va_arg(ap, PLI_INT32);
  va_end(ap);
  return vpi_control_np(operation, status);
}

}  // extern "C"
