/*
 * Dumps signal values into a binary wave file or stream while the simulation runs. At start the
 * selected hierarchy is walked twice: pass 0 collects names and types into tables, and pass 1,
 * after those tables are written as sections, writes the scopes and signals with their numbers. A
 * snapshot then gives the value of each dumped signal, and each later cycle writes just the
 * changed ones, addressed by the difference between signal numbers. All bytes go through one
 * buffer with a running position. That position, the section table and the mark of the step under
 * way let an end at once cut the dump at a complete step and still close it with a directory.
 */
#include "qon-waves.hh"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "qon-astdio.hh"
#include "qon-callbacks.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-rtis_binding.hh"
#include "qon-rtis_types.hh"
#include "qon-rtis_utils-walks.hh"
#include "qon-rtis_utils.hh"
#include "qon-signals.hh"
#include "qon-wave_opt-design.hh"
#include "qon-wave_opt-file.hh"
#include "qon-writes.hh"

namespace qon::waves {

using namespace avhpi;
using rtis_addr::as;
using rtis_addr::rti_context;

char* wave_filename = nullptr;
int wave_fd = -1;
int32_t nbr_scopes = 0;
int32_t nbr_scope_signals = 0;
int32_t nbr_dumped_signals = 0;
// True while a cycle section is open, that is, its tag is written but not yet its end mark.
bool in_cyc = false;
// Time of the last cycle written; the next one in the same section is stored as the difference
// from it.
zelk_time wave_time = 0;
bool initial_dumped = false;  // the values at time 0 are written
table<section_entry, 1, 16> section_table;

// Holds pointers, not copies, so the names must stay in place until the hierarchy is written.
// Numbers start at 1, as 0 stands for no name; they are final only after freeze_strings has sorted
// the table.
table<const char*, 1, 16> str_table;
table<avls::tree_node, 1, 16> str_avl;
// Sum of the lengths of the distinct strings, without terminators and before prefix compression.
int32_t strings_len = 0;
table<type_node, 1, 16> types_table;
table<avls::tree_node, 1, 16> types_avl;
// Dumped signals by their number, from 1; filled at the end of write_hierarchy.
table<zelk_signal*, 1, 32> dump_table;

const hooks::hooks_type wave_hooks = {
    "zwf: save waveforms in zwf file format", wave_option, wave_help, wave_init, wave_start, wave_end,
};

namespace {

constexpr uint32_t tag_str = make_tag("STR"), tag_typ = make_tag("TYP"), tag_wkt = make_tag("WKT"),
                   tag_hie = make_tag("HIE"), tag_eoh = make_tag("EOH"), tag_snp = make_tag("SNP"),
                   tag_cyc = make_tag("CYC"), tag_dir = make_tag("DIR"), tag_tai = make_tag("TAI");

// End marks are written like tags but are no sections.
void put_mark(const char (&s)[4]) { wave_put(std::string_view(s, 4)); }
void put_zero_word() { wave_put(std::string_view("\0\0\0\0", 4)); }

// For these kinds the subtype does not fix the bounds, so an object of such a type gets a type
// record of its own. create_object_type and write_object_type must both decide by this test, or
// the second would look for a record the first never made.
bool is_unbounded_kind(uint8_t k) {
  return k == ZELK_RTIK_TYPE_ARRAY || k == ZELK_RTIK_TYPE_UNBOUNDED_RECORD || k == ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY ||
         k == ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD;
}

// Value mode of a for-generate parameter, from its base type.
uint8_t base_kind_to_mode(uint8_t kind) {
  switch (kind) {
    case ZELK_RTIK_TYPE_B1: return MODE_B1;
    case ZELK_RTIK_TYPE_E8: return MODE_E8;
    case ZELK_RTIK_TYPE_E32: return MODE_E32;
    case ZELK_RTIK_TYPE_I32: return MODE_I32;
    case ZELK_RTIK_TYPE_I64: return MODE_I64;
    case ZELK_RTIK_TYPE_F64: return MODE_F64;
    default: errors::internal_error("bad iterator type");
  }
}

constexpr uint8_t mode2hie[] = {16, 17, 18, 19, 20, 21};  // by vhpimodet

}  // namespace

// ---------------------------------------------------------------------------------------------
// Primitive writers
// ---------------------------------------------------------------------------------------------

namespace {

// The dump's bytes, in a buffer of the writer's own that goes out through the run's one write
// with no other buffer between, so that an end at once knows all that is not written yet. It
// holds the bytes from position base on, or, while a flush writes them, from flush_base to
// flush_end.
constexpr size_t wave_capacity = 1 << 16;
char wave_buf[wave_capacity];
size_t wave_len = 0;
// Position in the dump of wave_buf[0], counted from the dump's first byte and not from the file's.
volatile int64_t base = 0;
volatile int64_t flush_base = 0, flush_end = 0;
volatile sig_atomic_t flushing = 0;
bool write_failed = false;  // a write failed: the finish hook reports it once
outputs::writer_gate gate;  // the writer's calls, which an end at once finds done or not begun

bool put_fd(const char* s, size_t n) { return writes::put_all(wave_fd, s, n); }

// Counts the bytes produced so far, flushed or not, so it does not depend on when the buffer went
// out.
int64_t position() { return base + int64_t(wave_len); }
// Where the directory finds the dump's bytes: the file's offsets, -1 where there are none (a pipe).
int64_t offsets_from = 0;
int64_t offset() { return offsets_from < 0 ? -1 : offsets_from + position(); }

}  // namespace

// Receives each full or final buffer. wave_at_once puts another writer here for the last bytes of
// the dump.
bool (*wave_sink)(const char* s, size_t n) = put_fd;

// Sends the buffer out and empties it; with an empty buffer it does nothing. The buffer is dropped
// even when the write fails, so producing the dump goes on and positions keep counting.
void wave_flush() {
  if (wave_len == 0)
    return;
  // The range is stored before the flag is set, and the fences keep that order: whoever finds
  // flushing set can rely on flush_base and flush_end.
  flush_base = base;
  flush_end = base + int64_t(wave_len);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  flushing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // Written on after a failure: a reader gone asks for the stop again once the run can take it.
  if (!wave_sink(wave_buf, wave_len))
    write_failed = true;
  // Both change while flushing is still set, since position() is wrong between them: after a first
  // full buffer, base is 65536 while wave_len is still 65536, which would give 131072.
  base = flush_end;
  wave_len = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  flushing = 0;
}

// Copies s piece by piece, flushing only when a further byte finds no room. With 65530 bytes in
// the buffer and 10 to add, 6 are copied, the buffer is flushed and the other 4 start the next
// one. A text longer than the buffer thus works too.
void wave_put(std::string_view s) {
  while (!s.empty()) {
    if (wave_len == wave_capacity)
      wave_flush();
    const size_t n = std::min(wave_capacity - wave_len, s.size());
    std::memcpy(wave_buf + wave_len, s.data(), n);
    wave_len += n;
    s.remove_prefix(n);
  }
}
void wave_putc(char c) { wave_put_byte(uint8_t(c)); }
void wave_put_byte(uint8_t b) {
  if (wave_len == wave_capacity) [[unlikely]]
    wave_flush();
  wave_buf[wave_len++] = char(b);
}

// Seven bits a byte, lowest first, with the top bit set on all but the last. 300 becomes 0xAC
// 0x02, and 0 is the single byte 0.
void wave_put_uleb128(uint32_t v) {
  for (;;) {
    uint8_t b = v & 0x7f;
    v >>= 7;
    if (v == 0) {
      wave_put_byte(b);
      return;
    }
    wave_put_byte(b | 0x80);
  }
}

void wave_put_sleb128(int32_t v) { wave_put_lsleb128(v); }

// Stops only when the remaining bits are all copies of the sign and bit 6 of the last byte shows
// that sign. So -1 is the single byte 0x7F, but 64 needs 0xC0 0x00, since 0x40 alone would read
// back as -64.
void wave_put_lsleb128(int64_t v) {
  for (;;) {
    uint8_t b = uint8_t(v & 0x7f);
    v >>= 7;  // arithmetic
    if ((v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40))) {
      wave_put_byte(b);
      return;
    }
    wave_put_byte(b | 0x80);
  }
}

