#include "qon-waves.hh"

#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"

namespace qon::waves {

char* wave_filename = nullptr;
FILE* wave_stream = nullptr;
int32_t nbr_scopes = 0;
int32_t nbr_scope_signals = 0;
int32_t nbr_dumped_signals = 0;
bool in_cyc = false;
zelk_time wave_time = 0;
table<section_entry, 1, 16> section_table;

const hooks::hooks_type wave_hooks = {
    "zwf: save waveforms in zwf file format", wave_option, wave_help, wave_init, wave_start, wave_end,
};

void init_package() {
  wave_filename = nullptr;
  wave_stream = nullptr;
  nbr_scopes = 0;
  nbr_scope_signals = 0;
  nbr_dumped_signals = 0;
  in_cyc = false;
  wave_time = 0;
  section_table.free();
  section_table.init();
}

bool wave_option(std::string_view option) {
  constexpr std::string_view prefix = "--wave=";
  if (!option.starts_with(prefix))
    return false;
  // The last --wave= names the file; the empty name is kept so that opening it fails.
  std::free(wave_filename);
  std::string_view name = option.substr(prefix.size());
  wave_filename = strndup(name.data(), name.size());
  return true;
}

void wave_help() { astdio::put_line(" --wave=FILENAME    dump signal values into a wave file"); }

// With no open stream the module is inactive and every hook returns at once.
void wave_init() {}
void wave_start() {}
void wave_end() {}

void register_module() { hooks::register_hooks(&wave_hooks); }

}  // namespace qon::waves
