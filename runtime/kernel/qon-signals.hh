// qon.signals: signal records, drivers, transactions, nets, propagation and update.
#ifndef QON_SIGNALS_HH
#define QON_SIGNALS_HH

#include <cstdint>
#include <cstring>

#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-table.hh"
#include "zelk.h"

// Node of a signal's event list. Static nodes come from sensitivity lists; dynamic ones from
// general waits and sit in two lists at once (the signal's and the waiting process's).
struct zelk_action_list {
  bool dynamic;                   // node of a general wait
  zelk_action_list* next;         // next node of the signal's event list
  qon::processes::process_type* proc;  // process to resume
  zelk_action_list* prev;         // dynamic only: previous node of the signal's event list
  zelk_signal* sig;               // dynamic only: signal whose list holds the node
  zelk_action_list* chain;        // dynamic only: next node of the same wait
};

// One scheduled or current value of a driver.
struct zelk_transaction {
  uint8_t kind;            // transaction_kind
  uint32_t line;           // TRANS_ERROR: source line of the assignment; 0 otherwise
  zelk_transaction* next;  // next transaction of the driver, null at the end
  zelk_time time;          // absolute maturity time
  union {
    zelk_scalar_value val;  // TRANS_VALUE: the value
    void* val_ptr;          // TRANS_DIRECT: the driver cell in the process's frame
    const char* file;       // TRANS_ERROR: source file of the assignment
  };
};

// The projected waveform of one driver.
struct zelk_driver {
  zelk_transaction* head_trans;         // current value; never null
  zelk_transaction* tail_trans;         // last transaction of the list
  qon::processes::process_type* proc;   // owning process; null for kernel-owned drivers
  void* cell;                           // a direct driver's cell, as its fixed tail holds it; else null
};

// Resolution record of a resolved scalar or of a resolved composite (a range of signals).
struct zelk_resolved_signal {
  zelk_resolver resolv_proc;  // compiled resolution procedure
  void* resolv_inst;          // its instance (first argument)
  void* resolv_ptr;           // resolved object handed to the procedure
  struct {
    int32_t first;            // first signal-table index sharing the record
    int32_t last;             // last one
  } sig_range;                // signals resolved together
  zelk_time disconnect_time;  // guarded signals; bad_time until set
};

// One conversion of a port association. The procedure reads the source signals and writes the
// destinations' driving values, as a resolver does; the kernel makes them effective.
struct zelk_signal_conversion {
  zelk_conversion_func func;  // compiled conversion procedure
  void* instance;             // its only argument
  int32_t src_first;          // signal-table index of the first source; -1 until set
  int32_t src_last;           // of the last source
  int32_t dest_first;         // of the first destination
  int32_t dest_last;          // of the last destination
};

