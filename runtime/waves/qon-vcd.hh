// qon.vcd: the VCD waveform writer module (--vcd=, --vcd-nodate, --vcd-4states, --vcd-enums) and
// the Verilog-wire view of VHDL objects that the waveform writers and VPI share.
#ifndef QON_VCD_HH
#define QON_VCD_HH

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "qon-avhpi.hh"
#include "qon-hooks.hh"
#include "qon-rtis_addr.hh"
#include "qon-signals.hh"
#include "qon-table.hh"
#include "qon-wave_opt-design.hh"
#include "zelk.h"

namespace qon::vcd {

// ---------------------------------------------------------------------------------------------
// Verilog-wire view
// ---------------------------------------------------------------------------------------------

enum vcd_var_type : uint8_t {
  VCD_BAD = 0, VCD_ENUM8 = 1, VCD_BOOL = 2, VCD_INTEGER32 = 3, VCD_FLOAT64 = 4, VCD_BIT = 5,
  VCD_STDLOGIC = 6, VCD_BITVECTOR = 7, VCD_STDLOGIC_VECTOR = 8, VCD_ARRAY = 9, VCD_STRUCT = 10,
};

enum vcd_value_kind : uint8_t { VCD_EFFECTIVE = 0, VCD_DRIVING = 1, VCD_VARIABLE = 2, VCD_VALUE_BAD = 3 };

inline bool is_vector_kind(vcd_var_type k) { return k == VCD_BITVECTOR || k == VCD_STDLOGIC_VECTOR; }
inline bool is_scalar_kind(vcd_var_type k) { return k >= VCD_ENUM8 && k <= VCD_STDLOGIC; }

// A VHDL object seen as a Verilog variable. Only the fields of its kind are set; it owns nothing
// and points into instance storage, bounds and RTI records, which live for the whole run.
struct verilog_wire_info {
  vcd_var_type wire_type = VCD_BAD;           // the discriminant
  vcd_value_kind value_kind = VCD_EFFECTIVE;  // which value of the object is observed
  void* object_address = nullptr;             // signal pointers (effective, driving) or the value
  zelk_rti_access enum_type_rti = nullptr;    // VCD_ENUM8: declared enumeration (sub)type
  const zelk_range_i32* vector_range = nullptr;  // vector kinds: the index range
  zelk_rti_access array_type_rti = nullptr;   // VCD_ARRAY: declared array (sub)type
  const void* array_bounds = nullptr;         // VCD_ARRAY: the object's bounds
};

bool operator==(const verilog_wire_info& l, const verilog_wire_info& r);

void get_verilog_wire(const avhpi::vhpihandlet& sig, verilog_wire_info& info);
uint32_t get_wire_length(const verilog_wire_info& info);
vcd_var_type rti_to_vcd_kind(zelk_rti_access rti);
vcd_var_type rti_array_to_vcd_kind(const zelk_rtin_type_array* rti);
vcd_value_kind get_vcd_value_kind(const avhpi::vhpihandlet& sig);

// The enumeration type of a VCD_ENUM8 wire's declared (sub)type.
inline zelk_rti_access enum_base(zelk_rti_access t) {
  return t->kind == ZELK_RTIK_SUBTYPE_SCALAR ? rtis_addr::as<zelk_rtin_subtype_scalar>(t)->basetype : t;
}
void avhpi_error();

inline zelk_signal* const* wire_signals(const verilog_wire_info& info) {
  return static_cast<zelk_signal* const*>(info.object_address);
}

// Address of the value of a scalar wire.
inline const void* verilog_wire_val(const verilog_wire_info& info) {
  switch (info.value_kind) {
    case VCD_EFFECTIVE:
      return wire_signals(info)[0]->value_storage;
    case VCD_DRIVING:
      return wire_signals(info)[0];  // the driving value is the record's first field
    default:
      return info.object_address;
  }
}
// Address of the value of element idx (from 0, leftmost first) of a signal wire.
const void* verilog_wire_val(const verilog_wire_info& info, uint32_t idx);
bool verilog_wire_changed(const verilog_wire_info& info, zelk_time now);

bool verilog_wire_event(const verilog_wire_info& info);

// ---------------------------------------------------------------------------------------------
// Change finder, shared by the waveform writers
// ---------------------------------------------------------------------------------------------

// Which of a writer's variables changed in a time step. The kernel lists the watched signals
// active in the step; each signal's slot leads to the variables holding it, and a variable
// changed when one of its active signals has its compared time (last event, or last activity
// for a driving value) at now: a change always comes with activity, and a time at now only with
// activity in the step. The variables found are set as bits, 64 to a word, above which each
// level has a bit per word of the level below that holds any, up to a single word: a step
// reads them back in variable order, with no sort and no per-step cost for those untouched.
// Up to 63 variables, a step gathers its bits in a register, with no level above.
class activity_index {
 public:
  // Enters the next variable (numbered from 0 in call order), its element signals and the
  // offset in a signal record of the time compared with now.
  void add_var(zelk_signal* const* sigs, uint32_t length, uint32_t time_offset);
  // Once every variable is entered: has the kernel watch their signals and builds the lookup.
  void build();
  // Calls f(variable number) for each variable changed in the current step, in increasing
  // order, and leaves the set empty for the next step.
  template <typename F>
  void for_each_changed(zelk_time now, F&& f) {
    if (nbr_levels_ == 1) [[likely]] {
      drain_word(0, collect_one_word(now), f);
    } else {
      for_each_changed_in_levels(now, f);
    }
  }
  // Whether the variables fit in one word of bits, once built.
  bool one_word() const { return nbr_levels_ == 1; }
  // With one word: the bits of the variables changed in the current step, the set left empty.
  uint64_t one_word_changed(zelk_time now) { return collect_one_word(now); }
  // The same before the general slots' part: their bit, general_bit, stands for them, and
  // nothing is changed. Calls nothing.
  __attribute__((always_inline)) uint64_t one_word_walk(zelk_time now) const { return walk_one_word(now); }
  static constexpr uint64_t general_slots_bit = uint64_t(1) << 63;
  // Back to empty (package initialisation).
  void clear();

