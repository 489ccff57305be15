// qon.vhpi: the VHPI module: its options (--vhpi=FILENAME[:ENTRYPOINT], --vhpi-trace[=FILE]),
// hooks, error record and call trace. The entry points only record that they are not
// implemented, except vhpi_check_error, vhpi_printf and vhpi_vprintf.
#ifndef QON_VHPI_HH
#define QON_VHPI_HH

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qon-hooks.hh"
#include "qon-vstrings.hh"
#include "zelk.h"

namespace qon::vhpi {

// One library to load, in option order.
struct lib_cell {
  char* file_name;    // NUL-terminated, possibly empty
  char* entry_point;  // NUL-terminated, null when none was given
  lib_cell* next;     // next library, null at the end
};

extern lib_cell* vhpi_libraries;  // first library to load, null when none; never freed
extern bool flag_trace;           // VHPI calls are traced
extern char* trace_filename;      // file of --vhpi-trace=FILE (possibly empty); null for stdout
extern FILE* trace_file;          // the trace stream, opened by the option; null before any
extern vstrings::sized_vstring<64> buf_err_message;  // text of the last recorded error

// Error record, handed out by vhpi_check_error.
extern int32_t err_severity;     // vhpiSeverityT value; vhpiNote (1) until an error
extern const char* err_message;  // "(no error message)" or the text in buf_err_message
extern const char* err_str;      // error code text, null until an error
extern const char* err_file;     // never set: null
extern int32_t err_line;         // never set: -1
extern bool err_occured;         // the last call recorded an error

extern const hooks::hooks_type vhpi_hooks;

bool vhpi_option(std::string_view option);
void vhpi_help();
void vhpi_init();
void vhpi_start();
void vhpi_end();

void register_module();

// Package initialisation, once at start-up: no library, no trace, an empty message buffer and
// the error record at its initial values.
void init_package();

void reset_error();
void error_unimplimented(std::string_view name);

// Trace pieces; each is a no-op unless tracing is on.
void trace_start();
void trace(std::string_view text);
void trace_handle(const void* h);
void trace_i64(int64_t v);
void trace_u64(uint64_t v);
void trace_str(const char* s);
void trace_time(zelk_time t);
void trace_newline();

}  // namespace qon::vhpi

#endif
