/*
 * Implements the C entry points of the VHPI layer: it loads a plug-in, hands libzelkvpi the table
 * of functions to call back through, and unwraps variadic calls. A load goes through open_plugin,
 * which stores the table before any registration or start-up routine runs, so those routines can
 * already call VHPI. The variadic functions turn their arguments into a va_list or a plain int and
 * pass them to a non-variadic body.
 */
#include "qon-std_output.hh"
#include "qon-cvhpi.hh"

#include <cstdarg>
#include <cstdio>

#include "qon-foreign.hh"
#include "zelk-vhpi_user.h"

namespace {

using qon::foreign::slot;

// Passed by reference to open_plugin, which sets it at the first successful open; later plug-ins
// find it set and skip storing the table.
void* libzelkvpi_mod = nullptr;  // sibling library of the VHPI loader, null until it opens

// Static storage, so each formatted assertion overwrites the one before.
char assertmsg_buff[512];  // formatted message of vhpi_assert
const char* const default_msg = "VHPI foreign application error";

}  // namespace

extern "C" {

// Indexed by position: a new function goes at the end or in a null slot, since moving an entry
// would send libzelkvpi to the wrong function. Slots 6 to 10 are null. Variadic functions appear
// by their va_list or fixed-argument form, as C cannot forward an ellipsis.
const zelk_thunk_fn __zelk_vhpi_thunk_v1[38] = {
    slot(vhpi_vassert),  // 0
    slot(vhpi_register_cb),
    slot(vhpi_remove_cb),
    slot(vhpi_disable_cb),
    slot(vhpi_enable_cb),
    slot(vhpi_get_cb_info),  // 5
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,  // 10
    slot(vhpi_handle_by_name),
    slot(vhpi_handle_by_index),
    slot(vhpi_handle),
    slot(vhpi_iterator),
    slot(vhpi_scan),  // 15
    slot(vhpi_get),
    slot(vhpi_get_str),
    slot(vhpi_get_real),
    slot(vhpi_get_phys),
    slot(vhpi_protected_call),  // 20
    slot(vhpi_get_value),
    slot(vhpi_put_value),
    slot(vhpi_schedule_transaction),
    slot(vhpi_format_value),
    slot(vhpi_get_time),  // 25
    slot(vhpi_get_next_time),
    slot(Vhpi_Control_Internal),
    slot(vhpi_vprintf),
    slot(vhpi_is_printable),
    slot(vhpi_compare_handles),  // 30
    slot(vhpi_check_error),
    slot(vhpi_release_handle),
    slot(vhpi_create),
    slot(vhpi_register_foreignf),
    slot(vhpi_get_foreignf_info),  // 35
    slot(vhpi_get_data),
    slot(vhpi_put_data),
};

int32_t loadVhpiModule(const char* path, const char* entry) {
  if (entry != nullptr)
    qon::foreign::note_line({"loading VHPI library '", path, "' with registration function '", entry, "'"});
  else
    qon::foreign::note_line({"loading VHPI library '", path, "'"});
  void* lib = qon::foreign::open_plugin(path, libzelkvpi_mod, "VHPI_THUNK", __zelk_vhpi_thunk_v1);
  if (lib == nullptr)
    return -1;
  // A named entry replaces the start-up array: vhpi_startup_routines is then not looked up.
  if (entry != nullptr) {
    void* fn = qon_dynload_symbol(lib, entry);
    if (fn == nullptr) {
      qon::foreign::note_line({"registration function '", entry, "' not found"});
      return -1;
    }
    // A fatal error inside the routine ends the run here, so -1 is returned only for a library,
    // symbol or array that could not be had.
    qon::foreign::call_routine(reinterpret_cast<void (*)(void)>(fn));
    qon::foreign::note_line({"VHPI module loaded and registration function called!"});
    return 0;
  }
  if (!qon::foreign::run_startup_routines(lib, "vhpi_startup_routines"))
    return -1;
  qon::foreign::note_line({"VHPI module loaded and vhpi_startup_routines functions called!"});
  return 0;
}

int vhpi_printf(const char* format, ...) noexcept {
  va_list ap;
  va_start(ap, format);
  int res = qon::std_output::print_for_plugin(format, ap);
  va_end(ap);
  return res;
}

// Returns what Vhpi_Assert_Internal returns, which is 1. A null format selects the default message
// and leaves args unread. A 600-character message keeps its first 511 characters, the last byte of
// the buffer being the terminator.
int vhpi_vassert(vhpiSeverityT severity, const char* formatmsg, va_list args) noexcept {
  if (formatmsg == nullptr)
    return Vhpi_Assert_Internal(severity, default_msg);
  // Longer messages are cut to what fits with the terminator.
  std::vsnprintf(assertmsg_buff, sizeof assertmsg_buff, formatmsg, args);
  return Vhpi_Assert_Internal(severity, assertmsg_buff);
}

int vhpi_assert(vhpiSeverityT severity, const char* formatmsg, ...) noexcept {
  va_list ap;
  va_start(ap, formatmsg);
  int res = vhpi_vassert(severity, formatmsg, ap);
  va_end(ap);
  return res;
}

int vhpi_control(vhpiSimControlT command, ...) noexcept {
  va_list ap;
  // The standard's signature puts an enumeration before the ellipsis; its values fit an int, as
  // which every caller passes it, so the argument list starts where va_start finds it.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
  va_start(ap, command);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  int32_t status = va_arg(ap, int32_t);
  va_end(ap);
  return Vhpi_Control_Internal(command, status);
}

}  // extern "C"