 private:
  static constexpr int max_levels = 6;  // 64^6 variables, more than a variable number holds
  struct slot_entry {
    uint32_t time_offset;  // a variable's compared time in the signal record
    uint32_t var;          // the variable, holding the slot's signal
  };
  // A slot's test and bits, in one read. When its variables compare one time and lie in one
  // word of the lowest level, the bits its signal's change sets. Any other slot (its variables
  // in several words, or comparing different times) is tested by its last activity, which any
  // change of its variables comes with, and sets the general word, one past the variables'
  // words (with one word, its last bit): its own list is taken once the walks are done.
  struct slot_bits {
    uint32_t time_offset;  // the compared time
    uint32_t word;         // the word of the variables, or general_word_
    uint64_t mask;         // their bits, or general_bit
  };
  static constexpr uint64_t general_bit = general_slots_bit;
  static constexpr uint32_t one_word_vars = 63;  // variables that one word holds beside it
  struct var_entry {
    zelk_signal* const* sigs;  // the variable's signals, leftmost element first
    uint32_t length;           // number of elements
    uint32_t time_offset;      // offset of the compared time
  };
  // Sets the bits above word i of the lowest level until one found set: its own are set.
  void set_above(uint32_t i) {
    for (int l = 1; l < nbr_levels_; ++l, i >>= 6) {
      const uint64_t b = uint64_t(1) << (i & 63);
      if (bits_[l][i >> 6] & b)
        return;
      bits_[l][i >> 6] |= b;
    }
  }
  // Calls look_at for each signal active in the step: those the kernel listed, and those of
  // the step's last cycle, still on the active list. A signal on both is looked at twice, which
  // sets no more.
  template <typename F>
  __attribute__((always_inline)) static void walk_active(F look_at) {
    // Most steps list nothing: only their last cycle had activity.
    const int32_t nbr_active = signals::watched_active.length();
    if (nbr_active > 0) [[unlikely]] {
      zelk_signal* const* active = signals::watched_active.data();
      for (int32_t a = 0; a < nbr_active; ++a)
        look_at(active[a]);
    }
    for (const zelk_signal* s = signals::active_clear_list; s != nullptr; s = s->clear_link)
      look_at(s);
  }
  // The slot of an active signal when it may have changed any of our variables, else null.
  // Slot 0 (not watched) and the slots given after the build (watched for another writer
  // only) hold none of ours: one unsigned comparison leaves both.
  __attribute__((always_inline)) static const slot_bits* changed_slot(const slot_bits* slots, uint32_t nbr_slots,
                                                                      const zelk_signal* s, zelk_time now) {
    const uint32_t k = uint32_t(s->watch_slot);
    if (k - 1 >= nbr_slots)
      return nullptr;
    const slot_bits* b = &slots[k];
    if (*reinterpret_cast<const zelk_time*>(reinterpret_cast<const char*>(s) + b->time_offset) != now)
      return nullptr;
    return b;
  }
  // The bits of the variables changed in the step, with one word and no level above; in line,
  // calling nothing on its common path.
  __attribute__((always_inline)) uint64_t walk_one_word(zelk_time now) const {
    const slot_bits* const slots = slots_;
    const uint32_t nbr_slots = uint32_t(nbr_slots_);
    uint64_t w = 0;
    walk_active([&](const zelk_signal* s) __attribute__((always_inline)) {
      if (const slot_bits* b = changed_slot(slots, nbr_slots, s, now))
        w |= b->mask;
    });
    return w;
  }
  __attribute__((always_inline)) uint64_t collect_one_word(zelk_time now) {
    uint64_t w = walk_one_word(now);
    if (w & general_bit) [[unlikely]]
      w = collect_general_one_word(now, w & ~general_bit);
    return w;
  }
  // The same with more levels, in the words; out of line.
  __attribute__((noinline)) void collect_levels(zelk_time now);
  // The general slots' part, once the walks are done: with one word, from the bits found so far
  // to all of them.
  __attribute__((noinline)) void collect_general(zelk_time now);
  __attribute__((noinline)) uint64_t collect_general_one_word(zelk_time now, uint64_t w);
  // for_each_changed with more than one level of bits. f is a copy, so that the caller's own,
  // used in line on the one-level path, stays in registers.
  template <typename F>
  __attribute__((noinline)) void for_each_changed_in_levels(zelk_time now, F f) {
    collect_levels(now);
    drain_level(nbr_levels_ - 1, 0, f);
  }
  // Calls f for the variables of word i of the lowest level, clearing it.
  template <typename F>
  void drain_vars(uint32_t i, F& f) {
    const uint64_t w = bits_[0][i];
    bits_[0][i] = 0;
    drain_word(i, w, f);
  }
  // Calls f for the variables of the bits w of word i of the lowest level.
  template <typename F>
  static void drain_word(uint32_t i, uint64_t w, F& f) {
    while (w != 0) {
      const uint32_t b = uint32_t(__builtin_ctzll(w));
      w &= w - 1;
      f(i << 6 | b);
    }
  }
  // The same for word i of level l above the lowest, through the words its bits name.
  template <typename F>
  void drain_level(int l, uint32_t i, F& f) {
    uint64_t w = bits_[l][i];
    bits_[l][i] = 0;
    while (w != 0) {
      const uint32_t j = i << 6 | uint32_t(__builtin_ctzll(w));
      w &= w - 1;
      if (l == 1)
        drain_vars(j, f);
      else
        drain_level(l - 1, j, f);
    }
  }
  // Built once; a step only reads them and sets and clears the bits.
  const slot_entry** slot_begin_ = nullptr;  // by watch slot: its first entry; slot k ends where
                                             // k + 1 begins; slots given after the build hold
                                             // none of ours
  int32_t nbr_slots_ = 0;                    // the last slot known at the build
  slot_entry* entries_ = nullptr;            // the slots' variables, grouped by slot
  slot_bits* slots_ = nullptr;               // by watch slot: its test and bits
  uint64_t* bits_[max_levels] = {};  // by level, from the variables up to a single word; the
                                     // lowest has the general word after the variables' words
  uint32_t general_word_ = 0;        // its index
  int nbr_levels_ = 0;               // levels in use
  table<var_entry, 0, 32> vars_;     // per variable, while they are entered
};

// ---------------------------------------------------------------------------------------------
// VCD writer
// ---------------------------------------------------------------------------------------------

// The three output procedures are installed together, for a plain or a gzip'ed file; the
// writer only ever writes through them.
extern void (*vcd_put)(std::string_view text);  // writes a string to the output
extern void (*vcd_close)();                     // closes the output; set while one is open
extern int vcd_fd;                              // the output's descriptor, -1 while none

extern char* vcd_filename;     // name given by --vcd=, null without it; opened by the init hook
extern bool flag_vcd_date;     // write the $date section (cleared by --vcd-nodate)
extern bool flag_vcd_4states;  // reduce std_ulogic values to 0/1/x/z (--vcd-4states)
extern bool flag_vcd_strings;  // declare and dump enumeration objects as strings (--vcd-enums)
extern bool write_failed;      // an output procedure could not write everything it was given

// One entry per declared variable; the index is the variable number.
extern table<verilog_wire_info, 0, 32> vcd_table;

extern const hooks::hooks_type vcd_hooks;

bool vcd_option(std::string_view option);
void vcd_help();
void vcd_init();
void vcd_start();
void vcd_cycle();
void vcd_end();

// Output routines (buffered; the buffer goes to vcd_put).
void vcd_putline(std::string_view s);
void vcd_newline();
void vcd_put_end();
void vcd_puts(const char* s);
void vcd_put_i32(int32_t v);
void vcd_put_idcode(int32_t n);
void vcd_put_name(const avhpi::vhpihandlet& h);
// s as one token of printable ASCII, the other characters escaped: a value's or a name's.
void vcd_put_token(std::string_view s, bool value);
void vcd_put_time();
void vcd_flush();

void vcd_put_hierarchy(const avhpi::vhpihandlet& region, wave_opt::design::match_list cursor);
void add_signal(const avhpi::vhpihandlet& decl);
void vcd_put_var(int32_t n);

void register_module();

// Package initialisation, once at start-up: every setting at its default, the table empty.
void init_package();

}  // namespace qon::vcd

#endif
