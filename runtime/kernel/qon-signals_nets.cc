// qon.signals: ordering of the signals into the propagation table, and nets.
#include <cstdlib>
#include <vector>

#include "qon-errors.hh"
#include "qon-processes.hh"
#include "qon-rtis_binding.hh"
#include "qon-signals.hh"

namespace qon::signals {

// Orders signals so that a propagation entry comes after the entries its value depends on, then
// splits the table into nets, which are blocks of entries for connected signals. order_all_signals
// calls order_signal on the whole signal table; that recurses through sources and actuals, records
// its progress in state bits of each signal and appends entries as it unwinds. create_nets then
// walks the entries, joins connected signals under provisional numbers, and rebuilds the table
// with one block per net. Ordering must be complete before create_nets runs, because nets are
// discovered from the entries.
int32_t last_signal_net = 0;

namespace {
// Records of the std_logic signals that ordering put on the one-driver path, kept for a driver
// declared later. Never destroyed, so that the records stay reachable to the end of the process
// like every other signal record.
std::vector<std::pair<const zelk_signal*, resolved_signal_type*>>& dropped_resolutions =
    *new std::vector<std::pair<const zelk_signal*, resolved_signal_type*>>;

// The ordering state shares flags[0] with other flags, so set_state replaces only the masked bits.
// st is ORed in unmasked and must therefore lie within flag_propag_mask.
uint8_t get_state(const zelk_signal* sig) { return sig->flags[0] & flag_propag_mask; }
void set_state(zelk_signal* sig, uint8_t st) { sig->flags[0] = uint8_t((sig->flags[0] & ~flag_propag_mask) | st); }

propagation_type entry_sig(uint8_t kind, zelk_signal* sig) {
  propagation_type e;
  e.kind = kind;
  e.sig = sig;
  return e;
}

void set_dest_state(const signal_conversion* c, uint8_t st) {
  for (int32_t i = c->dest_first; i <= c->dest_last; ++i)
    set_state(sig_table[i], st);
}

void order_sources(const signal_conversion* c, uint8_t target) {
  for (int32_t i = c->src_first; i <= c->src_last; ++i)
    order_signal(sig_table[i], target);
}

// Prefixes (or a guard's dependences) are ordered completely first: the implicit signal reads
// their final values.
void order_implicit(zelk_signal* sig, uint8_t mode) {
  // Marked before the recursion, so that a prefix leading back to this signal ends in
  // order_signal's internal error instead of endless recursion.
  set_state(sig, PROPAG_BEING_DRIVING);
  order_signal_list(sig, PROPAG_DONE);
  set_state(sig, PROPAG_DONE);
  uint8_t kind;
  switch (mode) {
    case MODE_STABLE: kind = IMP_STABLE; break;
    case MODE_QUIET: kind = IMP_QUIET; break;
    case MODE_DELAYED: kind = IMP_DELAYED; break;
    case MODE_TRANSACTION: kind = IMP_TRANSACTION; break;
    case MODE_ABOVE: kind = IMP_ABOVE; break;
    default: kind = IMP_GUARD; break;
  }
  // Stable, quiet and delayed signals get a net of their own, so each prefix needs a forward entry
  // in its own block to reach them. The other implicit signals join their prefixes' net through
  // set_net and need none.
  if (mode <= MODE_DELAYED)
    add_forward_propagation(sig);
  add_propagation(entry_sig(kind, sig));
}

// A conversion's entry comes after its sources', with its destinations marked while their
// sources are ordered.
void order_conversion(signal_conversion* c, uint8_t being, uint8_t sources_target, propagation_kind_type kind) {
  // One entry covers the whole conversion. Its destinations change state together, so a later
  // order_signal on another destination finds PROPAG_DONE and adds no second entry.
  set_dest_state(c, being);
  order_sources(c, sources_target);
  propagation_type e;
  e.kind = kind;
  e.conv = c;
  add_propagation(e);
  set_dest_state(c, PROPAG_DONE);
}

// Appends the entry for the driving value of sig, after those of its sources. Modes above MODE_IN
// are conversions and implicit signals. MODE_CONV_IN leaves the state untouched because an in
// conversion works on effective values and is appended by order_effective.
void order_driving(zelk_signal* sig, uint8_t mode) {
  if (mode > MODE_IN) {
    switch (mode) {
      case MODE_CONV_IN:
        return;
      case MODE_CONV_OUT:
        order_conversion(sig->s.conv, PROPAG_BEING_DRIVING, PROPAG_DRIVING, OUT_CONVERSION);
        return;
      case MODE_END:
        errors::internal_error("order_signal: mode_end");
      default:
        order_implicit(sig, mode);
        return;
    }
  }
  zelk_signal_data& s = sig->s;
  // With neither driver nor port there is nothing to compute, so no entry is added. The state
  // still advances, and order_effective can then add EFF_ACTUAL if the port has an actual.
  if (s.nbr_drivers == 0 && sig->nbr_ports == 0) {
    set_state(sig, PROPAG_DRIVING);
    return;
  }
  if (resolved_signal_type* r = s.port.resolv) {
    // The elements of a resolved signal are ordered as a unit, so none may have been ordered
    // before. Marking the whole range before following any port also catches a source that leads
    // back to a sibling element.
    for (int32_t i = r->sig_range.first; i <= r->sig_range.last; ++i) {
      if (get_state(sig_table[i]) != PROPAG_NONE)
        errors::internal_error("order_signal(1)");
      set_state(sig_table[i], PROPAG_BEING_DRIVING);
    }
    for (int32_t i = r->sig_range.first; i <= r->sig_range.last; ++i) {
      zelk_signal* el = sig_table[i];
      for (uint32_t j = 0; j < el->nbr_ports; ++j)
        order_signal(el->ports[j], PROPAG_DRIVING);
    }
    // The state stops at PROPAG_DRIVING even when the entry is of an EFF_ kind; for a plain
    // signal, order_effective later moves it to PROPAG_DONE without a second entry.
    for (int32_t i = r->sig_range.first; i <= r->sig_range.last; ++i)
      set_state(sig_table[i], PROPAG_DRIVING);
    bool single = r->sig_range.first == r->sig_range.last;
    bool eff = is_eff_drv(sig);
    propagation_type e;
    if (single) {
      e = entry_sig(eff ? EFF_ONE_RESOLVED : DRV_ONE_RESOLVED, sig);
    } else {
      e.kind = eff ? EFF_MULTIPLE : DRV_MULTIPLE;
      e.resolv = r;
    }
    add_propagation(e);
    return;
  }
  if (s.nbr_drivers == 1) {
    // If the driving value is also the effective value, one EFF_ entry gives both and the signal
    // is done. An inout port with an actual instead gets DRV_ONE_DRIVER here and EFF_ACTUAL later.
    bool eff = is_eff_drv(sig);
    add_propagation(entry_sig(eff ? EFF_ONE_DRIVER : DRV_ONE_DRIVER, sig));
    set_state(sig, eff ? PROPAG_DONE : PROPAG_DRIVING);
    return;
  }
  set_state(sig, PROPAG_BEING_DRIVING);
  order_signal(sig->ports[0], PROPAG_DRIVING);
  bool eff = is_eff_drv(sig);
  add_propagation(entry_sig(eff ? EFF_ONE_PORT : DRV_ONE_PORT, sig));
  set_state(sig, eff ? PROPAG_DONE : PROPAG_DRIVING);
}

void order_effective(zelk_signal* sig, uint8_t mode) {
  switch (mode) {
    case MODE_SIGNAL:
    case MODE_LINKAGE:
    case MODE_BUFFER:
    case MODE_OUT:
      set_state(sig, PROPAG_DONE);
      return;
    case MODE_INOUT:
    case MODE_IN:
      // The actual is ordered completely first because the effective value is taken from it.
      // Without an actual, no entry is added and the state stays as it is.
      if (zelk_signal* actual = sig->s.port.effective) {
        set_state(sig, PROPAG_BEING_EFFECTIVE);
        order_signal(actual, PROPAG_DONE);
        add_propagation(entry_sig(EFF_ACTUAL, sig));
        set_state(sig, PROPAG_DONE);
      }
      return;
    case MODE_CONV_IN:
      order_conversion(sig->s.conv, PROPAG_BEING_EFFECTIVE, PROPAG_DONE, IN_CONVERSION);
      return;
    case MODE_END:
      errors::internal_error("order_signal: mode_end");
    default:
      return;
  }
}

// Net of the signals an entry reads or writes.
int32_t get_propagation_net(int32_t i) {
  propagation_type& e = propagation[i];
  switch (e.kind) {
    case DRV_MULTIPLE:
    case EFF_MULTIPLE:
      return sig_table[e.resolv->sig_range.first]->net;
    case IMP_FORWARD_BUILD:
      // A forward entry belongs to the net of its source, not of its target: it must sit in the
      // block that updates the source.
      return e.forward->src->net;
    case IN_CONVERSION:
    case OUT_CONVERSION:
      return sig_table[e.conv->src_first]->net;
    default:
      return e.sig->net;
  }
}

// Flood fill that gives net n to sig and to the signals connected to it. Members of a net form a
// ring through active_link; link is a member of ring n, or sig itself when the ring is being
// started.
void set_net(zelk_signal* sig, int32_t n, zelk_signal* link) {
  if (sig == nullptr)
    return;
  int32_t m = sig->net;
  if (m != 0) {
    if (m == n)
      return;
    // Two provisional nets join: relabel this ring, then splice it into the other one.
    zelk_signal* p = sig;
    do {
      p->net = n;
      p = p->active_link;
    } while (p != sig);
    // Swapping one link of each ring joins them: with sig A in A->B->A and link X in X->Y->X, the
    // result is X->B->A->Y->X. When link is sig itself, the swap changes nothing and the ring is
    // merely relabelled.
    zelk_signal* sl = sig->active_link;
    sig->active_link = link->active_link;
    link->active_link = sl;
    for (int32_t i = 0; i <= sig_table.last(); ++i)
      if (sig_table[i]->net == m)
        errors::internal_error("set_net: link corrupted");
    return;
  }
  // Set before the connections are followed, so that a path leading back here meets net n and
  // returns.
  sig->net = n;
  if (link->active_link == nullptr && link != sig)
    errors::internal_error("set_net: bad link");
  if (link == sig && link->active_link == nullptr) {
    sig->active_link = sig;
  } else {
    sig->active_link = link->active_link;
    link->active_link = sig;
  }
  uint8_t mode = get_sig_mode(sig);
  if (is_port_mode(mode)) {
    for (uint32_t i = 0; i < sig->nbr_ports; ++i)
      set_net(sig->ports[i], n, link);
    set_net(sig->s.port.effective, n, link);
    if (resolved_signal_type* r = sig->s.port.resolv)
      for (int32_t i = r->sig_range.first; i <= r->sig_range.last; ++i)
        set_net(sig_table[i], n, link);
    return;
  }
  switch (mode) {
    case MODE_STABLE:
    case MODE_QUIET:
    case MODE_DELAYED:
      // A net of its own: the prefixes reach it through IMP_FORWARD.
      return;
    case MODE_TRANSACTION:
    case MODE_ABOVE:
    case MODE_GUARD:
      for (uint32_t i = 0; i < sig->nbr_ports; ++i)
        set_net(sig->ports[i], n, link);
      return;
    case MODE_CONV_IN:
    case MODE_CONV_OUT: {
      const signal_conversion* c = sig->s.conv;
      zelk_signal* first = sig_table[c->src_first];
      // A first source already in net n means the conversion has been visited. The sig != first
      // test is needed because sig itself has just received n, which would otherwise end the walk
      // too early.
      if (sig != first && first->net == n)
        return;
      for (int32_t i = c->src_first; i <= c->src_last; ++i)
        set_net(sig_table[i], n, link);
      for (int32_t i = c->dest_first; i <= c->dest_last; ++i)
        set_net(sig_table[i], n, link);
      return;
    }
    default:
      errors::internal_error("set_net");
  }
}

// Puts sig into the net of a neighbour that has one, trying the actual and then ports[0], and
// opens a new net only when neither does. In each case set_net spreads the number further and may
// join other nets it meets.
void merge_net(zelk_signal* sig) {
  if (is_port_mode(get_sig_mode(sig))) {
    if (sig->s.port.resolv == nullptr && sig->nbr_ports == 0 && sig->s.port.effective == nullptr)
      errors::internal_error("merge_net(1)");
    zelk_signal* eff = sig->s.port.effective;
    if (eff != nullptr && eff->net != 0) {
      set_net(sig, eff->net, eff);
      return;
    }
  }
  if (sig->nbr_ports > 0 && sig->ports[0]->net != 0) {
    set_net(sig, sig->ports[0]->net, sig->ports[0]);
    return;
  }
  ++last_signal_net;
  set_net(sig, last_signal_net, sig);
}

}  // namespace

// Tells whether the driving value also serves as the effective value, which selects the EFF_ kinds
// over the DRV_ kinds. An in or inout port qualifies only with a source and without an actual.
bool is_eff_drv(const zelk_signal* sig) {
  switch (get_sig_mode(sig)) {
    case MODE_SIGNAL:
    case MODE_BUFFER:
    case MODE_OUT:
      return true;
    case MODE_LINKAGE:
      return false;
    case MODE_INOUT:
    case MODE_IN:
      return sig->s.port.effective == nullptr && (sig->s.nbr_drivers > 0 || sig->nbr_ports > 0);
    case MODE_CONV_IN:
    case MODE_CONV_OUT:
    case MODE_END:
      return false;
    default:
      return true;
  }
}

void add_propagation(propagation_type entry) { propagation.append(entry); }

void add_forward_propagation(zelk_signal* sig) {
  for (uint32_t i = 0; i < sig->nbr_ports; ++i) {
    // The table owns this record until create_nets frees it. Both ends are kept: the source
    // decides the block, and the target is what the final entry names.
    auto* f = static_cast<forward_build_type*>(malloc(sizeof(forward_build_type)));
    *f = {sig->ports[i], sig};
    propagation_type e;
    e.kind = IMP_FORWARD_BUILD;
    e.forward = f;
    add_propagation(e);
  }
}

// Compares each element with the first, so driver counts 2, 2, 1 are reported at the third
// element, while 0, 0, 0 passes.
void check_resolved_driver(const resolved_signal_type* r) {
  uint32_t n = sig_table[r->sig_range.first]->s.nbr_drivers;
  for (int32_t i = r->sig_range.first + 1; i <= r->sig_range.last; ++i)
    if (sig_table[i]->s.nbr_drivers != n)
      errors::error("missing drivers for subelement of a resolved signal");
  // The resolution is called with the first element's number of ports for every element, so
  // the elements must have as many (an out port on one element alone is VHDL's error too).
  uint32_t np = sig_table[r->sig_range.first]->nbr_ports;
  for (int32_t i = r->sig_range.first + 1; i <= r->sig_range.last; ++i)
    if (sig_table[i]->nbr_ports != np)
      errors::error("missing port sources for subelement of a resolved signal");
}

// Brings sig up to target: PROPAG_DRIVING orders its driving value, PROPAG_DONE its effective
// value as well. Meeting a BEING_ state means that the signal depends on itself. A null sig is
// ignored.
void order_signal(zelk_signal* sig, uint8_t target) {
  if (sig == nullptr)
    return;
  uint8_t mode = get_sig_mode(sig);
  switch (get_state(sig)) {
    case PROPAG_BEING_DRIVING:
      errors::internal_error("order_signal: being driving");
    case PROPAG_BEING_EFFECTIVE:
      errors::internal_error("order_signal: being effective");
    case PROPAG_DONE:
      return;
    case PROPAG_NONE:
      order_driving(sig, mode);
      break;
    default:
      break;
  }
  if (target == PROPAG_DONE && get_state(sig) != PROPAG_DONE)
    order_effective(sig, mode);
}

// Hands the record over to the caller: once off the list, it is no longer released by
// free_dropped_resolutions. Returns null if nothing was dropped for sig.
resolved_signal_type* take_dropped_resolution(const zelk_signal* sig) {
  for (auto& d : dropped_resolutions)
    if (d.first == sig) {
      resolved_signal_type* r = d.second;
      // The last record fills the gap, so the list keeps no order. r is read beforehand because
      // this overwrites the slot.
      d = dropped_resolutions.back();
      dropped_resolutions.pop_back();
      return r;
    }
  return nullptr;
}

void free_dropped_resolutions() {
  for (auto& d : dropped_resolutions)
    free(d.second);
  dropped_resolutions.clear();
}

void order_signal_list(zelk_signal* sig, uint8_t target) {
  for (uint32_t i = 0; i < sig->nbr_ports; ++i)
    order_signal(sig->ports[i], target);
}

void order_all_signals() {
  scheduled_transactions = 0;
  for (int32_t i = 0; i <= sig_table.last(); ++i) {
    zelk_signal* sig = sig_table[i];
    if (!is_port_mode(get_sig_mode(sig)))
      continue;
    resolved_signal_type* r = sig->s.port.resolv;
    if (r == nullptr)
      continue;
    if (r->disconnect_time == vhdl_types::bad_time)
      r->disconnect_time = 0;
    // Testing for the first index runs the check once per record, although every element of the
    // range is visited.
    if (i == r->sig_range.first && i < r->sig_range.last)
      check_resolved_driver(r);
    // A std_logic signal with at most one source resolves to that source's value: drop the
    // record so that the signal takes the one-driver path and never calls the resolver.
    if (i == r->sig_range.first && i == r->sig_range.last && r->resolv_proc != nullptr &&
        r->resolv_proc == rtis_binding::ieee_std_logic_1164_resolved_resolv_ptr &&
        sig->s.nbr_drivers + sig->nbr_ports <= 1 && get_sig_kind(sig) == KIND_SIGNAL_NO) {
      // Must precede the ordering, since order_driving picks its path from resolv. With the record
      // gone, a plain signal with one driver gets EFF_ONE_DRIVER and one with a single port gets
      // EFF_ONE_PORT.
      dropped_resolutions.emplace_back(sig, r);
      sig->s.port.resolv = nullptr;
    }
  }
  for (int32_t i = 0; i <= sig_table.last(); ++i)
    order_signal(sig_table[i], PROPAG_DRIVING);
  // Adds the effective entries still outstanding; signals that the first pass already brought to
  // PROPAG_DONE are skipped.
  for (int32_t i = 0; i <= sig_table.last(); ++i)
    order_signal(sig_table[i], PROPAG_DONE);
  create_nets();
}

void create_nets() {
  // 1. Provisional nets, discovered from the end of the table.
  last_signal_net = 0;
  for (int32_t i = propagation.last(); i >= 1; --i) {
    propagation_type& e = propagation[i];
    switch (e.kind) {
      case DRV_ERROR:
      // A driver alone connects nothing, so the net stays 0 unless set_net reaches the signal from
      // another entry.
      case DRV_ONE_DRIVER:
      case EFF_ONE_DRIVER:
      case PROP_END:
        break;
      case DRV_ONE_PORT:
      case EFF_ONE_PORT:
      case DRV_ONE_RESOLVED:
      case EFF_ACTUAL:
      case IMP_GUARD:
      case IMP_TRANSACTION:
      case IMP_ABOVE:
        if (e.sig->net == 0)
          merge_net(e.sig);
        break;
      case EFF_ONE_RESOLVED:
        // A single resolved signal with neither actual nor ports stays at net 0 and is given
        // net_one_resolved in step 8.
        if (e.sig->net == 0 && (e.sig->s.port.effective != nullptr || e.sig->nbr_ports > 0))
          merge_net(e.sig);
        break;
      case DRV_MULTIPLE:
      case EFF_MULTIPLE: {
        ++last_signal_net;
        zelk_signal* first = sig_table[e.resolv->sig_range.first];
        // The first round has link equal to sig, which starts a ring or relabels the one that
        // element is already in; the other elements then join it.
        for (int32_t j = e.resolv->sig_range.first; j <= e.resolv->sig_range.last; ++j)
          set_net(sig_table[j], last_signal_net, first);
        break;
      }
      case IMP_FORWARD:
        errors::internal_error("create_nets - forward");
      case IMP_FORWARD_BUILD: {
        zelk_signal* src = e.forward->src;
        if (src->net == 0) {
          ++last_signal_net;
          set_net(src, last_signal_net, src);
        }
        break;
      }
      case IMP_STABLE:
      case IMP_QUIET:
      case IMP_DELAYED:
        if (e.sig->net == 0) {
          ++last_signal_net;
          e.sig->net = last_signal_net;
          e.sig->active_link = e.sig;
        }
        break;
      case IN_CONVERSION:
      case OUT_CONVERSION: {
        zelk_signal* src = sig_table[e.conv->src_first];
        if (src->net == 0) {
          ++last_signal_net;
          set_net(src, last_signal_net, src);
        }
        break;
      }
    }
  }
  // 2. Counting.
  int32_t nbr_nets = last_signal_net;
  // Slot 0 collects the entries without a net, and later loops start at 1. Numbers absorbed when
  // nets joined keep a count of 0 and get no block.
  std::vector<int32_t> count(size_t(nbr_nets) + 1, 0);
  for (int32_t i = 1; i <= propagation.last(); ++i)
    ++count[size_t(get_propagation_net(i))];
  // 3. Placing: one PROP_END at 1, then each net's entries followed by a PROP_END.
  std::vector<int32_t> first(size_t(nbr_nets) + 1, 0);
  std::vector<int32_t> next(size_t(nbr_nets) + 1, 0);
  int32_t pos = 1;
  // With counts 2, 0 and 1 for nets 1 to 3, net 1 takes slots 2 and 3 with its marker at 4, net 2
  // is skipped, and net 3 takes slot 5 with its marker at 6, so size is 6.
  for (int32_t n = 1; n <= nbr_nets; ++n) {
    if (count[size_t(n)] == 0)
      continue;
    first[size_t(n)] = pos + 1;
    next[size_t(n)] = pos + 1;
    pos += 1 + count[size_t(n)];
  }
  int32_t size = pos;
  // 4. Copying; entries of net 0 belong to signals updated by their net value alone.
  propagation_type err{};
  err.kind = DRV_ERROR;
  std::vector<propagation_type> scratch(size_t(size) + 1, err);
  for (int32_t i = 1; i <= propagation.last(); ++i) {
    int32_t n = get_propagation_net(i);
    // Reading the old table in ascending order keeps the dependence order inside each block.
    if (n != 0)
      scratch[size_t(next[size_t(n)]++)] = propagation[i];
  }
  // 5. The rebuilt table.
  propagation.set_last(size);
  propagation.release();
  for (int32_t i = 1; i <= size; ++i) {
    propagation_type e = scratch[size_t(i)];
    if (e.kind == IMP_FORWARD_BUILD) {
      // The source has already chosen the block, so only the target is kept. Step 1 gave each
      // forward source a net, so no such record was left out of scratch and leaked.
      forward_build_type* f = e.forward;
      e.kind = IMP_FORWARD;
      e.sig = f->targ;
      free(f);
    }
    propagation[i] = e;
  }
  // 6. Markers: true until the initial values of the block are computed.
  propagation_type end;
  end.kind = PROP_END;
  end.updated = true;
  propagation[1] = end;
  // The copy has moved next[n] one past the net's last entry, which is the slot reserved for its
  // marker: 4 and 6 in the example above.
  for (int32_t n = 1; n <= nbr_nets; ++n)
    if (count[size_t(n)] != 0)
      propagation[next[size_t(n)]] = end;
  // 7. Renumbering: a net is the index of the PROP_END opening its block.
  std::vector<int32_t> number(size_t(nbr_nets) + 1, 0);
  // In the same example, net 1 becomes 1 and net 3 becomes 4, the marker that closes net 1's
  // block.
  for (int32_t n = 1; n <= nbr_nets; ++n)
    if (count[size_t(n)] != 0)
      number[size_t(n)] = first[size_t(n)] - 1;
  // 8. Final net values.
  for (int32_t i = 0; i <= sig_table.last(); ++i) {
    zelk_signal* sig = sig_table[i];
    bool port = is_port_mode(get_sig_mode(sig));
    // Signals outside any block are classed by their own source. drivers[0] is read only when
    // there is exactly one driver, and a signal matching no case keeps net 0.
    if (sig->net > 0)
      sig->net = number[size_t(sig->net)];
    else if (port && sig->s.port.resolv != nullptr)
      sig->net = net_one_resolved;
    else if (port && sig->s.nbr_drivers == 1)
      sig->net = sig->s.port.drivers[0].tail_trans->kind == TRANS_DIRECT ? net_one_direct : net_one_driver;
    set_update_in_line(sig);
    // The rings only served to join nets in step 1.
    sig->active_link = nullptr;
  }
}

}  // namespace qon::signals
