#include "qon-fst.hh"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fst_io.h"
#include "fstapi.h"
#include "qon-astdio.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-rtis_addr.hh"
#include "qon-rtis_types.hh"
#include "qon-to_strings.hh"
#include "qon-writes.hh"

namespace qon::fst {

using namespace avhpi;
using vcd::verilog_wire_info;

char* fst_filename = nullptr;
void* context = nullptr;
void* fed_context = nullptr;
table<fst_sig_info, 0, 32> fst_table;

const hooks::hooks_type fst_hooks = {
    "fst: dump waveform in fst file format", fst_option, fst_help, fst_init, fst_start, fst_end,
};

namespace {

constexpr char from_bit[] = "01";
constexpr char from_std[] = "UX01ZWLH-";

// A value byte to its character, for every byte: a bit is '1' whenever it is not 0, and a
// std_ulogic position past '-' (never stored by the design) is written as 'X'.
struct char_maps {
  char bit[256];
  char std[256];
  char int_byte[256][8];  // a byte of an integer as its eight characters, most significant first
};
constexpr char_maps make_char_maps() {
  char_maps m{};
  for (int b = 0; b < 256; ++b) {
    m.bit[b] = from_bit[b != 0];
    m.std[b] = b <= 8 ? from_std[b] : 'X';
    for (int i = 0; i < 8; ++i)
      m.int_byte[b][i] = from_bit[(b >> (7 - i)) & 1];
  }
  return m;
}
constexpr char_maps maps = make_char_maps();

// What a time step needs of one variable, laid out once when the variables are known, so that
// the conversion of a change reads no wire description.
struct step_var {
  zelk_signal* const* sigs;  // element signals, leftmost first
  const uint8_t* values;     // bits and std_ulogic values: the elements' value bytes when they
                             // lie one after another, else null
  const uint8_t* bit_value;  // a bit or std_ulogic scalar: its value byte, else null
  const char* map;           // bits and std_ulogic values: their characters by value byte
  const void* scalar;        // integers, reals, enumerations: the value
  const char* const* names;  // enumerations: the literals of the base type
  uint32_t nbr_names;        // their count
  uint32_t length;           // elements (1 for scalars)
  uint32_t handle;           // the library's handle
  vcd::vcd_var_type kind;    // wire kind
  bool driving;              // the driving value is dumped (out ports), else the effective one
};

table<step_var, 0, 32> step_vars;  // one per entry of fst_table, made by the start hook

// What the change of a variable needs on the common path, apart from step_vars so that a step
// reads few lines: a bit or std_ulogic scalar's change is its character, found in the map by its
// value byte and given to the library where it lies.
struct step_change {
  const uint8_t* bit_value;  // a bit or std_ulogic scalar: its value byte, else null
  const char* map;           // its characters by value byte
  uint32_t handle;           // the library's handle
};
table<step_change, 0, 32> step_changes;  // one per entry of step_vars

vcd::activity_index fst_changes;  // the variables changed in each time step
char* value_buf = nullptr;        // a value's characters, sized for the longest variable
uint32_t value_cap = 0;           // its size

// The library holds a block's value changes in memory until they reach 128 MiB; a block is
// ended once about this much is pending, so that the memory stays bounded however long the run
// (6 MiB keeps the whole process under 12 MiB on the testbench).
constexpr uint64_t block_bytes = uint64_t(6) << 20;
uint64_t pending_bytes = 0;  // estimate of the current block's value-change bytes

// Sized once at the start for every declared variable; grows only for one added later.
__attribute__((cold, noinline)) void reserve_value_buf(uint32_t len) {
  value_cap = std::max<uint32_t>(len, 32);
  value_buf = static_cast<char*>(std::realloc(value_buf, value_cap));
  if (value_buf == nullptr)
    errors::internal_error("fst value buffer");
}

inline const uint8_t* element_value(const step_var& v, uint32_t i) {
  zelk_signal* s = v.sigs[i];
  return v.driving ? reinterpret_cast<const uint8_t*>(s) : static_cast<const uint8_t*>(s->value_storage);
}

step_var make_step_var(const fst_sig_info& info) {
  const verilog_wire_info& w = info.wire;
  step_var v{};
  v.sigs = vcd::wire_signals(w);
  v.length = vcd::get_wire_length(w);
  v.driving = w.value_kind == vcd::VCD_DRIVING;
  v.handle = info.fst_handle;
  v.kind = w.wire_type;
  if (vcd::is_vector_kind(w.wire_type) || w.wire_type == vcd::VCD_BIT || w.wire_type == vcd::VCD_BOOL ||
      w.wire_type == vcd::VCD_STDLOGIC) {
    // Storage never moves during the run: elements found adjacent stay so.
    const uint8_t* first = element_value(v, 0);
    bool adjacent = true;
    for (uint32_t i = 1; i < v.length && adjacent; ++i)
      adjacent = element_value(v, i) == first + i;
    v.values = adjacent ? first : nullptr;
    v.bit_value = v.length == 1 ? first : nullptr;
    v.map = w.wire_type == vcd::VCD_STDLOGIC || w.wire_type == vcd::VCD_STDLOGIC_VECTOR ? maps.std : maps.bit;
  } else {
    v.scalar = vcd::verilog_wire_val(w);
  }
  if (w.wire_type == vcd::VCD_ENUM8) {
    auto* e = rtis_addr::as<zelk_rtin_type_enum>(vcd::enum_base(w.enum_type_rti));
    v.names = e->names;
    v.nbr_names = e->nbr;
  }
  return v;
}

// Integers, reals, enumerations and elements that do not lie one after another: off the
// common path.
__attribute__((noinline)) void put_other_value(const step_var& v) {
  switch (v.kind) {
    case vcd::VCD_BOOL:
    case vcd::VCD_BIT:
    case vcd::VCD_BITVECTOR:
    case vcd::VCD_STDLOGIC:
    case vcd::VCD_STDLOGIC_VECTOR:
      for (uint32_t i = 0; i < v.length; ++i)
        value_buf[i] = v.map[*element_value(v, i)];
      fstWriterEmitValueChange(context, v.handle, value_buf);
      break;
    case vcd::VCD_INTEGER32: {
      uint32_t x;
      std::memcpy(&x, v.scalar, sizeof x);
      for (int b = 0; b < 4; ++b)
        std::memcpy(value_buf + 8 * b, maps.int_byte[(x >> (24 - 8 * b)) & 0xff], 8);
      fstWriterEmitValueChange(context, v.handle, value_buf);
      break;
    }
    case vcd::VCD_ENUM8: {
      uint8_t p = *static_cast<const uint8_t*>(v.scalar);
      const char* name = p < v.nbr_names ? v.names[p] : "?";
      fstWriterEmitVariableLengthValueChange(context, v.handle, name, uint32_t(std::strlen(name)));
      break;
    }
    case vcd::VCD_FLOAT64:
      // The library takes the double itself for a real variable.
      fstWriterEmitValueChange(context, v.handle, v.scalar);
      break;
    default:
      break;
  }
}

// Bits and std_ulogic values whose bytes lie one after another, scalars above all, take the
// straight path. value_buf holds the longest variable.
inline void put_value(void* ctx, const step_var& v) {
  pending_bytes += v.length + 8;  // the value and its time and position words
  if (v.bit_value != nullptr) [[likely]] {
    fstWriterEmitValueChange(ctx, v.handle, &v.map[*v.bit_value]);
  } else if (v.values != nullptr) {
    for (uint32_t i = 0; i < v.length; ++i)
      value_buf[i] = v.map[v.values[i]];
    fstWriterEmitValueChange(ctx, v.handle, value_buf);
  } else {
    put_other_value(v);
  }
}

// A changed variable in a time step: a scalar from its step_change alone, any other from its
// step_var (at the same index), out of line.
__attribute__((noinline)) void put_changed_other(void* ctx, const step_change& c) {
  const step_var& v = step_vars[int32_t(&c - step_changes.data())];
  pending_bytes += v.length + 8;
  if (v.values != nullptr) {
    for (uint32_t i = 0; i < v.length; ++i)
      value_buf[i] = v.map[v.values[i]];
    fstWriterEmitValueChange(ctx, v.handle, value_buf);
  } else {
    put_other_value(v);
  }
}
inline void put_changed(void* ctx, const step_change& c) {
  if (c.bit_value != nullptr) [[likely]] {
    pending_bytes += 1 + 8;  // as put_value counts it, for a length of 1
    fstWriterEmitValueChange(ctx, c.handle, &c.map[*c.bit_value]);
  } else {
    put_changed_other(ctx, c);
  }
}

std::string target;    // the file the output's name leads to, links followed
bool started = false;  // the start hook ran
bool initial_dumped = false;  // the values at time 0 are given to the library

// The library replaces the named file by unlinking it first: a device or a pipe named by
// mistake (as /dev/null) would be removed, so only regular files or new names are taken.
bool may_replace(const char* name) {
  struct stat st;
  return ::stat(name, &st) != 0 || S_ISREG(st.st_mode);
}

// The library's side files next to the output: the hierarchy while the run goes, the packed copy
// while it closes.
std::string side_file(const char* suffix) { return target + suffix; }

// The library can make a side file under name: a name too long for the file system, or a
// directory in its place, would fail it once the old output is gone. A name free yet is tried
// by making it and removing it again.
bool side_name_usable(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0)
    return !S_ISDIR(st.st_mode);
  const int fd = outputs::open_file(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0)
    return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

outputs::output fst_output = outputs::NONE;  // the dump, registered with the end
outputs::file_id fst_id;   // the output as created
outputs::file_id hier_id;  // the library's hierarchy side file

// Removes what the library has written so far; its context is never closed, as a file with no
// hierarchy would be unreadable anyway.
void fst_abandon() {
  outputs::remove_created(side_file(".hier").c_str(), hier_id);
  outputs::remove_created(side_file(".pak").c_str(), outputs::identify(side_file(".pak").c_str()));
  outputs::remove_created(target.c_str(), fst_id);
}

// A close ended by the fault, or never made, leaves the context: it cannot be freed, and is
// kept here until the process ends.
[[maybe_unused]] void* volatile torn_context = nullptr;

sigjmp_buf close_jump;
[[noreturn]] void close_fault(int) { siglongjmp(close_jump, 1); }

// The library reads its side files back through memory maps when it closes: one that a full
// file system left short raises SIGBUS there. The fault ends only the close, which failed.
bool guarded_close() {
  struct sigaction sa = {}, old_bus = {};
  sa.sa_handler = close_fault;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &old_bus);
  bool closed = false;
  if (sigsetjmp(close_jump, 1) == 0) {
    fstWriterClose(context);
    closed = true;
  }
  sigaction(SIGBUS, &old_bus, nullptr);
  return closed;
}

uint64_t big_endian_u64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v = v << 8 | p[i];
  return v;
}

