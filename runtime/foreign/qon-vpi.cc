// The VPI module: its state, the error record, the options and hooks, and the exported calls
// that belong to no other part. Handles and navigation are in qon-vpi-handles, values and puts
// in qon-vpi-values, callbacks and control in qon-vpi-callbacks, the call trace in qon-vpi-trace.
#include "qon-std_output.hh"
#include "qon-vpi.hh"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-cvpi.hh"
#include "qon-errors.hh"
#include "qon-foreign.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-rtis_types.hh"
#include "qon-vpi-callbacks.hh"
#include "qon-vpi-handles.hh"
#include "qon-vpi-trace.hh"
#include "qon-vpi-values.hh"

namespace qon::vpi {

lib_cell* vpi_libraries = nullptr;
bool flag_trace = false;
char* trace_filename = nullptr;
FILE* trace_file = nullptr;
int32_t trace_indent = 0;
vstrings::sized_vstring<64> buf_value;

namespace {
constexpr const char* default_message = "(no error message)";
constexpr const char* unknown_file = "(no file)";
}  // namespace

thread_local int32_t err_status = 0;
thread_local const char* err_message = default_message;
const char* const err_code = nullptr;
const char* const err_file = unknown_file;
const int32_t err_line = 0;

const char* const product = "ZELK";
const char* const zelkversion = "0.1 (zelk run time, g++) [Lochan edition]";

namespace {

lib_cell* last_library = nullptr;  // tail of vpi_libraries, so that appending keeps option order

}  // namespace

// ---------------------------------------------------------------------------------------------
// Error record and notices
// ---------------------------------------------------------------------------------------------

void reset_error() {
  err_status = 0;
  err_message = default_message;
}

void enter() {
  // A plug-in's own thread that calls in gets what the fault handler needs to run there.
  jumps::prepare_thread();
  reset_error();
}

void dbgput_line(std::string_view text) {
  trace_before_notice();
  FILE* err = __zelk_get_stderr();
  astdio::put(err, text);
  astdio::new_line(err);
}

namespace {
thread_local char refused_text[256];  // message of the thread's last refusal, which may have been built for it
}  // namespace

// Recorded as well as written: a client learns of a refusal through vpi_chk_error, and a notice
// on standard error alone leaves it taking the call for served.
void refuse(std::string_view message) {
  const size_t n = std::min(message.size(), sizeof refused_text - 1);
  std::memcpy(refused_text, message.data(), n);
  refused_text[n] = '\0';
  err_status = vpiError;  // the call did nothing: an error, not a warning
  err_message = refused_text;
  dbgput_line(message);
}

// ---------------------------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------------------------

const hooks::hooks_type vpi_hooks = {
    "vpi: vpi compatible API", vpi_option, vpi_help, vpi_init, vpi_start, vpi_end,
};

void init_package() {
  vpi_libraries = nullptr;
  last_library = nullptr;
  flag_trace = false;
  trace_filename = nullptr;
  trace_file = nullptr;
  foreign::forget_trace_files();
  trace_indent = 0;
  reset_trace();
  vstrings::free(buf_value);
  g_cbendofcompile = {};
  g_cbstartofsimulation = {};
  g_cbendofsimulation = {};
  reset_values();
  reset_value_changes();
  reset_error();
}

bool vpi_option(std::string_view option) {
  constexpr std::string_view lib_prefix = "--vpi=";
  if (option.size() > lib_prefix.size() && option.starts_with(lib_prefix)) {
    foreign::append_library(vpi_libraries, last_library,
                            {foreign::copy_c_string(option.substr(lib_prefix.size())), nullptr});
    return true;
  }
  return foreign::trace_option(option, "--vpi-trace", flag_trace, trace_file, trace_filename,
                               "cannot open vpi trace file '");
}

void vpi_help() {
  astdio::put_line(" --vpi=FILENAME      load VPI library");
  astdio::put_line(" --vpi-trace[=FILE]  trace vpi calls to stdout or provided FILE");
}

void vpi_init() {
  for (lib_cell* c = vpi_libraries; c != nullptr; c = c->next) {
    if (loadVpiModule(c->file_name) != 0) {
      errors::error_s("cannot load VPI module '");
      errors::diag_c(c->file_name);
      errors::error_e("'");
    }
  }
}

void vpi_start() {
  if (vpi_libraries == nullptr)
    return;
  rtis_types::search_types_rti();
  execute_callback_list(g_cbendofcompile);
  execute_callback_list(g_cbstartofsimulation);
}

void vpi_end() {
  // However the run was left (a routine's return, a fault, an exit), it is over now.
  processes::enter_end_phase();
  execute_callback_list(g_cbendofsimulation);
  flush_trace();
  vstrings::free(buf_value);
  g_cbendofcompile = {};
  g_cbstartofsimulation = {};
  g_cbendofsimulation = {};
  retire_all_handles();
}

void register_module() { hooks::register_hooks(&vpi_hooks); }

}  // namespace qon::vpi

// ---------------------------------------------------------------------------------------------
// Exported VPI functions: error record, run information, system tasks and output
// ---------------------------------------------------------------------------------------------

using namespace qon::vpi;

namespace {

constexpr PLI_UINT32 stdout_channel = 1;  // the one channel open
bool only_open_channels(PLI_UINT32 mcd) { return mcd != 0 && (mcd & ~stdout_channel) == 0; }

// The one body of a routine this layer does not serve: refused, "NAME: not served".
void not_served(std::string_view routine) {
  enter();
  char text[96];
  const int n = std::snprintf(text, sizeof text, "%.*s: not served", int(routine.size()), routine.data());
  refuse(std::string_view(text, std::min(size_t(n), sizeof text - 1)));
}

// The same for a routine with a result: result is its answer.
template <typename R>
R not_served_as(std::string_view routine, R result = R{}) {
  not_served(routine);
  return result;
}

}  // namespace

