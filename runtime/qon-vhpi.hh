// qon.vhpi: the VHPI module: its options (--vhpi=FILENAME[:ENTRYPOINT], --vhpi-trace[=FILE])
// and hooks.
#ifndef QON_VHPI_HH
#define QON_VHPI_HH

#include <cstdio>
#include <string_view>

#include "qon-hooks.hh"
#include "qon-vstrings.hh"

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
extern FILE* trace_file;          // the trace stream once opened
extern vstrings::sized_vstring<64> buf_err_message;  // text of the last recorded error

extern const hooks::hooks_type vhpi_hooks;

bool vhpi_option(std::string_view option);
void vhpi_help();
void vhpi_init();
void vhpi_start();
void vhpi_end();

void register_module();

// Package initialisation, once at start-up: no library, no trace, an empty message buffer.
void init_package();

}  // namespace qon::vhpi

#endif