// A chain of blocks, each a tag and a big-endian 64-bit length that counts itself and the
// block's contents, must end exactly at the end of the data; read_at(pos, buf) reads the nine
// bytes at pos, at increasing positions only.
template <typename Read>
bool blocks_complete(int64_t size, Read read_at) {
  int64_t pos = 0;
  while (pos < size) {
    unsigned char block[9];
    if (!read_at(pos, block) || block[0] == FST_BL_SKIP || (pos == 0 && block[0] != FST_BL_HDR))
      return false;
    const uint64_t len = big_endian_u64(block + 1);
    if (len < 8 || len > uint64_t(size - pos))
      return false;
    pos += 1 + int64_t(len);
  }
  return pos == size && size > 0;
}

// The library reports no write error, so the closed file is checked where a lost write shows: in
// its chain of blocks, which the packed form wraps in one gzip stream after its own length and
// the unpacked length. This reads the file once more, without keeping any of it.
bool file_complete(const char* name) {
  FILE* f = std::fopen(name, "rbe");
  if (f == nullptr)
    return false;
  bool ok = false;
  unsigned char head[17];
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const int64_t size = std::ftell(f);
    std::rewind(f);
    if (size >= int64_t(sizeof head) && std::fread(head, 1, sizeof head, f) == sizeof head) {
      if (head[0] != FST_BL_ZWRAPPER) {
        ok = blocks_complete(size, [f](int64_t pos, unsigned char* b) {
          return std::fseek(f, long(pos), SEEK_SET) == 0 && std::fread(b, 1, 9, f) == 9;
        });
      } else if (int64_t(big_endian_u64(head + 1)) == size - 1) {
        // The stream begins after the wrapper's head; the duplicate shares the file offset.
        int fd = ::fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
        gzFile z = fd < 0 || ::lseek(fd, sizeof head, SEEK_SET) < 0 ? nullptr : gzdopen(fd, "rb");
        if (z != nullptr) {
          ok = blocks_complete(int64_t(big_endian_u64(head + 9)), [z](int64_t pos, unsigned char* b) {
            return gzseek(z, z_off_t(pos), SEEK_SET) == z_off_t(pos) && gzread(z, b, 9) == 9;
          });
          // The stream must end there, with its check sum: reading on verifies the trailer.
          unsigned char c;
          int err = Z_OK;
          ok = ok && gzseek(z, z_off_t(big_endian_u64(head + 9)), SEEK_SET) >= 0 && gzread(z, &c, 1) == 0;
          gzerror(z, &err);
          ok = ok && err == Z_OK;
          gzclose(z);
        } else if (fd >= 0) {
          ::close(fd);
        }
      }
    }
  }
  std::fclose(f);
  return ok;
}