// Fixed-width fields go out in the byte order of the machine; the order byte of
// wave_write_size_order tells a reader which one that is.
void wave_put_i32(int32_t v) { wave_put(std::string_view(reinterpret_cast<const char*>(&v), sizeof v)); }
void wave_put_i64(int64_t v) { wave_put(std::string_view(reinterpret_cast<const char*>(&v), sizeof v)); }
void wave_put_f64(double v) { wave_put(std::string_view(reinterpret_cast<const char*>(&v), sizeof v)); }

// Base 32, least significant digit first; the digit bytes 128 to 159 and 0 to 31 can never be
// part of a name, which is how a reader finds where a suffix ends.
void wave_put_prefix_length(uint32_t p) {
  for (;;) {
    if (p < 32) {
      wave_put_byte(uint8_t(p));
      return;
    }
    // A length of 40 gives 136 (128 + 8) and then 1: bytes from 128 on announce another digit, one
    // below 32 is the last.
    wave_put_byte(uint8_t(128 + p % 32));
    p /= 32;
  }
}

// Enters the section for the directory and writes its tag. The offset is taken first, so the entry
// points at the tag itself.
void wave_section(uint32_t tag) {
  section_table.append({tag, offset()});
  // Room for the directory's two sections beside it: an end at once appends them, allocating
  // nothing.
  section_table.set_last(section_table.last() + 2);
  section_table.set_last(section_table.last() - 2);
  wave_put_i32(int32_t(tag));
}

// Finds the byte order from the first byte in memory of a known number: 1 when the lowest byte
// comes first, 2 when the highest does. The header, the directory and the tail all carry these
// four bytes.
void wave_write_size_order() {
  constexpr uint32_t probe = 0x11223344;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  wave_put_byte(first == 0x44 ? 1 : first == 0x11 ? 2 : 0);
  wave_put_byte(4);
  wave_put_byte(1);
  wave_put_byte(0);
}

void write_file_header() {
  wave_put("ZELKwave\n");
  wave_put_byte(16);
  wave_put_byte(0);
  wave_put_byte(1);
  wave_write_size_order();
}

// Writes one scalar in the encoding of its mode: a plain byte, a variable-length integer or eight
// bytes of floating point. Nothing in the output names the mode, so a reader must know the
// signal's type to find where the value ends.
void write_value(const void* addr, uint8_t mode) {
  switch (mode) {
    case MODE_B1:
    case MODE_E8:
      wave_put_byte(*static_cast<const uint8_t*>(addr));
      return;
    case MODE_E32:
      wave_put_uleb128(*static_cast<const uint32_t*>(addr));
      return;
    case MODE_I32:
      wave_put_sleb128(*static_cast<const int32_t*>(addr));
      return;
    case MODE_I64:
      wave_put_lsleb128(*static_cast<const int64_t*>(addr));
      return;
    case MODE_F64:
      wave_put_f64(*static_cast<const double*>(addr));
      return;
    default:
      errors::internal_error("waves.write_value");
  }
}

// Positions that a 32-bit field cannot hold are written as -1, as for a stream without
// positions: a reader then scans from the header instead of seeking.
static int32_t position_field(int64_t pos) { return pos > INT32_MAX || pos < 0 ? -1 : int32_t(pos); }

void wave_write_directory() {
  // Taken before the section starts, so the tail can point at the directory's tag.
  const int64_t p = offset();
  wave_section(tag_dir);
  wave_write_size_order();
  // wave_section has already entered the directory, so it is counted and listed in itself. The
  // tail is appended after the loop and is not listed.
  wave_put_i32(section_table.length());
  for (int32_t i = section_table.first; i <= section_table.last(); ++i) {
    wave_put_i32(int32_t(section_table[i].tag));
    wave_put_i32(position_field(section_table[i].position));
  }
  put_mark("EOD");
  wave_section(tag_tai);
  wave_write_size_order();
  // The tail is always 12 bytes: tag, size and order bytes, position. A reader that can seek finds
  // it at the end of the dump and goes from there to the directory.
  wave_put_i32(position_field(p));
}

// ---------------------------------------------------------------------------------------------
// String table
// ---------------------------------------------------------------------------------------------

int32_t str_compare(int32_t a, int32_t b) {
  // The tree stores table indexes, so the comparison works on indexes too; equal ones need no look
  // at the text.
  if (a == b)
    return 0;
  return std::strcmp(str_table[a], str_table[b]);
}

// Enters s once, however often it is seen; null is ignored, as write_string_id writes 0 for it.
// Only for pass 0: freeze_strings gives up the tree this needs.
void create_string_id(const char* s) {
  if (s == nullptr)
    return;
  str_table.append(s);
  int32_t k = str_table.last();
  str_avl.append({k, avls::avl_nil, avls::avl_nil, 1});
  // The candidate has to be in both tables before the search, because str_compare reaches it by
  // index. If get_node answers with another node, the text was known already and both entries are
  // taken back.
  if (avls::get_node({str_avl.data(), 1, k}, str_compare, k) == k) {
    strings_len += int32_t(std::strlen(s));
  } else {
    str_table.decrement_last();
    str_avl.decrement_last();
  }
}

namespace {
void collect_in_order(int32_t n, const char** out, int32_t& next) {
  if (n == avls::avl_nil)
    return;
  // Left subtree, node, right subtree: the texts come out in ascending strcmp order.
  collect_in_order(str_avl[n].left, out, next);
  out[next++] = str_table[str_avl[n].value];
  collect_in_order(str_avl[n].right, out, next);
}
}  // namespace

// Renumbers the strings in sorted order, which both the binary search of get_string and the shared
// prefixes of write_strings_compress depend on. No string number may be written before this, and
// no string added after it.
void freeze_strings() {
  int32_t n = str_table.length();
  // A second array is needed because the walk still reads str_table while the sorted order is
  // being built.
  auto sorted = static_cast<const char**>(std::malloc(sizeof(const char*) * size_t(n)));
  int32_t next = 0;
  collect_in_order(avls::avl_root, sorted, next);
  str_table.release();
  str_avl.free();
  std::memcpy(str_table.data(), sorted, sizeof(const char*) * size_t(n));
  std::free(sorted);
}

// Binary search in the sorted table, so valid only after freeze_strings. Gives the number from 1,
// or 0 when s was never entered.
int32_t get_string(const char* s) {
  int32_t low = 1, high = str_table.last();
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    int c = std::strcmp(s, str_table[mid]);
    if (c == 0)
      return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return 0;
}