extern "C" {

PLI_INT32 vpi_chk_error(p_vpi_error_info error_info_p) noexcept {
  // Reads the record of the previous call, so it must not reset it. With no error the record is
  // left as the caller gave it: a level there would report an error that did not happen.
  if (error_info_p != nullptr && err_status != 0) {
    error_info_p->state = vpiRun;
    error_info_p->level = vpiError;
    error_info_p->message = const_cast<char*>(err_message);
    error_info_p->product = const_cast<char*>(product);
    error_info_p->code = const_cast<char*>(err_code);
    error_info_p->file = const_cast<char*>(err_file);
    error_info_p->line = err_line;
  }
  return err_status;
}

PLI_INT32 vpi_get_vlog_info(p_vpi_vlog_info vlog_info_p) noexcept {
  enter();
  if (flag_trace) {
    trace_start();
    trace("vpi_get_vlog_info");
    trace_newline();
  }
  if (vlog_info_p == nullptr) {
    refuse("vpi_get_vlog_info: no record");
    return 0;
  }
  vlog_info_p->argc = qon::options::argc;
  vlog_info_p->argv = qon::options::argv;
  vlog_info_p->product = const_cast<char*>(product);
  vlog_info_p->version = const_cast<char*>(zelkversion);
  return 1;
}

// A task is never called, so its registration is refused rather than handed a handle.
vpiHandle vpi_register_systf(p_vpi_systf_data systf_data_p) noexcept {
  enter();
  if (flag_trace) {
    trace_start();
    trace("vpi_register_systf(");
    trace_str(systf_data_p != nullptr ? systf_data_p->tfname : nullptr);
    trace(")");
    trace_newline();
  }
  refuse("vpi_register_systf: not served");
  return nullptr;
}

// Channel 1, standard output, is the one channel open: vpi_mcd_open opens no other, and
// standard output is not closed.
PLI_UINT32 vpi_mcd_open(PLI_BYTE8*) noexcept { return not_served_as<PLI_UINT32>("vpi_mcd_open"); }
PLI_UINT32 vpi_mcd_close(PLI_UINT32 mcd) noexcept { return not_served_as<PLI_UINT32>("vpi_mcd_close", mcd); }
PLI_BYTE8* vpi_mcd_name(PLI_UINT32) noexcept { return not_served_as<PLI_BYTE8*>("vpi_mcd_name"); }

PLI_INT32 vpi_vprintf(PLI_BYTE8* format, va_list ap) noexcept {
  enter();
  return qon::std_output::print_for_plugin(format, ap);
}

// The open channels of the mask get the text; the others are refused, the text written all the same.
PLI_INT32 vpi_mcd_vprintf(PLI_UINT32 mcd, PLI_BYTE8* format, va_list ap) noexcept {
  enter();
  const int res = (mcd & stdout_channel) != 0 ? qon::std_output::print_for_plugin(format, ap) : 0;
  if (!only_open_channels(mcd))
    refuse("vpi_mcd_printf: descriptor not open");
  return res;
}

PLI_INT32 vpi_flush(void) noexcept {
  enter();
  return std::fflush(stdout) == 0 ? 0 : 1;
}

PLI_INT32 vpi_mcd_flush(PLI_UINT32 mcd) noexcept {
  enter();
  const bool flushed = (mcd & stdout_channel) == 0 || std::fflush(stdout) == 0;
  if (!only_open_channels(mcd)) {
    refuse("vpi_mcd_flush: descriptor not open");
    return 1;
  }
  return flushed ? 0 : 1;
}

// The routines of the standard that this layer does not serve: each leaves the caller's
// records as they were.
void vpi_get_cb_info(vpiHandle, p_cb_data) noexcept { not_served("vpi_get_cb_info"); }
void vpi_get_systf_info(vpiHandle, p_vpi_systf_data) noexcept { not_served("vpi_get_systf_info"); }
vpiHandle vpi_handle_multi_np(PLI_INT32, vpiHandle, vpiHandle) noexcept { return not_served_as<vpiHandle>("vpi_handle_multi"); }
void vpi_get_delays(vpiHandle, p_vpi_delay) noexcept { not_served("vpi_get_delays"); }
void vpi_put_delays(vpiHandle, p_vpi_delay) noexcept { not_served("vpi_put_delays"); }
PLI_INT32 vpi_get_data(PLI_INT32, PLI_BYTE8*, PLI_INT32) noexcept { return not_served_as<PLI_INT32>("vpi_get_data"); }
PLI_INT32 vpi_put_data(PLI_INT32, PLI_BYTE8*, PLI_INT32) noexcept { return not_served_as<PLI_INT32>("vpi_put_data"); }
void* vpi_get_userdata(vpiHandle) noexcept { return not_served_as<void*>("vpi_get_userdata"); }
PLI_INT32 vpi_put_userdata(vpiHandle, void*) noexcept { return not_served_as<PLI_INT32>("vpi_put_userdata"); }
vpiHandle vpi_handle_by_multi_index(vpiHandle, PLI_INT32, PLI_INT32*) noexcept {
  return not_served_as<vpiHandle>("vpi_handle_by_multi_index");
}

}  // extern "C"