// The name of the declaration a relation of h leads to, into buf (NUL-terminated, cut to its
// size); false when the relation fails.
bool related_name(vhpionetoonet rel, const vhpihandlet& h, vhpihandlet& res, char (&buf)[32]) {
  if (vhpi_handle(rel, h, res) != AVHPIERROROK) {
    avhpi_error();
    buf[0] = 0;
    return false;
  }
  int32_t len = vhpi_get_str(VHPINAMEP, res, buf);
  buf[std::min<int32_t>(len, sizeof buf - 1)] = 0;
  return true;
}

// The type mark's name, or the base type's for an anonymous subtype; empty when none.
void type_name(const vhpihandlet& decl, char (&buf)[32]) {
  buf[0] = 0;
  vhpihandlet sub{}, mark{}, base{};
  if (vhpi_handle(VHPISUBTYPE, decl, sub) != AVHPIERROROK) {
    avhpi_error();
    return;
  }
  related_name(VHPITYPEMARK, sub, mark, buf);
  if (buf[0] == 0)
    related_name(VHPIBASETYPE, sub, base, buf);
}

fstVarDir direction(const vhpihandlet& decl) {
  if (vhpi_get_kind(decl) != VHPIPORTDECLK)
    return FST_VD_IMPLICIT;
  switch (vhpi_get_mode(decl)) {
    case VHPIINMODE:
      return FST_VD_INPUT;
    case VHPIOUTMODE:
      return FST_VD_OUTPUT;
    case VHPIINOUTMODE:
      return FST_VD_INOUT;
    case VHPIBUFFERMODE:
      return FST_VD_BUFFER;
    case VHPILINKAGEMODE:
      return FST_VD_LINKAGE;
    default:
      return FST_VD_IMPLICIT;
  }
}