void write_string_id(const char* s) { wave_put_uleb128(s == nullptr ? 0 : uint32_t(get_string(s))); }

// Stores each string as the length of the prefix it shares with the one before, then the rest.
// After "clk", the string "clk_en" is written as the byte 3 and "_en".
void write_strings_compress() {
  wave_section(tag_str);
  put_zero_word();
  wave_put_i32(str_table.length());
  wave_put_i32(strings_len);
  const char* prev = nullptr;
  for (int32_t i = 1; i <= str_table.last(); ++i) {
    const char* s = str_table[i];
    if (prev == nullptr) {
      wave_put(s);
    } else {
      uint32_t p = 0;
      // Needs no test for the end of the text: the strings are distinct and ascending, so s
      // differs from prev at the latest where prev ends.
      while (s[p] == prev[p])
        ++p;
      wave_put_prefix_length(p);
      wave_put(s + p);
    }
    prev = s;
  }
  // Strings carry no terminator; the next prefix length ends them. The last one has none after it,
  // so this byte ends it.
  wave_put_byte(0);
  put_mark("EOS");
}

// ---------------------------------------------------------------------------------------------
// Type table
// ---------------------------------------------------------------------------------------------

int32_t type_compare(int32_t a, int32_t b) {
  // Orders by address, first of the type, then of its context. The order means nothing beyond this
  // run; it just has to stay the same while the tree is in use. One type in two contexts gives two
  // entries, as its bounds may differ.
  const type_node& l = types_table[a];
  const type_node& r = types_table[b];
  auto cmp = [](const void* x, const void* y) -> int32_t {
    auto ux = reinterpret_cast<uintptr_t>(x), uy = reinterpret_cast<uintptr_t>(y);
    return ux < uy ? -1 : ux > uy ? 1 : 0;
  };
  if (int32_t c = cmp(l.type, r.type); c != 0)
    return c;
  if (int32_t c = cmp(l.ctx.block, r.ctx.block); c != 0)
    return c;
  return cmp(l.ctx.base, r.ctx.base);
}

// Enumeration types are the same wherever they are seen; other types only depend on the blocks
// down to their maximum depth, so the context is cut to that depth.
found_type find_type(zelk_rti_access t, rti_context ctx) {
  // Gives the context under which t is stored, and its tree node, or 0 when it is not in the
  // table. create_type and write_type_id both come through here, so they agree on the key.
  switch (t->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      ctx = rtis_addr::null_context;
      break;
    case ZELK_RTIK_SIGNAL:
    case ZELK_RTIK_PORT:
      break;
    default:
      if (t->max_depth < t->depth)
        errors::internal_error("qon.waves.find_type");
      // With a max_depth of 2, a block at depth 4 is left for its parents until the depth is 2 or
      // less, so instances that differ only further down share one entry. At 0 the type depends on
      // no block at all.
      if (t->max_depth == 0 || ctx.block == nullptr)
        ctx = rtis_addr::null_context;
      else
        while (ctx.block->depth > t->max_depth)
          ctx = rtis_addr::get_parent_context(ctx);
      break;
  }
  // The type sought is put at the end of the table for a moment, since type_compare takes indexes,
  // and removed again right after the search.
  types_table.append({t, ctx});
  int32_t probe = types_table.last();
  int32_t node = avls::find_node({types_avl.data(), 1, types_avl.last()}, type_compare, probe);
  types_table.decrement_last();
  return {ctx, node};
}

// Adds an entry that must not exist yet; a duplicate is fatal. Table and tree grow together, so
// the node of a type has the same number as its table entry.
void add_type(zelk_rti_access t, rti_context ctx) {
  types_table.append({t, ctx});
  int32_t k = types_table.last();
  types_avl.append({k, avls::avl_nil, avls::avl_nil, 1});
  if (avls::get_node({types_avl.data(), 1, k}, type_compare, k) != k)
    errors::internal_error("wave.create_type(2)");
}

// Enters a type after everything it is made of, so a record in the type section refers only to
// lower numbers. Also enters each name that write_type_record will look up, and has to be kept in
// step with it.
void create_type(zelk_rti_access t, rti_context ctx) {
  found_type f = find_type(t, ctx);
  if (f.node != 0)
    return;
  rti_context c = f.ctx;
  switch (t->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8: {
      auto e = as<zelk_rtin_type_enum>(t);
      create_string_id(e->name);
      for (uint32_t i = 0; i < e->nbr; ++i)
        create_string_id(e->names[i]);
      break;
    }
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_I64:
    case ZELK_RTIK_TYPE_F64:
      create_string_id(as<zelk_rtin_type_scalar>(t)->name);
      break;
    case ZELK_RTIK_TYPE_P32:
    case ZELK_RTIK_TYPE_P64: {
      auto p = as<zelk_rtin_type_physical>(t);
      create_string_id(p->name);
      for (uint32_t i = 0; i < p->nbr; ++i)
        create_string_id(rtis_utils::get_physical_unit_name(p->units[i]));
      break;
    }
    case ZELK_RTIK_TYPE_ARRAY: {
      auto a = as<zelk_rtin_type_array>(t);
      create_string_id(a->name);
      // The parts are searched from the cut context, the one stored with this type, because
      // write_type_record later starts from that same context.
      create_type(a->element, c);
      for (uint32_t i = 0; i < a->nbr_dim; ++i)
        create_type(a->indexes[i], c);
      break;
    }
    case ZELK_RTIK_TYPE_RECORD:
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD: {
      auto r = as<zelk_rtin_type_record>(t);
      create_string_id(r->name);
      for (uint32_t i = 0; i < r->nbrel; ++i) {
        auto el = as<zelk_rtin_element>(r->elements[i]);
        create_string_id(el->name);
        create_type(el->eltype, c);
      }
      break;
    }
    case ZELK_RTIK_SUBTYPE_SCALAR: {
      auto s = as<zelk_rtin_subtype_scalar>(t);
      create_string_id(s->name);
      create_type(s->basetype, c);
      break;
    }
    case ZELK_RTIK_SUBTYPE_ARRAY:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
    case ZELK_RTIK_SUBTYPE_RECORD:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD: {
      auto s = as<zelk_rtin_subtype_composite>(t);
      create_string_id(s->name);
      create_type(s->basetype, rtis_addr::rti_complex_type(t) ? ctx : c);
      break;
    }
    default:
      errors::internal_error("wave.create_type");
  }
  add_type(t, c);
}

// An object of an unbounded type needs two entries: the subtype as declared, and one under the
// object's own descriptor for its actual bounds. The second is added without a search, so pass 0
// must meet each such object only once.
void create_object_type(const vhpihandlet& h) {
  vhpihandlet sub{};
  if (vhpi_handle(VHPISUBTYPE, h, sub) != AVHPIERROROK) {
    avhpi_error();
    return;
  }
  zelk_rti_access rti = avhpi_get_rti(sub);
  create_type(rti, avhpi_get_context(sub));
  if (is_unbounded_kind(rti->kind))
    add_type(avhpi_get_rti(h), avhpi_get_context(h));
}

