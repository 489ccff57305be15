#include "qon-vcdz.hh"

#include <zlib.h>

#include <cstring>

#include "qon-astdio.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-vcd.hh"
#include "qon-writes.hh"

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

int fd = -1;  // the compressed output, -1 until opened
z_stream zs;
unsigned char packed[1 << 16];

// Compresses what zs holds with flush, and writes out what comes out, waiting wait_ms at most
// for each piece.
bool deflate_out(int flush, int wait_ms = -1) {
  for (;;) {
    zs.next_out = packed;
    zs.avail_out = sizeof packed;
    const int r = ::deflate(&zs, flush);
    const size_t n = sizeof packed - zs.avail_out;
    if (r == Z_STREAM_ERROR || (n != 0 && !writes::put_all(fd, reinterpret_cast<const char*>(packed), n, wait_ms,
                                                           wait_ms < 0 ? writes::if_gone::STOP : writes::if_gone::IGNORE)))
      return false;
    if (flush == Z_FINISH ? r == Z_STREAM_END : zs.avail_out != 0)
      return true;
  }
}

void my_vcd_put(std::string_view s) {
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  zs.avail_in = uInt(s.size());
  if (!deflate_out(Z_NO_FLUSH))
    vcd::write_failed = true;
}
// Closing writes the last compressed block and the trailer: its failure loses the file's end.
void my_vcd_close() {
  if (!deflate_out(Z_FINISH))
    vcd::write_failed = true;
  ::deflateEnd(&zs);
  if (!dump_files::close_output(fd))
    vcd::write_failed = true;
  fd = -1;
}

}  // namespace

int open_output(outputs::abandon_proc abandon, outputs::output& slot, outputs::at_once_proc at_once,
                outputs::writer_gate* gate) {
  fd = dump_files::open_output(vcdz_filename, abandon, slot, at_once, gate, {}, false);
  // A gzip wrapper (window bits 15 + 16), at zlib's default level.
  zs = z_stream{};
  if (fd < 0 || ::deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    errors::error_s("cannot open ");
    errors::error_e(vcdz_filename);
  }
  vcd::vcd_put = my_vcd_put;
  vcd::vcd_close = my_vcd_close;
  return fd;
}

bool finish_at_once(const char* s, size_t n) {
  if (fd < 0)
    return false;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s));
  zs.avail_in = uInt(n);
  const bool ok = deflate_out(Z_FINISH, 200);
  fd = -1;
  return ok;
}

void vcdz_help() { astdio::put_line(" --vcdgz=FILENAME   dump signal values into a VCD gzip'ed file"); }

void register_module() { hooks::register_hooks(&vcdz_hooks); }

}  // namespace qon::vcdz
