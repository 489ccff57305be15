// qon.vcd: the VCD waveform writer module (--vcd=, --vcd-nodate, --vcd-4states, --vcd-enums).
#ifndef QON_VCD_HH
#define QON_VCD_HH

#include <cstdio>
#include <string_view>

#include "qon-hooks.hh"

namespace qon::vcd {

// The three output procedures are installed together, for a plain or a gzip'ed file; the
// writer only ever writes through them.
extern void (*vcd_put)(std::string_view text);  // writes a string to the output
extern void (*vcd_putc)(char c);                // writes one character
extern void (*vcd_close)();                     // closes the output; set while one is open
extern FILE* stream;                            // stream of the plain output

extern char* vcd_filename;     // name given by --vcd=, null without it; opened by the init hook
extern bool flag_vcd_date;     // write the $date section (cleared by --vcd-nodate)
extern bool flag_vcd_4states;  // reduce std_ulogic values to 0/1/x/z (--vcd-4states)
extern bool flag_vcd_strings;  // declare and dump enumeration objects as strings (--vcd-enums)

extern const hooks::hooks_type vcd_hooks;

bool vcd_option(std::string_view option);
void vcd_help();
void vcd_init();
void vcd_start();
void vcd_end();

void register_module();

// Package initialisation, once at start-up: every setting at its default.
void init_package();

}  // namespace qon::vcd

#endif