void create_generate_type(const vhpihandlet& h) {
  vhpihandlet param{};
  if (vhpi_handle(VHPIITERSCHEME, h, param) != AVHPIERROROK) {
    avhpi_error();
    return;
  }
  create_object_type(param);
}

// Writes the number held in the node, which is the record's place in the type section, counted
// from 1.
void write_type_id(int32_t node) { wave_put_uleb128(uint32_t(types_avl[node].value)); }

void write_type_id(zelk_rti_access t, rti_context ctx) {
  found_type f = find_type(t, ctx);
  // Pass 0 must have entered each type that is written; one that is missing here means the two
  // walks did not match.
  if (f.node == 0)
    errors::internal_error("write_type_id");
  write_type_id(f.node);
}

void write_object_type(const vhpihandlet& h) {
  vhpihandlet sub{};
  if (vhpi_handle(VHPISUBTYPE, h, sub) != AVHPIERROROK) {
    avhpi_error();
    return;
  }
  zelk_rti_access rti = avhpi_get_rti(sub);
  // The same choice as in create_object_type: the object's own entry when the bounds live with the
  // object, else that of the subtype.
  if (is_unbounded_kind(rti->kind))
    write_type_id(avhpi_get_rti(h), avhpi_get_context(h));
  else
    write_type_id(rti, avhpi_get_context(sub));
}

// Gives the type code used in the file. All codes are below 128, which leaves the top bit free for
// the direction in write_range, and none is 0, which ends the type section. A kind without a code
// is fatal.
uint8_t zelk_rtik_to_zwf_rtik(uint8_t kind) {
  switch (kind) {
    case ZELK_RTIK_TYPE_B1: return 22;
    case ZELK_RTIK_TYPE_E8: return 23;
    case ZELK_RTIK_TYPE_I32: return 25;
    case ZELK_RTIK_TYPE_I64: return 26;
    case ZELK_RTIK_TYPE_F64: return 27;
    case ZELK_RTIK_TYPE_P32: return 28;
    case ZELK_RTIK_TYPE_P64: return 29;
    case ZELK_RTIK_TYPE_ARRAY: return 31;
    case ZELK_RTIK_TYPE_RECORD:
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD: return 32;
    case ZELK_RTIK_SUBTYPE_SCALAR: return 34;
    case ZELK_RTIK_SUBTYPE_ARRAY: return 35;
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY: return 37;
    case ZELK_RTIK_SUBTYPE_RECORD: return 38;
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD: return 39;
    default: errors::internal_error("waves.zelk_rtik_to_zwf_rtik: unhandled kind");
  }
}

void write_range(zelk_rti_access r, const void* range) {
  // A scalar subtype is written with the kind of its base type, which also tells how its bounds
  // are laid out in memory.
  uint8_t kind = r->kind == ZELK_RTIK_SUBTYPE_SCALAR ? as<zelk_rtin_subtype_scalar>(r)->basetype->kind : r->kind;
  // The direction shares the byte with the kind: a descending range of a 32-bit integer type gives
  // 25 + 128 = 153, an ascending one 25.
  auto put_kind = [kind](uint8_t dir) { wave_put_byte(uint8_t(zelk_rtik_to_zwf_rtik(kind) + (dir == DIR_DOWNTO ? 128 : 0))); };
  switch (kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8: {
      auto rg = static_cast<const zelk_range_e8*>(range);
      put_kind(rg->dir);
      wave_put_byte(rg->left);
      wave_put_byte(rg->right);
      return;
    }
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_P32: {
      auto rg = static_cast<const zelk_range_i32*>(range);
      put_kind(rg->dir);
      wave_put_sleb128(rg->left);
      wave_put_sleb128(rg->right);
      return;
    }
    case ZELK_RTIK_TYPE_I64:
    case ZELK_RTIK_TYPE_P64: {
      auto rg = static_cast<const zelk_range_i64*>(range);
      put_kind(rg->dir);
      wave_put_lsleb128(rg->left);
      wave_put_lsleb128(rg->right);
      return;
    }
    case ZELK_RTIK_TYPE_F64: {
      auto rg = static_cast<const zelk_range_f64*>(range);
      put_kind(rg->dir);
      wave_put_f64(rg->left);
      wave_put_f64(rg->right);
      return;
    }
    default:
      errors::internal_error("waves.write_range: unhandled kind");
  }
}

// Writes the bounds found at p in the order the base type prescribes, with no counts or marks
// between them. A reader follows the same type to know how many ranges come. Scalars and bounded
// records add nothing.
void write_composite_bounds(zelk_rti_access base, const void* p) {
  switch (base->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_I64:
    case ZELK_RTIK_TYPE_F64:
    case ZELK_RTIK_TYPE_P32:
    case ZELK_RTIK_TYPE_P64:
    case ZELK_RTIK_TYPE_RECORD:
      return;
    case ZELK_RTIK_TYPE_ARRAY: {
      auto a = as<zelk_rtin_type_array>(base);
      for (uint32_t i = 0; i < a->nbr_dim; ++i) {
        zelk_rti_access ib = rtis_addr::get_base_type(a->indexes[i]);
        const void* r = rtis_addr::extract_range(p, ib);
        write_range(ib, r);
      }
      // The element's bounds follow those of all dimensions: for an array of unbounded arrays,
      // first the outer range, then the one range that holds for its elements.
      if (rtis_utils::is_unbounded(a->element))
        write_composite_bounds(rtis_addr::get_base_type(a->element), rtis_addr::array_layout_to_element(p, a->element));
      return;
    }
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD: {
      auto r = as<zelk_rtin_type_record>(base);
      for (uint32_t i = 0; i < r->nbrel; ++i) {
        auto el = as<zelk_rtin_element>(r->elements[i]);
        // Bounded fields are passed over; for the others the bounds are found at the field's
        // layout offset within the layout of the record.
        if (rtis_utils::is_unbounded(el->eltype))
          write_composite_bounds(rtis_addr::get_base_type(el->eltype),
                                 rtis_addr::array_layout_to_element(rtis_addr::add(p, el->layout_off), el->eltype));
      }
      return;
    }
    default:
      errors::internal_error("waves.write_composite_bounds");
  }
}

