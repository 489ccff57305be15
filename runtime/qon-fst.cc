/*
 * Takes the output name from --fst= and registers the module's hooks; the init, start and end
 * hooks do nothing.
 */
#include "qon-fst.hh"

#include <cstring>

#include "qon-astdio.hh"
#include "qon-errors.hh"

namespace qon::fst {

char* fst_filename = nullptr;
void* context = nullptr;

const hooks::hooks_type fst_hooks = {
    "fst: dump waveform in fst file format", fst_option, fst_help, fst_init, fst_start, fst_end,
};

void init_package() {
  fst_filename = nullptr;
  context = nullptr;
}

bool fst_option(std::string_view option) {
  constexpr std::string_view prefix = "--fst=";
  if (!option.starts_with(prefix))
    return false;
  // An empty name still gives a non-null string, so a second --fst= is an error even after a bare
  // one.
  if (fst_filename != nullptr)
    errors::error("--fst: file already set");
  std::string_view name = option.substr(prefix.size());
  // The view need not end in a null character, so the name is copied with its length.
  fst_filename = strndup(name.data(), name.size());
  return true;
}

void fst_help() { astdio::put_line(" --fst=FILENAME     dump signal values into an FST file"); }

// Every hook does nothing while no writer is open.
void fst_init() {}
void fst_start() {}
void fst_end() {}

void register_module() { hooks::register_hooks(&fst_hooks); }

}  // namespace qon::fst
