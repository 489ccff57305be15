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

namespace {

void my_vcd_put(std::string_view s) {
  if (!s.empty() && gzwrite(stream, s.data(), unsigned(s.size())) != int(s.size()))
    vcd::write_failed = true;
}
void my_vcd_putc(char c) {
  if (gzputc(stream, c) == -1)
    vcd::write_failed = true;
}
// Closing writes the last compressed block and the trailer: its failure loses the file's end.
void my_vcd_close() {
  if (gzclose(stream) != Z_OK)
    vcd::write_failed = true;
  stream = nullptr;
}

}  // namespace

void open_output() {
  stream = gzopen(vcdz_filename, "wb");
  if (stream == nullptr) {
    errors::error_s("cannot open ");
    errors::error_e(vcdz_filename);
  }
  vcd::vcd_put = my_vcd_put;
  vcd::vcd_putc = my_vcd_putc;
  vcd::vcd_close = my_vcd_close;
}

void vcdz_help() { astdio::put_line(" --vcdgz=FILENAME   dump signal values into a VCD gzip'ed file"); }

void register_module() { hooks::register_hooks(&vcdz_hooks); }

}  // namespace qon::vcdz