namespace {

// The record of an object's own subtype: its bounds live with the object.
void write_object_subtype(const type_node& tn) {
  auto obj = as<zelk_rtin_object>(tn.type);
  // The storage of such an object is read as pointers, the second of which leads to its bounds.
  // They must therefore be in place when the types are written.
  auto storage = static_cast<void* const*>(rtis_addr::loc_to_addr(tn.type->depth, obj->loc, tn.ctx));
  const void* bounds = storage[1];
  zelk_rti_access ot = obj->obj_type;
  switch (ot->kind) {
    case ZELK_RTIK_TYPE_ARRAY:
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
      wave_put_byte(ot->kind == ZELK_RTIK_TYPE_ARRAY ? 35 : 38);
      // Name number 0: this subtype belongs to one object and has no name. Otherwise the record
      // has the form of a named bounded subtype, so 35 and 38 need no special reader.
      wave_put_byte(0);
      write_type_id(ot, tn.ctx);
      write_composite_bounds(ot, bounds);
      return;
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD: {
      // Refers to the base type directly, as the unbounded subtype between them has no bounds to
      // contribute.
      zelk_rti_access bt = as<zelk_rtin_subtype_composite>(ot)->basetype;
      wave_put_byte(ot->kind == ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY ? 35 : 38);
      wave_put_byte(0);
      write_type_id(bt, tn.ctx);
      write_composite_bounds(rtis_addr::get_base_type(bt), bounds);
      return;
    }
    default:
      errors::internal_error("waves.write_types: unhandled obj kind");
  }
}

// Writes one record: the kind code, the name, then what the kind needs. Types are given by number,
// and variable lists come after their count.
void write_type_record(const type_node& tn) {
  zelk_rti_access t = tn.type;
  rti_context c = tn.ctx;
  // Signals and ports stand in the table for their own subtype and have no kind code, so they must
  // be sorted out before the conversion below.
  if (t->kind == ZELK_RTIK_SIGNAL || t->kind == ZELK_RTIK_PORT) {
    write_object_subtype(tn);
    return;
  }
  wave_put_byte(zelk_rtik_to_zwf_rtik(t->kind));
  switch (t->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8: {
      auto e = as<zelk_rtin_type_enum>(t);
      write_string_id(e->name);
      wave_put_uleb128(e->nbr);
      for (uint32_t i = 0; i < e->nbr; ++i)
        write_string_id(e->names[i]);
      return;
    }
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_I64:
    case ZELK_RTIK_TYPE_F64:
      write_string_id(as<zelk_rtin_type_scalar>(t)->name);
      return;
    case ZELK_RTIK_TYPE_P32:
    case ZELK_RTIK_TYPE_P64: {
      auto p = as<zelk_rtin_type_physical>(t);
      write_string_id(p->name);
      wave_put_uleb128(p->nbr);
      for (uint32_t i = 0; i < p->nbr; ++i) {
        zelk_rti_access u = p->units[i];
        write_string_id(rtis_utils::get_physical_unit_name(u));
        // A unit holds its value in the descriptor or points to it. In the second case the width
        // to read comes from the physical type, 32 or 64 bits, since the unit itself does not
        // tell.
        if (u->kind == ZELK_RTIK_UNIT64) {
          wave_put_lsleb128(as<zelk_rtin_unit64>(u)->value);
        } else if (u->kind == ZELK_RTIK_UNITPTR) {
          const void* a = as<zelk_rtin_unitptr>(u)->addr;
          if (t->kind == ZELK_RTIK_TYPE_P32)
            wave_put_sleb128(*static_cast<const int32_t*>(a));
          else if (t->kind == ZELK_RTIK_TYPE_P64)
            wave_put_lsleb128(*static_cast<const int64_t*>(a));
          else
            errors::internal_error("wave.write_types(P32/P64-1)");
        } else {
          errors::internal_error("wave.write_types(P32/P64-2)");
        }
      }
      return;
    }
    case ZELK_RTIK_TYPE_ARRAY: {
      auto a = as<zelk_rtin_type_array>(t);
      write_string_id(a->name);
      write_type_id(a->element, c);
      wave_put_uleb128(a->nbr_dim);
      for (uint32_t i = 0; i < a->nbr_dim; ++i)
        write_type_id(a->indexes[i], c);
      return;
    }
    case ZELK_RTIK_TYPE_RECORD:
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD: {
      auto r = as<zelk_rtin_type_record>(t);
      write_string_id(r->name);
      wave_put_uleb128(r->nbrel);
      for (uint32_t i = 0; i < r->nbrel; ++i) {
        auto el = as<zelk_rtin_element>(r->elements[i]);
        write_string_id(el->name);
        write_type_id(el->eltype, c);
      }
      return;
    }
    case ZELK_RTIK_SUBTYPE_SCALAR: {
      auto s = as<zelk_rtin_subtype_scalar>(t);
      write_string_id(s->name);
      write_type_id(s->basetype, c);
      write_range(s->basetype, rtis_addr::loc_to_addr(t->depth, s->range_loc, c));
      return;
    }
    case ZELK_RTIK_SUBTYPE_ARRAY: {
      auto s = as<zelk_rtin_subtype_composite>(t);
      write_string_id(s->name);
      write_type_id(s->basetype, c);
      write_composite_bounds(rtis_addr::get_base_type(s->basetype),
                             rtis_addr::array_layout_to_bounds(rtis_addr::loc_to_addr(t->depth, s->layout, c)));
      return;
    }
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD: {
      auto s = as<zelk_rtin_subtype_composite>(t);
      write_string_id(s->name);
      write_type_id(s->basetype, c);
      // No bounds here: each object of the subtype brings them in its own record.
      return;
    }
    case ZELK_RTIK_SUBTYPE_RECORD: {
      auto s = as<zelk_rtin_subtype_composite>(t);
      write_string_id(s->name);
      write_type_id(s->basetype, c);
      zelk_rti_access b = rtis_addr::get_base_type(s->basetype);
      // A subtype of a bounded record has nothing to add to its base type, so no bounds follow.
      if (b->kind == ZELK_RTIK_TYPE_UNBOUNDED_RECORD)
        write_composite_bounds(b, rtis_addr::loc_to_addr(t->depth, s->layout, c));
      return;
    }
    default:
      errors::internal_error("wave.write_types");
  }
}

}  // namespace

// Writes the records in table order, so that a record's place is the number used for it elsewhere.
// The strings must be frozen by now, as names are written by number. The closing 0 cannot be taken
// for a kind code.
void write_types() {
  wave_section(tag_typ);
  put_zero_word();
  wave_put_i32(types_table.length());
  for (int32_t i = 1; i <= types_table.last(); ++i)
    write_type_record(types_table[i]);
  wave_put_byte(0);
}

// Tells a reader which type numbers are boolean, bit and std_ulogic. A type that no dumped object
// brought in, or that the design lacks, is left out.
void write_known_types() {
  rtis_types::search_types_rti();
  auto search_type_id = [](const void* rti) -> int32_t {
    return rti == nullptr ? 0 : find_type(static_cast<zelk_rti_access>(rti), rtis_addr::null_context).node;
  };
  int32_t nodes[3] = {search_type_id(rtis_binding::std_standard_boolean_rti_ptr),
                      search_type_id(rtis_binding::std_standard_bit_rti_ptr),
                      search_type_id(rtis_types::ieee_std_logic_1164_std_ulogic_rti_ptr)};
  wave_section(tag_wkt);
  put_zero_word();
  for (int i = 0; i < 3; ++i) {
    if (nodes[i] != 0) {
      // The type's place in the list above, from 1, since 0 ends the section.
      wave_put_byte(uint8_t(i + 1));
      write_type_id(nodes[i]);
    }
  }
  wave_put_byte(0);
}

// ---------------------------------------------------------------------------------------------
// Hierarchy
// ---------------------------------------------------------------------------------------------

void avhpi_error() { astdio::put_line("Waves.Avhpi_Error!"); }