// The source file and line of a region, when both are known.
bool source_of(const vhpihandlet& h, const char*& file, int32_t& line) {
  file = vhpi_get_str(VHPIFILENAMEP, h);
  return file != nullptr && vhpi_get(VHPILINENOP, h, line) == AVHPIERROROK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Options and hooks
// ---------------------------------------------------------------------------------------------

void init_package() {
  std::free(fst_filename);
  fst_filename = nullptr;
  target.clear();
  started = false;
  initial_dumped = false;
  context = nullptr;
  fed_context = nullptr;
  zelk_fst_io_clear_on_failure(nullptr);
  fst_table.free();
  fst_table.init();
  fst_changes.clear();
  step_vars.free();
  step_vars.init();
  step_changes.free();
  step_changes.init();
  pending_bytes = 0;
  std::free(value_buf);
  value_buf = nullptr;
  value_cap = 0;
}

// The name is only kept here: the writer creates its file at once, and a run that ends after
// the options (--help) leaves no file behind.
bool fst_option(std::string_view option) {
  constexpr std::string_view prefix = "--fst=";
  if (!option.starts_with(prefix))
    return false;
  if (fst_filename != nullptr)
    errors::error("--fst: file already set");
  std::string_view name = option.substr(prefix.size());
  fst_filename = strndup(name.data(), name.size());
  return true;
}

void fst_help() { astdio::put_line(" --fst=FILENAME     dump signal values into an FST file"); }

void avhpi_error() { astdio::put_line(std_output::stream(), "Fst.Avhpi_Error!"); }

void fst_init() {
  if (fst_filename == nullptr)
    return;
  // The library replaces its file by removing the name first: a link is followed to the file
  // it names, which is replaced instead of the link.
  target = outputs::resolved(fst_filename);
  // Its temporary files go where TMPDIR says, else beside the output, never to a /tmp that may
  // be small.
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const char* tmp = std::getenv("TMPDIR");
  zelk_fst_io_set_tmpdir(tmp != nullptr && tmp[0] != 0 ? tmp : dir.c_str());
  zelk_fst_io_reset();
  zelk_fst_io_set_write([](int fd, const void* buf, size_t n) {
    return writes::put_all(fd, static_cast<const char*>(buf), n) ? 1 : 0;
  });
  bool out_of_memory = false;
  fst_output = outputs::add(target.c_str(), fst_abandon, -1, side_suffixes);
  if (!target.empty() && may_replace(target.c_str())) {
    // The library removes the old output and creates the new one before its side files, and
    // leaves that empty file when one of them cannot be made: all are tried first.
    if (zelk_fst_io_dir_usable(dir.c_str()) == 0)
      dump_files::open_failure(fst_filename, "fst: ");
    // From the side names' trial on, every file made here is the end's to remove.
    outputs::begin_create(fst_output);
    std::string unusable;
    for (const char* suffix : side_suffixes)
      if (unusable.empty() && !side_name_usable(side_file(suffix)))
        unusable = side_file(suffix);
    const bool tmp_usable = unusable.empty() && zelk_fst_io_dir_usable(zelk_fst_io_tmpdir()) != 0;
    if (tmp_usable) {
      const outputs::file_id before = outputs::identify(target.c_str());
      errno = 0;
      context = fstWriterCreate(target.c_str(), 1);
      out_of_memory = context == nullptr && errno == ENOMEM;
      if (context == nullptr) {
        // Whatever it made in place of the old file is no output.
        outputs::file_id now = outputs::identify(target.c_str());
        if (now.regular && (now.dev != before.dev || now.ino != before.ino))
          ::unlink(target.c_str());
      }
    }
    outputs::end_create(fst_output, context != nullptr);
    if (!unusable.empty())
      dump_files::open_failure(unusable.c_str(), "fst: ");
    if (!tmp_usable) {
      errors::error_s("fst: cannot open a temporary file in ");
      errors::error_e(zelk_fst_io_tmpdir());
    }
  }
  if (context == nullptr && out_of_memory) {
    // The library's buffers, sized after the machine's memory, did not fit the run's limit.
    errors::error_s("fst: not enough memory to write ");
    errors::error_e(fst_filename);
  }
  if (context == nullptr)
    dump_files::open_failure(fst_filename, "fst: ");
  fst_id = outputs::identify(target.c_str());
  hier_id = outputs::identify(side_file(".hier").c_str());
  fstWriterSetFileType(context, FST_FT_VHDL);
  fstWriterSetPackType(context, FST_WR_PT_LZ4);
  fstWriterSetTimescale(context, -3 * options::time_resolution_scale);
  fstWriterSetVersion(context, "ZELK FST v0");
  fstWriterSetRepackOnClose(context, 1);
  fstWriterSetParallelMode(context, 0);
}

// Packages and the root instance are declared at the top level, without a scope of their own.
void fst_start() {
  if (context == nullptr)
    return;
  started = true;
  dump_files::begin_start();
  rtis_types::search_types_rti();
  if (!wave_opt::design::walk_top_regions(avhpi_error, fst_put_hierarchy))
    return;
  wave_opt::design::last_checks();
  fst_build_steps();
  hooks::register_cycle_hook(fst_cycle);
  fed_context = context;
  zelk_fst_io_clear_on_failure(&fed_context);
}

// What the time steps read, laid out once every variable is declared.
void fst_build_steps() {
  // One buffer holds the longest value; integers take 32 characters.
  uint32_t longest = 32;
  for (int32_t n = 0; n <= fst_table.last(); ++n) {
    const step_var v = make_step_var(fst_table[n]);
    step_vars.append(v);
    step_changes.append({v.bit_value, v.map, v.handle});
    longest = std::max(longest, v.length);
    // A driving value changes with any activity of its signals, an effective one with an event.
    fst_changes.add_var(v.sigs, v.length,
                        v.driving ? offsetof(zelk_signal, last_active) : offsetof(zelk_signal, last_event));
  }
  reserve_value_buf(longest);
  fst_changes.build();
}

void fst_put_hierarchy(const vhpihandlet& region, wave_opt::design::match_list cursor) {
  if (!wave_opt::design::walk_signals(region, cursor, avhpi_error, fst_add_signal))
    return;
  wave_opt::design::walk_sub_regions(region, avhpi_error, [cursor](const vhpihandlet& sub) {
    wave_opt::design::match_list c;
    if (!wave_opt::design::select_region(cursor, sub, c))
      return;
    switch (vhpi_get_kind(sub)) {
      case VHPIIFGENERATEK:
        fst_put_scope(FST_ST_VHDL_IF_GENERATE, sub, c);
        break;
      case VHPIFORGENERATEK:
        fst_put_scope(FST_ST_VHDL_FOR_GENERATE, sub, c);
        break;
      case VHPIBLOCKSTMTK:
        fst_put_scope(FST_ST_VHDL_BLOCK, sub, c);
        break;
      case VHPICOMPINSTSTMTK:
        fst_put_scope(FST_ST_VHDL_ARCHITECTURE, sub, c);
        break;
      default:
        break;  // processes get no scope
    }
    wave_opt::design::match_list_free(c);
  });
}

void fst_put_scope(int scope_type, const vhpihandlet& region, wave_opt::design::match_list cursor) {
  const char* file;
  int32_t line;
  if (source_of(region, file, line)) {
    if (vhpi_get_kind(region) == VHPICOMPINSTSTMTK) {
      fstWriterSetSourceInstantiationStem(context, file, unsigned(line), 0);
      vhpihandlet unit{};
      if (vhpi_handle(VHPIDESIGNUNIT, region, unit) != AVHPIERROROK)
        avhpi_error();
      else if (!(unit == null_handle) && source_of(unit, file, line))
        fstWriterSetSourceStem(context, file, unsigned(line), 0);
    } else {
      fstWriterSetSourceStem(context, file, unsigned(line), 0);
    }
  }
  char name[128];
  int32_t len = vhpi_get_str(VHPINAMEP, region, name);
  name[std::min<int32_t>(len, sizeof name - 1)] = 0;
  fstWriterSetScope(context, fstScopeType(scope_type), name, nullptr);
  fst_put_hierarchy(region, cursor);
  fstWriterSetUpscope(context);
}

void fst_add_signal(const vhpihandlet& decl) {
  verilog_wire_info w{};
  vcd::get_verilog_wire(decl, w);
  fstVarType vt;
  fstSupplementalDataType sdt;
  switch (w.wire_type) {
    case vcd::VCD_ENUM8:
      vt = FST_VT_GEN_STRING, sdt = FST_SDT_NONE;
      break;
    case vcd::VCD_BOOL:
      vt = FST_VT_VCD_REG, sdt = FST_SDT_VHDL_BOOLEAN;
      break;
    case vcd::VCD_INTEGER32:
      vt = FST_VT_VCD_INTEGER, sdt = FST_SDT_VHDL_INTEGER;
      break;
    case vcd::VCD_FLOAT64:
      vt = FST_VT_VCD_REAL, sdt = FST_SDT_VHDL_REAL;
      break;
    case vcd::VCD_BIT:
      vt = FST_VT_VCD_REG, sdt = FST_SDT_VHDL_BIT;
      break;
    case vcd::VCD_STDLOGIC:
      vt = FST_VT_VCD_REG, sdt = FST_SDT_VHDL_STD_LOGIC;
      break;
    case vcd::VCD_BITVECTOR:
      vt = FST_VT_VCD_REG, sdt = FST_SDT_VHDL_BIT_VECTOR;
      break;
    case vcd::VCD_STDLOGIC_VECTOR:
      vt = FST_VT_VCD_REG, sdt = FST_SDT_VHDL_STD_LOGIC_VECTOR;
      break;
    default:
      return;  // not representable: left out silently
  }
  uint32_t length = w.wire_type == vcd::VCD_INTEGER32 ? 32 : vcd::get_wire_length(w);
  char tname[32];
  type_name(decl, tname);

  char name[128];
  int32_t len = vhpi_get_str(VHPINAMEP, decl, name);
  std::string long_name;  // declarations only: a long or ranged name is built here, never cut
  const char* full = name;
  if (!vcd::is_vector_kind(w.wire_type) && len < int32_t(sizeof name)) {
    name[len] = 0;
  } else {
    long_name.resize(size_t(len));
    vhpi_get_str(VHPINAMEP, decl, std::span<char>(long_name.data(), long_name.size()));
    if (vcd::is_vector_kind(w.wire_type)) {
      char buf[to_strings::i32_buffer_length];
      auto put = [&](int32_t v) {
        int32_t f = to_strings::to_string(buf, v);
        long_name.append(buf + f, size_t(to_strings::i32_buffer_length - f));
      };
      long_name += '[';
      put(w.vector_range->left);
      long_name += ':';
      put(w.vector_range->right);
      long_name += ']';
    }
    full = long_name.c_str();
  }
  fstHandle h = fstWriterCreateVar2(context, vt, direction(decl), length, full, 0, tname[0] != 0 ? tname : nullptr,
                                    FST_SVT_VHDL_SIGNAL, sdt);
  fst_table.append({w, h});
}

// A value straight from its table entry, for callers outside the time steps.
void fst_put_var(int32_t n) {
  const step_var v = make_step_var(fst_table[n]);
  if (v.length > value_cap)
    reserve_value_buf(v.length);
  put_value(context, v);
}

// The end of a time step: the time, then the variables whose signals changed during it (all of
// them at time 0), in declaration order.
void fst_cycle() {
  // After a failed write the file is lost: the library is not fed any more.
  void* const ctx = fed_context;
  if (ctx == nullptr) [[unlikely]]
    return;
  fstWriterEmitTimeChange(ctx, uint64_t(__zelk_now));
  // The time is read again rather than kept across the library's call: one register less to
  // save for the step.
  const zelk_time now = __zelk_now;
  if (now == 0) [[unlikely]] {
    const step_var* vars = step_vars.data();
    for (int32_t n = 0; n <= step_vars.last(); ++n)
      put_value(ctx, vars[n]);
    initial_dumped = true;
  } else {
    const step_change* const changes = step_changes.data();
    fst_changes.for_each_changed(now, [changes, ctx](uint32_t n) { put_changed(ctx, changes[n]); });
  }
  // The library ends the block at the next time change.
  if (pending_bytes >= block_bytes) [[unlikely]] {
    fstWriterFlushContext(ctx);
    pending_bytes = 0;
  }
}

// A failed write, seek or map, a fault in the close or a file that does not hold all its blocks
// is a write failure; the file is then removed with what the library left beside it.
void fst_end() {
  if (context == nullptr)
    return;
  if (!started || dump_files::start_failed()) {
    fed_context = nullptr;
    // No start, or one ended by a fatal error: the file is not kept, and says nothing. The
    // library closes it first, which frees its context, unless a write already failed.
    if (zelk_fst_io_failed || !guarded_close())
      torn_context = context;
    else
      fst_id = outputs::identify(target.c_str());  // the packed file replaced the output
    context = nullptr;
    fst_abandon();
    outputs::withdraw(fst_output);
    return;
  }
  if (dump_files::simulation_started() && !initial_dumped && __zelk_now == 0)
    fst_cycle();  // a run ended at time 0 before its first step: the initial values
  fed_context = nullptr;
  bool failed = fstWriterGetFseekFailed(context) != 0 || zelk_fst_io_failed;
  // A library that lost a write is not asked to close: the file is given up as it is.
  const bool closed = !failed && guarded_close();
  if (!closed)
    torn_context = context;
  context = nullptr;
  // The packed file replaced the output under its name.
  fst_id = outputs::identify(target.c_str());
  // A file without variables is removed below: it is not read back.
  if (!closed || zelk_fst_io_failed || (fst_table.length() != 0 && !file_complete(target.c_str())))
    failed = true;
  if (failed) {
    fst_abandon();
    dump_files::report_write_failure(fst_filename, fst_id);
  } else if (fst_table.length() == 0) {
    // No reader opens an FST file without variables: none is left, and the user is told why.
    fst_abandon();
    errors::warning("fst: no signal to dump, " + std::string(fst_filename) + " not written");
  }
  outputs::withdraw(fst_output);
}

void register_module() { hooks::register_hooks(&fst_hooks); }

}  // namespace qon::fst
