// qon.signals: next-time search, signal update and propagation, initial values.
#include <cstdlib>

#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"

namespace qon::signals {

namespace {

// Flags handed to resolution procedures; grown once to the largest driver count.
uint8_t* resolv_flags = nullptr;
uint32_t resolv_flags_size = 0;

__attribute__((cold, noinline)) void grow_resolv_flags(uint32_t n) {
  resolv_flags = static_cast<uint8_t*>(realloc(resolv_flags, n));
  resolv_flags_size = n;
}

__attribute__((cold, noinline, noreturn)) void null_transaction_error() { errors::error("null transaction"); }

// Makes the driver's next transaction current when it matures now; the old head is recycled.
// Returns true when the driver is active: a transaction matured, or its process assigned the
// direct cell (`assigned`), not merely because the element's net runs.
inline bool due_transaction(zelk_signal* sig, driver_type* d, bool assigned) {
  transaction* n = d->head_trans->next;
  if (n == nullptr)
    return false;
  if (n->kind == TRANS_DIRECT) {
    d->head_trans->val = assign(n->val_ptr, sig->mode);
    return assigned;
  }
  if (n->time != __zelk_now)
    return false;
  free_transaction(d->head_trans);
  d->head_trans = n;
  return true;
}

// The value of the current transaction of an unresolved signal's driver, unless forced.
inline void take_driving(zelk_signal* sig, const transaction* t, const char* direct_tag) {
  if (driving_forced(sig))
    return;
  switch (t->kind) {
    case TRANS_VALUE: sig->driving_value = t->val; return;
    case TRANS_DIRECT: errors::internal_error(direct_tag);
    case TRANS_NULL: null_transaction_error();
    default: error_trans_error(t);
  }
}

// Under a driving force a register's drivers still give it a value: it is resolved into the value
// kept for the release, which stays if they are all disconnected then.
__attribute__((cold, noinline)) void resolve_hidden_register(zelk_signal* x) {
  if (get_sig_kind(x) != KIND_SIGNAL_REGISTER)
    return;
  zelk_scalar_value* kept = kept_driving_value(x);
  const zelk_scalar_value forced = x->driving_value;
  x->driving_value = *kept;
  compute_resolved_signal(x->s.port.resolv);
  *kept = x->driving_value;
  x->driving_value = forced;
}

__attribute__((noinline)) void update_net_one_resolved(zelk_signal* sig) {
  mark_active(sig);
  sig->flags[0] &= uint8_t(~flag_direct_assigned);
  for (uint32_t i = 0; i < sig->s.nbr_drivers; ++i)
    due_transaction(sig, &sig->s.port.drivers[i], true);
  if (!driving_forced(sig))
    compute_resolved_signal(sig->s.port.resolv);
  else
    resolve_hidden_register(sig);
  take_effective_value(sig, sig->driving_value);
}

// Driving values of the forced signals of a range, kept across a procedure that writes them all.
zelk_scalar_value* forced_values = nullptr;
int32_t forced_values_size = 0;

// A resolver writes every element of its group, a conversion every destination: the forced ones
// get their forced values back. A range forced whole is not computed at all.
template <typename Compute>
__attribute__((noinline)) void compute_keeping_forces(int32_t first, int32_t last, Compute compute) {
  const int32_t n = last - first + 1;
  int32_t nbr_forced = 0;
  for (int32_t j = 0; j < n; ++j)
    nbr_forced += driving_forced(sig_table[first + j]);
  if (nbr_forced == 0) [[likely]] {
    compute();
    return;
  }
  // A register's forced elements are resolved into their kept values, as a lone one is.
  const bool reg = get_sig_kind(sig_table[first]) == KIND_SIGNAL_REGISTER;
  if (nbr_forced == n && !reg)
    return;
  if (n > forced_values_size) {
    forced_values = static_cast<zelk_scalar_value*>(realloc(forced_values, sizeof(zelk_scalar_value) * size_t(n)));
    forced_values_size = n;
  }
  for (int32_t j = 0; j < n; ++j) {
    zelk_signal* y = sig_table[first + j];
    forced_values[j] = y->driving_value;
    if (reg && driving_forced(y))
      y->driving_value = *kept_driving_value(y);
  }
  compute();
  for (int32_t j = 0; j < n; ++j) {
    zelk_signal* y = sig_table[first + j];
    if (reg && driving_forced(y))
      *kept_driving_value(y) = y->driving_value;
    if (driving_forced(y))
      y->driving_value = forced_values[j];
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Next-time search
// ---------------------------------------------------------------------------------------------

namespace {
inline void examine_next(zelk_signal* s, const transaction* t, zelk_time& res) {
  if (t == nullptr || t->kind == TRANS_DIRECT)
    return;
  if (t->time == res) {
    insert_active_chain(s);
  } else if (t->time < res) {
    flush_active_chain();
    res = t->time;
    insert_active_chain(s);
  }
  if (res == __zelk_now)
    errors::internal_error("find_next_time(2)");
}
}  // namespace

void flush_active_chain() {
  zelk_signal* s = signal_active_chain;
  while (s->active_link != nullptr) {
    zelk_signal* n = s->active_link;
    s->active_link = nullptr;
    s = n;
  }
  signal_active_chain = &signal_end;
}

// Out of line, so that the shortcuts of find_next_time pay for no saved registers.
zelk_time scan_future_list(zelk_time limit) {
  zelk_time res = limit;
  for (zelk_signal* s = future_list; s != &signal_end; s = s->future_link) {
    if (!is_port_mode(get_sig_mode(s))) [[unlikely]] {
      if (get_sig_mode(s) > MODE_DELAYED)
        errors::internal_error("find_next_time(3)");
      examine_next(s, s->s.implicit.implicit_trans->next, res);
      continue;
    }
    for (uint32_t i = 0; i < s->s.nbr_drivers; ++i)
      examine_next(s, s->s.port.drivers[i].head_trans->next, res);
  }
  return res;
}

uint32_t get_nbr_future() {
  uint32_t n = 0;
  for (zelk_signal* s = future_list; s != &signal_end; s = s->future_link)
    ++n;
  return n;
}

// ---------------------------------------------------------------------------------------------
// Update
// ---------------------------------------------------------------------------------------------

void resume_process_if_event(zelk_signal* sig, processes::process_type* proc) {
  // Static nodes alone, one per process and none postponed, may run in place: each waiter then
  // runs with no test of its flags. The declaring process's nodes are the latest: it already has
  // one here when it has the head.
  sig->waiters_in_place = (proc->resume_flags & processes::POSTPONED) == 0 &&
                          (sig->waiters == nullptr || (sig->waiters_in_place && sig->waiters->proc != proc));
  auto* node = static_cast<action_list*>(malloc(sizeof(action_list)));
  *node = {false, sig->waiters, proc, nullptr, nullptr, nullptr};
  // A process registered during the simulation may find a general wait's node at the head: that
  // node is no longer the head, or closing its wait would unlink everything before it.
  if (node->next != nullptr && node->next->dynamic)
    node->next->prev = node;
  sig->waiters = node;
}

namespace {
// One-byte enumerations (std_logic, bit, boolean, character) make most signals: they are
// looked at before the others.
inline void update_one_direct_any(zelk_signal* sig) {
  if (sig->mode == MODE_E8) [[likely]] {
    update_one_direct<MODE_E8>(sig);
    return;
  }
  switch (sig->mode) {
    case MODE_B1: update_one_direct<MODE_B1>(sig); return;
    case MODE_E8: update_one_direct<MODE_E8>(sig); return;
    case MODE_E32: update_one_direct<MODE_E32>(sig); return;
    case MODE_I32: update_one_direct<MODE_I32>(sig); return;
    case MODE_I64: update_one_direct<MODE_I64>(sig); return;
    default: update_one_direct<MODE_F64>(sig); return;
  }
}
}  // namespace

void set_effective_value(zelk_signal* sig, zelk_scalar_value val) {
  if (sig->mode == MODE_E8) [[likely]] {
    set_effective_value_of<MODE_E8>(sig, val);
    return;
  }
  switch (sig->mode) {
    case MODE_B1: set_effective_value_of<MODE_B1>(sig, val); return;
    case MODE_E8: set_effective_value_of<MODE_E8>(sig, val); return;
    case MODE_E32: set_effective_value_of<MODE_E32>(sig, val); return;
    case MODE_I32: set_effective_value_of<MODE_I32>(sig, val); return;
    case MODE_I64: set_effective_value_of<MODE_I64>(sig, val); return;
    default: set_effective_value_of<MODE_F64>(sig, val); return;
  }
}

void count_activity(const zelk_signal* s) {
  for (const zelk_signal* p = s; p != nullptr; p = p->clear_link) {
    nbr_active += p->active;
    nbr_events += p->event;
  }
}

void compute_resolved_signal(resolved_signal_type* r) {
  zelk_signal* s = sig_table[r->sig_range.first];
  uint32_t n = s->s.nbr_drivers;
  if (n > resolv_flags_size) [[unlikely]]
    grow_resolv_flags(n);
  uint32_t nbr_set = 0;
  for (uint32_t i = 0; i < n; ++i) {
    switch (s->s.port.drivers[i].head_trans->kind) {
      case TRANS_VALUE: resolv_flags[i] = 1; ++nbr_set; break;
      case TRANS_NULL: resolv_flags[i] = 0; break;
      case TRANS_ERROR: errors::error("range check error");
      default: errors::internal_error("compute_resolved_signal: trans_direct");
    }
  }
  for (int32_t j = r->sig_range.first + 1; j <= r->sig_range.last; ++j) {
    zelk_signal* el = sig_table[j];
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t f = el->s.port.drivers[i].head_trans->kind != TRANS_NULL;
      if (f != resolv_flags[i])
        errors::error("null-transaction required");
    }
  }
  if (nbr_set == 0 && s->nbr_ports == 0 && get_sig_kind(s) == KIND_SIGNAL_REGISTER)
    return;
  r->resolv_proc(r->resolv_inst, r->resolv_ptr, resolv_flags, nbr_set, n, s->nbr_ports);
}

bool get_resolved_activity(zelk_signal* sig) {
  const bool assigned = (sig->flags[0] & flag_direct_assigned) != 0;
  sig->flags[0] &= uint8_t(~flag_direct_assigned);
  bool res = false;
  for (uint32_t i = 0; i < sig->s.nbr_drivers; ++i)
    res |= due_transaction(sig, &sig->s.port.drivers[i], assigned);
  if (res)
    return true;
  for (uint32_t i = 0; i < sig->nbr_ports; ++i)
    if (sig->ports[i]->active)
      return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Implicit signals and conversions
// ---------------------------------------------------------------------------------------------

namespace {

transaction* implicit_transaction(zelk_time t, zelk_scalar_value v) {
  transaction* n = new_transaction();
  n->kind = TRANS_VALUE;
  n->line = 0;
  n->next = nullptr;
  n->time = t;
  n->val = v;
  return n;
}

// A stable, quiet or delayed signal has a net of its own, so the update may reach it before
// some of its prefixes: a scheduled value maturing at the time of a prefix event, or a
// composite prefix whose first element forwarded it. Those prefixes are updated first, so the
// implicit signal sees their final flags in this update. A prefix that is an implicit signal
// itself has its own prefixes settled before, as they decide whether it is active.
zelk_signal* settling = nullptr;  // the implicit signal whose prefixes settle_prefixes updates; a
                                  // failure that ends the update leaves it set, until the reset

// A member of net n still on the active chain, or null: its update runs the whole net. The
// prefix itself need not be on the chain (the actual of a port whose driver is, an element of a
// resolved composite beside one that is).
zelk_signal* pending_in_net(int32_t n) {
  for (int32_t i = n + 1; propagation[i].kind != PROP_END; ++i) {
    const propagation_type& e = propagation[i];
    int32_t ranges[4];
    int32_t nbr = 2;
    switch (e.kind) {
      case IMP_FORWARD:
        continue;  // its signal is the implicit one, in a net of its own
      case DRV_MULTIPLE:
      case EFF_MULTIPLE:
        ranges[0] = e.resolv->sig_range.first;
        ranges[1] = e.resolv->sig_range.last;
        break;
      case IN_CONVERSION:
      case OUT_CONVERSION:
        ranges[0] = e.conv->src_first;
        ranges[1] = e.conv->src_last;
        ranges[2] = e.conv->dest_first;
        ranges[3] = e.conv->dest_last;
        nbr = 4;
        break;
      default:
        if (e.sig->active_link != nullptr)
          return e.sig;
        continue;
    }
    for (int32_t r = 0; r < nbr; r += 2)
      for (int32_t j = ranges[r]; j <= ranges[r + 1]; ++j)
        if (sig_table[j]->active_link != nullptr)
          return sig_table[j];
  }
  return nullptr;
}

// The prefixes of x, an implicit prefix's own first. Those run while x is the one settling:
// they forward x, whose net runs after them anyway.
void settle_ports(zelk_signal* x) {
  for (uint32_t i = 0; i < x->nbr_ports; ++i) {
    zelk_signal* p = x->ports[i];
    const uint8_t mode = get_sig_mode(p);
    if (mode >= MODE_STABLE && mode <= MODE_TRANSACTION) [[unlikely]]
      settle_ports(p);
    zelk_signal* m = nullptr;
    if (p->net > 0) {
      if (!propagation[p->net].updated)
        m = p->active_link != nullptr ? p : pending_in_net(p->net);
    } else if (p->active_link != nullptr) {
      m = p;
    }
    if (m != nullptr) {
      remove_from_active_chain(m);
      update_a_signal(m);
    }
  }
}

__attribute__((noinline)) void settle_prefixes(zelk_signal* x) {
  zelk_signal* outer = settling;
  settling = x;
  settle_ports(x);
  settling = outer;
}

// A prefix that is not on the active chain itself (the actual of a port whose driver is) is
// updated by its net only, which can come after the implicit signal's own net ran for a value
// of its own maturing now: that net runs again, so that the step sees the prefix's event. Not
// while the step itself settles its prefixes: it reads them once they are done.
__attribute__((cold, noinline)) void forward_after_own_net(zelk_signal* x) {
  if (x == settling)
    return;
  propagation[x->net].updated = false;
  run_propagation(x);
}

// The implicit signal's driver holds its current value in the first cell of implicit_trans: the
// value that its driving value takes unless forced.
void stable_quiet_step(uint8_t kind, zelk_signal* x) {
  settle_prefixes(x);
  transaction* first = x->s.implicit.implicit_trans;
  // A force or a release of the signal itself made it active too: only the prefix's events or
  // activity start the window.
  if (set_stable_quiet_activity(kind, x)) {
    first->val.b1 = 0;
    zelk_scalar_value one{};
    one.b1 = 1;
    // The return to true is pushed back: only the latest one is kept, none when it would fall
    // past the last time.
    if (first->next != nullptr)
      free_transaction(first->next);
    first->next = nullptr;
    if (x->s.implicit.time <= INT64_MAX - __zelk_now)
      first->next = implicit_transaction(__zelk_now + x->s.implicit.time, one);
    if (x->s.implicit.time == 0)
      x->flags[1] |= flag_reactivate_after_update;
  } else if (first->next != nullptr && first->next->time == __zelk_now) {
    mark_active(x);
    transaction* n = first->next;
    free_transaction(first);
    x->s.implicit.implicit_trans = first = n;
  }
  if (x->active) {
    take_driving_value(x, first->val);
    take_effective_value(x, x->driving_value);
  }
}

// The driver of s'transaction toggles at each update in which a prefix is active.
void transaction_step(zelk_signal* x) {
  transaction* drv = x->s.implicit.implicit_trans;
  for (uint32_t i = 0; i < x->nbr_ports; ++i) {
    if (x->ports[i]->active) {
      mark_active(x);
      drv->val.b1 = !drv->val.b1;
      break;
    }
  }
  if (x->active) {
    take_driving_value(x, drv->val);
    take_effective_value(x, x->driving_value);
  }
}

void guard_step(zelk_signal* x) {
  set_stable_quiet_activity(IMP_GUARD, x);
  if (!x->active)
    return;
  auto func = reinterpret_cast<zelk_guard_func>(x->s.guard.guard_func);
  if (!driving_forced(x))
    x->driving_value.e8 = func(x->s.guard.guard_instance);
  take_effective_value(x, x->driving_value);
}

void delayed_driving_step(zelk_signal* x) {
  settle_prefixes(x);
  transaction* first = x->s.implicit.implicit_trans;
  transaction* n = first->next;
  if (n != nullptr && n->time == __zelk_now) {
    mark_active(x);
    free_transaction(first);
    x->s.implicit.implicit_trans = first = n;
  }
  if (x->active)
    take_driving_value(x, first->val);
}

void delayed_effective_step(zelk_signal* x) {
  if (x->active)
    take_effective_value(x, x->driving_value);
  delayed_implicit_process(x);
}

}  // namespace

bool set_stable_quiet_activity(uint8_t kind, zelk_signal* sig) {
  switch (kind) {
    case IMP_STABLE:
      for (uint32_t i = 0; i < sig->nbr_ports; ++i)
        if (sig->ports[i]->event) {
          mark_active(sig);
          return true;
        }
      return false;
    case IMP_QUIET:
    case IMP_TRANSACTION:
    case IMP_GUARD:
      for (uint32_t i = 0; i < sig->nbr_ports; ++i)
        if (sig->ports[i]->active) {
          mark_active(sig);
          return true;
        }
      return false;
    default:
      errors::internal_error("set_stable_quiet_activity");
  }
}

void delayed_implicit_process(zelk_signal* sig) {
  zelk_signal* p = sig->ports[0];
  // A value that would mature past the last time is dropped, as an assignment's is.
  if (!p->event || sig->s.implicit.time > INT64_MAX - __zelk_now)
    return;
  zelk_time t = __zelk_now + sig->s.implicit.time;
  zelk_scalar_value v = read_value(p->value_storage, p->mode);
  transaction* last = sig->s.implicit.implicit_trans;
  while (last->next != nullptr)
    last = last->next;
  // Two events at one time (in two delta cycles) schedule one value, the later.
  if (last->time == t && last != sig->s.implicit.implicit_trans)
    last->val = v;
  else
    last->next = implicit_transaction(t, v);
  if (sig->s.implicit.time == 0)
    sig->flags[1] |= flag_reactivate_after_update;
}

void call_conversion_function(signal_conversion* c) { c->func(c->instance); }

// The procedure writes the destinations' driving values; they become effective here, so that
// the destinations have their activity, events and waiting processes like any other signal.
void set_conversion_activity(signal_conversion* c) {
  bool a = false;
  for (int32_t i = c->src_first; i <= c->src_last; ++i)
    a |= sig_table[i]->active != 0;
  if (a) {
    compute_keeping_forces(c->dest_first, c->dest_last, [c] { call_conversion_function(c); });
    for (int32_t i = c->dest_first; i <= c->dest_last; ++i)
      mark_active(sig_table[i]);
  } else {
    // A force or a release of a destination alone.
    bool released = false;
    for (int32_t i = c->dest_first; i <= c->dest_last; ++i)
      released |= sig_table[i]->active != 0;
    if (!released)
      return;
    compute_keeping_forces(c->dest_first, c->dest_last, [c] { call_conversion_function(c); });
  }
  for (int32_t i = c->dest_first; i <= c->dest_last; ++i) {
    zelk_signal* d = sig_table[i];
    if (d->active)
      take_effective_value(d, d->driving_value);
  }
}

void run_propagation(zelk_signal* sig) {
  int32_t b = sig->net;
  if (propagation[b].updated)
    return;
  propagation[b].updated = true;
  insert_update_clear_chain(sig);
  for (int32_t i = b + 1;; ++i) {
    propagation_type& e = propagation[i];
    zelk_signal* x = e.sig;
    switch (e.kind) {
      case PROP_END:
        return;
      case DRV_ONE_DRIVER:
      case EFF_ONE_DRIVER: {
        driver_type* d = &x->s.port.drivers[0];
        transaction* n = d->head_trans->next;
        if (n != nullptr) {
          if (n->kind == TRANS_DIRECT) {
            // A direct cell holds news only when its process said so.
            if (x->flags[0] & flag_direct_assigned) {
              x->flags[0] &= uint8_t(~flag_direct_assigned);
              mark_active(x);
              d->head_trans->val = assign(n->val_ptr, x->mode);
            }
          } else if (n->time == __zelk_now) {
            mark_active(x);
            free_transaction(d->head_trans);
            d->head_trans = n;
          }
        }
        if (x->active) {
          take_driving(x, d->head_trans, "run_propagation: trans_direct");
          if (e.kind == EFF_ONE_DRIVER)
            take_effective_value(x, x->driving_value);
        }
        break;
      }
      case DRV_ONE_PORT:
      case EFF_ONE_PORT:
        if (x->ports[0]->active)
          mark_active(x);
        if (x->active) {
          take_driving_value(x, x->ports[0]->driving_value);
          if (e.kind == EFF_ONE_PORT)
            take_effective_value(x, x->driving_value);
        }
        break;
      case DRV_ONE_RESOLVED:
      case EFF_ONE_RESOLVED:
        if (get_resolved_activity(x))
          mark_active(x);
        if (x->active) {
          if (!driving_forced(x))
            compute_resolved_signal(x->s.port.resolv);
          else
            resolve_hidden_register(x);
          if (e.kind == EFF_ONE_RESOLVED)
            take_effective_value(x, x->driving_value);
        }
        break;
      case DRV_MULTIPLE:
      case EFF_MULTIPLE: {
        resolved_signal_type* r = e.resolv;
        bool act = false;
        for (int32_t j = r->sig_range.first; j <= r->sig_range.last; ++j)
          act |= get_resolved_activity(sig_table[j]);
        // A force or a release of an element makes it active, and so the resolved composite
        // and every element of it (14.7.3.1).
        bool any = act;
        for (int32_t j = r->sig_range.first; j <= r->sig_range.last; ++j)
          any |= sig_table[j]->active != 0;
        if (!any)
          break;
        for (int32_t j = r->sig_range.first; j <= r->sig_range.last; ++j)
          mark_active(sig_table[j]);
        compute_keeping_forces(r->sig_range.first, r->sig_range.last, [r] { compute_resolved_signal(r); });
        if (e.kind == EFF_MULTIPLE)
          for (int32_t j = r->sig_range.first; j <= r->sig_range.last; ++j) {
            zelk_signal* y = sig_table[j];
            if (y->active)
              take_effective_value(y, y->driving_value);
          }
        break;
      }
      case EFF_ACTUAL: {
        zelk_signal* actual = x->s.port.effective;
        if (actual->active && !x->active)
          mark_active(x);
        if (x->active)
          take_effective_value(x, read_value(actual->value_storage, x->mode));
        break;
      }
      case IMP_FORWARD:
        if (x->active_link != nullptr && propagation[x->net].updated) [[unlikely]]
          forward_after_own_net(x);
        else
          insert_active_chain(x);
        break;
      case IMP_STABLE:
      case IMP_QUIET:
        stable_quiet_step(e.kind, x);
        break;
      case IMP_TRANSACTION:
        transaction_step(x);
        break;
      case IMP_GUARD:
        guard_step(x);
        break;
      case IMP_DELAYED:
        delayed_driving_step(x);
        delayed_effective_step(x);
        break;
      case IMP_ABOVE:
        mark_active(x);
        take_effective_value(x, x->driving_value);
        break;
      case IN_CONVERSION:
      case OUT_CONVERSION:
        set_conversion_activity(e.conv);
        break;
      case DRV_ERROR:
      default:
        errors::internal_error("update signals");
    }
  }
}

void update_a_signal(zelk_signal* sig) {
  switch (sig->net) {
    case net_one_direct:
      update_one_direct_any(sig);
      return;
    case net_one_driver: {
      mark_active(sig);
      driver_type* d = sig->s.port.drivers;
      transaction* n = d->head_trans->next;
      // Only a transaction maturing now becomes current: a force or a release can put the
      // signal on the chain while its next transaction is still in the future.
      if (n != nullptr && n->time == __zelk_now && n->kind != TRANS_DIRECT) {
        free_transaction(d->head_trans);
        d->head_trans = n;
      } else if (n != nullptr && n->kind == TRANS_DIRECT) [[unlikely]] {
        errors::internal_error("update_signals: trans_direct");
      }
      take_driving(sig, d->head_trans, "update_signals: trans_direct");
      take_effective_value(sig, sig->driving_value);
      return;
    }
    case net_one_resolved:
      if (sig->s.nbr_drivers + sig->nbr_ports == 0) [[unlikely]]
        update_sourceless(sig);
      else
        update_net_one_resolved(sig);
      return;
    case no_signal_net:
      update_sourceless(sig);
      return;
    default:
      run_propagation(sig);
      sig->flags[0] &= uint8_t(~flag_direct_assigned);
      return;
  }
}

// The nets that ran in this update are ready for the next one; the signals that asked for it go
// back on the active chain.
__attribute__((noinline)) void clear_updated_nets() {
  zelk_signal* s = update_clear_chain;
  update_clear_chain = &signal_end;
  while (s != &signal_end) {
    zelk_signal* n = s->active_link;
    propagation[s->net].updated = false;
    s->active_link = nullptr;
    if (s->flags[1] & flag_reactivate_after_update) {
      s->flags[1] &= uint8_t(~flag_reactivate_after_update);
      insert_active_chain(s);
    }
    s = n;
  }
}

void append_changed(zelk_signal* sig) { changed_sig_table.append(sig); }

__attribute__((noinline)) void update_other_signal(zelk_signal* sig) {
  if (sig->net != net_one_direct)
    update_a_signal(sig);
  else
    update_one_direct_any(sig);
}

namespace {
// The rest of the active chain, and the nets its signals updated.
void update_rest_of_chain() {
  while (signal_active_chain != &signal_end) {
    zelk_signal* sig = signal_active_chain;
    signal_active_chain = sig->active_link;
    sig->active_link = nullptr;
    if (sig->update_in_line)
      update_in_line(sig, __zelk_now);
    else
      update_other_signal(sig);
  }
  if (update_clear_chain != &signal_end)
    clear_updated_nets();
}
}  // namespace

__attribute__((noinline)) void update_from_other_signal(zelk_signal* sig) {
  update_other_signal(sig);
  update_rest_of_chain();
}

void update_signals() {
  if (force_value_first == nullptr) {
    update_lists lists;
    if (begin_plain_update())
      update_chain_plain(lists);
    flush_waiting(lists);
    return;
  }
  reset_active_flag();
  update_active_signals();
}

void update_active_signals() {
  if (force_value_first != nullptr) [[unlikely]]
    apply_forces();
  update_rest_of_chain();
}

void reset_update() { settling = nullptr; }

// ---------------------------------------------------------------------------------------------
// Initial values
// ---------------------------------------------------------------------------------------------

void run_propagation_init(int32_t i) {
  for (;; ++i) {
    propagation_type& e = propagation[i];
    zelk_signal* x = e.sig;
    switch (e.kind) {
      case PROP_END:
        return;
      case DRV_ONE_DRIVER:
        break;
      case EFF_ONE_DRIVER:
        assign(x->value_storage, x->driving_value, x->mode);
        break;
      case DRV_ONE_PORT:
      case EFF_ONE_PORT:
        x->driving_value = x->ports[0]->driving_value;
        if (e.kind == EFF_ONE_PORT)
          assign(x->value_storage, x->driving_value, x->mode);
        break;
      case DRV_ONE_RESOLVED:
      case EFF_ONE_RESOLVED:
        // Resolved from its drivers' initial values too, as an isolated resolved signal is.
        if (x->nbr_ports + x->s.nbr_drivers > 0)
          compute_resolved_signal(x->s.port.resolv);
        if (e.kind == EFF_ONE_RESOLVED)
          assign(x->value_storage, x->driving_value, x->mode);
        break;
      case DRV_MULTIPLE:
      case EFF_MULTIPLE:
        compute_resolved_signal(e.resolv);
        if (e.kind == EFF_MULTIPLE)
          for (int32_t j = e.resolv->sig_range.first; j <= e.resolv->sig_range.last; ++j) {
            zelk_signal* y = sig_table[j];
            assign(y->value_storage, y->driving_value, y->mode);
          }
        break;
      case EFF_ACTUAL:
        assign(x->value_storage, assign(x->s.port.effective->value_storage, x->mode), x->mode);
        break;
      case IMP_GUARD:
        x->driving_value.e8 = reinterpret_cast<zelk_guard_func>(x->s.guard.guard_func)(x->s.guard.guard_instance);
        assign(x->value_storage, x->driving_value, x->mode);
        break;
      case IMP_DELAYED:
        // The prefix's value, which for an in or inout port is its actual's, not its own default;
        // its driver holds it too (the creation gave it the value from before initialization).
        x->driving_value = read_value(x->ports[0]->value_storage, x->mode);
        x->s.implicit.implicit_trans->val = x->driving_value;
        assign(x->value_storage, x->driving_value, x->mode);
        break;
      case IN_CONVERSION:
      case OUT_CONVERSION: {
        signal_conversion* c = e.conv;
        call_conversion_function(c);
        for (int32_t j = c->dest_first; j <= c->dest_last; ++j) {
          zelk_signal* y = sig_table[j];
          assign(y->value_storage, y->driving_value, y->mode);
        }
        break;
      }
      case IMP_FORWARD:
      case IMP_STABLE:
      case IMP_QUIET:
      case IMP_TRANSACTION:
      case IMP_ABOVE:
        break;
      case DRV_ERROR:
      default:
        errors::internal_error("init_signals");
    }
  }
}

// A zero-delay assignment of the value a signal already has makes no transaction when its
// activity is not observed, and so no delta cycle: a postponed process would then run in the
// cycle of an event instead of the delta after it. With a postponed process in the design,
// every driven signal keeps its transactions.
void keep_every_transaction() {
  for (int32_t i = 0; i <= sig_table.last(); ++i) {
    zelk_signal* sig = sig_table[i];
    if (is_port_mode(get_sig_mode(sig)) && sig->s.nbr_drivers != 0)
      sig->has_active = true;
  }
}

void init_signals() {
  if (processes::has_postponed_processes())
    keep_every_transaction();
  for (int32_t i = 0; i <= sig_table.last(); ++i) {
    zelk_signal* sig = sig_table[i];
    if (get_sig_mode(sig) == MODE_GUARD)
      *static_cast<uint8_t*>(sig->value_storage) =
          reinterpret_cast<zelk_guard_func>(sig->s.guard.guard_func)(sig->s.guard.guard_instance);
    switch (sig->net) {
      case no_signal_net:
        assign(sig->value_storage, sig->driving_value, sig->mode);
        break;
      case net_one_driver:
      case net_one_direct:
        sig->driving_value = sig->s.port.drivers[0].head_trans->val;
        assign(sig->value_storage, sig->driving_value, sig->mode);
        break;
      case net_one_resolved:
        sig->has_active = true;
        if (sig->s.nbr_drivers + sig->nbr_ports > 0) {
          compute_resolved_signal(sig->s.port.resolv);
          assign(sig->value_storage, sig->driving_value, sig->mode);
        }
        break;
      default:
        if (propagation[sig->net].updated) {
          propagation[sig->net].updated = false;
          run_propagation_init(sig->net + 1);
        }
        break;
    }
  }
  // Before any event, 'last_value is the current value, which a net's block may have given the
  // signal only now.
  for (int32_t i = 0; i <= sig_table.last(); ++i) {
    zelk_signal* sig = sig_table[i];
    sig->last_value = assign(sig->value_storage, sig->mode);
  }
}

}  // namespace qon::signals