namespace qon::signals {

using zelk_signal = ::zelk_signal;
using action_list = ::zelk_action_list;
using transaction = ::zelk_transaction;
using driver_type = ::zelk_driver;
using resolved_signal_type = ::zelk_resolved_signal;
using signal_conversion = ::zelk_signal_conversion;

enum sig_mode_type : uint8_t {
  MODE_SIGNAL = 0, MODE_LINKAGE = 1, MODE_BUFFER = 2, MODE_OUT = 3, MODE_INOUT = 4, MODE_IN = 5,
  MODE_STABLE = 6, MODE_QUIET = 7, MODE_DELAYED = 8, MODE_TRANSACTION = 9, MODE_ABOVE = 10,
  MODE_GUARD = 11, MODE_CONV_IN = 12, MODE_CONV_OUT = 13, MODE_END = 14,
};

enum kind_signal_type : uint8_t { KIND_SIGNAL_NO = 0, KIND_SIGNAL_REGISTER = 1, KIND_SIGNAL_BUS = 2 };

enum transaction_kind : uint8_t { TRANS_VALUE = 0, TRANS_DIRECT = 1, TRANS_NULL = 2, TRANS_ERROR = 3 };

enum propag_order_flag : uint8_t {
  PROPAG_NONE = 0, PROPAG_BEING_DRIVING = 1, PROPAG_DRIVING = 2, PROPAG_BEING_EFFECTIVE = 3, PROPAG_DONE = 4,
};

enum propagation_kind_type : uint8_t {
  DRV_ERROR, DRV_ONE_DRIVER, EFF_ONE_DRIVER, DRV_ONE_PORT, EFF_ONE_PORT, DRV_ONE_RESOLVED, EFF_ONE_RESOLVED,
  DRV_MULTIPLE, EFF_MULTIPLE, EFF_ACTUAL, IMP_FORWARD, IMP_FORWARD_BUILD, IMP_GUARD, IMP_STABLE, IMP_QUIET,
  IMP_TRANSACTION, IMP_DELAYED, IMP_ABOVE, IN_CONVERSION, OUT_CONVERSION, PROP_END,
};

// Net values that need no block of the propagation table.
inline constexpr int32_t no_signal_net = 0;
inline constexpr int32_t net_one_driver = -1;
inline constexpr int32_t net_one_direct = -2;
inline constexpr int32_t net_one_resolved = -3;

struct forward_build_type {
  zelk_signal* src;   // prefix signal
  zelk_signal* targ;  // implicit signal built over it
};

struct propagation_type {
  uint8_t kind;  // propagation_kind_type
  union {
    zelk_signal* sig;               // kinds with a signal
    resolved_signal_type* resolv;   // DRV_MULTIPLE, EFF_MULTIPLE
    forward_build_type* forward;    // IMP_FORWARD_BUILD
    signal_conversion* conv;        // IN_CONVERSION, OUT_CONVERSION
    bool updated;                   // PROP_END: the block ran in this update (or awaits its initial values)
  };
};

enum force_kind : uint8_t { FORCE = 0, RELEASE = 1 };
enum force_mode : uint8_t { FORCE_EFFECTIVE = 0, FORCE_DRIVING = 1 };

// A queued force or release request.
struct force_value {
  uint8_t kind;            // force_kind
  uint8_t mode;            // force_mode
  force_value* next;       // next record of the same list
  zelk_signal* sig;        // the signal
  zelk_scalar_value value; // FORCE only
};

// Bits of flags[0].
inline constexpr uint8_t flag_propag_mask = 0x07;
inline constexpr uint8_t flag_kind_shift = 3;
inline constexpr uint8_t flag_kind_mask = 0x18;
inline constexpr uint8_t flag_direct_assigned = 0x20;
inline constexpr uint8_t flag_vpi_watched_driving = 0x40;  // a VPI value-change callback watches its driving value
inline constexpr uint8_t flag_changed_for_dump = 0x80;
// Bits of flags[1].
inline constexpr uint8_t flag_driving_forced = 0x01;
inline constexpr uint8_t flag_effective_forced = 0x02;
inline constexpr uint8_t flag_driving_force_pending = 0x04;
inline constexpr uint8_t flag_effective_force_pending = 0x08;
inline constexpr uint8_t flag_reactivate_after_update = 0x10;
inline constexpr uint8_t flag_watch_listed = 0x40;  // in watched_active for this time step; 0x20 is the sensitivity display's
inline constexpr uint8_t flag_vpi_watched = 0x80;   // a VPI value-change callback watches it

extern zelk_signal signal_end;  // sentinel ending the signal chains
extern table<zelk_signal*, 0, 128> sig_table;          // every signal, by creation rank
extern table<zelk_signal*, 1, 128> changed_sig_table;  // dumped signals changed since the last dump
extern table<propagation_type, 1, 128> propagation;     // the propagation table

// Hidden, as the kernel data that compiled code reaches through inlined entry points: the
// link-time optimised design then reads it directly, not through the global offset table.
extern zelk_signal* signal_active_chain __attribute__((visibility("hidden")));  // signals to update in the next cycle
extern zelk_signal* future_list;          // signals that ever had a delayed transaction
extern zelk_signal* update_clear_chain;   // signals whose net ran in the current update
extern zelk_signal* active_clear_list;    // signals marked active in the current update
extern force_value* force_value_first;    // request queue, oldest first
extern force_value* force_value_last;     // its last request
extern uint32_t nbr_active;               // --stats: active signals counted
extern uint32_t nbr_events;               // --stats: signals with an event counted
extern int32_t last_signal_net;           // provisional nets made while building nets

// What the reset of the activity flags looks at before clearing them; zero in a plain run.
inline constexpr uint8_t NOTE_STATS = 0x01;  // --stats: the counts of active signals and events
inline constexpr uint8_t NOTE_WATCH = 0x02;  // the watched signals, listed for the writers
inline constexpr uint8_t NOTE_AFTER_HOOKS = 0x04;  // the next reset clears what the hooks saw: no listing
extern uint8_t activity_notes;

// Activity of the signals the waveform writers watch. Each watched signal has a slot, from 1.
// The reset of the activity flags lists those that were active, once each, so that the writers'
// cycle hooks look only at them: the list holds the cycles of the time step before its last,
// whose active signals are still on active_clear_list when the hooks run. The list starts again
// once the hooks ran, and the reset that follows them lists nothing: it clears that last cycle
// (an empty one skips the note altogether).
extern int32_t nbr_watched_signals;                  // slots given
extern table<zelk_signal*, 1, 128> watched_active;  // watched signals active in this time step
int32_t watch_activity(zelk_signal* sig);  // the slot of sig, given at its first call
void reset_watches();                      // no signal watched, the list empty
inline void restart_watched_list() {
  // Most steps of a run end with nothing listed: only their last cycle had activity.
  if (watched_active.last() != 0) [[unlikely]] {
    for (int32_t i = 1; i <= watched_active.last(); ++i)
      watched_active[i]->flags[1] &= uint8_t(~flag_watch_listed);
    watched_active.set_last(0);
  }
}
inline void end_watched_step() {
  restart_watched_list();
  if (active_clear_list != nullptr)
    activity_notes |= NOTE_AFTER_HOOKS;
}
// The flags of the signals of a clear list, taken off it.
inline void clear_active_flags(zelk_signal* s) {
  do {
    zelk_signal* n = s->clear_link;
    s->active = false;
    s->event = false;
    s->clear_link = nullptr;
    s = n;
  } while (s != nullptr);
}
// The same in the main loop, where nothing runs before the next cycle's reset: the flags of the
// step's last cycle, which the hooks have seen, are reset at once, unnoted, as that reset would.
inline void end_watched_step_and_reset() {
  restart_watched_list();
  zelk_signal* s = active_clear_list;
  if (s == nullptr)
    return;
  active_clear_list = nullptr;
  clear_active_flags(s);
}

// Creation state.
extern uint8_t sig_mode;
extern uint8_t sig_kind;
extern bool sig_has_active;
extern resolved_signal_type* current_resolv;

// Start-up.
void init_tables();
void init_end_marker();
void init();
// Elaboration has ended: nothing of the creation protocol may be left pending.
void check_end_of_elaboration();
// A call that begins another object (or a process) while a resolved composite's elements are
// being created: the group was announced for more signals than it has.
void check_group_closed();
// The package as before the elaboration, for a program that elaborates more than one design
// (the unit tests): no signal, no net, nothing queued, the creation state at its defaults.
void reset();

// Records and creation.
zelk_signal* create_signal(uint8_t mode, void* value, uint8_t sig_mode_val, zelk_resolver resolv,
                           void* resolv_inst);
void zelk_signal_set_mode_kind(uint8_t mode, uint8_t kind, bool has_active);
uint8_t get_current_mode_signal();
void zelk_signal_init(zelk_signal* sig, zelk_scalar_value val);
int32_t signal_ptr_to_index(const zelk_signal* sig);
bool is_signal_guarded(const zelk_signal* sig);
void zelk_signal_internal_checks();

inline uint8_t get_sig_mode(const zelk_signal* sig) { return sig->s.mode_sig; }
inline uint8_t get_sig_kind(const zelk_signal* sig) { return (sig->flags[0] & flag_kind_mask) >> flag_kind_shift; }
inline bool is_port_mode(uint8_t m) { return m <= MODE_IN; }

// Scalar values in the design's storage; inline, as every signal update goes through them.
inline zelk_scalar_value read_value(const void* addr, uint8_t mode) {
  zelk_scalar_value v{};
  switch (mode) {
    case MODE_B1: v.b1 = *static_cast<const uint8_t*>(addr) != 0; break;
    case MODE_E8: v.e8 = *static_cast<const uint8_t*>(addr); break;
    case MODE_E32:
    case MODE_I32: memcpy(&v, addr, 4); break;
    default: memcpy(&v, addr, 8); break;
  }
  return v;
}

inline zelk_scalar_value assign(const void* addr, uint8_t mode) {
  zelk_scalar_value v{};
  switch (mode) {
    case MODE_B1:
    case MODE_E8: v.e8 = *static_cast<const uint8_t*>(addr); break;
    case MODE_E32:
    case MODE_I32: memcpy(&v, addr, 4); break;
    default: memcpy(&v, addr, 8); break;
  }
  return v;
}

inline void assign(void* dest, zelk_scalar_value val, uint8_t mode) {
  switch (mode) {
    case MODE_B1:
    case MODE_E8: *static_cast<uint8_t*>(dest) = val.e8; break;
    case MODE_E32:
    case MODE_I32: memcpy(dest, &val, 4); break;
    default: memcpy(dest, &val, 8); break;
  }
}

inline bool value_equal(zelk_scalar_value a, zelk_scalar_value b, uint8_t mode) {
  switch (mode) {
    case MODE_B1: return (a.b1 != 0) == (b.b1 != 0);
    case MODE_E8: return a.e8 == b.e8;
    case MODE_E32:
    case MODE_I32: return a.e32 == b.e32;
    case MODE_I64: return a.i64 == b.i64;
    default: return a.f64 == b.f64;
  }
}

// Drivers and sources.
void check_new_source(zelk_signal* sig);
bool has_driver(const zelk_signal* sig, const processes::process_type* proc);
void zelk_signal_add_driver(zelk_signal* sig, processes::process_type* proc, transaction* trans);
void zelk_process_add_port_driver(zelk_signal* sig, zelk_scalar_value val);
void zelk_signal_add_extra_driver(zelk_signal* sig, zelk_scalar_value val);
void zelk_signal_add_kernel_driver(zelk_signal* sig, bool val);
void append_port(zelk_signal* sig, zelk_signal* src);
void add_port(zelk_signal* sig, zelk_signal* src);

// Transactions and assignments.
// Transaction cells live in a pool. The heads and direct tails of the drivers are fixed once
// elaboration ends, so every cell beyond those is a scheduled transaction: when there is none,
// the next-time search has nothing to look for. One count, tested against zero by every step.
extern int64_t scheduled_transactions;  // cells taken from the pool beyond those the ordering found

transaction* new_transaction();
void free_transaction(transaction* t);
void zelk_signal_start_assign(zelk_signal* sig, zelk_time reject, transaction* trans, zelk_time after);
void zelk_signal_next_assign(zelk_signal* sig, zelk_scalar_value val, zelk_time after);
void zelk_signal_start_assign_any(zelk_signal* sig, zelk_time reject, zelk_scalar_value val, zelk_time after);
void zelk_signal_assign_above(zelk_signal* sig, bool val);
int32_t find_driver(const zelk_signal* sig);
driver_type* get_driver(const zelk_signal* sig);
bool has_transaction_in_next_delta(const zelk_signal* sig);
[[noreturn]] void error_trans_error(const transaction* trans);

// A signal's first activity of a cycle is the common one: it joins the chain in the straight path.
inline void insert_active_chain(zelk_signal* sig) {
  if (sig->active_link == nullptr) [[likely]] {
    sig->active_link = signal_active_chain;
    signal_active_chain = sig;
  }
}
inline void insert_future_list(zelk_signal* sig) {
  if (sig->future_link == nullptr) {
    sig->future_link = future_list;
    future_list = sig;
  }
}
inline void insert_update_clear_chain(zelk_signal* sig) {
  if (sig->active_link == nullptr) {
    sig->active_link = update_clear_chain;
    update_clear_chain = sig;
  }
}

// Ordering and nets.
void order_all_signals();
// The resolution record that ordering dropped from a std_logic signal of one source, given back
// (and forgotten) for a driver declared during the simulation; null when there is none.
resolved_signal_type* take_dropped_resolution(const zelk_signal* sig);
void free_dropped_resolutions();
void order_signal(zelk_signal* sig, uint8_t target);
void order_signal_list(zelk_signal* sig, uint8_t target);
bool is_eff_drv(const zelk_signal* sig);
void add_propagation(propagation_type entry);
void check_resolved_driver(const resolved_signal_type* r);
void create_nets();

// Next time, update and initial values.
zelk_time scan_future_list(zelk_time limit);
// Inline: every cycle asks. A delta is due while the active chain holds a signal or a force
// waits; with no scheduled transaction there is nothing to look for.
inline zelk_time find_next_time(zelk_time limit) {
  if (signal_active_chain != &signal_end || force_value_first != nullptr)
    return __zelk_now;
  // Implicit signals count their permanent first cell among these too.
  if (scheduled_transactions == 0)
    return limit;
  return scan_future_list(limit);
}
void flush_active_chain();
uint32_t get_nbr_future();
void update_active_signals();
void update_signals();  // the whole update, forces first: of a cycle on its slow path, and of tests
void reset_update();    // for reset: no update in progress
void update_a_signal(zelk_signal* sig);
void run_propagation(zelk_signal* sig);
void set_effective_value(zelk_signal* sig, zelk_scalar_value val);
__attribute__((cold, noinline)) void note_activity(zelk_signal* s);
void count_activity(const zelk_signal* s);

// Inline, as the cycle runs it at every step. An empty list has nothing to note: the hooks
// mark only a list they saw.
inline void reset_active_flag() {
  zelk_signal* s = active_clear_list;
  if (s == nullptr)
    return;
  active_clear_list = nullptr;
  if (activity_notes != 0) [[unlikely]] {
    // The writers alone, after their hooks: nothing to list, no call. Read again here, so that
    // the test of every cycle stays a comparison with memory.
    if (*static_cast<volatile uint8_t*>(&activity_notes) == (NOTE_WATCH | NOTE_AFTER_HOOKS))
      activity_notes = NOTE_WATCH;
    else
      note_activity(s);
  }
  clear_active_flags(s);
}

// ---------------------------------------------------------------------------------------------
// The update of the common signal, one process writing a one-byte value in place, in line in
// the cycle; every other kind goes out of line.
// ---------------------------------------------------------------------------------------------

__attribute__((cold, noinline)) void append_changed(zelk_signal* sig);  // to the native dump's list
void clear_updated_nets();
void update_other_signal(zelk_signal* sig);  // any signal but the common one

inline bool driving_forced(const zelk_signal* sig) { return sig->flags[1] & flag_driving_forced; }
inline bool effective_forced(const zelk_signal* sig) { return sig->flags[1] & flag_effective_forced; }

// The one rule of forces, which every update of an active signal applies, whatever its kind: the
// value its sources give becomes its driving value unless a driving force holds, and the value
// its driving value, its actual or its prefix gives becomes its effective value unless an
// effective force holds. A forced value stays in the record until the release.
void set_effective_value(zelk_signal* sig, zelk_scalar_value val);
inline void take_driving_value(zelk_signal* sig, zelk_scalar_value v) {
  if (!driving_forced(sig)) [[likely]]
    sig->driving_value = v;
}
inline void take_effective_value(zelk_signal* sig, zelk_scalar_value v) {
  if (!effective_forced(sig)) [[likely]]
    set_effective_value(sig, v);
}

// Kept with the net and the forces, so that the cycle tells the common signal by one byte. The
// native dump numbers its signals at the start, before the nets are made. A signal whose value
// a value-change callback watches updates in line too, but tells the cycle to call the pass
// after the update; one whose driving value is watched updates out of line. A signal the
// waveform writers watch is noted by the reset of the activity flags, so that the update of a
// lone signal lists it for that reset; any other is never noted (--stats, which counts them all,
// keeps every cycle on its watched steps), and the lone update clears its flags itself.
inline constexpr uint8_t IN_LINE = 1;          // the common update
inline constexpr uint8_t IN_LINE_WATCHED = 2;  // the common update, then the value-change pass
inline constexpr uint8_t IN_LINE_NOTED = 3;    // the common update of a signal the writers watch
inline void set_update_in_line(zelk_signal* sig) {
  const bool common = sig->net == net_one_direct && sig->mode == MODE_E8 && sig->dump_index == 0 &&
                      !(sig->flags[1] & (flag_driving_forced | flag_effective_forced)) &&
                      !(sig->flags[0] & flag_vpi_watched_driving);
  sig->update_in_line = !common                            ? 0
                        : (sig->flags[1] & flag_vpi_watched) ? IN_LINE_WATCHED
                        : sig->watch_slot != 0              ? IN_LINE_NOTED
                                                            : IN_LINE;
}

inline void mark_active(zelk_signal* sig, zelk_time now) {
  if (sig->active)
    return;
  sig->active = true;
  sig->last_active = now;
  sig->clear_link = active_clear_list;
  active_clear_list = sig;
}
inline void mark_active(zelk_signal* sig) { mark_active(sig, __zelk_now); }

// Resumes the processes of an event list, with the table and its last index in registers.
__attribute__((always_inline)) inline void resume_waiters(action_list* a) {
  if (a == nullptr)
    return;
  processes::process_type** table = processes::resume_process_table;
  int64_t last = processes::last_resume_process;  // as wide as the table's index
  const int64_t capacity = processes::resume_capacity;
  for (; a != nullptr; a = a->next) {
    processes::process_type* p = a->proc;
    if (p->resume_flags == 0) [[likely]] {
      p->resume_flags = processes::RESUMED;
      if (last >= capacity) [[unlikely]]
        processes::bad_resume_index();
      table[++last] = p;
    } else if (p->resume_flags == processes::POSTPONED) {
      p->resume_flags = processes::POSTPONED | processes::RESUMED;
      if (processes::last_postponed_resume_process >= processes::postponed_resume_capacity) [[unlikely]]
        processes::bad_resume_index();
      processes::postponed_resume_process_table[++processes::last_postponed_resume_process] = p;
      processes::slow_path_wanted |= processes::SLOW_POSTPONED;
    }
  }
  processes::last_resume_process = int32_t(last);
}

// The event lists of a plain update: the first that can run in place waits for the cycle's
// run; once any list has gone to the resume table, every later one goes there too, so that the
// table keeps their order. One word holds both states, the mark saying that a list went to the
// table, so that the first list of an update costs one test.
struct update_lists {
  action_list* waiting = nullptr;  // the list left for the run; null before any, or the mark
  bool has_list() const { return uintptr_t(waiting) > to_table_mark; }
  static constexpr uintptr_t to_table_mark = 1;
};

// The waiting list goes to the resume table, ahead of any resumed after it; every later list
// follows it there.
inline void flush_waiting(update_lists& lists) {
  if (lists.has_list())
    resume_waiters(lists.waiting);
  lists.waiting = reinterpret_cast<action_list*>(update_lists::to_table_mark);
}

// The effective value of a signal of mode M; the mode known, each value test is one comparison.
template <uint8_t M>
inline void set_effective_value_of(zelk_signal* sig, zelk_scalar_value val) {
  zelk_scalar_value old = read_value(sig->value_storage, M);
  if (value_equal(old, val, M))
    return;
  sig->last_value = assign(sig->value_storage, M);
  assign(sig->value_storage, val, M);
  sig->event = true;
  sig->last_event = __zelk_now;
  if (!(sig->flags[0] & flag_changed_for_dump)) {
    sig->flags[0] |= flag_changed_for_dump;
    if (sig->dump_index != 0)
      append_changed(sig);
  }
  resume_waiters(sig->waiters);
}

// The update of a signal with one direct driver and no net: the value the process wrote in
// its cell becomes the driving value and, unless forced, the effective value.
template <uint8_t M>
inline void update_one_direct(zelk_signal* sig) {
  mark_active(sig);
  sig->flags[0] &= uint8_t(~flag_direct_assigned);
  driver_type* d = sig->s.port.drivers;
  zelk_scalar_value v = assign(d->tail_trans->val_ptr, M);
  d->head_trans->val = v;
  take_driving_value(sig, v);
  // take_effective_value, with the mode known
  if (!effective_forced(sig)) [[likely]]
    set_effective_value_of<M>(sig, sig->driving_value);
}

// The common signal: unforced, so its driving value becomes its effective value; not in the
// native dump, so no change is listed for it. True on an event.
__attribute__((always_inline)) inline bool take_value_in_line(zelk_signal* sig, zelk_time now) {
  sig->flags[0] &= uint8_t(~flag_direct_assigned);
  driver_type* d = sig->s.port.drivers;
  // The stored values as the general path makes them: the byte, zero-extended.
  const int64_t v = *static_cast<const uint8_t*>(d->cell);
  d->head_trans->val.i64 = v;
  sig->driving_value.i64 = v;
  uint8_t* storage = static_cast<uint8_t*>(sig->value_storage);
  const int64_t old = *storage;
  if (old == v)
    return false;
  sig->last_value.i64 = old;
  *storage = uint8_t(v);
  sig->event = true;
  sig->last_event = now;
  return true;
}

// The update of the common signal. With lists, the first event list that can run in place is
// left for the run; any later one follows it to the table.
__attribute__((always_inline)) inline void update_in_line(zelk_signal* sig, zelk_time now, update_lists* lists = nullptr) {
  mark_active(sig, now);
  if (!take_value_in_line(sig, now))
    return;
  action_list* w = sig->waiters;
  if (lists != nullptr) {
    if (w == nullptr)
      return;
    if (lists->waiting == nullptr && sig->waiters_in_place) [[likely]] {
      lists->waiting = w;
      return;
    }
    flush_waiting(*lists);
  }
  resume_waiters(w);
}

// From the first signal of another kind on, the update goes on out of line: only those fill
// the update-clear chain.
void update_from_other_signal(zelk_signal* sig);

// The update of a non-empty active chain, after the reset of the flags. With a force pending
// the cycle takes update_signals instead. True when the update went out of line, where it can
// run code other than the kernel's (a resolution function), or updated a watched signal: the
// cycle then looks for callbacks and runs the resume table. An event list may be left in
// lists.waiting for the cycle's run; an update that returns true sends it to the table first.
__attribute__((always_inline)) inline bool update_chain_plain(update_lists& lists) {
  const zelk_time now = __zelk_now;
  bool watched = false;
  do {
    zelk_signal* sig = signal_active_chain;
    signal_active_chain = sig->active_link;
    sig->active_link = nullptr;
    // The common byte is tested alone, so that an unwatched signal costs one comparison.
    if (sig->update_in_line != IN_LINE) [[unlikely]] {
      if (sig->update_in_line == IN_LINE_WATCHED) {
        watched = true;
      } else if (sig->update_in_line != IN_LINE_NOTED) {
        flush_waiting(lists);
        update_from_other_signal(sig);
        return true;
      }
    }
    update_in_line(sig, now, &lists);
  } while (signal_active_chain != &signal_end);
  if (watched) [[unlikely]] {
    flush_waiting(lists);
    return true;
  }
  return false;
}

// The update of an active chain that holds one common signal. With no activity to note, the
// signal goes on no clear list: the cycle clears its flags after the run instead
// (end_lone_activity), so that the next cycle's reset finds nothing. With activity to note (a
// waveform writer watches), the signal is listed at once, as any update lists it, and the reset
// notes it. Only the main loop takes it: nothing runs between two of its cycles that could read
// the flags. The signal's event list is left in in_place when it may run in place, else sent
// to the resume table.
template <bool noted>
__attribute__((always_inline)) inline void update_lone_in_line(zelk_signal* sig, zelk_time now, action_list*& in_place) {
  signal_active_chain = &signal_end;
  sig->active_link = nullptr;
  // The reset that started the update cleared every flag, and the chain holds a signal once.
  sig->active = true;
  sig->last_active = now;
  if constexpr (noted) {
    sig->clear_link = active_clear_list;
    active_clear_list = sig;
  }
  in_place = nullptr;
  if (take_value_in_line(sig, now)) {
    if (sig->waiters_in_place) [[likely]] {
      in_place = sig->waiters;
      // The flag is set only as a static node joins the list, and static nodes never leave it.
      if (in_place == nullptr)
        __builtin_unreachable();
    } else {
      resume_waiters(sig->waiters);
    }
  }
}

// The signal of a lone update, when the chain holds one common signal, unwatched, and nothing
// else; null otherwise.
__attribute__((always_inline)) inline zelk_signal* lone_in_line() {
  zelk_signal* sig = signal_active_chain;
  return sig->active_link == &signal_end && sig->update_in_line == IN_LINE ? sig : nullptr;
}

// The same for a signal the waveform writers watch: its update lists it for the reset's note.
__attribute__((always_inline)) inline zelk_signal* lone_in_line_noted() {
  zelk_signal* sig = signal_active_chain;
  return sig->active_link == &signal_end && sig->update_in_line == IN_LINE_NOTED ? sig : nullptr;
}

// The same for a signal whose value a value-change callback watches: the cycle calls the pass
// after its update.
__attribute__((always_inline)) inline zelk_signal* lone_in_line_watched() {
  zelk_signal* sig = signal_active_chain;
  return sig->active_link == &signal_end && sig->update_in_line == IN_LINE_WATCHED ? sig : nullptr;
}

// After the run of a lone update with no activity noted: the flags of the signal are cleared as the next cycle's reset
// would clear them, unless the cycle goes on to its watched end (a postponed process, a callback
// or a stop), which sees them as after any update: then the signal joins the clear list.
__attribute__((always_inline)) inline void end_lone_activity(zelk_signal* sig, uint8_t slow) {
  if (slow == 0) [[likely]] {
    sig->active = false;
    sig->event = false;
    return;
  }
  sig->clear_link = active_clear_list;
  active_clear_list = sig;
}

// The start of a plain update: the reset of the last cycle's flags. True when a signal is on
// the way; with none, the update is that reset.
__attribute__((always_inline)) inline bool begin_plain_update() {
  reset_active_flag();
  return signal_active_chain != &signal_end;
}

void compute_resolved_signal(resolved_signal_type* r);
bool get_resolved_activity(zelk_signal* sig);
void resume_process_if_event(zelk_signal* sig, processes::process_type* proc);
void init_signals();
// Every driven signal makes a transaction of each assignment, of an unchanged value too.
void keep_every_transaction();
void run_propagation_init(int32_t first);

// Driving value, forcing and release.
zelk_scalar_value zelk_signal_driving_value(zelk_signal* sig);
void zelk_signal_force_driving_any(zelk_signal* sig, zelk_scalar_value val);
void zelk_signal_force_effective_any(zelk_signal* sig, zelk_scalar_value val);
void append_force_value(force_value* req);
void apply_forces();
void update_sourceless(zelk_signal* sig);  // a signal with no driver and no port source
// What a signal with no source or a register drives while a driving force hides it.
zelk_scalar_value* kept_driving_value(const zelk_signal* sig);

// Implicit signals and conversions.
extern zelk_signal* last_implicit_signal;  // target of prefix and guard-dependence registrations

zelk_signal* zelk_create_signal_attribute(void* value, uint8_t sig_mode_val, zelk_time time);
void zelk_signal_conversion(zelk_conversion_func func, void* instance, zelk_signal* src, int32_t src_len,
                            zelk_signal* dest, int32_t dest_len, uint8_t sig_mode_val);
void add_forward_propagation(zelk_signal* sig);
bool set_stable_quiet_activity(uint8_t kind, zelk_signal* sig);
void delayed_implicit_process(zelk_signal* sig);
void set_conversion_activity(signal_conversion* c);
void call_conversion_function(signal_conversion* c);
void remove_from_active_chain(zelk_signal* sig);

}  // namespace qon::signals

#endif
