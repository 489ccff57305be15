#include "qon-cvpi.hh"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "qon-foreign.hh"
#include "zelk-vpi_user.h"

namespace {

using qon::foreign::slot;

void* libzelkvpi_mod = nullptr;  // sibling library of the VPI loader, null until it opens

}  // namespace

extern "C" {

const zelk_thunk_fn __zelk_vpi_thunk_v1[26] = {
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
};

void* qon_dynload_open(const char* path) { return dlopen(path, RTLD_LAZY); }
void* qon_dynload_symbol(void* handle, const char* name) { return dlsym(handle, name); }
const char* qon_dynload_error(void) { return dlerror(); }

int32_t loadVpiModule(const char* path) {
  std::fprintf(stderr, "loading VPI module '%s'\n", path);
  void* lib = qon::foreign::open_plugin(path, libzelkvpi_mod, "VPI_THUNK", __zelk_vpi_thunk_v1);
  if (lib == nullptr)
    return -1;
  if (!qon::foreign::run_startup_routines(lib, "vlog_startup_routines"))
    return -1;
  std::fprintf(stderr, "VPI module loaded!\n");
  return 0;
}

PLI_INT32 vpi_printf(PLI_BYTE8* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int res = std::vprintf(format, ap);
  va_end(ap);
  return res;
}

PLI_INT32 vpi_control(PLI_INT32 operation, ...) noexcept {
  va_list ap;
  va_start(ap, operation);
  PLI_INT32 status = va_arg(ap, PLI_INT32);
  va_end(ap);
  return vpi_control_np(operation, status);
}

}  // extern "C"
