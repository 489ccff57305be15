#include "qon-vcdz.hh"

#include <cstring>

#include "qon-astdio.hh"
#include "qon-errors.hh"
#include "qon-vcd.hh"

namespace qon::vcdz {

char* vcdz_filename = nullptr;
gzFile stream = nullptr;

// The VCD writer's own hooks write the header, the values and close the file, so this
// module's are empty.
const hooks::hooks_type vcdz_hooks = {
    "vcdz: save waveforms in gzipped vcf file format",
    vcdz_option,
    vcdz_help,
    hooks::proc_hook_nil,
    hooks::proc_hook_nil,
    hooks::proc_hook_nil,
};

bool vcdz_option(std::string_view option) {
  constexpr std::string_view prefix = "--vcdgz=";
  if (!option.starts_with(prefix))
    return false;
  if (vcd::vcd_filename != nullptr || vcdz_filename != nullptr)
    errors::error("--vcdgz: file already set");
  std::string_view name = option.substr(prefix.size());
  vcdz_filename = strndup(name.data(), name.size());
  return true;
}

void vcdz_help() { astdio::put_line(" --vcdgz=FILENAME   dump signal values into a VCD gzip'ed file"); }

void register_module() { hooks::register_hooks(&vcdz_hooks); }

}  // namespace qon::vcdz
