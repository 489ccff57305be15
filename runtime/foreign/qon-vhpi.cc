/*
 * Collects the libraries named by --vhpi options, loads them, and answers the VHPI calls they
 * make. Options append to a linked list that vhpi_init later walks, so init_package, which empties
 * that list, has to run before any option is parsed. An unimplemented entry point writes its name
 * and arguments to the trace, replaces the shared error record with a "not implemented" one, and
 * returns a fixed result. The record is filled whether or not tracing is on. It holds one error,
 * so a client has to read it with vhpi_check_error before its next unimplemented call.
 */
#include "qon-std_output.hh"
#include "qon-vhpi.hh"

#include <concepts>
#include <span>
#include <type_traits>

#include "qon-astdio.hh"
#include "qon-cvhpi.hh"
#include "qon-errors.hh"
#include "qon-foreign.hh"
#include "zelk-vhpi_user.h"

namespace qon::vhpi {

lib_cell* vhpi_libraries = nullptr;
bool flag_trace = false;
char* trace_filename = nullptr;
FILE* trace_file = nullptr;
vstrings::sized_vstring<64> buf_err_message;

namespace {
constexpr const char* default_message = "(no error message)";
constexpr const char vhpi_0001_str[] = "ZELK Error VHPI_0001";
}  // namespace

int32_t err_severity = vhpiNote;
const char* err_message = default_message;
const char* err_str = nullptr;
const char* err_file = nullptr;
int32_t err_line = -1;
bool err_occured = false;

namespace {

lib_cell* last_library = nullptr;  // tail of vhpi_libraries, so that appending keeps option order

using foreign::copy_c_string;
using foreign::incorrect_option;

// Chosen anew for each piece, so output goes to the standard output stream for as long as no trace
// file is open.
FILE* trace_stream() { return trace_file != nullptr ? trace_file : std_output::stream(); }

// Keeps the pointer, not a copy: the text has to outlive the record, as the constant array passed
// by error_unimplimented does.
void set_err_str(const char* text) { err_str = text; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Error record and trace
// ---------------------------------------------------------------------------------------------

void reset_error() {
  // A plug-in's own thread that calls in gets what the fault handler needs to run there.
  jumps::prepare_thread();
  err_severity = vhpiNote;
  err_message = default_message;
  err_str = nullptr;
  err_file = nullptr;
  err_line = -1;
  err_occured = false;
}

// Builds the message in buf_err_message, for example "vhpi_scan not implemented". Each call
// overwrites that one buffer, so a message pointer handed out earlier does not keep its text. The
// file and line are left alone; callers run reset_error first to clear them.
void error_unimplimented(std::string_view name) {
  err_severity = vhpiError;
  vstrings::reset(buf_err_message);
  vstrings::append(buf_err_message, name);
  vstrings::append(buf_err_message, " not implemented");
  // The terminator is appended like any other character, because err_message is read as a C
  // string.
  vstrings::append(buf_err_message, '\0');
  err_message = vstrings::get_c_string(buf_err_message);
  set_err_str(vhpi_0001_str);
  err_occured = true;
}

// Trace lines have no indentation.
void trace_start() {}
void trace(std::string_view text) {
  if (flag_trace)
    astdio::put(trace_stream(), text);
}
void trace_handle(const void* h) {
  if (flag_trace)
    astdio::put(trace_stream(), h);
}
void trace_i64(int64_t v) {
  if (flag_trace)
    astdio::put_i64(trace_stream(), v);
}
void trace_u64(uint64_t v) {
  if (flag_trace)
    astdio::put_u64(trace_stream(), v);
}
void trace_str(const char* s) {
  if (flag_trace)
    foreign::put_c_string(trace_stream(), s);
}
void trace_time(zelk_time t) {
  if (flag_trace)
    astdio::vhdl::put_time(trace_stream(), t);
}
// Each line reaches the file at once: a library that aborts leaves the lines that explain it.
void trace_newline() {
  if (flag_trace) {
    astdio::new_line(trace_stream());
    if (!foreign::flush_trace_line(trace_stream(), trace_filename))
      flag_trace = false;  // reported once; the run goes on untraced and exits with 1
  }
}

// ---------------------------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------------------------

const hooks::hooks_type vhpi_hooks = {
    "vhpi: vhpi compatible API", vhpi_option, vhpi_help, vhpi_init, vhpi_start, vhpi_end,
};

// The order at the end matters: err_message may point into buf_err_message, and reset_error, run
// after the buffer is freed, points it back at the default text.
void init_package() {
  vhpi_libraries = nullptr;
  last_library = nullptr;
  flag_trace = false;
  trace_filename = nullptr;
  trace_file = nullptr;
  vstrings::free(buf_err_message);
  reset_error();
}

// Returns false at once for an option of another module. For "--vhpi=lib.so:init" the part after
// "=" is "lib.so:init", the colon is at 6, and the cell gets file "lib.so" and entry point "init".
// "--vhpi=a:b:c" gives file "a" and entry point "b:c".
bool vhpi_option(std::string_view option) {
  constexpr std::string_view name = "--vhpi";
  if (!option.starts_with(name))
    return false;
  // "--vhpi" and one character, "=" included, is neither a library nor a trace option.
  if (option.size() == name.size() + 1)
    incorrect_option(option);
  // The size test asks for at least one character after the "=", so the shortest option taken here
  // has 8 characters, as in "--vhpi=x".
  if (option.size() >= name.size() + 2 && option[name.size()] == '=') {
    // Only the first ':' separates the file from the entry point; a ':' at the end gives none.
    std::string_view library = option.substr(name.size() + 1);
    size_t colon = library.find(':');
    // With no colon, find returns npos and substr(0, npos) takes the whole text as the file name.
    std::string_view file = library.substr(0, colon);
    char* entry = nullptr;
    // For "lib.so:" the colon is at 6 and the size is 7, so 6 + 1 < 7 fails and entry stays null,
    // the same as with no colon.
    if (colon != std::string_view::npos && colon + 1 < library.size())
      entry = copy_c_string(library.substr(colon + 1));
    // The option is only a view with no terminator of its own, whereas the cell's strings are read
    // as C strings when the library is loaded, hence the copies. The list head and tail are both
    // passed, so the first library can set both.
    foreign::append_library(vhpi_libraries, last_library, {copy_c_string(file), entry, nullptr});
    return true;
  }
  // Whatever else begins with "--vhpi" ends here, the bare "--vhpi" included, and the answer of
  // trace_option becomes the result.
  return foreign::trace_option(option, "--vhpi-trace", flag_trace, trace_file, trace_filename,
                               "cannot open vhpi trace file '");
}

void vhpi_help() {
  astdio::put_line(" --vhpi=FILENAME[:ENTRYPOINT]  load VHPI library, optionally");
  astdio::put_line("                               provide entry point name");
  astdio::put_line(" --vhpi-trace[=FILE]  trace vhpi calls to stdout or provided FILE");
}

// Loads in option order; a nonzero result counts as failure. The message is put together from
// pieces, and the quote that closes the file name comes with the next piece: "cannot load VHPI
// module 'lib.so' with entry point 'init'", or just "cannot load VHPI module 'lib.so'" when no
// entry point was given.
void vhpi_init() {
  for (lib_cell* c = vhpi_libraries; c != nullptr; c = c->next) {
    if (loadVhpiModule(c->file_name, c->entry_point) != 0) {
      errors::error_s("cannot load VHPI module '");
      errors::diag_c(c->file_name);
      if (c->entry_point != nullptr) {
        errors::diag_c("' with entry point '");
        errors::diag_c(c->entry_point);
      }
      errors::error_e("'");
    }
  }
}

void vhpi_start() {}

void vhpi_end() { vstrings::free(buf_err_message); }

void register_module() { hooks::register_hooks(&vhpi_hooks); }

}  // namespace qon::vhpi

// ---------------------------------------------------------------------------------------------
// Exported VHPI functions
// ---------------------------------------------------------------------------------------------

using namespace qon::vhpi;

namespace {

// The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined. With
// high = 1 and low = 5 the result is 4294967301.
zelk_time vhpi_time_to_time(const vhpiTimeT& t) {
  return zelk_time((uint64_t(t.high) << 32) | t.low);
}

// Arguments traced other than by their C type.
struct delay_arg {
  const vhpiTimeT* time;  // shown as "{time}", or as the address when null
};
struct mode_arg {
  int32_t mode;                        // index into names when valid
  std::span<const char* const> names;  // the mode names, in value order
};

// The overload picks the format: handles and record pointers convert to const void* and print as
// addresses, while text, single characters, delays and modes have overloads of their own. A new
// argument type that needs more than its address has to get one too.
void trace_arg(const void* p) { trace_handle(p); }
void trace_arg(const char* s) { trace_str(s); }
// Preferred over the template below for a char, which would otherwise print as a number.
void trace_arg(char c) { trace(std::string_view(&c, 1)); }
template <typename T>
  requires std::integral<T> || std::is_enum_v<T>
void trace_arg(T v) {
  // is_signed_v is false for an enum, so enums are tested for separately and print as signed
  // numbers.
  if constexpr (std::is_enum_v<T> || std::is_signed_v<T>)
    trace_i64(int64_t(v));
  else
    trace_u64(uint64_t(v));
}
void trace_arg(delay_arg d) {
  if (d.time == nullptr) {
    trace_handle(d.time);
    return;
  }
  trace("{");
  trace_time(vhpi_time_to_time(*d.time));
  trace("}");
}
void trace_arg(mode_arg m) {
  // The range test guards the table lookup. With the six names of vhpi_put_value, mode 2 prints
  // "vhpiForce" and mode 6 prints "6 {invalid mode}".
  if (m.mode >= 0 && size_t(m.mode) < m.names.size()) {
    trace(m.names[m.mode]);
    return;
  }
  trace_i64(m.mode);
  trace(" {invalid mode}");
}

// "name (" and the arguments, separated by ", ".
template <typename... A>
void call_start(const char* name, const A&... args) {
  trace_start();
  trace(name);
  trace(" (");
  // Empty for the first argument and ", " from then on; the fold runs left to right. With no
  // arguments just "name (" is written, and the caller traces the arguments itself.
  std::string_view sep;
  ((trace(sep), trace_arg(args), sep = ", "), ...);
}

// Closes the argument list with lead and records that name is not implemented.
void end_args(std::string_view name, std::string_view lead) {
  // The reset comes first: it prepares the calling thread and clears what an earlier error left,
  // and error_unimplimented then fills the record. Swapped, the reset would wipe the new error.
  trace(lead);
  reset_error();
  error_unimplimented(name);
}

// Ends the trace line of a call that is not implemented and returned shown.
void call_end(std::string_view name, std::string_view shown) {
  end_args(name, ") return ");
  trace(shown);
  trace(" [not implemented]");
  trace_newline();
}

// The same with a null handle result.
vhpiHandleT null_end(std::string_view name) {
  end_args(name, ") return ");
  trace_handle(nullptr);
  trace(" [not implemented]");
  trace_newline();
  return nullptr;
}

// An entry point that is not implemented: traces the call and what it returns (shown).
template <typename R, typename... A>
R not_implemented(const char* name, std::string_view shown, R result, const A&... args) {
  // shown is the printed form of result, but nothing ties the two together: whoever changes one at
  // a call has to change the other.
  call_start(name, args...);
  call_end(name, shown);
  return result;
}

template <typename... A>
vhpiHandleT null_handle(const char* name, const A&... args) {
  call_start(name, args...);
  return null_end(name);
}

}  // namespace

int Vhpi_Assert_Internal(int32_t severity, const char* message) {
  return not_implemented("vhpi_assert", "1", 1, severity, message);
}

extern "C" {

// Traces by hand because the record is shown by its contents, as in "vhpi_register_cb ({reason=5},
// 0) return ". Only reason and time are read, and no pointer to the record is kept, so the routine
// in it is not called.
vhpiHandleT vhpi_register_cb(vhpiCbDataT* cb_data_p, int32_t flags) noexcept {
  call_start("vhpi_register_cb");
  if (cb_data_p == nullptr) {
    trace_handle(cb_data_p);
  } else {
    trace("{reason=");
    trace_i64(cb_data_p->reason);
    if (cb_data_p->time != nullptr) {
      trace(", time=");
      trace_time(vhpi_time_to_time(*cb_data_p->time));
    }
    trace("}");
  }
  trace(", ");
  trace_i64(flags);
  return null_end("vhpi_register_cb");
}

int vhpi_remove_cb(vhpiHandleT cb_obj) noexcept {
  return not_implemented("vhpi_remove_cb", "1", 1, cb_obj);
}

int vhpi_disable_cb(vhpiHandleT cb_obj) noexcept {
  return not_implemented("vhpi_disable_cb", "1", 1, cb_obj);
}

int vhpi_enable_cb(vhpiHandleT cb_obj) noexcept {
  return not_implemented("vhpi_enable_cb", "1", 1, cb_obj);
}

int vhpi_get_cb_info(vhpiHandleT object, vhpiCbDataT* cb_data_p) noexcept {
  return not_implemented("vhpi_get_cb_info", "1", 1, object, cb_data_p);
}

vhpiHandleT vhpi_handle_by_name(const char* name, vhpiHandleT scope) noexcept {
  return null_handle("vhpi_handle_by_name", name, scope);
}

vhpiHandleT vhpi_handle_by_index(vhpiOneToManyT itRel, vhpiHandleT parent, int32_t indx) noexcept {
  return null_handle("vhpi_handle_by_index", itRel, parent, indx);
}

vhpiHandleT vhpi_handle(vhpiOneToOneT type, vhpiHandleT referenceHandle) noexcept {
  return null_handle("vhpi_handle", type, referenceHandle);
}

vhpiHandleT vhpi_iterator(vhpiOneToManyT type, vhpiHandleT referenceHandle) noexcept {
  return null_handle("vhpi_iterator", type, referenceHandle);
}

vhpiHandleT vhpi_scan(vhpiHandleT iterator) noexcept { return null_handle("vhpi_scan", iterator); }

vhpiIntT vhpi_get(vhpiIntPropertyT property, vhpiHandleT object) noexcept {
  return not_implemented("vhpi_get", "-1", vhpiIntT(vhpiUndefined), property, object);
}

const vhpiCharT* vhpi_get_str(vhpiStrPropertyT property, vhpiHandleT object) noexcept {
  // R is spelled out because a bare nullptr would make it std::nullptr_t.
  return not_implemented<const vhpiCharT*>("vhpi_get_str", "null", nullptr, property, object);
}

vhpiRealT vhpi_get_real(vhpiRealPropertyT property, vhpiHandleT object) noexcept {
  return not_implemented("vhpi_get_real", "0.0", vhpiRealT(0.0), property, object);
}

vhpiPhysT vhpi_get_phys(vhpiPhysPropertyT property, vhpiHandleT object) noexcept {
  return not_implemented("vhpi_get_phys", "{high = 0, low = 0}", vhpiPhysT{0, 0}, property, object);
}

// userFct is traced but not called. The cast is needed because a function pointer does not convert
// to const void* by itself.
int vhpi_protected_call(vhpiHandleT varHdl, vhpiUserFctT userFct, void* userData) noexcept {
  return not_implemented("vhpi_protected_call", "-1", -1, varHdl,
                         reinterpret_cast<const void*>(userFct), userData);
}

int vhpi_get_value(vhpiHandleT expr, vhpiValueT* value_p) noexcept {
  return not_implemented("vhpi_get_value", "-1", -1, expr, value_p);
}

int vhpi_put_value(vhpiHandleT object, vhpiValueT* value_p, vhpiPutValueModeT mode) noexcept {
  // Indexed by the mode's value, so the order has to follow the enum. Static, because mode_arg
  // holds only a span of it.
  static constexpr const char* modes[] = {"vhpiDeposit", "vhpiDepositPropagate", "vhpiForce",
                                          "vhpiForcePropagate", "vhpiRelease", "vhpiSizeConstraint"};
  return not_implemented("vhpi_put_value", "1", 1, object, value_p, mode_arg{int32_t(mode), modes});
}

int vhpi_schedule_transaction(vhpiHandleT drivHdl, vhpiValueT* value_p, uint32_t numValues,
                              vhpiTimeT* delayp, vhpiDelayModeT delayMode, vhpiTimeT* pulseRejp) noexcept {
  // The delays are wrapped in delay_arg below, since a plain vhpiTimeT* would be traced as an
  // address instead of a time.
  static constexpr const char* modes[] = {"vhpiInertial", "vhpiTransport"};
  return not_implemented("vhpi_schedule_transaction", "1", 1, drivHdl, value_p, numValues,
                         delay_arg{delayp}, mode_arg{int32_t(delayMode), modes}, delay_arg{pulseRejp});
}

int vhpi_format_value(const vhpiValueT* in_value_p, vhpiValueT* out_value_p) noexcept {
  return not_implemented("vhpi_format_value", "-1", -1, in_value_p, out_value_p);
}

// Returns nothing, so the line is closed with ") " instead of ") return ". Both pointers are only
// traced; what they point to is left as it was.
void vhpi_get_time(vhpiTimeT* time_p, long* cycles) noexcept {
  call_start("vhpi_get_time", time_p, cycles);
  end_args("vhpi_get_time", ") ");
  trace("[not implemented]");
  trace_newline();
}

int vhpi_get_next_time(vhpiTimeT* time_p) noexcept {
  return not_implemented("vhpi_get_next_time", "1", 1, time_p);
}

int vhpi_is_printable(char ch) noexcept { return not_implemented("vhpi_is_printable", "0", 0, ch); }

int vhpi_compare_handles(vhpiHandleT handle1, vhpiHandleT handle2) noexcept {
  return not_implemented("vhpi_compare_handles", "0", 0, handle1, handle2);
}

// Does not go through end_args, which would replace the very error being asked for. The record is
// not cleared either, so asking twice gives the same answer. After vhpi_scan it returns 1 with the
// message "vhpi_scan not implemented" and line -1.
int vhpi_check_error(vhpiErrorInfoT* error_info_p) noexcept {
  call_start("vhpi_check_error", error_info_p);
  trace(") return ");
  // A null record is accepted: the caller then learns just whether an error occurred.
  if (error_info_p != nullptr) {
    error_info_p->severity = vhpiSeverityT(err_severity);
    // The casts only fit the record's field types. The strings remain the module's own: a client
    // must not write to or free them, and the message text changes with the next recorded error.
    error_info_p->message = const_cast<char*>(err_message);
    error_info_p->str = const_cast<char*>(err_str);
    error_info_p->file = const_cast<char*>(err_file);
    error_info_p->line = err_line;
  }
  int res = err_occured ? 1 : 0;
  trace(res ? "1" : "0");
  trace_newline();
  return res;
}

int vhpi_release_handle(vhpiHandleT object) noexcept {
  return not_implemented("vhpi_release_handle", "1", 1, object);
}

vhpiHandleT vhpi_create(vhpiClassKindT kind, vhpiHandleT handle1, vhpiHandleT handle2) noexcept {
  return null_handle("vhpi_create", kind, handle1, handle2);
}

vhpiHandleT vhpi_register_foreignf(vhpiForeignDataT* foreignDatap) noexcept {
  return null_handle("vhpi_register_foreignf", foreignDatap);
}

int vhpi_get_foreignf_info(vhpiHandleT hdl, vhpiForeignDataT* foreignDatap) noexcept {
  return not_implemented("vhpi_get_foreignf_info", "1", 1, hdl, foreignDatap);
}

size_t vhpi_get_data(int32_t id, void* dataLoc, size_t numBytes) noexcept {
  return not_implemented("vhpi_get_data", "0", size_t(0), id, dataLoc, numBytes);
}

size_t vhpi_put_data(int32_t id, void* dataLoc, size_t numBytes) noexcept {
  return not_implemented("vhpi_put_data", "0", size_t(0), id, dataLoc, numBytes);
}

int Vhpi_Control_Internal(vhpiSimControlT command, int32_t status) noexcept {
  static constexpr const char* commands[] = {"vhpiStop", "vhpiFinish", "vhpiReset"};
  call_start("vhpi_control");
  // The bound 2 is the last index of commands and has to grow with the table. Another value, such
  // as 3, is traced as "3 {invalid command}".
  if (command >= 0 && command <= 2) {
    trace(commands[command]);
  } else {
    trace_i64(command);
    trace(" {invalid command}");
  }
  trace(", ");
  trace_i64(status);
  // Stop, finish and reset requests leave the simulation as it is.
  call_end("vhpi_control", "1");
  return 1;
}

// Passes the arguments straight on to the output module. It writes no trace line and does not
// reset the error record here, so an error recorded by an earlier call can still be read
// afterwards.
int vhpi_vprintf(const char* format, va_list args) noexcept { return qon::std_output::print_for_plugin(format, args); }

}  // extern "C"
