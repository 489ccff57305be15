// qon.fst: the FST waveform output (--fst=).
#ifndef QON_FST_HH
#define QON_FST_HH

#include <string_view>

#include "qon-hooks.hh"

namespace qon::fst {

extern char* fst_filename;  // name given by --fst= (possibly empty), null without it
extern void* context;       // the FST library's writer; null while no file is open

extern const hooks::hooks_type fst_hooks;

bool fst_option(std::string_view option);
void fst_help();
void fst_init();
void fst_start();
void fst_end();

void register_module();

// Package initialisation, once at start-up: empty tables, no writer.
void init_package();

}  // namespace qon::fst

#endif