namespace {

// While the hierarchy is written, clear_link holds the signal's number: no signal can be on the
// active-clear list before the first cycle.
int32_t get_signal_number(const zelk_signal* s) {
  return s->clear_link == nullptr ? 0 : int32_t(reinterpret_cast<intptr_t>(s->clear_link));
}

void number_step(void*, zelk_signal** slot, const vstrings::vstring&, zelk_rti_access, const rtis_utils::rti_object&) {
  write_signal_number(slot);
}

// Writes one number for each scalar of the signal, in the order foreach_scalar visits them: a
// vector of eight bits gives eight numbers. No count is written, as the type just before tells it.
void write_signal_numbers(const vhpihandlet& h) {
  rti_context ctx = avhpi_get_context(h);
  auto obj = as<zelk_rtin_object>(avhpi_get_rti(h));
  void* storage = rtis_addr::loc_to_addr(obj->common.depth, obj->loc, ctx);
  rtis_utils::rti_object o{&obj->common, ctx};
  rtis_utils::foreach_scalar(ctx, obj->obj_type, storage, o, number_step, nullptr);
}

void write_generate_type_and_value(const vhpihandlet& h) {
  vhpihandlet param{}, sub{};
  if (vhpi_handle(VHPIITERSCHEME, h, param) != AVHPIERROROK) {
    avhpi_error();
    return;
  }
  write_object_type(param);
  if (vhpi_handle(VHPISUBTYPE, param, sub) != AVHPIERROROK) {
    avhpi_error();
    return;
  }
  // The mode depends on the base type, so a parameter with a constrained integer subtype is
  // written as a plain integer.
  zelk_rti_access base = rtis_addr::get_base_type(avhpi_get_rti(sub));
  write_value(avhpi_get_address(param), base_kind_to_mode(base->kind));
}

// Writes the entry of one scope, process, signal or port: its code, its name, then the parameter
// of a for-generate or the type and signal numbers of a signal or port.
void write_hierarchy_el(const vhpihandlet& h) {
  vhpiclasskindt k = vhpi_get_kind(h);
  uint8_t code;
  switch (k) {
    case VHPIBLOCKSTMTK: code = 3; break;
    case VHPIIFGENERATEK: code = 4; break;
    case VHPIFORGENERATEK: code = 5; break;
    case VHPICOMPINSTSTMTK:
    case VHPIROOTINSTK: code = 6; break;
    case VHPIPACKINSTK: code = 7; break;
    case VHPIPROCESSSTMTK: code = 13; break;
    case VHPISIGDECLK: code = 16; break;
    case VHPIPORTDECLK: {
      vhpimodet m = vhpi_get_mode(h);
      // Checked because m is the index into mode2hie, which has six entries.
      if (m > VHPILINKAGEMODE)
        errors::internal_error("write_hierarchy_el");
      code = mode2hie[m];
      break;
    }
    default:
      errors::internal_error("write_hierarchy_el");
  }
  wave_put_byte(code);
  write_string_id(avhpi_get_base_name(h));
  if (k == VHPIFORGENERATEK) {
    write_generate_type_and_value(h);
  } else if (k == VHPISIGDECLK || k == VHPIPORTDECLK) {
    write_object_type(h);
    write_signal_numbers(h);
  }
}

void wave_put_hierarchy_block(const vhpihandlet& h, int pass, wave_opt::design::match_list cursor);

// Signals and ports first, then sub-scopes and processes, each in iterator order.
void wave_put_hierarchy_1(const vhpihandlet& scope, int pass, wave_opt::design::match_list cursor) {
  // Pass 1 has to visit just what pass 0 visited, as it looks up the strings and types entered
  // there. Both therefore use the same walk and selection and differ only in what they do at each
  // item.
  bool walked = wave_opt::design::walk_signals(scope, cursor, avhpi_error, [pass](const vhpihandlet& decl) {
    if (pass == 0) {
      create_string_id(avhpi_get_base_name(decl));
      ++nbr_scope_signals;
      create_object_type(decl);
    } else {
      write_hierarchy_el(decl);
    }
  });
  // If the signals could not be walked, the sub-regions of this scope are left out as well.
  if (!walked)
    return;
  wave_opt::design::walk_sub_regions(scope, avhpi_error, [pass, cursor](const vhpihandlet& sub) {
    // Counted before the selection, so the total includes regions that the wave options leave out
    // below their parent.
    ++nbr_scopes;
    wave_opt::design::match_list c;
    if (!wave_opt::design::select_region(cursor, sub, c))
      return;
    switch (vhpi_get_kind(sub)) {
      case VHPIBLOCKSTMTK:
      case VHPICOMPINSTSTMTK:
      case VHPIFORGENERATEK:
      case VHPIIFGENERATEK:
        wave_put_hierarchy_block(sub, pass, c);
        break;
      case VHPIPROCESSSTMTK:
        if (pass == 0)
          create_string_id(avhpi_get_base_name(sub));
        else
          write_hierarchy_el(sub);
        break;
      default:
        errors::internal_error("wave_put_hierarchy_1");
    }
    // The list serves the whole subtree of sub, so it is released only after the recursion has
    // returned.
    wave_opt::design::match_list_free(c);
  });
}

// Handles one scope and, through wave_put_hierarchy_1, all that lies in it. In pass 0 it enters
// the names and types, in pass 1 it writes them.
void wave_put_hierarchy_block(const vhpihandlet& h, int pass, wave_opt::design::match_list cursor) {
  if (pass == 1) {
    write_hierarchy_el(h);
  } else {
    create_string_id(avhpi_get_base_name(h));
    if (vhpi_get_kind(h) == VHPIFORGENERATEK)
      create_generate_type(h);
  }
  wave_put_hierarchy_1(h, pass, cursor);
  // Ends the scope, so that nesting can be read back. Processes and signals hold nothing and get
  // no such mark.
  if (pass == 1)
    wave_put_byte(15);
}

void wave_put_hierarchy(int pass) {
  wave_opt::design::walk_top_regions(avhpi_error, [pass](const vhpihandlet& region, wave_opt::design::match_list c) {
    wave_put_hierarchy_block(region, pass, c);
  });
}

}  // namespace

// Numbers a signal the first time the hierarchy reaches it, so numbers run from 1 without gaps in
// file order. A signal met again under another name, as through a port, writes the number it
// already has. dump_index keeps the number for the cycles; clear_link only lends its place during
// the walk.
void write_signal_number(zelk_signal** slot) {
  zelk_signal* s = *slot;
  int32_t n = get_signal_number(s);
  if (n == 0) {
    n = ++nbr_dumped_signals;
    s->dump_index = n;
    s->clear_link = reinterpret_cast<zelk_signal*>(intptr_t(n));
  }
  wave_put_uleb128(uint32_t(n));
}

