// qon.waves: the writer of the native zwf waveform format (--wave=).
#ifndef QON_WAVES_HH
#define QON_WAVES_HH

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "qon-hooks.hh"
#include "qon-table.hh"
#include "zelk.h"

namespace qon::waves {

// One opened section of the file, as the directory lists it.
struct section_entry {
  uint32_t tag;      // the tag's four bytes as they lie in memory
  int64_t position;  // stream position of the tag's first byte
};

extern char* wave_filename;         // name given by the last --wave= (possibly empty), or null
extern FILE* wave_stream;           // the open file; null means the module is inactive
extern int32_t nbr_scopes;          // sub-scopes and processes met during the walks
extern int32_t nbr_scope_signals;   // signal and port declarations selected while collecting
extern int32_t nbr_dumped_signals;  // signal numbers given so far (the highest number)
extern bool in_cyc;                 // the section "CYC" is open
extern zelk_time wave_time;         // time of the last dumped time step
extern table<section_entry, 1, 16> section_table;  // every opened section, in writing order

extern const hooks::hooks_type wave_hooks;

bool wave_option(std::string_view option);
void wave_help();
void wave_init();
void wave_start();
void wave_end();

void register_module();

// Package initialisation, once at start-up: empty tables, no file.
void init_package();

}  // namespace qon::waves

#endif
