#include "qon-vcd.hh"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "qon-astdio.hh"
#include "qon-callbacks.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-rtis_addr.hh"
#include "qon-rtis_binding.hh"
#include "qon-rtis_types.hh"
#include "qon-rtis_utils.hh"
#include "qon-signals.hh"
#include "qon-to_strings.hh"
#include "qon-vcdz.hh"
#include "qon-writes.hh"

namespace qon::vcd {

using namespace avhpi;

void (*vcd_put)(std::string_view text) = nullptr;
void (*vcd_close)() = nullptr;
int vcd_fd = -1;

char* vcd_filename = nullptr;
bool flag_vcd_date = true;
bool flag_vcd_4states = false;
bool flag_vcd_strings = false;
bool write_failed = false;

table<verilog_wire_info, 0, 32> vcd_table;

const hooks::hooks_type vcd_hooks = {
    "vcd: save waveforms in vcf file format", vcd_option, vcd_help, vcd_init, vcd_start, vcd_end,
};

namespace {

constexpr char map_std[] = "UX01ZWLH-";
constexpr char map_vlg[] = "xx01zz01x";

// What the cycle hook needs of one variable, computed once when it is declared so that a
// change of a time step only copies bytes.
// 64 bytes, so that a step finds an entry with one shift.
struct dump_var {
  zelk_signal* const* sigs;  // the object's signals, leftmost element first
  zelk_rti_access enum_rti;  // VCD_ENUM8: the enumeration base type
  const uint8_t* value;      // bit and std_ulogic scalars: the value byte (storage never moves)
  const char* map;           // bit and std_ulogic scalars: their character by value byte, else null
  uint32_t length;           // number of elements (1 for scalars)
  vcd_var_type kind;         // wire kind
  bool driving;              // the driving value is dumped (out ports), else the effective one
  uint8_t id_len;            // characters of the identifier code
  uint8_t line_len;          // bit and std_ulogic scalars: characters of line
  char id[8];                // the identifier code
  char line[16];             // bit and std_ulogic scalars: the change line, its value character
                             // first, then the identifier code and the line feed
};

static_assert(sizeof(dump_var) == 64);
table<dump_var, 0, 32> dump_table;

activity_index vcd_changes;  // the variables changed in each time step

const char* std_map = map_std;  // std_ulogic characters, by position

// A value byte to its character, for every byte, so that a scalar's change is one table read: a
// bit is '1' whenever it is not 0, a std_ulogic position past '-' is written as '?'.
struct char_maps {
  char bit[256];
  char std[256];
};
char_maps maps;

void make_char_maps() {
  for (int b = 0; b < 256; ++b) {
    maps.bit[b] = b == 0 ? '0' : '1';
    maps.std[b] = b <= 8 ? std_map[b] : '?';
  }
}

// Values are formatted into one buffer that goes to the output in large blocks.
constexpr size_t out_capacity = 1 << 16;
char out_buf[out_capacity];
size_t out_len = 0;
bool to_stdout = false;  // the dump is on standard output
bool started = false;    // the start hook ran: the declarations are written or cut short
bool cycle_registered = false;  // the declarations are complete and the values follow
bool initial_dumped = false;    // the values at time 0 are written

outputs::output vcd_output = outputs::NONE;  // the dump, registered with the end
outputs::writer_gate gate;  // the writer's calls, which an end at once finds done or not begun
bool regular = false;       // the dump's file is a regular one, which an end at once may cut
off_t file_start = 0;       // where the dump began in it

// The dump's text as an end at once finds it, at positions from the dump's start: out_buf holds
// the text from base on, or, while a flush writes it, the text from flush_base to flush_end.
volatile off_t base = 0;
volatile off_t flush_base = 0, flush_end = 0;
volatile sig_atomic_t flushing = 0;
volatile sig_atomic_t in_step = 0;  // a time step is being written, from step_mark on
volatile off_t step_mark = 0;
volatile off_t values_from = -1;    // the declarations end here: a dump from here on is valid

const char* output_name() { return vcd_filename != nullptr ? vcd_filename : vcdz::vcdz_filename; }

// A regular file the run cannot complete is removed; standard output, a FIFO or a device gets
// the end of the declarations it lacks, so that its reader takes a dump with no value (a regular
// file on standard output the end then cuts back).
void vcd_abandon() {
  if (!to_stdout && regular) {
    outputs::remove_created(output_name(), outputs::id_of(vcd_output));
    return;
  }
  if (vcd_close == nullptr)
    return;
  if (!started)
    vcd_putline("$enddefinitions $end");
  vcd_flush();
  if (vcdz::vcdz_filename != nullptr) {
    vcd_close();
    vcd_close = nullptr;
  }
}

// The end at once: the dump up to its last complete time step, its held text written out (and
// the text of a step under way cut off where a file allows it). A gzip stream is finished.
outputs::kept vcd_at_once(outputs::writer_gate::found how) {
  using outputs::kept;
  // No descriptor: closed with its text all written, or not yet handed over by its creation
  // (the file exists, empty), which only the declarations' end tells apart.
  if (vcd_fd < 0)
    return values_from < 0 ? kept::REMOVE : kept::WHOLE;
  if (how == outputs::writer_gate::ELSEWHERE)
    return regular ? kept::REMOVE : kept::INCOMPLETE;
  const bool busy = flushing != 0;
  const off_t tb = busy ? flush_base : base;       // out_buf's text: [tb, te)
  const off_t te = busy ? flush_end : base + off_t(out_len);
  const off_t target = in_step != 0 ? step_mark : te;
  if (values_from < 0 || target < values_from)
    return regular ? kept::REMOVE : kept::INCOMPLETE;
  if (vcdz::vcdz_filename != nullptr) {
    // Packed up to base, zlib's state whole outside a flush: the rest is packed and the stream
    // ended, unless part of the step under way is packed already.
    if (busy || target < tb || !vcdz::finish_at_once(out_buf, size_t(target - tb)))
      return regular ? kept::REMOVE : kept::INCOMPLETE;
    return kept::WHOLE;
  }
  off_t out = tb;  // what the file holds, as far as it is known
  if (regular) {
    const off_t at = ::lseek(vcd_fd, 0, SEEK_CUR);
    if (at < file_start)
      return kept::REMOVE;
    out = at - file_start;
  } else if (busy) {
    // A pipe's interrupted write is finished by the end up to its last line end, or lost.
    return in_step != 0 ? kept::INCOMPLETE : kept::WHOLE;
  }
  if (out < target && (out < tb || !writes::put_all(vcd_fd, out_buf + (out - tb), size_t(target - out), 200,
                                                    writes::if_gone::IGNORE)))
    return regular ? kept::REMOVE : kept::INCOMPLETE;
  if (out > target && !regular)
    return kept::INCOMPLETE;  // the reader has part of the step under way
  return !regular || ::ftruncate(vcd_fd, file_start + target) == 0 ? kept::WHOLE : kept::REMOVE;
}
inline void out_char(char c) {
  if (out_len == out_capacity) [[unlikely]]
    vcd_flush();
  out_buf[out_len++] = c;
}

void out_text(std::string_view s) {
  while (!s.empty()) {
    if (out_len == out_capacity)
      vcd_flush();
    size_t n = std::min(out_capacity - out_len, s.size());
    std::memcpy(out_buf + out_len, s.data(), n);
    out_len += n;
    s.remove_prefix(n);
  }
}

// The plain output: the buffer goes out through the run's one write, with no other buffer
// between, so that an end at once knows all that is not written yet.
void my_vcd_put(std::string_view s) {
  // Written on after a failure: a reader gone asks for the stop again once the run can take it.
  if (!writes::put_all(vcd_fd, s.data(), s.size()))
    write_failed = true;
}
void my_vcd_close() {
  const int fd = vcd_fd;
  vcd_fd = -1;
  if (!dump_files::close_output(fd))
    write_failed = true;
}

void open_plain() {
  vcd_fd = dump_files::open_output(vcd_filename, vcd_abandon, vcd_output, vcd_at_once, &gate);
  to_stdout = dump_files::is_stdout_name(vcd_filename);
  vcd_put = my_vcd_put;
  vcd_close = my_vcd_close;
}

// Where the dump's file takes it: a regular file is cut back to the last step at an end at once.
void note_place(int fd) {
  struct stat st;
  regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  file_start = regular ? std::max<off_t>(writes::write_position(fd, st), 0) : 0;
}

// A writer's call, which an end at once finds done or not begun; once the end took the dump,
// none runs.
struct in_writer {
  const bool entered = gate.enter();
  ~in_writer() {
    if (entered)
      gate.leave();
  }
};

inline const uint8_t* value_byte(const dump_var& v, uint32_t i) {
  zelk_signal* s = v.sigs[i];
  return v.driving ? reinterpret_cast<const uint8_t*>(s) : static_cast<const uint8_t*>(s->value_storage);
}

// Digits of a non-negative number, two at a time.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The four digits of every number below 10^4, for the groups of a time line.
struct four_digits {
  char c[4];
};
constexpr std::array<four_digits, 10000> make_four_digits() {
  std::array<four_digits, 10000> t{};
  for (int i = 0; i < 10000; ++i)
    t[size_t(i)] = {{char('0' + i / 1000), char('0' + i / 100 % 10), char('0' + i / 10 % 10), char('0' + i % 10)}};
  return t;
}
constexpr std::array<four_digits, 10000> four_digit_table = make_four_digits();

// Room a time step writes in at most, its time line and a line for each bit and std_ulogic
// scalar, checked once at its start; 0 when that could exceed half the buffer or the variables
// need more than one word of bits, and the step checks every line instead.
size_t step_room = 0;
// With step_room: the bits of the variables whose change is no bit or std_ulogic line, and the
// general slots' bit; a step none of whose bits is here takes the path that calls nothing.
uint64_t step_other_bits = 0;
// A step takes the path that calls nothing while out_len is at most this: its room is there.
// -1, so that every step takes the general one, without step_room, until a step past time 0 (the
// initial values) has been written.
ptrdiff_t plain_step_limit = -1;


// The image of a real, as 'image writes it.
void put_real(double d) {
  char buf[to_strings::real_buffer_length];
  int32_t len = to_strings::to_string(buf, d);
  out_text(std::string_view(buf, size_t(std::min<int32_t>(len, to_strings::real_buffer_length))));
}

void put_binary(uint32_t v) {
  int top = v == 0 ? 0 : 31 - __builtin_clz(v);
  for (int b = top; b >= 0; --b)
    out_char(char('0' + ((v >> b) & 1)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Verilog-wire view
// ---------------------------------------------------------------------------------------------

bool operator==(const verilog_wire_info& l, const verilog_wire_info& r) {
  if (l.wire_type != r.wire_type || l.value_kind != r.value_kind || l.object_address != r.object_address)
    return false;
  switch (l.wire_type) {
    case VCD_ENUM8:
      return l.enum_type_rti == r.enum_type_rti;
    case VCD_BITVECTOR:
    case VCD_STDLOGIC_VECTOR:
      return l.vector_range == r.vector_range;
    case VCD_ARRAY:
      return l.array_type_rti == r.array_type_rti && l.array_bounds == r.array_bounds;
    default:
      return true;
  }
}

void avhpi_error() { astdio::put_line(std_output::stream(), "Vcd.Avhpi_Error!"); }

vcd_var_type rti_to_vcd_kind(zelk_rti_access rti) {
  switch (rti->kind) {
    case ZELK_RTIK_TYPE_B1:
      if (rti == rtis_binding::std_standard_boolean_rti_ptr)
        return VCD_BOOL;
      if (rti == rtis_binding::std_standard_bit_rti_ptr)
        return VCD_BIT;
      return VCD_BAD;
    case ZELK_RTIK_TYPE_E8:
      return rti == rtis_types::ieee_std_logic_1164_std_ulogic_rti_ptr ? VCD_STDLOGIC : VCD_ENUM8;
    case ZELK_RTIK_TYPE_I32:
      return VCD_INTEGER32;
    case ZELK_RTIK_TYPE_F64:
      return VCD_FLOAT64;
    case ZELK_RTIK_SUBTYPE_SCALAR:
      return rti_to_vcd_kind(rtis_addr::as<zelk_rtin_subtype_scalar>(rti)->basetype);
    default:
      return VCD_BAD;
  }
}

vcd_var_type rti_array_to_vcd_kind(const zelk_rtin_type_array* rti) {
  if (rti->nbr_dim != 1)
    return VCD_BAD;
  zelk_rti_access idx = rti->indexes[0];
  if (idx->kind != ZELK_RTIK_SUBTYPE_SCALAR ||
      rtis_addr::as<zelk_rtin_subtype_scalar>(idx)->basetype->kind != ZELK_RTIK_TYPE_I32)
    return VCD_BAD;
  switch (rti_to_vcd_kind(rti->element)) {
    case VCD_BIT:
      return VCD_BITVECTOR;
    case VCD_STDLOGIC:
      return VCD_STDLOGIC_VECTOR;
    default:
      return VCD_ARRAY;
  }
}

vcd_value_kind get_vcd_value_kind(const vhpihandlet& sig) {
  switch (vhpi_get_kind(sig)) {
    case VHPISIGDECLK:
      return VCD_EFFECTIVE;
    case VHPIPORTDECLK:
      switch (vhpi_get_mode(sig)) {
        case VHPIOUTMODE:
          return VCD_DRIVING;
        case VHPIERRORMODE:
          return VCD_VALUE_BAD;
        default:
          return VCD_EFFECTIVE;
      }
    case VHPICONSTDECLK:
    case VHPIGENERICDECLK:
      return VCD_VARIABLE;
    case VHPIINDEXEDNAMEK: {
      vhpihandlet base{};
      if (vhpi_handle(VHPIBASENAME, sig, base) != AVHPIERROROK)
        return VCD_VALUE_BAD;
      return get_vcd_value_kind(base);
    }
    default:
      return VCD_VALUE_BAD;
  }
}

void get_verilog_wire(const vhpihandlet& sig, verilog_wire_info& info) {
  vhpihandlet sub{};
  if (vhpi_handle(VHPISUBTYPE, sig, sub) != AVHPIERROROK) {
    avhpi_error();
    return;
  }
  zelk_rti_access rti = avhpi_get_rti(sub);
  rtis_utils::base_bounds bb = rtis_utils::object_to_base_bounds(rti, avhpi_get_address(sig));
  const zelk_rtin_type_array* arr = nullptr;
  vcd_var_type kind;
  switch (rti->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_SUBTYPE_SCALAR:
      kind = rti_to_vcd_kind(rti);
      break;
    case ZELK_RTIK_TYPE_ARRAY:
      arr = rtis_addr::as<zelk_rtin_type_array>(rti);
      kind = rti_array_to_vcd_kind(arr);
      break;
    case ZELK_RTIK_SUBTYPE_ARRAY: {
      auto* st = rtis_addr::as<zelk_rtin_subtype_composite>(rti);
      arr = rtis_addr::as<zelk_rtin_type_array>(st->basetype);
      kind = rti_array_to_vcd_kind(arr);
      bb.bounds = rtis_addr::array_layout_to_bounds(
          rtis_addr::loc_to_addr(rti->depth, st->layout, avhpi_get_context(sig)));
      break;
    }
    default:
      kind = VCD_BAD;
  }
  const verilog_wire_info bad{};
  if (kind == VCD_BAD) {
    info = bad;
    return;
  }
  vcd_value_kind vk = get_vcd_value_kind(sig);
  if (vk == VCD_VALUE_BAD) {
    info = bad;
    return;
  }
  const zelk_range_i32* range = nullptr;
  if (is_vector_kind(kind)) {
    const void* b = bb.bounds;
    range = static_cast<const zelk_range_i32*>(rtis_addr::extract_range(b, rtis_addr::get_base_type(arr->indexes[0])));
    if (range == nullptr || range->len == 0) {
      info = bad;
      return;
    }
  }
  info = bad;
  info.wire_type = kind;
  info.value_kind = vk;
  info.object_address = bb.base;
  if (kind == VCD_ENUM8)
    info.enum_type_rti = rti;
  else if (kind == VCD_ARRAY) {
    info.array_type_rti = rti;
    info.array_bounds = bb.bounds;
  }
  info.vector_range = range;
}

uint32_t get_wire_length(const verilog_wire_info& info) {
  return is_vector_kind(info.wire_type) ? info.vector_range->len : 1;
}

const void* verilog_wire_val(const verilog_wire_info& info, uint32_t idx) {
  switch (info.value_kind) {
    case VCD_EFFECTIVE:
      return wire_signals(info)[idx]->value_storage;
    case VCD_DRIVING:
      return wire_signals(info)[idx];
    default:
      errors::internal_error("verilog_wire_val");
  }
}

bool verilog_wire_changed(const verilog_wire_info& info, zelk_time now) {
  if (info.value_kind != VCD_EFFECTIVE && info.value_kind != VCD_DRIVING)
    return false;  // constants and generics never change
  if (!is_scalar_kind(info.wire_type) && !is_vector_kind(info.wire_type))
    return false;
  bool driving = info.value_kind == VCD_DRIVING;
  uint32_t n = get_wire_length(info);
  for (uint32_t i = 0; i < n; ++i) {
    const zelk_signal* s = wire_signals(info)[i];
    if ((driving ? s->last_active : s->last_event) == now)
      return true;
  }
  return false;
}

bool verilog_wire_event(const verilog_wire_info& info) {
  // Constants and generics have no signal records behind them.
  if (info.value_kind != VCD_EFFECTIVE && info.value_kind != VCD_DRIVING)
    return false;
  if (!is_scalar_kind(info.wire_type) && !is_vector_kind(info.wire_type))
    return false;
  uint32_t n = get_wire_length(info);
  for (uint32_t i = 0; i < n; ++i)
    if (wire_signals(info)[i]->event)
      return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Change finder
// ---------------------------------------------------------------------------------------------

void activity_index::add_var(zelk_signal* const* sigs, uint32_t length, uint32_t time_offset) {
  vars_.append({sigs, length, time_offset});
}

void activity_index::build() {
  const uint32_t nbr_vars = uint32_t(vars_.length());
  uint32_t n = 0;
  for (int32_t v = 0; v <= vars_.last(); ++v) {
    n += vars_[v].length;
    for (uint32_t i = 0; i < vars_[v].length; ++i)
      signals::watch_activity(vars_[v].sigs[i]);
  }
  nbr_slots_ = signals::nbr_watched_signals;
  entries_ = static_cast<slot_entry*>(std::malloc(std::max<uint32_t>(n, 1) * sizeof(slot_entry)));
  slot_begin_ = static_cast<const slot_entry**>(std::malloc((size_t(nbr_slots_) + 2) * sizeof(slot_entry*)));
  // Build only: per slot, its count of entries then the next free one, and the last variable
  // entered.
  auto* next = static_cast<uint32_t*>(std::calloc(size_t(nbr_slots_) + 2, sizeof(uint32_t)));
  auto* last_var = static_cast<int32_t*>(std::malloc((size_t(nbr_slots_) + 1) * sizeof(int32_t)));
  if (entries_ == nullptr || slot_begin_ == nullptr || next == nullptr || last_var == nullptr)
    errors::internal_error("activity_index");
  // A signal held twice by one variable enters its slot once. Each slot's count goes to the
  // next slot's place, whose sums then give each slot's first entry.
  std::fill_n(last_var, nbr_slots_ + 1, -1);
  for (int32_t v = 0; v <= vars_.last(); ++v)
    for (uint32_t i = 0; i < vars_[v].length; ++i) {
      const int32_t k = vars_[v].sigs[i]->watch_slot;
      if (last_var[k] != v) {
        last_var[k] = v;
        ++next[k + 1];
      }
    }
  for (int32_t k = 1; k <= nbr_slots_ + 1; ++k)
    next[k] += next[k - 1];
  for (int32_t k = 0; k <= nbr_slots_ + 1; ++k)
    slot_begin_[k] = entries_ + next[k];
  std::fill_n(last_var, nbr_slots_ + 1, -1);
  for (int32_t v = 0; v <= vars_.last(); ++v)
    for (uint32_t i = 0; i < vars_[v].length; ++i) {
      const int32_t k = vars_[v].sigs[i]->watch_slot;
      if (last_var[k] != v) {
        last_var[k] = v;
        entries_[next[k]++] = {vars_[v].time_offset, uint32_t(v)};
      }
    }
  std::free(last_var);
  std::free(next);
  // The levels of bits: one per 64 variables (and the general word), then one per 64 words
  // below, up to one word.
  nbr_levels_ = 0;
  const uint32_t nbr_words = std::max<uint32_t>((nbr_vars + 63) / 64, 1);
  general_word_ = nbr_words;
  for (uint32_t words = nbr_words;; words = (words + 63) / 64) {
    bits_[nbr_levels_] = static_cast<uint64_t*>(std::calloc(words + (nbr_levels_ == 0), sizeof(uint64_t)));
    if (bits_[nbr_levels_] == nullptr)
      errors::internal_error("activity_index");
    ++nbr_levels_;
    // A single word needs no level above only while its last bit is free for the general slots.
    if (words == 1 && (nbr_levels_ > 1 || nbr_vars <= one_word_vars))
      break;
  }
  const uint64_t general_mask = nbr_levels_ == 1 ? general_bit : 1;
  slots_ = static_cast<slot_bits*>(std::malloc((size_t(nbr_slots_) + 1) * sizeof(slot_bits)));
  if (slots_ == nullptr)
    errors::internal_error("activity_index");
  for (int32_t k = 0; k <= nbr_slots_; ++k) {
    const slot_entry* x = slot_begin_[k];
    const slot_entry* const e = slot_begin_[k + 1];
    slot_bits b = {0, 0, 0};  // none of ours (slot 0, another writer's signal): sets no bit
    if (x != e) {
      b = {x->time_offset, x->var >> 6, 0};
      for (; x != e && x->time_offset == b.time_offset && x->var >> 6 == b.word; ++x)
        b.mask |= uint64_t(1) << (x->var & 63);
      if (x != e)
        b = {uint32_t(offsetof(zelk_signal, last_active)), general_word_, general_mask};
    }
    slots_[k] = b;
  }
  vars_.free();
  vars_.init();
}

void activity_index::collect_levels(zelk_time now) {
  const slot_bits* const slots = slots_;
  uint64_t* const low = bits_[0];
  const uint32_t nbr_slots = uint32_t(nbr_slots_);
  const uint32_t general = general_word_;
  walk_active([&](const zelk_signal* s) __attribute__((always_inline)) {
    if (const slot_bits* b = changed_slot(slots, nbr_slots, s, now)) {
      low[b->word] |= b->mask;
      if (b->word != general)
        set_above(b->word);
    }
  });
  if (low[general] != 0) [[unlikely]] {
    low[general] = 0;
    collect_general(now);
  }
}

// Each signal whose slot is a general one: its variables, each by its own compared time.
void activity_index::collect_general(zelk_time now) {
  walk_active([this, now](const zelk_signal* s) {
    const uint32_t k = uint32_t(s->watch_slot);
    if (k - 1 >= uint32_t(nbr_slots_) || slots_[k].word != general_word_)
      return;
    for (const slot_entry *x = slot_begin_[k], *e = slot_begin_[k + 1]; x != e; ++x) {
      if (*reinterpret_cast<const zelk_time*>(reinterpret_cast<const char*>(s) + x->time_offset) != now)
        continue;
      bits_[0][x->var >> 6] |= uint64_t(1) << (x->var & 63);
      set_above(x->var >> 6);
    }
  });
}

uint64_t activity_index::collect_general_one_word(zelk_time now, uint64_t w) {
  bits_[0][0] = w;
  collect_general(now);
  w = bits_[0][0];
  bits_[0][0] = 0;
  return w;
}

void activity_index::clear() {
  vars_.free();
  vars_.init();
  std::free(slot_begin_);
  std::free(entries_);
  std::free(slots_);
  slots_ = nullptr;
  for (uint64_t*& b : bits_) {
    std::free(b);
    b = nullptr;
  }
  slot_begin_ = nullptr;
  entries_ = nullptr;
  nbr_slots_ = 0;
  nbr_levels_ = 0;
  general_word_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Options and hooks
// ---------------------------------------------------------------------------------------------

void init_package() {
  vcd_put = nullptr;
  vcd_close = nullptr;
  vcd_fd = -1;
  regular = false;
  file_start = 0;
  base = 0;
  flushing = 0;
  in_step = 0;
  values_from = -1;
  gate.reset();
  std::free(vcd_filename);
  vcd_filename = nullptr;
  flag_vcd_date = true;
  flag_vcd_4states = false;
  flag_vcd_strings = false;
  write_failed = false;
  to_stdout = false;
  started = false;
  cycle_registered = false;
  initial_dumped = false;
  out_len = 0;
  step_room = 0;
  step_other_bits = 0;
  plain_step_limit = -1;
  vcd_table.free();
  vcd_table.init();
  dump_table.free();
  dump_table.init();
  vcd_changes.clear();
}

bool vcd_option(std::string_view option) {
  constexpr std::string_view file_prefix = "--vcd=";
  if (option.size() > file_prefix.size() && option.starts_with(file_prefix)) {
    // One VCD output per run, plain or gzip'ed: both options name the same writer's file.
    if (vcd_filename != nullptr || vcdz::vcdz_filename != nullptr)
      errors::error("--vcd: file already set");
    std::string_view name = option.substr(file_prefix.size());
    vcd_filename = strndup(name.data(), name.size());
    return true;
  }
  if (option == "--vcd-nodate") {
    flag_vcd_date = false;
    return true;
  }
  if (option == "--vcd-4states") {
    flag_vcd_4states = true;
    return true;
  }
  if (option == "--vcd-enums") {
    flag_vcd_strings = true;
    return true;
  }
  return false;
}

void vcd_help() {
  astdio::put_line(" --vcd=FILENAME     dump signal values into a VCD file");
  astdio::put_line(" --vcd-nodate       do not write date in VCD file");
  astdio::put_line(" --vcd-4states      reduce std_logic to verilog 0/1/x/z");
  astdio::put_line(" --vcd-enums        dump enumerated types");
}

// The file named by --vcd= or --vcdgz= is opened here, then the header is written.
void vcd_init() {
  const in_writer w;
  if (vcd_filename != nullptr)
    open_plain();
  else if (vcdz::vcdz_filename != nullptr)
    vcd_fd = vcdz::open_output(vcd_abandon, vcd_output, vcd_at_once, &gate);
  if (vcd_close == nullptr)
    return;
  note_place(vcd_fd);
  if (flag_vcd_date) {
    vcd_putline("$date");
    time_t now = std::time(nullptr);
    out_text("  ");
    vcd_puts(std::ctime(&now));
    vcd_put_end();
  }
  vcd_putline("$version");
  vcd_putline("  ZELK v0");
  vcd_put_end();
  vcd_putline("$timescale");
  static constexpr const char* units[] = {"sec", "ms", "us", "ns", "ps", "fs"};
  out_text("  1 ");
  vcd_putline(units[options::time_resolution_scale]);
  vcd_put_end();
  vcd_flush();
}

void vcd_start() {
  const in_writer w;
  if (vcd_close == nullptr || !w.entered)
    return;
  started = true;
  dump_files::begin_start();
  rtis_types::search_types_rti();
  std_map = flag_vcd_4states ? map_vlg : map_std;
  make_char_maps();
  if (!wave_opt::design::walk_top_regions(avhpi_error, vcd_put_hierarchy)) {
    vcd_flush();
    return;
  }
  wave_opt::design::last_checks();
  vcd_putline("$enddefinitions $end");
  values_from = base + off_t(out_len);
  vcd_flush();
  vcd_changes.build();
  size_t room = 24;
  for (int32_t n = 0; n <= dump_table.last(); ++n)
    if (dump_table[n].map != nullptr)
      room += sizeof dump_table[n].line;
  step_room = room <= out_capacity / 2 && vcd_changes.one_word() ? room : 0;
  step_other_bits = activity_index::general_slots_bit;
  for (int32_t n = 0; n <= dump_table.last() && n < 63; ++n)
    if (dump_table[n].map == nullptr)
      step_other_bits |= uint64_t(1) << n;
  hooks::register_cycle_hook(vcd_cycle);
  cycle_registered = true;
}

// A scope whose walk fails is left without its $upscope.
void vcd_put_hierarchy(const vhpihandlet& region, wave_opt::design::match_list cursor) {
  out_text("$scope module ");
  vcd_put_name(region);
  out_char(' ');
  vcd_put_end();
  if (!wave_opt::design::walk_signals(region, cursor, avhpi_error, add_signal))
    return;
  // Only scopes are matched against the options: processes are not looked at.
  bool walked = wave_opt::design::walk_sub_regions(region, avhpi_error, [cursor](const vhpihandlet& sub) {
    switch (vhpi_get_kind(sub)) {
      case VHPIBLOCKSTMTK:
      case VHPICOMPINSTSTMTK:
      case VHPIFORGENERATEK:
      case VHPIIFGENERATEK: {
        wave_opt::design::match_list c;
        if (wave_opt::design::select_region(cursor, sub, c))
          vcd_put_hierarchy(sub, c);
        wave_opt::design::match_list_free(c);
        break;
      }
      default:
        break;
    }
  });
  if (walked)
    vcd_putline("$upscope $end");
}

void add_signal(const vhpihandlet& decl) {
  verilog_wire_info w{};
  get_verilog_wire(decl, w);
  bool dumped = (w.wire_type == VCD_ENUM8 && flag_vcd_strings) ||
                (w.wire_type >= VCD_BOOL && w.wire_type <= VCD_STDLOGIC_VECTOR);
  if (!dumped) {
    out_text("$comment ");
    vcd_put_name(decl);
    out_text(" is not handled ");
    vcd_put_end();
    return;
  }
  vcd_table.append(w);
  int32_t n = vcd_table.last();

  dump_var v{};
  v.sigs = wire_signals(w);
  v.length = get_wire_length(w);
  v.driving = w.value_kind == VCD_DRIVING;
  v.kind = w.wire_type;
  v.enum_rti = w.wire_type == VCD_ENUM8 ? enum_base(w.enum_type_rti) : nullptr;
  for (int32_t d = n;;) {
    v.id[v.id_len++] = char(33 + d % 93);
    d /= 93;
    if (d == 0)
      break;
  }
  if (v.kind == VCD_BOOL || v.kind == VCD_BIT || v.kind == VCD_STDLOGIC) {
    v.value = value_byte(v, 0);
    v.map = v.kind == VCD_STDLOGIC ? maps.std : maps.bit;
    std::memcpy(v.line + 1, v.id, v.id_len);
    v.line[1 + v.id_len] = '\n';
    v.line_len = uint8_t(v.id_len + 2);
  }
  dump_table.append(v);
  // A driving value changes with any activity of its signals, an effective one with an event.
  vcd_changes.add_var(v.sigs, v.length, v.driving ? offsetof(zelk_signal, last_active) : offsetof(zelk_signal, last_event));

  static constexpr const char* type_texts[] = {"", "string 8", "reg 1", "integer 32", "real 64", "reg 1", "reg 1"};
  out_text("$var ");
  if (is_vector_kind(w.wire_type)) {
    out_text("reg ");
    vcd_put_i32(int32_t(v.length));
  } else {
    vcd_puts(type_texts[w.wire_type]);
  }
  out_char(' ');
  vcd_put_idcode(n);
  out_char(' ');
  vcd_put_name(decl);
  if (is_vector_kind(w.wire_type)) {
    out_char('[');
    vcd_put_i32(w.vector_range->left);
    out_char(':');
    vcd_put_i32(w.vector_range->right);
    out_char(']');
  }
  out_char(' ');
  vcd_put_end();
}

namespace {
// Digits of v < 10^8 leftwards from p, all eight when full is set; returns the first one.
inline char* put_8_digits(char* p, uint32_t v, bool full) {
  for (int i = 0; i < 4; ++i) {
    if (!full && v < 10) {
      if (v != 0 || i == 0)
        *--p = char('0' + v);
      return p;
    }
    uint32_t r = v % 100;
    v /= 100;
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * r, 2);
    if (!full && v == 0)
      return p[0] == '0' ? p + 1 : p;
  }
  return p;
}


// The time line of the step at out, which has room for 24 characters; returns its end.
__attribute__((always_inline)) inline char* put_time_at(char* out) {
  constexpr uint64_t low_unit = 100000000;
  constexpr size_t low_end = 32;  // the eight low digits end here, the line feed follows
  static char line[64];           // slack after the line lets one fixed-size copy take it
  static size_t first = 0;        // position of '#'
  static uint64_t high = UINT64_MAX;  // the time divided by 10^8 that the line holds
  // That quotient times 10^8 when it is not 0, else 2^63, from which no time is less than 10^8
  // away: a time from there up to the next multiple of 10^8, as most steps are, needs no
  // division.
  static uint64_t line_base = uint64_t(1) << 63;
  const uint64_t now = uint64_t(__zelk_now);  // never negative
  uint64_t lo = now - line_base;              // wraps round for an earlier time, a new run's
  if (lo >= low_unit) [[unlikely]] {
    const uint64_t hi = now / low_unit;
    lo = now - hi * low_unit;
    if (hi != high) {
      high = hi;
      line[low_end] = '\n';
      char* p = line + low_end - 8;
      for (uint64_t h = hi; h != 0; h /= 10)
        *--p = char('0' + h % 10);
      first = size_t(p - line) - 1;
      line[first] = '#';
    }
    line_base = hi != 0 ? hi * low_unit : uint64_t(1) << 63;
    if (hi == 0) {
      first = size_t(put_8_digits(line + low_end, uint32_t(lo), false) - line) - 1;
      line[first] = '#';
      std::memcpy(out, line + first, 24);
      return out + (low_end + 1 - first);
    }
  }
  const uint32_t m = uint32_t(lo) / 10000;
  std::memcpy(line + low_end - 8, &four_digit_table[m], 4);
  std::memcpy(line + low_end - 4, &four_digit_table[uint32_t(lo) - m * 10000], 4);
  std::memcpy(out, line + first, 24);
  return out + (low_end + 1 - first);
}

// The change line of a bit or std_ulogic scalar: one copy of its ready line, then its value.
inline void put_scalar_line(const dump_var& v) {
  if (out_capacity - out_len < sizeof v.line) [[unlikely]]
    vcd_flush();
  char* p = out_buf + out_len;
  std::memcpy(p, v.line, sizeof v.line);  // whole array: only line_len count
  p[0] = v.map[*v.value];
  out_len += v.line_len;
}
}  // namespace

void vcd_put_var(int32_t n) {
  const dump_var& v = dump_table[n];
  if (v.map != nullptr) {
    put_scalar_line(v);
    return;
  }
  switch (v.kind) {
    case VCD_INTEGER32:
      out_char('b');
      put_binary(*reinterpret_cast<const uint32_t*>(value_byte(v, 0)));
      out_char(' ');
      break;
    case VCD_FLOAT64:
      out_char('r');
      put_real(*reinterpret_cast<const double*>(value_byte(v, 0)));
      out_char(' ');
      break;
    case VCD_ENUM8: {
      auto* e = rtis_addr::as<zelk_rtin_type_enum>(v.enum_rti);
      out_char('s');
      uint8_t p = *value_byte(v, 0);
      vcd_put_token(p < e->nbr ? e->names[p] : "?", true);
      out_char(' ');
      break;
    }
    case VCD_BITVECTOR:
      out_char('b');
      for (uint32_t i = 0; i < v.length; ++i)
        out_char(maps.bit[*value_byte(v, i)]);
      out_char(' ');
      break;
    case VCD_STDLOGIC_VECTOR:
      out_char('b');
      for (uint32_t i = 0; i < v.length; ++i)
        out_char(maps.std[*value_byte(v, i)]);
      out_char(' ');
      break;
    default:
      break;
  }
  if (out_capacity - out_len > sizeof v.id) [[likely]] {
    std::memcpy(out_buf + out_len, v.id, sizeof v.id);  // whole array: only id_len count
    out_len += v.id_len;
    out_buf[out_len++] = '\n';
  } else {
    out_text(std::string_view(v.id, v.id_len));
    out_char('\n');
  }
}

namespace {
// The change line of a bit or std_ulogic variable at p, within the step's room: one copy of its
// ready line, then its value. Returns the line's end.
__attribute__((always_inline)) inline char* put_scalar_at(char* p, const dump_var& v) {
  std::memcpy(p, v.line, sizeof v.line);  // whole array: only line_len count
  p[0] = v.map[*v.value];
  return p + v.line_len;
}

// The position of the lowest set bit of w, not 0, as an index: GCC's own count widens its int
// result again and clears the output register first.
__attribute__((always_inline)) inline uint64_t lowest_bit(uint64_t w) {
#if defined(__x86_64__)
  uint64_t i;
  asm("bsfq %1, %0" : "=r"(i) : "rm"(w) : "cc");
  return i;
#else
  return uint64_t(__builtin_ctzll(w));
#endif
}

// A step of bit and std_ulogic lines alone, with room for all of them: it calls nothing, so that
// it keeps no frame. False, with nothing written, when the step needs the general path.
__attribute__((always_inline)) inline bool vcd_plain_step(zelk_time now) {
  if (ptrdiff_t(out_len) > plain_step_limit) [[unlikely]]
    return false;
  uint64_t w = vcd_changes.one_word_walk(now);
  if (w & step_other_bits) [[unlikely]]
    return false;
  char* p = put_time_at(out_buf + out_len);
  const dump_var* const vars = dump_table.data();
  for (; w != 0; w &= w - 1)
    p = put_scalar_at(p, vars[lowest_bit(w)]);
  out_len = size_t(p - out_buf);
  return true;
}

__attribute__((noinline)) void vcd_general_step(zelk_time now) {
  if (now == 0) {
    vcd_put_time();
    for (int32_t n = 0, last = dump_table.last(); n <= last; ++n)
      vcd_put_var(n);
    initial_dumped = true;
  } else if (step_room != 0) [[likely]] {
    // The step's bit and std_ulogic lines go through one pointer, with no test of room: any
    // other line leaves it the room again.
    if (out_capacity - out_len < step_room) [[unlikely]]
      vcd_flush();
    char* p = put_time_at(out_buf + out_len);
    const dump_var* const vars = dump_table.data();
    for (uint64_t w = vcd_changes.one_word_changed(now); w != 0; w &= w - 1) {
      const dump_var& v = vars[__builtin_ctzll(w)];
      if (v.map != nullptr) [[likely]] {
        p = put_scalar_at(p, v);
      } else {
        out_len = size_t(p - out_buf);
        vcd_put_var(int32_t(__builtin_ctzll(w)));
        if (out_capacity - out_len < step_room)
          vcd_flush();
        p = out_buf + out_len;
      }
    }
    out_len = size_t(p - out_buf);
    plain_step_limit = ptrdiff_t(out_capacity - step_room);
  } else {
    vcd_put_time();
    const dump_var* const vars = dump_table.data();
    vcd_changes.for_each_changed(now, [vars](uint32_t n) {
      if (vars[n].map != nullptr) [[likely]]
        put_scalar_line(vars[n]);
      else
        vcd_put_var(int32_t(n));
    });
  }
}
}  // namespace

// The end of a time step: the time, then the variables whose signals changed during it (all of
// them at time 0). The kernel's time stamps say what changed; no value is kept here.
namespace {
void cycle() {
  const zelk_time now = __zelk_now;
  step_mark = base + off_t(out_len);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  in_step = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!vcd_plain_step(now)) [[unlikely]]
    vcd_general_step(now);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  in_step = 0;
}
}  // namespace

void vcd_cycle() {
  if (gate.enter()) [[likely]] {
    cycle();
    gate.leave();
  }
}

void vcd_end() {
  const in_writer w;
  if (vcd_close == nullptr || !w.entered)
    return;
  if (dump_files::start_failed() && !to_stdout) {
    // The run ends with the fatal error of its start: nothing of the dump is kept.
    out_len = 0;
    vcd_close();
    outputs::remove_created(output_name(), outputs::id_of(vcd_output));
    vcd_close = nullptr;
    outputs::withdraw(vcd_output);
    return;
  }
  // A run that never simulated (--no-run), or whose start failed on standard output, still ends
  // its declarations: a dump with no value.
  if (!started || (dump_files::start_failed() && !cycle_registered))
    vcd_putline("$enddefinitions $end");
  else if (dump_files::simulation_started() && !initial_dumped && __zelk_now == 0 && cycle_registered)
    cycle();  // a run ended at time 0 before its first step: the initial values
  vcd_flush();
  flush_base = base;
  flush_end = base;
  flushing = 1;  // a gzip stream's end under way
  std::atomic_signal_fence(std::memory_order_seq_cst);
  vcd_close();
  vcd_close = nullptr;
  vcd_fd = -1;
  if (write_failed)
    dump_files::report_write_failure(output_name(), outputs::id_of(vcd_output));
  outputs::withdraw(vcd_output);
}

void register_module() { hooks::register_hooks(&vcd_hooks); }

// ---------------------------------------------------------------------------------------------
// Output routines
// ---------------------------------------------------------------------------------------------

void vcd_flush() {
  if (out_len == 0)
    return;
  flush_base = base;
  flush_end = base + off_t(out_len);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  flushing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  vcd_put(std::string_view(out_buf, out_len));
  base = flush_end;
  out_len = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  flushing = 0;
}

void vcd_putline(std::string_view s) {
  out_text(s);
  out_char('\n');
}
void vcd_newline() { out_char('\n'); }
void vcd_put_end() { vcd_putline("$end"); }
void vcd_puts(const char* s) { out_text(s); }

void vcd_put_i32(int32_t v) {
  char buf[to_strings::i32_buffer_length];
  int32_t f = to_strings::to_string(buf, v);
  out_text(std::string_view(buf + f, size_t(to_strings::i32_buffer_length - f)));
}

void vcd_put_idcode(int32_t n) {
  char buf[8];
  int len = 0;
  do {
    buf[len++] = char(33 + n % 93);
    n /= 93;
  } while (n != 0 && len < 8);
  out_text(std::string_view(buf, size_t(len)));
}

// A reader splits a VCD at every blank and takes only printable ASCII: a blank or any other
// character outside it is written as a backslash and three octal digits, as GTKWave's own tools
// write them. In a value, which readers decode as C escapes, a backslash is "\\". In a name,
// where it delimits an extended identifier, it is kept: viewers decode nothing in a name and
// show it as written, so every name of printable ASCII without a blank shows as itself.
void vcd_put_token(std::string_view s, bool value) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = uint8_t(s[i]);
    if (c == '\\' && value) {
      out_text("\\\\");
    } else if (c > ' ' && c < 127) [[likely]] {
      out_char(char(c));
    } else {
      const char esc[4] = {'\\', char('0' + (c >> 6)), char('0' + ((c >> 3) & 7)), char('0' + (c & 7))};
      out_text(std::string_view(esc, 4));
    }
  }
}

void vcd_put_name(const vhpihandlet& h) {
  char buf[128];
  int32_t len = vhpi_get_str(VHPINAMEP, h, buf);
  vcd_put_token(std::string_view(buf, size_t(std::min<int32_t>(len, 128))), false);
}

// Written at every time step, the hottest formatting of a dump. The line keeps the digits of
// the time divided by 10^8 and makes again only the eight below them, four at a time from a
// table: steps are mostly far below 10^8 time units. A time below 10^8 is made whole.
void vcd_put_time() {
  if (out_capacity - out_len >= 24) [[likely]] {
    out_len = size_t(put_time_at(out_buf + out_len) - out_buf);
  } else {
    char line[32];
    const size_t len = size_t(put_time_at(line) - line);
    out_text(std::string_view(line, len));
  }
}

}  // namespace qon::vcd