void write_hierarchy() {
  const int32_t last_sig = signals::sig_table.last();
  // A link already in use would be read as a signal number, so all must be null before the walk.
  for (int32_t i = 0; i <= last_sig; ++i)
    if (signals::sig_table[i]->clear_link != nullptr)
      errors::internal_error("wave.write_hierarchy");
  wave_section(tag_hie);
  put_zero_word();
  // Both counts come from pass 0 and must be written before pass 1, which raises nbr_scopes again.
  wave_put_i32(nbr_scopes);
  wave_put_i32(nbr_scope_signals);
  // The number of all signals of the design, dumped or not.
  wave_put_i32(last_sig + 1);
  wave_put_hierarchy(1);
  wave_put_byte(0);
  // Only now, after pass 1, is the number of dumped signals known.
  dump_table.set_last(nbr_dumped_signals);
  for (int32_t n = 1; n <= nbr_dumped_signals; ++n)
    dump_table[n] = nullptr;
  // Turns the numbers into a table from number to signal and gives clear_link back as null, ready
  // for its use in the cycles. Signals without a number are not dumped; two signals with the same
  // number are fatal.
  for (int32_t i = 0; i <= last_sig; ++i) {
    zelk_signal* s = signals::sig_table[i];
    int32_t n = get_signal_number(s);
    if (n == 0)
      continue;
    if (dump_table[n] != nullptr)
      errors::internal_error("wave.write_hierarchy(2)");
    dump_table[n] = s;
    s->clear_link = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

namespace {

inline void write_signal_value(const zelk_signal* s) { write_value(s->value_storage, s->mode); }


// Heap sort of the changed signals by number, in place: the table is small and must not allocate.
inline bool lt(zelk_signal* const* t, int32_t a, int32_t b) { return t[a]->dump_index < t[b]->dump_index; }

// Restores the heap below i in the entries 1 to m, where the children of i are 2i and 2i + 1. The
// larger child moves up until neither is larger than the entry.
void bubble_down(zelk_signal** t, int32_t i, int32_t m) {
  for (;;) {
    int32_t c = 2 * i;
    if (c > m)
      return;
    if (c < m && lt(t, c, c + 1))
      ++c;
    if (!lt(t, i, c))
      return;
    std::swap(t[i], t[c]);
    i = c;
  }
}

// Sorts t[1] to t[n] by ascending number: first builds a heap with the largest on top, then moves
// the top behind the shrinking heap again and again. One entry needs no step.
void sort(zelk_signal** t, int32_t n) {
  for (int32_t i = n / 2; i >= 1; --i)
    bubble_down(t, i, n);
  for (int32_t m = n; m >= 2; --m) {
    std::swap(t[1], t[m]);
    bubble_down(t, 1, m - 1);
  }
}

}  // namespace

// Writes the values of all dumped signals in number order. No numbers are written, since the place
// in the list is the number.
void write_snapshot() {
  wave_section(tag_snp);
  put_zero_word();
  wave_put_i64(__zelk_now);
  for (int32_t n = 1; n <= dump_table.last(); ++n)
    write_signal_value(dump_table[n]);
  put_mark("ESN");
}

// Writes one time step: the time, the changed signals, and a 0. The first step of a section gives
// the full time in eight bytes, later ones the difference, so a run of steps stays short.
void wave_cycle() {
  const zelk_time now = __zelk_now;
  if (!in_cyc) {
    wave_section(tag_cyc);
    wave_put_i64(now);
    in_cyc = true;
  } else {
    wave_put_lsleb128(now - wave_time);
  }
  wave_time = now;
  // Tells wave_end that it need not add the initial values.
  if (now == 0)
    initial_dumped = true;
  const int32_t n = signals::changed_sig_table.length();
  if (n >= 1) {
    zelk_signal** t = signals::changed_sig_table.data() - 1;  // t[1] is the first entry
    // Ascending order makes the differences written below positive and mostly short: signals 3, 7
    // and 8 go out as 3, 4 and 1.
    sort(t, n);
    int32_t prev = 0;
    for (int32_t i = 1; i <= n; ++i) {
      zelk_signal* s = t[i];
      // An entry without the flag is skipped and leaves prev alone. Since the flag is cleared
      // after writing, a signal listed twice is written once.
      if (!(s->flags[0] & signals::flag_changed_for_dump))
        continue;
      wave_put_uleb128(uint32_t(s->dump_index - prev));
      prev = s->dump_index;
      write_signal_value(s);
      s->flags[0] &= uint8_t(~signals::flag_changed_for_dump);
    }
    signals::changed_sig_table.set_last(signals::changed_sig_table.first - 1);
  }
  // Ends the list: numbers start at 1 and do not repeat within a step, so no difference is 0.
  wave_put_byte(0);
}

// Stands where the next time difference would be; as time does not run backwards, -1 cannot be
// one.
void wave_close_cyc() {
  wave_put_lsleb128(-1);
  put_mark("ECY");
  in_cyc = false;
}

// ---------------------------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------------------------

void init_package() {
  // Puts the module back to its state before any option is read. flush_base and flush_end need no
  // reset, as they are read only while flushing is set.
  wave_filename = nullptr;
  wave_fd = -1;
  gate.reset();
  offsets_from = 0;
  wave_sink = put_fd;
  wave_len = 0;
  base = 0;
  flushing = 0;
  write_failed = false;
  nbr_scopes = 0;
  nbr_scope_signals = 0;
  nbr_dumped_signals = 0;
  in_cyc = false;
  wave_time = 0;
  initial_dumped = false;
  strings_len = 0;
  section_table.free();
  section_table.init();
  str_table.free();
  str_table.init();
  str_avl.free();
  str_avl.init();
  types_table.free();
  types_table.init();
  types_avl.free();
  types_avl.init();
  dump_table.free();
  dump_table.init();
}

bool wave_option(std::string_view option) {
  constexpr std::string_view prefix = "--wave=";
  // Any other option is refused, so that it can be offered elsewhere.
  if (!option.starts_with(prefix))
    return false;
  // The last --wave= names the file; the empty name is kept so that opening it fails.
  std::free(wave_filename);
  std::string_view name = option.substr(prefix.size());
  // Copied because the option text is a view, which need not end with a NUL.
  wave_filename = strndup(name.data(), name.size());
  return true;
}

void wave_help() { astdio::put_line(" --wave=FILENAME    dump signal values into a wave file"); }

namespace {

outputs::output wave_output = outputs::NONE;  // the dump, registered with the end
bool wave_on_stdout = false;  // the dump was asked for on standard output
bool regular = false;         // its file is a regular one, which an end at once may cut
off_t file_start = 0;         // where the dump began in it
volatile int64_t values_from = -1;  // the hierarchy ends here: a dump from here on can be ended
// A time step (or the start's snapshot) under way, from step_mark on, with the sections and the
// cycle section's state it began with.
volatile sig_atomic_t in_step = 0;
volatile int64_t step_mark = 0;
int32_t step_sections = 0;
bool step_in_cyc = false;

// Holds the gate for the length of a hook. When entered is false the hook must return without
// touching the dump, and the gate is not left either.
struct in_writer {
  const bool entered = gate.enter();
  ~in_writer() {
    if (entered)
      gate.leave();
  }
};

// Ends the dump as the finish does: its cycle section closed, then the directory.
void end_sections() {
  // An open cycle section must be ended first, as the tag of the directory would otherwise be read
  // as a time difference.
  if (in_cyc)
    wave_close_cyc();
  wave_write_directory();
  wave_flush();
}

// A regular file the run cannot complete is removed; standard output, a FIFO or a device gets
// the dump ended with its directory, as a run that never simulated ends it (a regular file on
// standard output the end then cuts back).
void wave_abandon() {
  if (!wave_on_stdout && regular) {
    outputs::remove_created(wave_filename, outputs::id_of(wave_output));
    return;
  }
  // Without a descriptor there is nothing to end.
  if (wave_fd >= 0)
    end_sections();
}

// The end at once: the dump up to its last complete time step, a step under way cut off, then
// its cycle section closed and its directory written, as the finish writes them.
outputs::kept wave_at_once(outputs::writer_gate::found how) {
  using outputs::kept;
  // The answer wherever the dump cannot be ended properly: a regular file is to be removed, while
  // what went to a pipe or device cannot be taken back and stays incomplete.
  const kept lost = regular ? kept::REMOVE : kept::INCOMPLETE;
  // No descriptor: closed, or not yet handed over by its creation (the file exists, empty).
  if (wave_fd < 0)
    return values_from < 0 ? kept::REMOVE : kept::WHOLE;
  // During a flush base and wave_len may be half updated, so the range saved by wave_flush is used
  // instead of them.
  const bool busy = flushing != 0;
  const int64_t tb = busy ? flush_base : base;  // the buffer's bytes: [tb, te)
  const int64_t te = busy ? flush_end : position();
  // Where the dump is to end: before the step under way, or after all bytes produced when there is
  // none.
  const int64_t target = in_step != 0 ? step_mark : te;
  // A pipe's interrupted write went out as far as it did: nobody knows where.
  if (how == outputs::writer_gate::ELSEWHERE || values_from < 0 || target < values_from || (busy && !regular))
    return lost;
  // Sections begun within the step are forgotten with its bytes, or the directory would point past
  // the cut. If the step opened the cycle section, that section counts as never opened.
  if (in_step != 0) {
    section_table.set_last(step_sections);
    in_cyc = step_in_cyc;
  }
  // What the file holds: a regular file's own offset says, a pipe's is the buffer's start.
  const int64_t out = regular ? int64_t(::lseek(wave_fd, 0, SEEK_CUR)) - file_start : tb;
  // Take a buffer from 65536 and a target of 70000. A file already at 131072 is cut back to 70000.
  // One at 68000, in the middle of a flush, still needs 2000 bytes, which lie 2464 bytes into the
  // buffer.
  if (out > target) {
    // Part of the step under way is written: a regular file is cut back before it.
    if (!regular || ::ftruncate(wave_fd, file_start + target) != 0 || ::lseek(wave_fd, file_start + target, SEEK_SET) < 0)
      return lost;
    // All bytes up to the target are in the file, so none in the buffer are wanted.
    wave_len = 0;
  } else if (out >= tb) {
    // Source and destination may overlap, hence memmove.
    std::memmove(wave_buf, wave_buf + (out - tb), size_t(target - out));
    wave_len = size_t(target - out);
  } else {
    // The file ends before the buffer begins: bytes between them are in neither, and the dump
    // cannot be completed.
    return lost;
  }
  // Makes position() equal to target again, so that the offsets in the directory are right for
  // what follows.
  base = target - int64_t(wave_len);
  flushing = 0;
  // From here on it tells whether the ending itself could be written.
  write_failed = false;
  wave_sink = [](const char* s, size_t n) { return writes::put_all(wave_fd, s, n, 200, writes::if_gone::IGNORE); };
  end_sections();
  const int fd = wave_fd;
  // wave_end finds the dump closed and does nothing more.
  wave_fd = -1;
  if (write_failed)
    return lost;
  // A regular file may reach beyond the last byte written; it is cut there, so that the tail is
  // really at its end.
  return regular && ::ftruncate(fd, ::lseek(fd, 0, SEEK_CUR)) != 0 ? lost : kept::WHOLE;
}

// Notes where the step begins and what it may change, and only then raises the flag. The fences
// keep that order, so a set flag means valid marks.
void begin_step() {
  step_mark = position();
  step_sections = section_table.last();
  step_in_cyc = in_cyc;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  in_step = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
void end_step() {
  // Keeps the writes of the step before the flag is dropped: once in_step is 0, the whole step
  // counts as part of the dump.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  in_step = 0;
}

void start_snapshot(void*) {
  const in_writer w;
  if (!w.entered)
    return;
  // The snapshot is kept or dropped as a whole, like a time step. Ended within it, the dump holds
  // the hierarchy but no values.
  begin_step();
  write_snapshot();
  end_step();
}

void cycle() {
  const in_writer w;
  if (!w.entered)
    return;
  begin_step();
  wave_cycle();
  end_step();
}

}  // namespace

void wave_init() {
  // Without --wave= wave_fd stays -1, which makes wave_start and wave_end return at once.
  if (wave_filename == nullptr)
    return;
  const in_writer w;
  values_from = -1;
  wave_on_stdout = dump_files::is_stdout_name(wave_filename);
  wave_fd = dump_files::open_output(wave_filename, wave_abandon, wave_output, wave_at_once, &gate);
  struct stat st;
  regular = ::fstat(wave_fd, &st) == 0 && S_ISREG(st.st_mode);
  // Standard output may be a file that already has content, so the dump need not begin at 0. All
  // cuts count from here, and a position that could not be found counts as 0.
  file_start = regular ? std::max<off_t>(writes::write_position(wave_fd, st), 0) : 0;
  // Fails with -1 on a pipe; offset() then gives -1 for each section, which is what the directory
  // writes for no position.
  const off_t at = ::lseek(wave_fd, 0, SEEK_CUR);
  offsets_from = regular ? file_start : at;
}

// Writes all that comes before the values. Strings and types go first because the hierarchy refers
// to both by number, and types refer to strings.
void wave_start() {
  const in_writer w;
  if (wave_fd < 0 || !w.entered)
    return;
  dump_files::begin_start();
  write_file_header();
  // Pass 0 writes nothing; it only fills the string and type tables and the counts for the
  // sections below.
  wave_put_hierarchy(0);
  wave_opt::file::finalize();
  // With no strings there is no root from which freeze_strings could walk the tree.
  if (str_table.length() > 0)
    freeze_strings();
  write_strings_compress();
  write_types();
  write_known_types();
  write_hierarchy();
  wave_opt::design::last_checks();
  wave_section(tag_eoh);
  // Set only now that the hierarchy is complete: before this, an end at once cannot keep the dump.
  values_from = position();
  // The snapshot is left to a callback run once at the start of the processes; later changes come
  // through the cycle hook.
  callbacks::register_callback(hooks::cb_start_of_processes, callbacks::ONESHOT, start_snapshot, nullptr);
  hooks::register_cycle_hook(cycle);
  // Sends the hierarchy out before the first values, so a reader on a pipe can already have it.
  wave_flush();
}

void wave_end() {
  const in_writer w;
  if (wave_fd < 0 || !w.entered)
    return;
  if (dump_files::start_failed()) {
    // The run ends with the fatal error of its start: nothing of the dump is kept.
    wave_abandon();
    dump_files::close_output(wave_fd);
    wave_fd = -1;
    outputs::withdraw(wave_output);
    return;
  }
  // An end at once within the last step or the directory ends the dump before them.
  begin_step();
  if (dump_files::simulation_started() && !initial_dumped && __zelk_now == 0)
    wave_cycle();  // a run ended at time 0 before its first step: the initial values
  // No end_step follows: the step stays open until the descriptor is given up, so an ending half
  // written is still cut off.
  end_sections();
  const int fd = wave_fd;
  // Cleared before the close: from here an end at once takes the dump as finished and does not use
  // the descriptor.
  wave_fd = -1;
  const bool closed = dump_files::close_output(fd);
  // A failed close counts like a failed write, since the system may report a lost write only then.
  if (write_failed || !closed)
    dump_files::report_write_failure(wave_filename, outputs::id_of(wave_output));
  outputs::withdraw(wave_output);
}

void register_module() { hooks::register_hooks(&wave_hooks); }

}  // namespace qon::waves
