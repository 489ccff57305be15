// qon.vpi: the VPI module: its options (--vpi=, --vpi-trace[=FILE]) and hooks.
#ifndef QON_VPI_HH
#define QON_VPI_HH

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "qon-hooks.hh"
#include "qon-vstrings.hh"

namespace qon::vpi {

// One library to load, in option order.
struct lib_cell {
  char* file_name;  // the text after "--vpi=", NUL-terminated
  lib_cell* next;   // next library, null at the end
};

extern lib_cell* vpi_libraries;  // first library to load, null when none; never freed
extern bool flag_trace;          // VPI calls are traced
extern char* trace_filename;     // file of --vpi-trace=FILE (possibly empty); null for stdout
extern FILE* trace_file;         // the trace stream once opened
extern int32_t trace_indent;     // blanks before each trace line; one more inside a callback
extern vstrings::sized_vstring<64> buf_value;  // text of the last value handed to VPI code

extern const hooks::hooks_type vpi_hooks;

bool vpi_option(std::string_view option);
void vpi_help();
void vpi_init();
void vpi_start();
void vpi_end();

void register_module();

// Package initialisation, once at start-up: no library, no trace, an empty value buffer.
void init_package();

}  // namespace qon::vpi

#endif
