#include "qon-vcdz.hh"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-vcd.hh"

namespace qon::vcdz {

char* vcdz_filename = nullptr;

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

FILE* file = nullptr;  // the compressed output, null until opened
z_stream zs;
unsigned char packed[1 << 16];

// Compresses what zs holds with flush, and writes out what comes out.
void deflate_out(int flush) {
  for (;;) {
    zs.next_out = packed;
    zs.avail_out = sizeof packed;
    const int r = ::deflate(&zs, flush);
    const size_t n = sizeof packed - zs.avail_out;
    if (r == Z_STREAM_ERROR || (n != 0 && std::fwrite(packed, 1, n, file) != n)) {
      vcd::write_failed = true;
      return;
    }
    if (flush == Z_FINISH ? r == Z_STREAM_END : zs.avail_out != 0)
      return;
  }
}

void my_vcd_put(std::string_view s) {
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  zs.avail_in = uInt(s.size());
  deflate_out(Z_NO_FLUSH);
}
void my_vcd_putc(char c) { my_vcd_put(std::string_view(&c, 1)); }
// Closing writes the last compressed block and the trailer: its failure loses the file's end.
void my_vcd_close() {
  deflate_out(Z_FINISH);
  ::deflateEnd(&zs);
  if (std::fflush(file) != 0 || std::ferror(file) != 0)
    vcd::write_failed = true;
  if (std::fclose(file) != 0)
    vcd::write_failed = true;
  file = nullptr;
}

}  // namespace

void open_output(outputs::abandon_proc abandon, outputs::output& slot) {
  file = dump_files::create_output(vcdz_filename, abandon, slot);
  // A gzip wrapper (window bits 15 + 16), at zlib's default level.
  zs = z_stream{};
  if (file == nullptr || ::deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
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
