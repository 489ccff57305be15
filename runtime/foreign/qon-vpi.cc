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

int32_t err_status = 0;
const char* err_message = default_message;
const char* err_code = nullptr;
const char* err_file = unknown_file;
int32_t err_line = 0;

const char* const product = "ZELK";
const char* const zelkversion = "0.1 (zelk run time, g++) [Lochan edition]";

namespace {

lib_cell* last_library = nullptr;  // tail of vpi_libraries, so that appending keeps option order

}  // namespace

// ---------------------------------------------------------------------------------------------
// Error record and notices
// ---------------------------------------------------------------------------------------------

void reset_error() {
  // A plug-in's own thread that calls in gets what the fault handler needs to run there.
  jumps::prepare_thread();
  err_status = 0;
  err_message = default_message;
  err_code = nullptr;
  err_file = unknown_file;
  err_line = 0;
}

void dbgput_line(std::string_view text) {
  FILE* err = __zelk_get_stderr();
  astdio::put(err, text);
  astdio::new_line(err);
}

namespace {
char refused_text[256];  // message of the last refusal; the notice may have been built for it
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
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_get_vlog_info");
    trace_newline();
  }
  if (vlog_info_p != nullptr) {
    vlog_info_p->argc = qon::options::argc;
    vlog_info_p->argv = qon::options::argv;
    vlog_info_p->product = const_cast<char*>(product);
    vlog_info_p->version = const_cast<char*>(zelkversion);
  }
  return 1;
}

vpiHandle vpi_register_systf(p_vpi_systf_data systf_data_p) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_register_systf(");
    trace_str(systf_data_p != nullptr ? systf_data_p->tfname : nullptr);
    trace(")");
    trace_newline();
  }
  return nullptr;
}

PLI_UINT32 vpi_mcd_open(PLI_BYTE8*) noexcept { return 0; }
PLI_UINT32 vpi_mcd_close(PLI_UINT32) noexcept { return 0; }
PLI_BYTE8* vpi_mcd_name(PLI_UINT32) noexcept { return nullptr; }

PLI_INT32 vpi_vprintf(PLI_BYTE8* format, va_list ap) noexcept {
  reset_error();
  return qon::std_output::print_for_plugin(format, ap);
}

// Descriptor 1 is standard output, the one channel open without vpi_mcd_open, which opens none.
PLI_INT32 vpi_mcd_vprintf(PLI_UINT32 mcd, PLI_BYTE8* format, va_list ap) noexcept {
  reset_error();
  if (mcd != 1) {
    refuse("vpi_mcd_printf: descriptor not open");
    return 0;
  }
  return qon::std_output::print_for_plugin(format, ap);
}

PLI_INT32 vpi_flush(void) noexcept {
  reset_error();
  return std::fflush(stdout) == 0 ? 0 : 1;
}

PLI_INT32 vpi_mcd_flush(PLI_UINT32 mcd) noexcept {
  reset_error();
  if (mcd != 1) {
    refuse("vpi_mcd_flush: descriptor not open");
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// The routines of the standard that this layer does not serve: each refuses, recorded, and
// leaves the caller's records as they were.
void vpi_get_cb_info(vpiHandle, p_cb_data) noexcept {
  reset_error();
  refuse("vpi_get_cb_info: not served");
}

void vpi_get_systf_info(vpiHandle, p_vpi_systf_data) noexcept {
  reset_error();
  refuse("vpi_get_systf_info: not served");
}

vpiHandle vpi_handle_multi_np(PLI_INT32, vpiHandle, vpiHandle) noexcept {
  reset_error();
  refuse("vpi_handle_multi: not served");
  return nullptr;
}

void vpi_get_delays(vpiHandle, p_vpi_delay) noexcept {
  reset_error();
  refuse("vpi_get_delays: not served");
}

void vpi_put_delays(vpiHandle, p_vpi_delay) noexcept {
  reset_error();
  refuse("vpi_put_delays: not served");
}

PLI_INT32 vpi_get_data(PLI_INT32, PLI_BYTE8*, PLI_INT32) noexcept {
  reset_error();
  refuse("vpi_get_data: not served");
  return 0;
}

PLI_INT32 vpi_put_data(PLI_INT32, PLI_BYTE8*, PLI_INT32) noexcept {
  reset_error();
  refuse("vpi_put_data: not served");
  return 0;
}

void* vpi_get_userdata(vpiHandle) noexcept {
  reset_error();
  refuse("vpi_get_userdata: not served");
  return nullptr;
}

PLI_INT32 vpi_put_userdata(vpiHandle, void*) noexcept {
  reset_error();
  refuse("vpi_put_userdata: not served");
  return 0;
}

vpiHandle vpi_handle_by_multi_index(vpiHandle, PLI_INT32, PLI_INT32*) noexcept {
  reset_error();
  refuse("vpi_handle_by_multi_index: not served");
  return nullptr;
}

}  // extern "C"
