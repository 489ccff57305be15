// qon.fst: the FST waveform output (--fst=), glue over the FST writer library.
#ifndef QON_FST_HH
#define QON_FST_HH

#include <cstdint>
#include <string_view>

#include "qon-avhpi.hh"
#include "qon-hooks.hh"
#include "qon-table.hh"
#include "qon-vcd.hh"
#include "qon-wave_opt-design.hh"

namespace qon::fst {

// One declared FST variable.
struct fst_sig_info {
  vcd::verilog_wire_info wire;  // the object seen as a Verilog wire
  uint32_t fst_handle;          // the library's handle of the variable
};

extern char* fst_filename;  // name given by --fst= (possibly empty), null without it
// The files the library makes beside its output, named after it: the hierarchy while the run
// goes, the packed copy that replaces the output at the close.
inline constexpr const char* side_suffixes[] = {".hier", ".pak"};
extern void* context;       // the FST library's writer; null while no file is open
extern void* fed_context;   // context while the time steps feed it: from the start hook, until
                            // a failed write (fst_io clears it) or the finish

// One entry per declared variable, in declaration order.
extern table<fst_sig_info, 0, 32> fst_table;

extern const hooks::hooks_type fst_hooks;

bool fst_option(std::string_view option);
void fst_help();
void fst_init();
void fst_start();
void fst_build_steps();  // the start's layout of what the time steps read (tests call it alone)
void fst_cycle();
void fst_end();

void fst_put_hierarchy(const avhpi::vhpihandlet& region, wave_opt::design::match_list cursor);
void fst_put_scope(int scope_type, const avhpi::vhpihandlet& region, wave_opt::design::match_list cursor);
void fst_add_signal(const avhpi::vhpihandlet& decl);
void fst_put_var(int32_t n);
void avhpi_error();

void register_module();

// Package initialisation, once at start-up: empty tables, no writer.
void init_package();

}  // namespace qon::fst

#endif
