/*
 * Loads a VPI module into the running program and connects it to the VPI functions defined here.
 * loadVpiModule opens the module, then, while the sibling library is not yet open, opens it and
 * stores the thunk table's address in its pointer variable, and last runs the module's start-up
 * routines. It returns 0 on success and -1 when the module does not open or has no routine table.
 */
#include "qon-cvpi.hh"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

#include "zelk-vpi_user.h"

namespace {

constexpr const char* libzelkvpi_name = "libzelkvpi.so";
void* libzelkvpi_mod = nullptr;  // sibling library of the VPI loader, null until it opens

// Gives functions of different signatures one element type; a pointer must be cast back to its
// real signature before the call.
template <typename F>
zelk_thunk_fn slot(F* f) {
  return reinterpret_cast<zelk_thunk_fn>(f);
}

// The first of two names that the library defines, or null.
void* find_symbol(void* lib, const char* first, const char* second) {
  void* sym = qon_dynload_symbol(lib, first);
  return sym != nullptr ? sym : qon_dynload_symbol(lib, second);
}

}  // namespace

extern "C" {

// Entries go by position, so an unused index keeps its nullptr: removing one would shift every
// later function.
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
  void* lib = qon_dynload_open(path);
  if (lib == nullptr) {
    const char* msg = qon_dynload_error();
    std::fprintf(stderr, "%s\n", msg != nullptr ? msg : "unknown dlopen error");
    return -1;
  }
  // The table goes over before any start-up routine can call through the sibling library.
  if (libzelkvpi_mod == nullptr) {
    // The handle stays set after a success, so later modules skip this block; a failed open is
    // tried again with the next module.
    libzelkvpi_mod = qon_dynload_open(libzelkvpi_name);
    if (libzelkvpi_mod != nullptr) {
      void* var = find_symbol(libzelkvpi_mod, "_VPI_THUNK", "VPI_THUNK");
      if (var != nullptr)
        *static_cast<const zelk_thunk_fn**>(var) = __zelk_vpi_thunk_v1;
      else
        std::fprintf(stderr, "warning: VPI_THUNK not found in %s\n", libzelkvpi_name);
    }
  }
  void* routines = find_symbol(lib, "_vlog_startup_routines", "vlog_startup_routines");
  if (routines == nullptr) {
    std::fprintf(stderr, "vlog_startup_routines not found\n");
    return -1;
  }
  // The array carries no count: a null entry ends it.
  for (auto* r = static_cast<void (**)(void)>(routines); *r != nullptr; ++r)
    (*r)();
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
  // Only the first optional argument is read, as a PLI_INT32; further ones are ignored.
  PLI_INT32 status = va_arg(ap, PLI_INT32);
  va_end(ap);
  return vpi_control_np(operation, status);
}

}  // extern "C"
