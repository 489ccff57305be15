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

// Whether a dumped variable (of either writer: its first element's time, its element signals,
// their count and the offset of the compared time in a signal record) changed at now.
template <typename Var>
inline bool var_changed(const Var& v, zelk_time now) {
  if (*v.time == now)
    return true;
  for (uint32_t i = 1; i < v.length; ++i)
    if (*reinterpret_cast<const zelk_time*>(reinterpret_cast<const char*>(v.sigs[i]) + v.time_offset) == now)
      return true;
  return false;
}
bool verilog_wire_event(const verilog_wire_info& info);

// ---------------------------------------------------------------------------------------------
// Change candidates, shared by the waveform writers
// ---------------------------------------------------------------------------------------------

// Which of a writer's variables may have changed in a time step: those holding a signal that
// was active during it. The kernel lists the watched signals active in the step; each signal's
// slot leads to its variables, so a time step looks only at what was active instead of testing
// every variable. Every change comes with activity, so the candidates hold every variable the
// change test accepts.
class activity_index {
 public:
  // Enters the next variable (numbered from 0 in call order) and its element signals.
  void add_var(zelk_signal* const* sigs, uint32_t length);
  // Once every variable is entered: has the kernel watch their signals and builds the lookup.
  void build();
  // The candidates of the current step, sorted by variable number. Few variables change in a
  // step and they arrive nearly in order: an insertion sort.
  std::span<const int32_t> step_candidates() {
    collect();
    int32_t* c = pending_;
    const int32_t nc = int32_t(nbr_pending_);
    for (int32_t i = 1; i < nc; ++i) {
      const int32_t x = c[i];
      int32_t j = i;
      for (; j > 0 && c[j - 1] > x; --j)
        c[j] = c[j - 1];
      c[j] = x;
    }
    return {c, size_t(nc)};
  }
  // The step is over: its candidates are dropped.
  void end_step() {
    nbr_pending_ = 0;
    ++step_;
  }
  // Back to empty (package initialisation).
  void clear();

 private:
  struct slot_vars {
    uint32_t first;  // the slot's variables: var_of_[first] to var_of_[first + count - 1]
    uint32_t count;
  };
  struct var_entry {
    zelk_signal* const* sigs;  // the variable's signals, leftmost element first
    uint32_t length;           // number of elements
  };
  // The variables of the signals active in the step become its candidates: those the kernel
  // listed, and those of the step's last cycle, still on the active list. The fields are read
  // once into locals, which the stores of a step cannot change.
  void collect() {
    const slot_vars* const slots = slots_;
    const int32_t nbr_slots = nbr_slots_;
    const int32_t* __restrict const var_of = var_of_;
    uint64_t* __restrict const marks = marks_;
    int32_t* __restrict const pending = pending_;
    const uint64_t step = step_;
    uint32_t np = nbr_pending_;
    auto add = [&](int32_t k) {
      if (k > nbr_slots) [[unlikely]]
        return;  // watched for another writer only
      for (uint32_t i = slots[k].first, e = i + slots[k].count; i < e; ++i) {
        const int32_t v = var_of[i];
        if (marks[v] != step) {
          marks[v] = step;
          pending[np++] = v;
        }
      }
    };
    zelk_signal* const* active = signals::watched_active.data();
    const int32_t nbr_active = signals::watched_active.length();
    for (int32_t a = 0; a < nbr_active; ++a)
      add(active[a]->watch_slot);
    for (const zelk_signal* s = signals::active_clear_list; s != nullptr; s = s->clear_link)
      if (s->watch_slot != 0)
        add(s->watch_slot);
    nbr_pending_ = np;
  }
  // Built once; a step only reads them, and fills marks_ and pending_.
  slot_vars* slots_ = nullptr;   // by watch slot; slots given after the build hold none of ours
  int32_t nbr_slots_ = 0;        // the last slot known at the build
  int32_t* var_of_ = nullptr;    // variable numbers, grouped by slot
  uint64_t* marks_ = nullptr;    // per variable: step number of its last entry in pending_
  int32_t* pending_ = nullptr;   // candidates of this step, unordered until asked for; each
                                 // variable enters once a step, so one per variable is room
  uint32_t nbr_pending_ = 0;     // entries of pending_
  table<var_entry, 0, 32> vars_;  // per variable, while they are entered
  uint64_t step_ = 1;            // number of the current time step
};

// ---------------------------------------------------------------------------------------------
// VCD writer
// ---------------------------------------------------------------------------------------------

// The three output procedures are installed together, for a plain or a gzip'ed file; the
// writer only ever writes through them.
extern void (*vcd_put)(std::string_view text);  // writes a string to the output
extern void (*vcd_putc)(char c);                // writes one character
extern void (*vcd_close)();                     // closes the output; set while one is open
extern FILE* stream;                            // stream of the plain output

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
