/*
 * Decodes the VHPI options, loads the requested libraries in the init hook and exports the VHPI
 * functions that such libraries call. Most exported functions trace their arguments, record a "not
 * implemented" error and give back a fixed result. The error record is shared by them all: each
 * such call overwrites it, and vhpi_check_error copies it out. The trace helpers test flag_trace
 * themselves, so callers use them unconditionally. The init hook chooses the trace stream before
 * it loads any library.
 */
#include "qon-vhpi.hh"

#include <cstdlib>
#include <cstring>
#include <span>

#include "qon-astdio.hh"
#include "qon-cvhpi.hh"
#include "qon-errors.hh"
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

// The fields from here to err_occured form one record of the latest error and must change
// together. err_message points either at the constant default text or into buf_err_message.
int32_t err_severity = vhpiNote;
const char* err_message = default_message;
const char* err_str = nullptr;
const char* err_file = nullptr;
int32_t err_line = -1;
bool err_occured = false;

namespace {

lib_cell* last_library = nullptr;  // tail of vhpi_libraries, so that appending keeps option order

// Gives a malloc'ed, NUL-terminated copy. A string_view need not end in NUL, and these names are
// later passed on as C strings.
char* copy_c_string(std::string_view s) { return strndup(s.data(), s.size()); }

// The message is put out in three pieces, with the option quoted in the middle. Callers rely on
// noreturn: they have no code of their own to leave vhpi_option afterwards.
[[noreturn]] void incorrect_option(std::string_view option) {
  errors::error_s("incorrect option '");
  errors::diag_c(option);
  errors::error_e("'");
}

// Falls back to stdout while trace_file is null, so tracing that starts before the init hook has
// set the stream still has somewhere to go.
FILE* trace_stream() { return trace_file != nullptr ? trace_file : stdout; }

void set_err_str(const char* text) { err_str = text; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Error record and trace
// ---------------------------------------------------------------------------------------------

void reset_error() {
  // Restores the state in which vhpi_check_error returns 0. The text in buf_err_message is left
  // alone; err_message just stops pointing at it.
  err_severity = vhpiNote;
  err_message = default_message;
  err_str = nullptr;
  err_file = nullptr;
  err_line = -1;
  err_occured = false;
}

// Builds the message in the shared buffer: "vhpi_scan" becomes "vhpi_scan not implemented". The
// file and line fields are not touched, so callers run reset_error first to clear what an earlier
// error left there.
void error_unimplimented(std::string_view name) {
  err_severity = vhpiError;
  // Emptying the buffer first keeps the messages of successive calls from piling up. It also means
  // that a message pointer handed out earlier does not keep its old text.
  vstrings::reset(buf_err_message);
  vstrings::append(buf_err_message, name);
  vstrings::append(buf_err_message, " not implemented");
  // The terminator is appended explicitly because the text is handed out as a C string.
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
  if (!flag_trace)
    return;
  // A null pointer is shown without quotes, which tells it apart from a string whose text is
  // "null".
  if (s == nullptr) {
    trace("null");
    return;
  }
  trace("\"");
  trace(s);
  trace("\"");
}
void trace_time(zelk_time t) {
  if (flag_trace)
    astdio::vhdl::put_time(trace_stream(), t);
}
void trace_newline() {
  if (flag_trace)
    astdio::new_line(trace_stream());
}

// ---------------------------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------------------------

const hooks::hooks_type vhpi_hooks = {
    "vhpi: vhpi compatible API", vhpi_option, vhpi_help, vhpi_init, vhpi_start, vhpi_end,
};

void init_package() {
  vhpi_libraries = nullptr;
  last_library = nullptr;
  flag_trace = false;
  trace_filename = nullptr;
  trace_file = nullptr;
  vstrings::free(buf_err_message);
  // Besides clearing the record, this points err_message back at the constant text, so it no
  // longer refers to the buffer freed just above.
  reset_error();
}

// Returns true when the option was consumed and false when it belongs to another module. A
// malformed option that starts like one of this module's ends in incorrect_option. Plain "--vhpi"
// passes both forms below and gives false.
bool vhpi_option(std::string_view option) {
  constexpr std::string_view name = "--vhpi";
  if (!option.starts_with(name))
    return false;
  // "--vhpi" and one character, "=" included, is neither a library nor a trace option.
  if (option.size() == name.size() + 1)
    incorrect_option(option);
  // At least one character follows the "=" here. "--vhpi=lib.so:start" gives the file "lib.so" and
  // the entry point "start"; "--vhpi=a:b:c" gives "a" and "b:c"; "--vhpi=:start" gives an empty
  // file name.
  if (option.size() >= name.size() + 2 && option[name.size()] == '=') {
    // Only the first ':' separates the file from the entry point; a ':' at the end gives none.
    std::string_view library = option.substr(name.size() + 1);
    size_t colon = library.find(':');
    // Without a colon the count is npos, and substr then takes the whole text as the file name.
    std::string_view file = library.substr(0, colon);
    char* entry = nullptr;
    if (colon != std::string_view::npos && colon + 1 < library.size())
      entry = copy_c_string(library.substr(colon + 1));
    auto* cell = static_cast<lib_cell*>(std::malloc(sizeof(lib_cell)));
    *cell = {copy_c_string(file), entry, nullptr};
    // The first cell becomes the head of the list; later ones are linked behind the tail. The init
    // hook walks from the head, so libraries load in the order of their options.
    if (last_library == nullptr)
      vhpi_libraries = cell;
    else
      last_library->next = cell;
    last_library = cell;
    return true;
  }
  constexpr std::string_view trace_name = "--vhpi-trace";
  // The test is on the prefix only, so "--vhpi-tracex" gets past it and is rejected below as
  // incorrect, while "--vhpi-foo" is left to other modules.
  if (!option.starts_with(trace_name))
    return false;
  // The last trace option wins; the file is opened by the init hook.
  if (option.size() == trace_name.size())
    trace_filename = nullptr;
  else if (option[trace_name.size()] == '=')
    trace_filename = copy_c_string(option.substr(trace_name.size() + 1));
  else
    incorrect_option(option);
  // Reached for the two accepted forms only. With "--vhpi-trace=" the name is empty but not null,
  // so the init hook takes its file branch rather than stdout.
  flag_trace = true;
  return true;
}

void vhpi_help() {
  astdio::put_line(" --vhpi=FILENAME[:ENTRYPOINT]  load VHPI library, optionally");
  astdio::put_line("                               provide entry point name");
  astdio::put_line(" --vhpi-trace[=FILE]  trace vhpi calls to stdout or provided FILE");
}

void vhpi_init() {
  // The stream is set up before the loop below, so that calls a library makes while it is being
  // loaded already reach the chosen trace output.
  if (flag_trace) {
    if (trace_filename == nullptr) {
      trace_file = __zelk_get_stdout();
    } else {
      // Mode "w" creates the file or empties an existing one, so a trace does not add to that of
      // an earlier run.
      trace_file = std::fopen(trace_filename, "wt");
      if (trace_file == nullptr) {
        errors::error_s("cannot open vhpi trace file '");
        errors::diag_c(trace_filename);
        errors::error_e("'");
      }
    }
  }
  for (lib_cell* c = vhpi_libraries; c != nullptr; c = c->next) {
    // Any result other than 0 counts as a failed load. entry_point is null when the option gave
    // none, which is why the message below tests it before adding that part.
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

// Opens a trace line with the function name and a bracket. The caller traces its arguments,
// separated by arg_sep, and then closes the line with call_end or null_end. A full line reads like
// "vhpi_get_data (3, ADDRESS, 8) return 0 [not implemented]".
void call_start(const char* name) {
  trace_start();
  trace(name);
  trace(" (");
}
void arg_sep() { trace(", "); }

// Ends the argument list, records the not-implemented error and shows the result.
void call_end(std::string_view name, std::string_view result) {
  // The result text is for the trace only; the caller returns the real value in a statement of its
  // own, so the two must be kept in step by hand.
  trace(") return ");
  reset_error();
  error_unimplimented(name);
  trace(result);
  trace_newline();
}

// A null handle result.
vhpiHandleT null_end(std::string_view name) {
  // Works like call_end but also supplies the result, so that a function returning a handle can
  // end with a single return statement.
  trace(") return ");
  reset_error();
  error_unimplimented(name);
  trace_handle(nullptr);
  trace(" [not implemented]");
  trace_newline();
  return nullptr;
}

zelk_time vhpi_time_to_time(const vhpiTimeT& t) {
  // Joins the two halves into one 64-bit value: high = 1 and low = 5 give 4294967301. The high
  // half must be widened before the shift, as shifting a 32-bit value by 32 is undefined.
  return zelk_time((uint64_t(t.high) << 32) | t.low);
}

// A delay: "{time}", or the address when there is none.
void trace_delay(const vhpiTimeT* t) {
  if (t == nullptr) {
    trace_handle(t);
    return;
  }
  trace("{");
  trace_time(vhpi_time_to_time(*t));
  trace("}");
}

// The mode is used as an index into names. With two names, mode 1 shows the second one, and mode 2
// shows "2 {invalid mode}".
void trace_mode(int32_t mode, std::span<const char* const> names) {
  if (mode >= 0 && size_t(mode) < names.size()) {
    trace(names[mode]);
    return;
  }
  trace_i64(mode);
  trace(" {invalid mode}");
}

}  // namespace

// Severity and message go to the trace only: whatever the severity, nothing is reported and the
// simulation is not stopped here.
int Vhpi_Assert_Internal(int32_t severity, const char* message) {
  call_start("vhpi_assert");
  trace_i64(severity);
  arg_sep();
  trace_str(message);
  call_end("vhpi_assert", "1 [not implemented]");
  return 1;
}

extern "C" {

// The callback data is read for the trace only. Nothing is kept, so the callback is never run from
// here, and the caller gets a null handle.
vhpiHandleT vhpi_register_cb(vhpiCbDataT* cb_data_p, int32_t flags) noexcept {
  call_start("vhpi_register_cb");
  if (cb_data_p == nullptr) {
    trace_handle(cb_data_p);
  } else {
    trace("{reason=");
    trace_i64(cb_data_p->reason);
    // The time is optional in the callback data, so it is read and shown only when the pointer is
    // set.
    if (cb_data_p->time != nullptr) {
      trace(", time=");
      trace_time(vhpi_time_to_time(*cb_data_p->time));
    }
    trace("}");
  }
  arg_sep();
  trace_i64(flags);
  return null_end("vhpi_register_cb");
}

int vhpi_remove_cb(vhpiHandleT cb_obj) noexcept {
  call_start("vhpi_remove_cb");
  trace_handle(cb_obj);
  call_end("vhpi_remove_cb", "1 [not implemented]");
  return 1;
}

int vhpi_disable_cb(vhpiHandleT cb_obj) noexcept {
  call_start("vhpi_disable_cb");
  trace_handle(cb_obj);
  call_end("vhpi_disable_cb", "1 [not implemented]");
  return 1;
}

int vhpi_enable_cb(vhpiHandleT cb_obj) noexcept {
  call_start("vhpi_enable_cb");
  trace_handle(cb_obj);
  call_end("vhpi_enable_cb", "1 [not implemented]");
  return 1;
}

// cb_data_p is shown as an address and never written through, so the caller's structure keeps its
// former content.
int vhpi_get_cb_info(vhpiHandleT object, vhpiCbDataT* cb_data_p) noexcept {
  call_start("vhpi_get_cb_info");
  trace_handle(object);
  arg_sep();
  trace_handle(cb_data_p);
  call_end("vhpi_get_cb_info", "1 [not implemented]");
  return 1;
}

vhpiHandleT vhpi_handle_by_name(const char* name, vhpiHandleT scope) noexcept {
  call_start("vhpi_handle_by_name");
  trace_str(name);
  arg_sep();
  trace_handle(scope);
  return null_end("vhpi_handle_by_name");
}

vhpiHandleT vhpi_handle_by_index(vhpiOneToManyT itRel, vhpiHandleT parent, int32_t indx) noexcept {
  call_start("vhpi_handle_by_index");
  trace_i64(itRel);
  arg_sep();
  trace_handle(parent);
  arg_sep();
  trace_i64(indx);
  return null_end("vhpi_handle_by_index");
}

vhpiHandleT vhpi_handle(vhpiOneToOneT type, vhpiHandleT referenceHandle) noexcept {
  call_start("vhpi_handle");
  trace_i64(type);
  arg_sep();
  trace_handle(referenceHandle);
  return null_end("vhpi_handle");
}

// Gives null whatever the relation, so callers must be ready to have no iterator to scan.
vhpiHandleT vhpi_iterator(vhpiOneToManyT type, vhpiHandleT referenceHandle) noexcept {
  call_start("vhpi_iterator");
  trace_i64(type);
  arg_sep();
  trace_handle(referenceHandle);
  return null_end("vhpi_iterator");
}

// Null is also how VHPI marks the end of an iteration, so a scan loop stops at its first step.
vhpiHandleT vhpi_scan(vhpiHandleT iterator) noexcept {
  call_start("vhpi_scan");
  trace_handle(iterator);
  return null_end("vhpi_scan");
}

vhpiIntT vhpi_get(vhpiIntPropertyT property, vhpiHandleT object) noexcept {
  call_start("vhpi_get");
  trace_i64(property);
  arg_sep();
  trace_handle(object);
  // The "-1" is a literal that stands for vhpiUndefined in the trace; it does not follow that
  // constant by itself.
  call_end("vhpi_get", "-1 [not implemented]");
  return vhpiUndefined;
}

const vhpiCharT* vhpi_get_str(vhpiStrPropertyT property, vhpiHandleT object) noexcept {
  call_start("vhpi_get_str");
  trace_i64(property);
  arg_sep();
  trace_handle(object);
  call_end("vhpi_get_str", "null [not implemented]");
  return nullptr;
}

vhpiRealT vhpi_get_real(vhpiRealPropertyT property, vhpiHandleT object) noexcept {
  call_start("vhpi_get_real");
  trace_i64(property);
  arg_sep();
  trace_handle(object);
  call_end("vhpi_get_real", "0.0 [not implemented]");
  // Zero is also a possible property value, so a caller can only tell the failure by asking
  // vhpi_check_error before its next VHPI call.
  return 0.0;
}

vhpiPhysT vhpi_get_phys(vhpiPhysPropertyT property, vhpiHandleT object) noexcept {
  call_start("vhpi_get_phys");
  trace_i64(property);
  arg_sep();
  trace_handle(object);
  call_end("vhpi_get_phys", "{high = 0, low = 0} [not implemented]");
  return vhpiPhysT{0, 0};
}

int vhpi_protected_call(vhpiHandleT varHdl, vhpiUserFctT userFct, void* userData) noexcept {
  call_start("vhpi_protected_call");
  trace_handle(varHdl);
  arg_sep();
  // The function pointer is cast so that its address can be printed. userFct itself is never
  // called.
  trace_handle(reinterpret_cast<const void*>(userFct));
  arg_sep();
  trace_handle(userData);
  call_end("vhpi_protected_call", "-1 [not implemented]");
  return -1;
}

// value_p is traced as an address and nothing is stored in it; the negative result is what tells
// the caller so.
int vhpi_get_value(vhpiHandleT expr, vhpiValueT* value_p) noexcept {
  call_start("vhpi_get_value");
  trace_handle(expr);
  arg_sep();
  trace_handle(value_p);
  call_end("vhpi_get_value", "-1 [not implemented]");
  return -1;
}

int vhpi_put_value(vhpiHandleT object, vhpiValueT* value_p, vhpiPutValueModeT mode) noexcept {
  // trace_mode indexes this table with the mode, so the order of the names must follow the numeric
  // values of vhpiPutValueModeT.
  static constexpr const char* modes[] = {"vhpiDeposit", "vhpiDepositPropagate", "vhpiForce",
                                          "vhpiForcePropagate", "vhpiRelease", "vhpiSizeConstraint"};
  call_start("vhpi_put_value");
  trace_handle(object);
  arg_sep();
  trace_handle(value_p);
  arg_sep();
  trace_mode(mode, modes);
  call_end("vhpi_put_value", "1 [not implemented]");
  return 1;
}

int vhpi_schedule_transaction(vhpiHandleT drivHdl, vhpiValueT* value_p, uint32_t numValues,
                              vhpiTimeT* delayp, vhpiDelayModeT delayMode, vhpiTimeT* pulseRejp) noexcept {
  // Indexed by delayMode, so the order matters here too: 0 shows "vhpiInertial" and 1 shows
  // "vhpiTransport".
  static constexpr const char* modes[] = {"vhpiInertial", "vhpiTransport"};
  call_start("vhpi_schedule_transaction");
  trace_handle(drivHdl);
  arg_sep();
  trace_handle(value_p);
  arg_sep();
  trace_u64(numValues);
  arg_sep();
  // Both delays may be null; trace_delay then shows the pointer instead of reading a time through
  // it.
  trace_delay(delayp);
  arg_sep();
  trace_mode(delayMode, modes);
  arg_sep();
  trace_delay(pulseRejp);
  call_end("vhpi_schedule_transaction", "1 [not implemented]");
  return 1;
}

int vhpi_format_value(const vhpiValueT* in_value_p, vhpiValueT* out_value_p) noexcept {
  call_start("vhpi_format_value");
  trace_handle(in_value_p);
  arg_sep();
  trace_handle(out_value_p);
  call_end("vhpi_format_value", "-1 [not implemented]");
  return -1;
}

// With no result to show, this function closes its trace line itself instead of using call_end:
// the line has no "return". Neither time_p nor cycles is written through, so the caller's
// variables keep their values.
void vhpi_get_time(vhpiTimeT* time_p, long* cycles) noexcept {
  call_start("vhpi_get_time");
  trace_handle(time_p);
  arg_sep();
  trace_handle(cycles);
  trace(") ");
  reset_error();
  error_unimplimented("vhpi_get_time");
  trace("[not implemented]");
  trace_newline();
}

int vhpi_get_next_time(vhpiTimeT* time_p) noexcept {
  call_start("vhpi_get_next_time");
  trace_handle(time_p);
  call_end("vhpi_get_next_time", "1 [not implemented]");
  return 1;
}

int vhpi_is_printable(char ch) noexcept {
  call_start("vhpi_is_printable");
  // A single char has no terminating NUL, so it is passed as a view of length 1.
  trace(std::string_view(&ch, 1));
  call_end("vhpi_is_printable", "0 [not implemented]");
  return 0;
}

// The handles are not compared: the result is 0 even when both are the same.
int vhpi_compare_handles(vhpiHandleT handle1, vhpiHandleT handle2) noexcept {
  call_start("vhpi_compare_handles");
  trace_handle(handle1);
  arg_sep();
  trace_handle(handle2);
  call_end("vhpi_compare_handles", "0 [not implemented]");
  return 0;
}

// Reports the error record without resetting it or recording an error of its own, so repeated
// calls give the same answer until another function changes the record. A null error_info_p is
// accepted, and then only the result is given.
int vhpi_check_error(vhpiErrorInfoT* error_info_p) noexcept {
  call_start("vhpi_check_error");
  trace_handle(error_info_p);
  trace(") return ");
  if (error_info_p != nullptr) {
    error_info_p->severity = vhpiSeverityT(err_severity);
    // The strings are handed out as pointers, not copies. The message may lie in the shared
    // buffer, which the next recorded error rewrites, so a caller that wants to keep it must copy
    // it. The casts only fit the field types; the caller must not write through these pointers.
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
  call_start("vhpi_release_handle");
  trace_handle(object);
  call_end("vhpi_release_handle", "1 [not implemented]");
  return 1;
}

vhpiHandleT vhpi_create(vhpiClassKindT kind, vhpiHandleT handle1, vhpiHandleT handle2) noexcept {
  call_start("vhpi_create");
  trace_i64(kind);
  arg_sep();
  trace_handle(handle1);
  arg_sep();
  trace_handle(handle2);
  return null_end("vhpi_create");
}

vhpiHandleT vhpi_register_foreignf(vhpiForeignDataT* foreignDatap) noexcept {
  call_start("vhpi_register_foreignf");
  trace_handle(foreignDatap);
  return null_end("vhpi_register_foreignf");
}

int vhpi_get_foreignf_info(vhpiHandleT hdl, vhpiForeignDataT* foreignDatap) noexcept {
  call_start("vhpi_get_foreignf_info");
  trace_handle(hdl);
  arg_sep();
  trace_handle(foreignDatap);
  call_end("vhpi_get_foreignf_info", "1 [not implemented]");
  return 1;
}

// dataLoc is left untouched, and 0 is returned as the number of bytes, whatever numBytes asks for.
size_t vhpi_get_data(int32_t id, void* dataLoc, size_t numBytes) noexcept {
  call_start("vhpi_get_data");
  trace_i64(id);
  arg_sep();
  trace_handle(dataLoc);
  arg_sep();
  trace_u64(numBytes);
  call_end("vhpi_get_data", "0 [not implemented]");
  return 0;
}

size_t vhpi_put_data(int32_t id, void* dataLoc, size_t numBytes) noexcept {
  call_start("vhpi_put_data");
  trace_i64(id);
  arg_sep();
  trace_handle(dataLoc);
  arg_sep();
  trace_u64(numBytes);
  call_end("vhpi_put_data", "0 [not implemented]");
  return 0;
}

int Vhpi_Control_Internal(vhpiSimControlT command, int32_t status) noexcept {
  static constexpr const char* commands[] = {"vhpiStop", "vhpiFinish", "vhpiReset"};
  call_start("vhpi_control");
  // The bound 2 is the last index of the table above, so the two must change together. Command 1
  // shows "vhpiFinish"; command 3 shows "3 {invalid command}".
  if (command >= 0 && command <= 2) {
    trace(commands[command]);
  } else {
    trace_i64(command);
    trace(" {invalid command}");
  }
  arg_sep();
  trace_i64(status);
  // Stop, finish and reset requests leave the simulation as it is.
  call_end("vhpi_control", "1 [not implemented]");
  return 1;
}

// Writes straight to stdout, not to the trace stream, and leaves both the trace and the error
// record alone. The result is that of vprintf: the number of characters written, or a negative
// value on failure. args is used up by the call.
int vhpi_vprintf(const char* format, va_list args) noexcept { return std::vprintf(format, args); }

}  // extern "C"
