// qon.signals: records and creation, drivers and sources, transactions and assignments, forcing.
// The ordering into nets is in qon-signals_nets.cc; next time, update and initial values in
// qon-signals_update.cc.
#include "qon-signals.hh"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-disp_signals.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-unithread.hh"

namespace qon::signals {

zelk_signal signal_end;
table<zelk_signal*, 0, 128> sig_table;
table<zelk_signal*, 1, 128> changed_sig_table;
table<propagation_type, 1, 128> propagation;
int32_t nbr_watched_signals = 0;
table<zelk_signal*, 1, 128> watched_active;
uint8_t activity_notes = 0;

zelk_signal* signal_active_chain = &signal_end;
zelk_signal* future_list = &signal_end;
zelk_signal* update_clear_chain = &signal_end;
zelk_signal* active_clear_list = nullptr;
force_value* force_value_first = nullptr;
force_value* force_value_last = nullptr;
uint32_t nbr_active = 0;
uint32_t nbr_events = 0;

uint8_t sig_mode = MODE_SIGNAL;
uint8_t sig_kind = KIND_SIGNAL_NO;
bool sig_has_active = false;
resolved_signal_type* current_resolv = nullptr;

namespace {

constexpr zelk_time time_last = INT64_MAX;

// Transaction cells are recycled through a free list refilled a chunk at a time, so that the
// steady state of a simulation allocates nothing.
constexpr int32_t trans_chunk = 256;
transaction* free_trans = nullptr;

__attribute__((cold, noinline)) void refill_transactions() {
  auto* chunk = static_cast<transaction*>(malloc(sizeof(transaction) * trans_chunk));
  for (int32_t i = 0; i < trans_chunk - 1; ++i)
    chunk[i].next = &chunk[i + 1];
  chunk[trans_chunk - 1].next = nullptr;
  free_trans = chunk;
}

// Signal records are carved from chunks too: elaboration creates many, and records created
// together are updated together.
constexpr int32_t signal_chunk = 64;
zelk_signal* signal_pool = nullptr;
int32_t signal_pool_left = 0;

zelk_signal* alloc_signal() {
  if (signal_pool_left == 0) {
    signal_pool = static_cast<zelk_signal*>(malloc(sizeof(zelk_signal) * signal_chunk));
    signal_pool_left = signal_chunk;
  }
  --signal_pool_left;
  return signal_pool++;
}

force_value* free_forces = nullptr;

force_value* new_force_value() {
  force_value* f = free_forces;
  if (f != nullptr)
    free_forces = f->next;
  else
    f = static_cast<force_value*>(malloc(sizeof(force_value)));
  return f;
}
void free_force_value(force_value* f) {
  f->next = free_forces;
  free_forces = f;
}

}  // namespace

// Before the first ordering the heads and tails are not yet known: the search always looks.
int64_t scheduled_transactions = 1;

transaction* new_transaction() {
  if (free_trans == nullptr) [[unlikely]]
    refill_transactions();
  transaction* t = free_trans;
  free_trans = t->next;
  ++scheduled_transactions;
  return t;
}

void free_transaction(transaction* t) {
  t->next = free_trans;
  free_trans = t;
  --scheduled_transactions;
}

// ---------------------------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------------------------

void init_tables() {
  sig_table.init();
  changed_sig_table.init();
  propagation.init();
  reset_watches();
}

void reset_watches() {
  watched_active.free();
  watched_active.init();
  nbr_watched_signals = 0;
  activity_notes = 0;
}

void init_end_marker() {
  signal_end = {};
  signal_end.s.mode_sig = MODE_END;
}

void init() {
  signal_active_chain = &signal_end;
  future_list = &signal_end;
  update_clear_chain = &signal_end;
}

// ---------------------------------------------------------------------------------------------
// Records and creation
// ---------------------------------------------------------------------------------------------

zelk_signal* create_signal(uint8_t mode, void* value, uint8_t sig_mode_val, zelk_resolver resolv,
                           void* resolv_inst) {
  zelk_signal_data s{};
  s.mode_sig = sig_mode_val;
  sig_table.increment_last();
  int32_t index = sig_table.last();

  resolved_signal_type* r = nullptr;
  if (current_resolv != nullptr) {
    if (resolv != nullptr)
      errors::internal_error("create_signal");
    // An implicit signal is no element of a resolved composite.
    if (!is_port_mode(sig_mode_val))
      errors::internal_error("Zelk_Signal_Create_Resolution: incomplete group");
    r = current_resolv;
    if (r->sig_range.last == index)
      current_resolv = nullptr;
  } else if (resolv != nullptr) {
    r = static_cast<resolved_signal_type*>(malloc(sizeof(resolved_signal_type)));
    *r = {resolv, resolv_inst, nullptr, {index, index}, vhdl_types::bad_time};
  }
  if (is_port_mode(sig_mode_val))
    s.port.resolv = r;
  else
    r = nullptr;

  zelk_scalar_value v = read_value(value, mode);
  zelk_signal* sig = alloc_signal();
  *sig = {};
  sig->driving_value = v;
  sig->last_value = v;
  sig->last_event = -time_last;
  sig->last_active = -time_last;
  sig->value_storage = value;
  sig->mode = mode;
  sig->flags[0] = uint8_t((sig_kind & 3) << flag_kind_shift);
  sig->s = s;
  if (r != nullptr && r->resolv_ptr == nullptr)
    r->resolv_ptr = sig;
  switch (options::flag_activity) {
    case options::ACTIVITY_ALL: sig->has_active = true; break;
    case options::ACTIVITY_MINIMAL: sig->has_active = sig_has_active; break;
    default: sig->has_active = false; break;
  }
  sig_table[index] = sig;
  return sig;
}

void zelk_signal_set_mode_kind(uint8_t mode, uint8_t kind, bool has_active) {
  sig_mode = mode;
  sig_kind = kind;
  sig_has_active = has_active;
}

uint8_t get_current_mode_signal() { return sig_mode; }

void zelk_signal_init(zelk_signal* sig, zelk_scalar_value val) {
  sig->driving_value = val;
  sig->last_value = val;
}

int32_t signal_ptr_to_index(const zelk_signal* sig) {
  for (int32_t i = sig_table.last(); i >= 0; --i)
    if (sig_table[i] == sig)
      return i;
  return -1;
}

int32_t watch_activity(zelk_signal* sig) {
  if (sig->watch_slot == 0) {
    sig->watch_slot = ++nbr_watched_signals;
    activity_notes |= NOTE_WATCH;
    set_update_in_line(sig);
  }
  return sig->watch_slot;
}

// Each signal is listed once a step, so the list never holds more than the watched signals.
void note_activity(zelk_signal* s) {
  if (activity_notes & NOTE_STATS)
    count_activity(s);
  if (!(activity_notes & NOTE_WATCH) || (activity_notes & NOTE_AFTER_HOOKS)) {
    activity_notes &= uint8_t(~NOTE_AFTER_HOOKS);
    return;
  }
  for (; s != nullptr; s = s->clear_link)
    if (s->watch_slot != 0 && !(s->flags[1] & flag_watch_listed)) {
      s->flags[1] |= flag_watch_listed;
      watched_active.append(s);
    }
}

bool is_signal_guarded(const zelk_signal* sig) { return get_sig_kind(sig) != KIND_SIGNAL_NO; }

void zelk_signal_internal_checks() {
  for (int32_t i = 0; i <= sig_table.last(); ++i) {
    zelk_signal* sig = sig_table[i];
    if (!is_port_mode(get_sig_mode(sig)))
      continue;
    for (uint32_t j = 0; j < sig->s.nbr_drivers; ++j) {
      driver_type& d = sig->s.port.drivers[j];
      transaction* t = d.head_trans;
      while (t->next != nullptr) {
        if (t->next->time < t->time)
          errors::internal_error("zelk_signal_internal_checks: bad transaction order");
        t = t->next;
      }
      if (t != d.tail_trans)
        errors::internal_error("zelk_signal_internal_checks: last transaction mismatch");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Drivers and sources
// ---------------------------------------------------------------------------------------------

void check_new_source(zelk_signal* sig) {
  if (sig->s.nbr_drivers + sig->nbr_ports == 0)
    return;
  if (sig->s.port.resolv != nullptr)
    return;
  astdio::put(stderr, "for signal: ");
  disp_signals::put_signal_name(stderr, sig);
  astdio::new_line(stderr);
  errors::error("several sources for unresolved signal");
}

bool has_driver(const zelk_signal* sig, const processes::process_type* proc) {
  for (uint32_t i = 0; i < sig->s.nbr_drivers; ++i)
    if (sig->s.port.drivers[i].proc == proc)
      return true;
  return false;
}

void zelk_signal_add_driver(zelk_signal* sig, processes::process_type* proc, transaction* trans) {
  check_new_source(sig);
  uint32_t n = sig->s.nbr_drivers;
  sig->s.port.drivers = static_cast<driver_type*>(realloc(sig->s.port.drivers, sizeof(driver_type) * (n + 1)));
  sig->s.port.drivers[n] = {trans, trans, proc, nullptr};
  sig->s.nbr_drivers = n + 1;
}

namespace {
transaction* value_transaction(zelk_scalar_value val) {
  transaction* t = new_transaction();
  t->kind = TRANS_VALUE;
  t->line = 0;
  t->next = nullptr;
  t->time = 0;
  t->val = val;
  return t;
}
}  // namespace

namespace {
// A driver declared once the signals are ordered, by a process registered during the
// simulation. On a signal that had no source it becomes the signal's one driver; a signal of a
// net would need the net's block built again, so there it is refused.
// With a postponed process in the design, the new driver keeps every transaction, as the
// drivers of the elaboration do.
__attribute__((cold, noinline)) void add_late_driver(zelk_signal* sig) {
  if (processes::has_postponed_processes())
    sig->has_active = true;
  if (sig->net == no_signal_net && sig->s.port.resolv == nullptr && sig->s.nbr_drivers == 1) {
    sig->net = sig->s.port.drivers[0].tail_trans->kind == TRANS_DIRECT ? net_one_direct : net_one_driver;
    set_update_in_line(sig);
  } else if (sig->net > 0 && sig->s.port.resolv == nullptr) {
    errors::error("driver declared during the simulation for a signal of a net");
  }
}

// A late driver on an element of a resolved composite: the process drives every element, as
// VHDL's drivers of a resolved composite are, so that the elements keep the same drivers in the
// same order that their resolution reads. An element the process names later finds its driver.
__attribute__((cold, noinline)) void add_late_group_driver(zelk_signal* sig, processes::process_type* proc) {
  add_late_driver(sig);
  const resolved_signal_type* r = sig->s.port.resolv;
  if (r == nullptr || r->sig_range.first == r->sig_range.last)
    return;
  for (int32_t i = r->sig_range.first; i <= r->sig_range.last; ++i) {
    zelk_signal* el = sig_table[i];
    if (has_driver(el, proc))
      continue;
    // Its value is the element's own, as a driver declared on it takes.
    zelk_signal_add_driver(el, proc, value_transaction(read_value(el->value_storage, el->mode)));
    add_late_driver(el);
  }
  check_resolved_driver(r);
}

inline void check_late_driver(zelk_signal* sig, processes::process_type* proc) {
  if ((sig->flags[0] & flag_propag_mask) == PROPAG_DONE) [[unlikely]]
    add_late_group_driver(sig, proc);
}

// The driver a late declaration gave this process on an element it had not named yet is the
// process's direct driver once it names the element with its cell.
__attribute__((cold, noinline)) void make_group_driver_direct(zelk_signal* sig, processes::process_type* proc,
                                                              void* driver_cell) {
  const resolved_signal_type* r = sig->s.port.resolv;
  if (r == nullptr || r->sig_range.first == r->sig_range.last)
    return;
  for (uint32_t i = 0; i < sig->s.nbr_drivers; ++i) {
    driver_type& dv = sig->s.port.drivers[i];
    if (dv.proc != proc || dv.head_trans != dv.tail_trans || dv.head_trans->kind != TRANS_VALUE)
      continue;
    dv.head_trans->val = read_value(driver_cell, sig->mode);
    transaction* tail = new_transaction();
    *tail = {};
    tail->kind = TRANS_DIRECT;
    tail->val_ptr = driver_cell;
    dv.head_trans->next = tail;
    dv.tail_trans = tail;
    dv.cell = driver_cell;
  }
}

// A std_logic signal that had one source when it was ordered takes its resolution back for a
// second one: it leaves the one-driver path for the resolved one.
__attribute__((cold, noinline)) void restore_resolution(zelk_signal* sig) {
  resolved_signal_type* r = take_dropped_resolution(sig);
  if (r == nullptr)
    return;
  if (sig->net > 0) {
    free(r);
    errors::error("driver declared during the simulation for a signal of a net");
  }
  sig->s.port.resolv = r;
  if (sig->net == net_one_driver || sig->net == net_one_direct)
    sig->net = net_one_resolved;
  set_update_in_line(sig);
}

inline void check_late_resolution(zelk_signal* sig) {
  if ((sig->flags[0] & flag_propag_mask) == PROPAG_DONE && sig->s.port.resolv == nullptr &&
      sig->s.nbr_drivers + sig->nbr_ports == 1) [[unlikely]]
    restore_resolution(sig);
}
}  // namespace

void zelk_process_add_port_driver(zelk_signal* sig, zelk_scalar_value val) {
  processes::process_type* proc = processes::declaring_process();
  if (has_driver(sig, proc))
    return;
  check_late_resolution(sig);
  zelk_signal_add_driver(sig, proc, value_transaction(val));
  check_late_driver(sig, proc);
}

void zelk_signal_add_extra_driver(zelk_signal* sig, zelk_scalar_value val) {
  zelk_signal_add_driver(sig, nullptr, value_transaction(val));
}

void zelk_signal_add_kernel_driver(zelk_signal* sig, bool val) {
  if (sig->s.nbr_drivers != 0)
    errors::error("kernel signal is driven by a user process");
  zelk_scalar_value v{};
  v.b1 = val;
  zelk_signal_add_driver(sig, nullptr, value_transaction(v));
}

void append_port(zelk_signal* sig, zelk_signal* src) {
  uint32_t n = sig->nbr_ports;
  sig->ports = static_cast<zelk_signal**>(realloc(sig->ports, sizeof(zelk_signal*) * (n + 1)));
  sig->ports[n] = src;
  sig->nbr_ports = n + 1;
}

void add_port(zelk_signal* sig, zelk_signal* src) {
  for (uint32_t i = 0; i < sig->nbr_ports; ++i)
    if (sig->ports[i] == src)
      return;
  append_port(sig, src);
}

// ---------------------------------------------------------------------------------------------
// Transactions and assignments
// ---------------------------------------------------------------------------------------------

void error_trans_error(const transaction* trans) {
  errors::error_s("range check error on signal at ");
  errors::diag_c(trans->file);
  errors::diag_c(':');
  errors::diag_c(int32_t(trans->line));
  errors::error_e();
}

namespace {

__attribute__((cold, noinline, noreturn)) void no_driver_error(const zelk_signal* sig) {
  if (sig->s.nbr_drivers == 0)
    errors::error("assignment to a signal without any driver");
  errors::error("assignment to a signal without a driver for the process");
}

// Times wrap the way the kernel relies on (an overflow past Time'Last reads negative), without
// the undefined behaviour of a signed overflow.
inline zelk_time wrap_add(zelk_time a, zelk_time b) { return zelk_time(uint64_t(a) + uint64_t(b)); }

driver_type* current_driver(const zelk_signal* sig) {
  int32_t i = find_driver(sig);
  if (i < 0) [[unlikely]]
    no_driver_error(sig);
  return &sig->s.port.drivers[i];
}

void delete_after(transaction* t) {
  transaction* n = t->next;
  while (n != nullptr) {
    transaction* nn = n->next;
    free_transaction(n);
    n = nn;
  }
}

}  // namespace

void remove_from_active_chain(zelk_signal* sig) {
  if (signal_active_chain == sig) {
    signal_active_chain = sig->active_link;
  } else {
    zelk_signal* p = signal_active_chain;
    while (p->active_link != sig)
      p = p->active_link;
    p->active_link = sig->active_link;
  }
  sig->active_link = nullptr;
}

int32_t find_driver(const zelk_signal* sig) {
  processes::process_type* proc = unithread::get_current_process();
  uint32_t n = sig->s.nbr_drivers;
  driver_type* d = sig->s.port.drivers;
  for (uint32_t i = 0; i < n; ++i)
    if (d[i].proc == proc)
      return int32_t(i);
  return -1;
}

driver_type* get_driver(const zelk_signal* sig) {
  int32_t i = find_driver(sig);
  return i < 0 ? nullptr : &sig->s.port.drivers[i];
}

bool has_transaction_in_next_delta(const zelk_signal* sig) {
  if (sig->flags[0] & flag_direct_assigned)
    return true;
  for (uint32_t i = 0; i < sig->s.nbr_drivers; ++i) {
    transaction* n = sig->s.port.drivers[i].head_trans->next;
    if (n != nullptr && n->kind != TRANS_DIRECT && n->time == __zelk_now)
      return true;
  }
  return false;
}

void zelk_signal_start_assign(zelk_signal* sig, zelk_time reject, transaction* trans, zelk_time after) {
  driver_type* d = current_driver(sig);
  if (after < 0) [[unlikely]]
    errors::error("negative time expression in signal assignment");
  if (after == 0)
    insert_active_chain(sig);
  else
    insert_future_list(sig);
  zelk_time t = wrap_add(__zelk_now, after);
  if (t < 0) {
    free_transaction(trans);
    return;
  }
  if (d->tail_trans->kind == TRANS_DIRECT) {
    if (after != 0)
      errors::internal_error("direct assign with non-0 after");
    if (trans->kind == TRANS_VALUE) {
      // As a direct assignment: the update takes the cell whatever the signal's net.
      assign(d->tail_trans->val_ptr, trans->val, sig->mode);
      sig->flags[0] |= flag_direct_assigned;
      free_transaction(trans);
      return;
    }
    if (trans->kind == TRANS_ERROR)
      error_trans_error(trans);
    errors::internal_error("direct assign with non-value");
  }
  // Preemption: drop everything at or after the new time; the head stays.
  if (t <= d->tail_trans->time) {
    transaction* p = d->head_trans;
    while (p->next != nullptr && p->next->time < t)
      p = p->next;
    if (p->next != nullptr) {
      delete_after(p);
      p->next = nullptr;
      d->tail_trans = p;
    }
  }
  trans->time = t;
  trans->next = nullptr;
  d->tail_trans->next = trans;
  d->tail_trans = trans;

  if (reject > 0) {
    if (reject > after)
      errors::error("pulse rejection greater than first waveform delay");
    // Inside the window only the run of transactions just before the new one that carry its
    // value survives.
    zelk_time start = t - reject;
    transaction* prev = d->head_trans;
    while (prev->next->time < start)
      prev = prev->next;
    transaction* cur = prev->next;
    while (cur != trans) {
      if (cur->kind == trans->kind && (cur->kind != TRANS_VALUE || value_equal(cur->val, trans->val, sig->mode))) {
        cur = cur->next;
      } else {
        transaction* n = prev->next;
        transaction* after_cur = cur->next;
        while (n != after_cur) {
          transaction* nn = n->next;
          free_transaction(n);
          n = nn;
        }
        prev->next = after_cur;
        cur = after_cur;
      }
    }
    if (sig->active_link != nullptr && !has_transaction_in_next_delta(sig))
      remove_from_active_chain(sig);
  } else if (reject < 0) {
    errors::error("pulse rejection is negative");
  }
  if (d->tail_trans->next != nullptr)
    errors::error("zelk_signal_start_assign internal_error");
}

void zelk_signal_start_assign_any(zelk_signal* sig, zelk_time reject, zelk_scalar_value val, zelk_time after) {
  transaction* t = new_transaction();
  t->kind = TRANS_VALUE;
  t->line = 0;
  t->val = val;
  zelk_signal_start_assign(sig, reject, t, after);
}

namespace {
void next_assign(zelk_signal* sig, transaction* trans, zelk_time after) {
  driver_type* d = current_driver(sig);
  // A direct driver holds one value written in place: a further element is the same misuse as a
  // first one with a delay.
  if (d->tail_trans->kind == TRANS_DIRECT) [[unlikely]] {
    free_transaction(trans);
    errors::internal_error("direct assign with non-0 after");
  }
  zelk_time t = wrap_add(__zelk_now, after);
  if (d->tail_trans->time >= t) {
    free_transaction(trans);
    errors::error("transactions not in ascending order");
  }
  insert_future_list(sig);
  trans->time = t;
  trans->next = nullptr;
  d->tail_trans->next = trans;
  d->tail_trans = trans;
}

transaction* error_transaction(const char* filename, int32_t line) {
  transaction* t = new_transaction();
  t->kind = TRANS_ERROR;
  t->line = uint32_t(line);
  t->file = filename;
  return t;
}

void null_assign(zelk_signal* sig, zelk_time reject, zelk_time after) {
  if (!is_signal_guarded(sig))
    errors::error("null transaction for a non-guarded target");
  transaction* t = new_transaction();
  t->kind = TRANS_NULL;
  t->line = 0;
  t->val.i64 = 0;
  zelk_signal_start_assign(sig, reject, t, after);
}

// The value compared is the driver's, not the effective one: while the signal is forced the two
// differ, and the driver must still take the new value for the release.
void simple_assign(zelk_signal* sig, zelk_scalar_value val) {
  if (!sig->has_active && sig->net == net_one_driver) {
    const transaction* head = sig->s.port.drivers[0].head_trans;
    if (head->next == nullptr && head->kind == TRANS_VALUE && value_equal(val, head->val, sig->mode))
      return;
  }
  zelk_signal_start_assign_any(sig, 0, val, 0);
}
}  // namespace

void zelk_signal_next_assign(zelk_signal* sig, zelk_scalar_value val, zelk_time after) {
  transaction* t = new_transaction();
  t->kind = TRANS_VALUE;
  t->line = 0;
  t->val = val;
  next_assign(sig, t, after);
}

void zelk_signal_assign_above(zelk_signal* sig, bool val) {
  if ((*static_cast<uint8_t*>(sig->value_storage) != 0) == val)
    return;
  insert_active_chain(sig);
  sig->driving_value.b1 = val;
}

// ---------------------------------------------------------------------------------------------
// Implicit signals and conversions
// ---------------------------------------------------------------------------------------------

zelk_signal* last_implicit_signal = nullptr;

// The first transaction of implicit_trans is created here, during elaboration, and stays one
// cell for the whole run (a matured one replaces it), so the ordering counts it among the
// permanent cells and the next-time shortcut stays exact.
zelk_signal* zelk_create_signal_attribute(void* value, uint8_t sig_mode_val, zelk_time time) {
  *static_cast<uint8_t*>(value) = 1;
  zelk_signal* sig = create_signal(MODE_B1, value, sig_mode_val, nullptr, nullptr);
  last_implicit_signal = sig;
  // Its first cell holds its driver's current value, which a force does not touch.
  zelk_scalar_value v{};
  v.b1 = 1;
  sig->s.implicit.time = time;
  sig->s.implicit.implicit_trans = value_transaction(v);
  if (time > 0)
    insert_future_list(sig);
  return sig;
}

void zelk_signal_conversion(zelk_conversion_func func, void* instance, zelk_signal* src, int32_t src_len,
                            zelk_signal* dest, int32_t dest_len, uint8_t sig_mode_val) {
  auto* c = static_cast<signal_conversion*>(malloc(sizeof(signal_conversion)));
  *c = {func, instance, -1, -1, -1, -1};
  c->src_first = signal_ptr_to_index(src);
  c->src_last = c->src_first + src_len - 1;
  c->dest_first = signal_ptr_to_index(dest);
  c->dest_last = c->dest_first + dest_len - 1;
  if (sig_mode_val != MODE_CONV_IN && sig_mode_val != MODE_CONV_OUT)
    errors::internal_error("zelk_signal_conversion");
  for (int32_t i = c->dest_first; i <= c->dest_last; ++i) {
    zelk_signal* d = sig_table[i];
    d->s.mode_sig = sig_mode_val;
    d->s.conv = c;
  }
}

// ---------------------------------------------------------------------------------------------
// Driving value, forcing and release
// ---------------------------------------------------------------------------------------------

zelk_scalar_value zelk_signal_driving_value(zelk_signal* sig) {
  driver_type* d = get_driver(sig);
  if (d == nullptr || d->head_trans->kind != TRANS_VALUE)
    errors::error("'driving_value: no active driver in process for signal");
  return d->head_trans->val;
}

void append_force_value(force_value* req) {
  processes::slow_path_wanted |= processes::SLOW_FORCES;  // the cycle's plain update does not look
  req->next = nullptr;
  if (force_value_last == nullptr)
    force_value_first = req;
  else
    force_value_last->next = req;
  force_value_last = req;
}

namespace {
void request(zelk_signal* sig, uint8_t kind, uint8_t mode, zelk_scalar_value val) {
  force_value* f = new_force_value();
  f->kind = kind;
  f->mode = mode;
  f->sig = sig;
  f->value = val;
  append_force_value(f);
}
}  // namespace

void zelk_signal_force_driving_any(zelk_signal* sig, zelk_scalar_value val) {
  request(sig, FORCE, FORCE_DRIVING, val);
}

void zelk_signal_force_effective_any(zelk_signal* sig, zelk_scalar_value val) {
  request(sig, FORCE, FORCE_EFFECTIVE, val);
}

namespace {
struct kept_driving {
  const zelk_signal* sig;   // a signal with no source, or a register, that had a driving force
  zelk_scalar_value value;  // the driving value no force holds: its default, its drivers' last
};
// A driving force writes over the record's driving value. What the signal would drive without it
// is kept here from its first driving force, for the run: a signal with no source drives its
// default, and a register whose drivers are all disconnected drives what they last gave.
table<kept_driving, 1, 8> kept_drivings;

bool has_no_source(const zelk_signal* sig) {
  return is_port_mode(get_sig_mode(sig)) && sig->s.nbr_drivers == 0 && sig->nbr_ports == 0;
}

zelk_scalar_value* find_kept_driving(const zelk_signal* sig) {
  for (int32_t i = 1; i <= kept_drivings.last(); ++i)
    if (kept_drivings[i].sig == sig)
      return &kept_drivings[i].value;
  return nullptr;
}

zelk_scalar_value default_value(const zelk_signal* sig) {
  const zelk_scalar_value* v = find_kept_driving(sig);
  return v != nullptr ? *v : sig->driving_value;
}
}  // namespace

// Made from the record's driving value, which unforced is the signal's own.
zelk_scalar_value* kept_driving_value(const zelk_signal* sig) {
  if (zelk_scalar_value* v = find_kept_driving(sig))
    return v;
  kept_drivings.append({sig, sig->driving_value});
  return &kept_drivings[kept_drivings.last()].value;
}

// A signal with no source depends on nothing, so its update is made as soon as its forces are
// applied, ahead of the nets that read it (its implicit signals, a port it is the actual of).
void update_sourceless(zelk_signal* sig) {
  mark_active(sig);
  take_driving_value(sig, default_value(sig));
  if (!is_port_mode(get_sig_mode(sig)) || sig->s.port.effective == nullptr)
    take_effective_value(sig, sig->driving_value);
}

// A force keeps its value in the record, the driving value or the effective value, and sets the
// flag that makes every update leave it there; a release clears the flag. Either makes the
// signal active, so that its update computes what no force holds like any other update does,
// whatever the kind of the signal. Nothing is saved at the force and taken back at the release:
// a value saved then is stale once the sources moved, and a force only replaces while it holds.
// A release in the update that applies a force of the same mode is ignored (the pending flag is
// still set): the force stays, and the signal never shows a value it held for no delta. The
// effective value changes once per update: the last effective force of each signal is applied
// after the whole queue, so that the event and 'last_value compare with the value before the
// update.
void apply_forces() {
  force_value* f = force_value_first;
  force_value_first = nullptr;
  force_value_last = nullptr;
  processes::slow_path_wanted &= uint8_t(~processes::SLOW_FORCES);
  for (force_value* r = f; r != nullptr; r = r->next) {
    zelk_signal* sig = r->sig;
    uint8_t& fl = sig->flags[1];
    if (r->kind == FORCE) {
      if (r->mode == FORCE_DRIVING) {
        if (!(fl & flag_driving_forced) && has_no_source(sig))
          kept_driving_value(sig);  // its default, kept at its first force
        else if (!(fl & flag_driving_forced) && get_sig_kind(sig) == KIND_SIGNAL_REGISTER)
          *kept_driving_value(sig) = sig->driving_value;
        fl |= flag_driving_forced | flag_driving_force_pending;
        sig->driving_value = r->value;
        // Compiled code tells of a direct driver's new value only when it differs from the
        // driving value, the forced one from now on: it must tell of every one, for the driver.
        sig->has_active = true;
      } else {
        fl |= flag_effective_forced | flag_effective_force_pending;
      }
    } else if (r->mode == FORCE_DRIVING) {
      if (!(fl & flag_driving_force_pending) && (fl & flag_driving_forced)) {
        fl &= uint8_t(~flag_driving_forced);
        if (get_sig_kind(sig) == KIND_SIGNAL_REGISTER)
          sig->driving_value = *kept_driving_value(sig);  // what the update keeps if all are disconnected
      }
    } else if (!(fl & flag_effective_force_pending)) {
      fl &= uint8_t(~flag_effective_forced);
    }
    set_update_in_line(sig);
    if (sig->net > 0)
      mark_active(sig);
    insert_active_chain(sig);
  }
  // Reversed, the queue meets each signal's last effective force first.
  force_value* rev = nullptr;
  while (f != nullptr) {
    force_value* n = f->next;
    f->next = rev;
    rev = f;
    f = n;
  }
  for (force_value* r = rev; r != nullptr; r = r->next) {
    zelk_signal* sig = r->sig;
    uint8_t& fl = sig->flags[1];
    if (r->kind == FORCE && r->mode == FORCE_EFFECTIVE && (fl & flag_effective_force_pending)) {
      fl &= uint8_t(~flag_effective_force_pending);
      set_effective_value(sig, r->value);
    }
  }
  for (force_value* r = rev; r != nullptr; r = r->next)
    if (has_no_source(r->sig))
      update_sourceless(r->sig);
  while (rev != nullptr) {
    force_value* n = rev->next;
    rev->sig->flags[1] &= uint8_t(~(flag_driving_force_pending | flag_effective_force_pending));
    free_force_value(rev);
    rev = n;
  }
}

// Compiled code creates a composite's elements one after the other, with nothing between them:
// once its first element exists, the group is complete before any other object or process
// begins.
void check_group_closed() {
  if (current_resolv != nullptr && sig_table.last() >= current_resolv->sig_range.first) [[unlikely]]
    errors::internal_error("Zelk_Signal_Create_Resolution: incomplete group");
}

void check_end_of_elaboration() {
  // A group announced for more signals than were created would take the first signal of
  // anything created later.
  if (current_resolv != nullptr)
    errors::internal_error("Zelk_Signal_Create_Resolution: incomplete group");
}

namespace {
// What a reset drops stays reachable here: signal records and transactions come from chunks
// that a run never frees, and the records hanging from them (drivers, ports, resolution
// records, event-list nodes) are freed with nothing else.
void** retired = nullptr;
int32_t nbr_retired = 0;
int32_t retired_capacity = 0;

// The list doubles: a program that elaborates design after design (a fuzz target) would
// otherwise copy it whole at each reset.
void retire(void* p) {
  if (nbr_retired == retired_capacity) {
    retired_capacity = retired_capacity == 0 ? 64 : retired_capacity * 2;
    retired = static_cast<void**>(realloc(retired, sizeof(void*) * size_t(retired_capacity)));
    if (retired == nullptr)
      abort();
  }
  retired[nbr_retired++] = p;
}
}  // namespace

void reset() {
  init();
  init_end_marker();
  retire(sig_table.storage);
  sig_table.storage = nullptr;
  sig_table.init();
  changed_sig_table.set_last(0);
  retire(propagation.storage);
  propagation.storage = nullptr;
  propagation.init();
  if (current_resolv != nullptr)
    retire(current_resolv);
  free_dropped_resolutions();
  active_clear_list = nullptr;
  for (force_value* f = force_value_first; f != nullptr;) {
    force_value* n = f->next;
    free_force_value(f);
    f = n;
  }
  force_value_first = force_value_last = nullptr;
  processes::slow_path_wanted &= uint8_t(~processes::SLOW_FORCES);
  kept_drivings.set_last(0);
  reset_update();
  nbr_active = nbr_events = 0;
  zelk_signal_set_mode_kind(MODE_SIGNAL, KIND_SIGNAL_NO, false);
  current_resolv = nullptr;
  last_implicit_signal = nullptr;
}

}  // namespace qon::signals

// ---------------------------------------------------------------------------------------------
// Entry points for compiled code
// ---------------------------------------------------------------------------------------------

using namespace qon;
using namespace qon::signals;

extern "C" {

void __zelk_signal_name_rti(zelk_rti_access sig_rti, zelk_rti_access, void*) {
  check_group_closed();
  uint8_t m = sig_rti->mode;
  sig_mode = m & 15;
  sig_kind = (m >> 4) & 3;
  sig_has_active = (m & 64) != 0;
}

void __zelk_signal_set_mode(uint8_t mode) {
  check_group_closed();
  sig_mode = mode;
}

void __zelk_signal_create_resolution(void* resolv_proc, void* resolv_inst, void* resolv_ptr, uint32_t count) {
  if (current_resolv != nullptr)
    errors::internal_error("Zelk_Signal_Create_Resolution");
  // A group of no signal would never be complete and would take the signals created after it.
  if (count == 0)
    errors::internal_error("Zelk_Signal_Create_Resolution: no signal");
  // Nor would one whose last index lies past any index of the table.
  if (int64_t(sig_table.last()) + int64_t(count) > INT32_MAX)
    errors::internal_error("Zelk_Signal_Create_Resolution: too many signals");
  auto* r = static_cast<resolved_signal_type*>(malloc(sizeof(resolved_signal_type)));
  int32_t first = sig_table.last() + 1;
  *r = {reinterpret_cast<zelk_resolver>(resolv_proc), resolv_inst, resolv_ptr,
        {first, int32_t(sig_table.last() + int64_t(count))}, vhdl_types::bad_time};
  current_resolv = r;
}

void __zelk_signal_merge_rti(zelk_signal* sig, zelk_rti_access rti) {
  if (options::flag_activity == options::ACTIVITY_MINIMAL && (rti->mode & 64) != 0)
    sig->has_active = true;
}

void __zelk_signal_effective_value(zelk_signal* port, zelk_signal* actual) {
  if (port->s.port.effective != nullptr)
    errors::error("internal error: already effective value");
  port->s.port.effective = actual;
}

uint32_t __zelk_signal_get_nbr_ports(zelk_signal* sig) { return sig->nbr_ports; }
uint32_t __zelk_signal_get_nbr_drivers(zelk_signal* sig) { return sig->s.nbr_drivers; }

void __zelk_process_add_driver(zelk_signal* sig) {
  processes::process_type* proc = processes::declaring_process();
  if (has_driver(sig, proc))
    return;
  check_late_resolution(sig);
  zelk_signal_add_driver(sig, proc, value_transaction(read_value(sig->value_storage, sig->mode)));
  check_late_driver(sig, proc);
}

void __zelk_signal_add_direct_driver(zelk_signal* sig, void* driver_cell) {
  processes::process_type* proc = processes::declaring_process();
  if (has_driver(sig, proc)) {
    if ((sig->flags[0] & flag_propag_mask) == PROPAG_DONE) [[unlikely]]
      make_group_driver_direct(sig, proc, driver_cell);
    return;
  }
  transaction* head = new_transaction();
  *head = {};
  head->kind = TRANS_VALUE;
  head->val = read_value(driver_cell, sig->mode);
  check_late_resolution(sig);
  zelk_signal_add_driver(sig, proc, head);
  transaction* tail = new_transaction();
  *tail = {};
  tail->kind = TRANS_DIRECT;
  tail->val_ptr = driver_cell;
  head->next = tail;
  sig->s.port.drivers[sig->s.nbr_drivers - 1].tail_trans = tail;
  sig->s.port.drivers[sig->s.nbr_drivers - 1].cell = driver_cell;
  check_late_driver(sig, proc);
}

void __zelk_signal_add_source(zelk_signal* sig, zelk_signal* source) {
  check_new_source(sig);
  append_port(sig, source);
}

void __zelk_signal_set_disconnect(zelk_signal* sig, zelk_time time) {
  resolved_signal_type* r = sig->s.port.resolv;
  if (r == nullptr)
    errors::internal_error("zelk_signal_set_disconnect: not resolved");
  if (r->disconnect_time != vhdl_types::bad_time)
    errors::error("disconnection already specified for signal");
  if (time < 0)
    errors::error("disconnection time is negative");
  r->disconnect_time = time;
}

void* __zelk_signal_read_port(zelk_signal* sig, uint32_t index) {
  if (index >= sig->nbr_ports)
    errors::internal_error("zelk_signal_read_port: bad index");
  return sig->ports[index];
}

void* __zelk_signal_read_driver(zelk_signal* sig, uint32_t index) {
  if (index >= sig->s.nbr_drivers)
    errors::internal_error("zelk_signal_read_driver: bad index");
  transaction* t = sig->s.port.drivers[index].head_trans;
  switch (t->kind) {
    case TRANS_VALUE: return &t->val;
    case TRANS_NULL: return nullptr;
    case TRANS_ERROR: error_trans_error(t);
    default: errors::internal_error("zelk_signal_read_driver: trans_direct");
  }
}

void __zelk_signal_simple_assign_error(zelk_signal* sig, const char* filename, int32_t line) {
  zelk_signal_start_assign(sig, 0, error_transaction(filename, line), 0);
}

void __zelk_signal_start_assign_error(zelk_signal* sig, zelk_time reject, zelk_time after, const char* filename,
                                      int32_t line) {
  zelk_signal_start_assign(sig, reject, error_transaction(filename, line), after);
}

void __zelk_signal_next_assign_error(zelk_signal* sig, zelk_time after, const char* filename, int32_t line) {
  next_assign(sig, error_transaction(filename, line), after);
}

void __zelk_signal_start_assign_null(zelk_signal* sig, zelk_time reject, zelk_time after) {
  null_assign(sig, reject, after);
}

void __zelk_signal_disconnect(zelk_signal* sig) {
  resolved_signal_type* r = sig->s.port.resolv;
  zelk_time t = r != nullptr ? r->disconnect_time : vhdl_types::bad_time;
  null_assign(sig, t, t);
}


bool __zelk_signal_driving(zelk_signal* sig) {
  driver_type* d = get_driver(sig);
  if (d == nullptr)
    errors::error("'driving error: no driver in process for signal");
  return d->head_trans->kind != TRANS_NULL;
}

void __zelk_signal_release_drv(zelk_signal* sig) { request(sig, RELEASE, FORCE_DRIVING, {}); }
void __zelk_signal_release_eff(zelk_signal* sig) { request(sig, RELEASE, FORCE_EFFECTIVE, {}); }

// Implicit signals and conversions.

zelk_signal* __zelk_create_stable_signal(void* value, zelk_time time) {
  return zelk_create_signal_attribute(value, MODE_STABLE, time);
}

zelk_signal* __zelk_create_quiet_signal(void* value, zelk_time time) {
  return zelk_create_signal_attribute(value, MODE_QUIET, time);
}

zelk_signal* __zelk_create_transaction_signal(void* value) {
  return zelk_create_signal_attribute(value, MODE_TRANSACTION, 0);
}

void __zelk_signal_attribute_register_prefix(zelk_signal* sig) {
  add_port(last_implicit_signal, sig);
  // A transaction of an unchanged value is still one for S'transaction and S'quiet: the prefix
  // may not skip it.
  uint8_t m = get_sig_mode(last_implicit_signal);
  if (m == MODE_TRANSACTION || m == MODE_QUIET)
    sig->has_active = true;
}

zelk_signal* __zelk_create_delayed_signal(zelk_signal* prefix, void* value, zelk_time time) {
  assign(value, read_value(prefix->value_storage, prefix->mode), prefix->mode);
  zelk_signal* sig = create_signal(prefix->mode, value, MODE_DELAYED, nullptr, nullptr);
  sig->s.implicit.time = time;
  if (time > 0)
    insert_future_list(sig);
  sig->s.implicit.implicit_trans = value_transaction(read_value(value, prefix->mode));
  append_port(sig, prefix);
  return sig;
}

zelk_signal* __zelk_create_above_signal(void* value) {
  zelk_signal* sig = create_signal(MODE_B1, value, MODE_ABOVE, nullptr, nullptr);
  last_implicit_signal = sig;
  return sig;
}

zelk_signal* __zelk_signal_create_guard(void* value, void* instance, zelk_guard_func func) {
  zelk_signal* sig = create_signal(MODE_B1, value, MODE_GUARD, nullptr, nullptr);
  sig->s.guard.guard_func = reinterpret_cast<void*>(func);
  sig->s.guard.guard_instance = instance;
  last_implicit_signal = sig;
  return sig;
}

void __zelk_signal_guard_dependence(zelk_signal* sig) {
  // An assignment of an unchanged value still re-evaluates the guard.
  add_port(last_implicit_signal, sig);
  sig->has_active = true;
}

void __zelk_signal_in_conversion(zelk_conversion_func func, void* instance, zelk_signal* src, int32_t src_len,
                                 zelk_signal* dest, int32_t dest_len) {
  qon::signals::zelk_signal_conversion(func, instance, src, src_len, dest, dest_len, MODE_CONV_IN);
}

void __zelk_signal_out_conversion(zelk_conversion_func func, void* instance, zelk_signal* src, int32_t src_len,
                                  zelk_signal* dest, int32_t dest_len) {
  qon::signals::zelk_signal_conversion(func, instance, src, src_len, dest, dest_len, MODE_CONV_OUT);
}

// b1 values are stored as 0 or 1 everywhere except by associate, which keeps the byte.
#define ZELK_SIGNAL_KIND_BODIES(k, T, MODE)                                                    \
  static inline zelk_scalar_value sv_##k(T val) {                                              \
    zelk_scalar_value v{};                                                                     \
    v.k = val;                                                                                 \
    if (MODE == MODE_B1)                                                                       \
      v.b1 = v.b1 != 0;                                                                        \
    return v;                                                                                  \
  }                                                                                            \
  zelk_signal* __zelk_create_signal_##k(void* value, zelk_resolver resolv, void* resolv_inst) { \
    return create_signal(MODE, value, sig_mode, resolv, resolv_inst);                          \
  }                                                                                            \
  void __zelk_signal_init_##k(zelk_signal* sig, T val) { zelk_signal_init(sig, sv_##k(val)); } \
  void __zelk_signal_associate_##k(zelk_signal* sig, T val) {                                  \
    zelk_scalar_value v{};                                                                     \
    v.k = val;                                                                                 \
    assign(sig->value_storage, v, MODE);                                                       \
    sig->driving_value = v;                                                                    \
  }                                                                                            \
  void __zelk_signal_add_port_driver_##k(zelk_signal* sig, T val) {                            \
    zelk_process_add_port_driver(sig, sv_##k(val));                                            \
  }                                                                                            \
  void __zelk_signal_simple_assign_##k(zelk_signal* sig, T val) { simple_assign(sig, sv_##k(val)); } \
  void __zelk_signal_start_assign_##k(zelk_signal* sig, zelk_time reject, T val, zelk_time after) { \
    zelk_signal_start_assign_any(sig, reject, sv_##k(val), after);                             \
  }                                                                                            \
  void __zelk_signal_next_assign_##k(zelk_signal* sig, T val, zelk_time after) {               \
    zelk_signal_next_assign(sig, sv_##k(val), after);                                          \
  }                                                                                            \
  T __zelk_signal_driving_value_##k(zelk_signal* sig) {                                        \
    zelk_scalar_value v = zelk_signal_driving_value(sig);                                      \
    if (MODE == MODE_B1)                                                                       \
      v.b1 = v.b1 != 0;                                                                        \
    return v.k;                                                                                \
  }                                                                                            \
  void __zelk_signal_force_drv_##k(zelk_signal* sig, T val) {                                  \
    zelk_signal_force_driving_any(sig, sv_##k(val));                                           \
  }                                                                                            \
  void __zelk_signal_force_eff_##k(zelk_signal* sig, T val) {                                  \
    zelk_signal_force_effective_any(sig, sv_##k(val));                                         \
  }
ZELK_SIGNAL_KIND_BODIES(b1, uint8_t, MODE_B1)
ZELK_SIGNAL_KIND_BODIES(e8, uint8_t, MODE_E8)
ZELK_SIGNAL_KIND_BODIES(e32, uint32_t, MODE_E32)
ZELK_SIGNAL_KIND_BODIES(i32, int32_t, MODE_I32)
ZELK_SIGNAL_KIND_BODIES(i64, int64_t, MODE_I64)
ZELK_SIGNAL_KIND_BODIES(f64, double, MODE_F64)
#undef ZELK_SIGNAL_KIND_BODIES

}  // extern "C"
