// Random small designs (random_design_desc.hh) built through the compiled-code interface, run
// twice: through the main loop (simulation) and cycle by cycle (__zelk_simulation_step). Each
// process keeps a trace of its runs: time, delta, every signal's value, 'event, 'last_value and
// 'last_event ('active and 'last_active of those whose activity is read), and the
// 'driving_value of each of its drivers; the two runs must give the same traces, and the reference model
// (reference_model.hh) must give them too. Every run also checks what VHDL promises whatever the
// path: time and delta never go back; a process woken from "wait on S" sees an event on S or
// timed out at its deadline; an event changes the value and 'last_value is the value before it.
//
// The design's processes call only __zelk_* entry points; the harness around them (elaboration
// order, resets, the run and its limits, the traces) uses the kernel's own calls.
#ifndef ZELK_RANDOM_DESIGN_HH
#define ZELK_RANDOM_DESIGN_HH

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jumps.hh"
#include "qon-errors.hh"
#include "qon-hooks.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-rtis_binding.hh"
#include "qon-signals.hh"
#include "random_design_desc.hh"
#include "zelk.h"

namespace rdesign {

// ---------------------------------------------------------------------------------------------
// Elaboration and run
// ---------------------------------------------------------------------------------------------

struct run_state;

// A signal of one byte (a direct one, or the 'delayed of one, which takes its prefix's width)
// keeps its value, its cell and its 'last_value at that width: the kernel reads and writes one
// byte there.
struct sig_rt {
  zelk_signal* sig = nullptr;
  int32_t i32 = 0;          // effective value of an explicit or delayed signal
  uint8_t b1 = 0;           // of a stable, quiet or transaction signal
  uint8_t e8 = 0;           // of a signal of one byte
  bool is_b1 = false;
  bool is_e8 = false;
  int32_t direct_cell = 0;  // the direct driver's cell
  uint8_t direct_cell8 = 0;
  int32_t seen = 0;         // the monitor's last value
  bool watched = false;     // a value-change pass watches it
  zelk_time passed_now = -1;   // when the pass last saw its event: time and delta
  uint32_t passed_delta = 0;
  zelk_time monitored_at = -1;  // when its monitor last saw an event
  int32_t value() const { return is_b1 ? int32_t(b1 != 0) : is_e8 ? int32_t(e8) : i32; }
  int32_t last() const {
    return is_b1 ? int32_t(sig->last_value.b1 != 0) : is_e8 ? int32_t(sig->last_value.e8) : sig->last_value.i32;
  }
};

struct proc_rt {
  proc_rt(run_state* r, int i) : run(r), index(i) {}
  run_state* run;
  int index;  // in design::procs; -1 - signal for a monitor
  size_t pc = 0;
  bool started = false;
  bool in_wait = false;
  bool timed = false;  // the pending wait has a timeout
  zelk_time deadline = 0;
  std::string trace;
};

struct group_rt {
  run_state* run;
  int first, count;
};

// An in port's conversion of its actual: f(a) = 2 * a + 1.
struct conv_rt {
  run_state* run;
  size_t port, actual;
};

// A GUARD's expression: "prefix = val".
struct guard_rt {
  run_state* run;
  size_t prefix;
  int32_t val;
};

struct run_state {
  const design* d;
  std::vector<sig_rt> sigs;
  std::vector<proc_rt> procs;     // the design's, then one monitor per signal
  std::vector<group_rt> groups;
  std::vector<guard_rt> guards;   // reserved whole: the kernel keeps their addresses
  std::vector<conv_rt> convs;     // the same
  std::vector<bool> spawned;      // per process: its late processes are declared
  std::string violations;
  std::string passes;  // what the value-change pass saw of the watched signals, a line per pass
  std::string steps;   // what the writer's hook found changed, a line per time step
  zelk_time last_step_now = -1;  // the time of the hook's last call
  std::string end;  // how the run ended
  zelk_time last_now = 0;
  uint32_t last_delta = 0;
  bool stepped = false;
};

inline void violation(run_state* r, const char* what, int who) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "@%lld.%u %s %s %d\n", (long long)__zelk_now, qon::vhdl_types::current_delta,
                r->stepped ? "stepped" : "loop", what, who);
  r->violations += buf;
}

// One line of a trace: time, delta, the operation reached, then each signal's value (with "e"
// on an event), 'last_value and the time of the last event ("-" before any).
inline void trace_signal(std::string& out, int32_t v, bool event, int32_t last, zelk_time last_event) {
  char buf[64];
  if (last_event < 0)
    std::snprintf(buf, sizeof buf, " %d%s/%d/-", v, event ? "e" : "", last);
  else
    std::snprintf(buf, sizeof buf, " %d%s/%d/%lld", v, event ? "e" : "", last, (long long)last_event);
  out += buf;
}
// Then, of a signal whose activity is read, "a" when it is active and its 'last_active ("-"
// before any activity).
inline void trace_activity(std::string& out, bool active, zelk_time last_active) {
  char buf[32];
  if (last_active < 0)
    std::snprintf(buf, sizeof buf, "/%s-", active ? "a" : "");
  else
    std::snprintf(buf, sizeof buf, "/%s%lld", active ? "a" : "", (long long)last_active);
  out += buf;
}

inline void record(proc_rt* p) {
  run_state* r = p->run;
  if (__zelk_now < r->last_now || (__zelk_now == r->last_now && qon::vhdl_types::current_delta < r->last_delta))
    violation(r, "time or delta went back at process", p->index);
  r->last_now = __zelk_now;
  r->last_delta = qon::vhdl_types::current_delta;
  if (p->index < 0)
    return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld.%u pc%zu:", (long long)__zelk_now, qon::vhdl_types::current_delta, p->pc);
  p->trace += buf;
  for (size_t i = 0; i < r->sigs.size(); ++i) {
    const sig_rt& s = r->sigs[i];
    trace_signal(p->trace, s.value(), s.sig->event != 0, s.last(), s.sig->last_event);
    if (i < r->d->sigs.size() && r->d->sigs[i].reads_active)
      trace_activity(p->trace, s.sig->active != 0, s.sig->last_active);
  }
  // The 'driving_value of each of the process's drivers.
  p->trace += " |";
  for (const driver_desc& dv : r->d->drivers)
    if (dv.proc == p->index) {
      const sig_rt& s = r->sigs[dv.sig];
      // A disconnected driver, 'driving false, has no 'driving_value.
      if (r->d->sigs[dv.sig].kind != K_NONE && !__zelk_signal_driving(s.sig))
        std::snprintf(buf, sizeof buf, " n");
      else
        std::snprintf(buf, sizeof buf, " %d",
                      s.is_e8 ? int32_t(__zelk_signal_driving_value_e8(s.sig)) : __zelk_signal_driving_value_i32(s.sig));
      p->trace += buf;
    }
  p->trace += '\n';
}

inline bool any_event(run_state* r, uint64_t mask) {
  for (size_t i = 0; i < r->sigs.size(); ++i)
    if ((mask >> i) & 1 && r->sigs[i].sig->event)
      return true;
  return false;
}

inline bool postponed(const run_state* r, const proc_rt* p) {
  proc_kind k = r->d->procs[size_t(p->index)].kind;
  return k == PROC_POSTPONED || k == PROC_POSTPONED_SENSITIZED;
}

inline void assign_one(run_state* r, const op& o, size_t i, int32_t val, int32_t val2) {
  zelk_signal* s = r->sigs[i].sig;
  switch (o.kind) {
    case OP_ASSIGN: __zelk_signal_simple_assign_i32(s, val); break;
    case OP_DIRECT:
    case OP_DIRECT_STEP: {
      // Compiled code's shortcut: the value goes into the cell, and the kernel hears of it only
      // when the signal's activity is observed or the value differs from its driving value.
      sig_rt& rt = r->sigs[i];
      if (o.kind == OP_DIRECT_STEP)
        val = (rt.value() + 1) % 3;  // the signal's effective value, as "s <= not s" reads it
      if (rt.is_e8) {
        rt.direct_cell8 = uint8_t(val);
        if (s->has_active || s->driving_value.e8 != uint8_t(val))
          __zelk_signal_direct_assign(s);
      } else {
        // On a resolved element the driving value is no driver's: the kernel hears of each value.
        rt.direct_cell = val;
        if (!r->d->sigs[i].direct || s->has_active || s->driving_value.i32 != val)
          __zelk_signal_direct_assign(s);
      }
      break;
    }
    case OP_INERTIAL: {
      const dtime t = delay_at(o.t, __zelk_now);
      __zelk_signal_start_assign_i32(s, t, val, t);
      break;
    }
    case OP_TRANSPORT: __zelk_signal_start_assign_i32(s, 0, val, delay_at(o.t, __zelk_now)); break;
    case OP_REJECT: __zelk_signal_start_assign_i32(s, o.t2, val, o.t); break;
    case OP_NULL: __zelk_signal_start_assign_null(s, 0, o.t); break;
    case OP_GUARDED:
      if (r->sigs[size_t(o.guard)].value() == o.val2)
        __zelk_signal_start_assign_i32(s, o.t, val, o.t);
      else
        __zelk_signal_disconnect(s);
      break;
    case OP_WAVE:
      __zelk_signal_start_assign_i32(s, o.t, val, o.t);
      __zelk_signal_next_assign_i32(s, val2, o.t + o.t2);
      break;
    default: break;
  }
}

inline void force(run_state* r, const op& o) {
  sig_rt& s = r->sigs[o.sig];
  if (o.kind == OP_RELEASE) {
    if (o.drv)
      __zelk_signal_release_drv(s.sig);
    else
      __zelk_signal_release_eff(s.sig);
  } else if (s.is_b1) {
    if (o.drv)
      __zelk_signal_force_drv_b1(s.sig, uint8_t(o.val));
    else
      __zelk_signal_force_eff_b1(s.sig, uint8_t(o.val));
  } else if (s.is_e8) {
    if (o.drv)
      __zelk_signal_force_drv_e8(s.sig, uint8_t(o.val));
    else
      __zelk_signal_force_eff_e8(s.sig, uint8_t(o.val));
  } else {
    if (o.drv)
      __zelk_signal_force_drv_i32(s.sig, o.val);
    else
      __zelk_signal_force_eff_i32(s.sig, o.val);
  }
}

// The values of an assignment to a slice: the first value and its followers, within the
// element's range.
inline int32_t slice_value(const run_state* r, size_t i, int32_t v, size_t k) {
  return r->d->sigs[i].logic ? int32_t((size_t(v) + k) % 9) : int32_t((size_t(v) + k) % 3);
}

void sensitized_body(void* inst);
void spawn(run_state* r, int late);

inline void assign(run_state* r, const op& o) {
  if (o.kind == OP_FORCE || o.kind == OP_RELEASE) {
    force(r, o);
    return;
  }
  if (o.kind == OP_SPAWN) {
    spawn(r, o.val);
    return;
  }
  for (size_t k = 0; k < o.count; ++k)
    assign_one(r, o, o.sig + k, slice_value(r, o.sig + k, o.val, k), slice_value(r, o.sig + k, o.val2, k));
}

inline void plain_body(void* inst) {
  auto* p = static_cast<proc_rt*>(inst);
  run_state* r = p->run;
  const std::vector<op>& ops = r->d->procs[size_t(p->index)].ops;
  record(p);
  if (!p->started) {
    p->started = true;
  } else if (p->in_wait) {
    const op& w = ops[p->pc];
    bool timed_out = __zelk_process_wait_timed_out();
    if (timed_out && (!p->timed || __zelk_now != p->deadline))
      violation(r, "timed out off its deadline: process", p->index);
    // A postponed process runs at the end of the time step, after the delta of its event.
    if (!timed_out && !postponed(r, p) && !any_event(r, w.sens))
      violation(r, "woken without an event: process", p->index);
    if (w.kind == OP_WAIT_UNTIL && !timed_out && r->sigs[w.sig].value() != w.val) {
      __zelk_process_wait_suspend();
      return;
    }
    __zelk_process_wait_close();
    p->in_wait = false;
    p->pc = (p->pc + 1) % ops.size();
  } else {
    if (ops[p->pc].kind != OP_WAIT_FOR || __zelk_now != p->deadline)
      violation(r, "wait for ended off its deadline: process", p->index);
    p->pc = (p->pc + 1) % ops.size();
  }
  for (;;) {
    const op& o = ops[p->pc];
    switch (o.kind) {
      case OP_WAIT_FOR: {
        const dtime t = delay_at(o.t, __zelk_now);
        reaches(__zelk_now, t, &p->deadline);
        __zelk_process_wait_timeout(t, "random.vhd", int32_t(p->pc));
        return;
      }
      case OP_WAIT_ON:
      case OP_WAIT_UNTIL:
        for (size_t i = 0; i < r->sigs.size(); ++i)
          if ((o.sens >> i) & 1)
            __zelk_process_wait_add_sensitivity(r->sigs[i].sig);
        // A timeout past Time'Last never falls.
        p->timed = o.timeout && reaches(__zelk_now, delay_at(o.t, __zelk_now), &p->deadline);
        if (o.timeout)
          __zelk_process_wait_set_timeout(delay_at(o.t, __zelk_now), "random.vhd", int32_t(p->pc));
        __zelk_process_wait_suspend();
        p->in_wait = true;
        return;
      case OP_WAIT:
        __zelk_process_wait_exit();
        return;
      case OP_STOP:
        std__env__control_simulation(o.drv ? 0 : 1, 0, 0);
        [[fallthrough]];
      case OP_QUIT:
        if (o.kind == OP_QUIT && __zelk_now >= o.t) {
          __zelk_process_wait_exit();
          return;
        }
        [[fallthrough]];
      default:
        assign(r, o);
        p->pc = (p->pc + 1) % ops.size();
        break;
    }
  }
}

inline void sensitized_body(void* inst) {
  auto* p = static_cast<proc_rt*>(inst);
  run_state* r = p->run;
  const proc_desc& pd = r->d->procs[size_t(p->index)];
  record(p);
  if (p->in_wait && !postponed(r, p) && !any_event(r, pd.sens))
    violation(r, "sensitized process woken without an event:", p->index);
  p->in_wait = true;  // past its first run
  for (const op& o : pd.ops) {
    if (o.kind == OP_QUIT && __zelk_now >= o.t)
      break;
    if (o.kind == OP_SENS_WAIT) {
      if (__zelk_now < o.t)
        continue;
      // Each an error, which leaves the body by the run's long jump.
      if (o.val == 0) {
        __zelk_process_wait_timeout(o.t2, "random.vhd", 0);
      } else if (o.val == 1) {
        __zelk_process_wait_set_timeout(o.t2, "random.vhd", 0);
        __zelk_process_wait_suspend();
      } else {
        __zelk_process_wait_exit();
      }
      violation(r, "a wait statement went on in a sensitized process:", p->index);
      return;
    }
    assign(r, o);
  }
}

// Resolution of one scalar from its drivers and its ports, by the signal's own function.
inline int32_t logic_table(int32_t a, int32_t b) {
  static const uint8_t t[9][9] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 1, 2, 2, 2, 2, 1},
      {0, 1, 1, 3, 3, 3, 3, 3, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 1}, {0, 1, 2, 3, 5, 5, 5, 5, 1},
      {0, 1, 2, 3, 6, 5, 6, 5, 1}, {0, 1, 2, 3, 7, 5, 5, 7, 1}, {0, 1, 1, 1, 1, 1, 1, 1, 1}};
  return t[a][b];
}

inline int32_t resolve_max(zelk_signal* s, uint32_t nbr_drivers, uint32_t nbr_ports) {
  int32_t r = -1;
  for (uint32_t i = 0; i < nbr_drivers; ++i)
    if (const void* d = __zelk_signal_read_driver(s, i))
      r = std::max(r, *static_cast<const int32_t*>(d));
  for (uint32_t i = 0; i < nbr_ports; ++i)
    r = std::max(r, *static_cast<const int32_t*>(__zelk_signal_read_port(s, i)));
  return r;
}

inline int32_t resolve(zelk_signal* s, bool logic, uint32_t nbr_drivers, uint32_t nbr_ports) {
  std::vector<int32_t> v;
  for (uint32_t i = 0; i < nbr_drivers; ++i)
    if (const void* d = __zelk_signal_read_driver(s, i))
      v.push_back(*static_cast<const int32_t*>(d));
  for (uint32_t i = 0; i < nbr_ports; ++i)
    v.push_back(*static_cast<const int32_t*>(__zelk_signal_read_port(s, i)));
  int32_t r = logic ? 4 : 0;
  if (logic && v.size() == 1)
    return v[0];
  for (int32_t x : v)
    r = logic ? logic_table(r, x) : r + x;
  return r;
}

inline void sum_resolver(void*, void* sig, const uint8_t*, uint32_t, uint32_t nd, uint32_t np) {
  auto* s = static_cast<zelk_signal*>(sig);
  s->driving_value.i32 = resolve(s, false, nd, np);
}
inline void max_resolver(void*, void* sig, const uint8_t*, uint32_t, uint32_t nd, uint32_t np) {
  auto* s = static_cast<zelk_signal*>(sig);
  s->driving_value.i32 = resolve_max(s, nd, np);
}
inline void logic_resolver(void*, void* sig, const uint8_t*, uint32_t, uint32_t nd, uint32_t np) {
  auto* s = static_cast<zelk_signal*>(sig);
  s->driving_value.i32 = resolve(s, true, nd, np);
}
// A resolved composite: each element the sum of its own sources.
inline void group_resolver(void* inst, void*, const uint8_t*, uint32_t, uint32_t nd, uint32_t np) {
  auto* g = static_cast<group_rt*>(inst);
  for (int e = 0; e < g->count; ++e) {
    zelk_signal* s = g->run->sigs[size_t(g->first + e)].sig;
    s->driving_value.i32 = resolve(s, false, nd, np);
  }
}

inline void convert(void* inst) {
  const auto* cv = static_cast<const conv_rt*>(inst);
  cv->run->sigs[cv->port].sig->driving_value.i32 = 2 * cv->run->sigs[cv->actual].value() + 1;
}

inline uint8_t guard_value(void* inst) {
  const auto* g = static_cast<const guard_rt*>(inst);
  return g->run->sigs[g->prefix].value() == g->val;
}

// One per signal: every event changes the value and 'last_value is the value before it.
inline void monitor_body(void* inst) {
  auto* p = static_cast<proc_rt*>(inst);
  run_state* r = p->run;
  size_t i = size_t(-1 - p->index);
  sig_rt& s = r->sigs[i];
  record(p);
  if (p->in_wait) {
    if (!s.sig->event)
      violation(r, "monitor woken without an event: signal", int(i));
    if (s.value() == s.seen)
      violation(r, "event with no change: signal", int(i));
    if (s.last() != s.seen)
      violation(r, "'last_value is not the value before the event: signal", int(i));
    if (s.watched && (s.passed_now != __zelk_now || s.passed_delta != qon::vhdl_types::current_delta))
      violation(r, "a watched event before its value-change pass: signal", int(i));
    s.monitored_at = __zelk_now;
  }
  p->in_wait = true;
  s.seen = s.value();
}

inline void add_drivers(run_state& r, int proc) {
  const design& d = *r.d;
  for (const driver_desc& dv : d.drivers)
    if (dv.proc == proc) {
      sig_rt& s = r.sigs[dv.sig];
      if (s.is_e8) {
        s.direct_cell8 = s.e8;
        __zelk_signal_add_direct_driver(s.sig, &s.direct_cell8);
      } else if (d.sigs[dv.sig].direct || dv.direct) {
        s.direct_cell = s.i32;
        __zelk_signal_add_direct_driver(s.sig, &s.direct_cell);
      } else {
        __zelk_process_add_driver(s.sig);
      }
    }
}

// A late process, declared by the running one with its sensitivity and its drivers.
inline void spawn(run_state* r, int late) {
  if (r->spawned[size_t(late)])
    return;
  r->spawned[size_t(late)] = true;
  proc_rt* p = &r->procs[size_t(late)];
  __zelk_register_foreign_process(p, sensitized_body);
  for (size_t s = 0; s < r->sigs.size(); ++s)
    if ((r->d->procs[size_t(late)].sens >> s) & 1)
      __zelk_process_add_sensitivity(r->sigs[s].sig);
  add_drivers(*r, late);
  p->in_wait = true;  // woken by events only
}

inline void elaborate(run_state& r, const design& d) {
  r.d = &d;
  const size_t n = d.nbr_signals();
  r.sigs.assign(n, sig_rt{});
  r.procs.clear();
  r.procs.reserve(d.procs.size() + n);
  r.groups.clear();
  r.guards.clear();
  r.guards.reserve(d.imps.size());
  r.convs.clear();
  r.convs.reserve(d.sigs.size());
  for (const group_desc& g : d.groups)
    r.groups.push_back({&r, g.first, g.count});
  r.spawned.assign(d.procs.size(), false);
  qon::rtis_binding::ieee_std_logic_1164_resolved_resolv_ptr = logic_resolver;
  // A signal whose 'active a process reads has its activity observed, and so has each source of
  // its activity (its actual, the out and inout ports on it, the other elements of its resolved
  // composite), as the RTI of the declarations and ports ask compiled code to set it.
  std::vector<bool> observed(d.sigs.size());
  for (size_t i = 0; i < d.sigs.size(); ++i)
    observed[i] = d.sigs[i].reads_active;
  for (bool more = true; more;) {
    more = false;
    auto observe = [&](size_t k) {
      if (!observed[k])
        observed[k] = more = true;
    };
    for (size_t i = 0; i < d.sigs.size(); ++i) {
      if (!observed[i])
        continue;
      const sig_desc& sd = d.sigs[i];
      if (sd.actual >= 0)
        observe(size_t(sd.actual));
      for (size_t k = 0; k < d.sigs.size(); ++k)
        if (d.sigs[k].actual == int(i) && d.sigs[k].mode != M_IN)
          observe(k);
      if (sd.group >= 0)
        for (int e = 0; e < d.groups[size_t(sd.group)].count; ++e)
          observe(size_t(d.groups[size_t(sd.group)].first + e));
    }
  }
  for (size_t i = 0; i < d.sigs.size(); ++i) {
    const sig_desc& sd = d.sigs[i];
    sig_rt& s = r.sigs[i];
    s.i32 = sd.init;
    s.e8 = uint8_t(sd.init);
    s.is_e8 = sd.byte;
    static const uint8_t modes[] = {0, 5, 3, 4};
    // A composite's elements follow one another with nothing between them.
    // A signal whose 'active a process reads is created with its activity observed, as its
    // declaration's RTI asks.
    if (sd.group < 0 || d.groups[size_t(sd.group)].first == i) {
      __zelk_signal_set_mode(modes[sd.mode]);
      static const uint8_t kinds[] = {qon::signals::KIND_SIGNAL_NO, qon::signals::KIND_SIGNAL_REGISTER,
                                      qon::signals::KIND_SIGNAL_BUS};
      qon::signals::zelk_signal_set_mode_kind(modes[sd.mode], kinds[sd.kind], observed[i]);
    }
    if (sd.group >= 0 && d.groups[size_t(sd.group)].first == i && d.groups[size_t(sd.group)].resolved)
      __zelk_signal_create_resolution(reinterpret_cast<void*>(group_resolver), &r.groups[size_t(sd.group)],
                                      &r.sigs[i].i32, d.groups[size_t(sd.group)].count);
    zelk_resolver res = sd.group >= 0 || sd.res == RES_NONE ? nullptr
                        : sd.res == RES_LOGIC                ? logic_resolver
                        : sd.res == RES_MAX                  ? max_resolver
                                                             : sum_resolver;
    s.sig = s.is_e8 ? __zelk_create_signal_e8(&s.e8, nullptr, nullptr) : __zelk_create_signal_i32(&s.i32, res, nullptr);
    if (sd.kind != K_NONE)
      __zelk_signal_set_disconnect(s.sig, sd.disconnect);
    if (sd.actual >= 0) {
      zelk_signal* a = r.sigs[size_t(sd.actual)].sig;
      if (sd.mode != M_IN)
        __zelk_signal_add_source(a, s.sig);
      if (sd.conv) {
        r.convs.push_back({&r, i, size_t(sd.actual)});
        __zelk_signal_in_conversion(convert, &r.convs.back(), a, 1, s.sig, 1);
      } else if (sd.mode != M_OUT) {
        __zelk_signal_effective_value(s.sig, a);
      }
    }
  }
  qon::signals::zelk_signal_set_mode_kind(0, qon::signals::KIND_SIGNAL_NO, false);
  for (size_t j = 0; j < d.imps.size(); ++j) {
    const imp_desc& m = d.imps[j];
    sig_rt& s = r.sigs[d.sigs.size() + j];
    size_t first = 0;
    while (!((m.prefixes >> first) & 1))
      ++first;
    switch (m.kind) {
      case IMP_STABLE: s.sig = __zelk_create_stable_signal(&s.b1, m.t); break;
      case IMP_QUIET: s.sig = __zelk_create_quiet_signal(&s.b1, m.t); break;
      case IMP_TRANSACTION: s.sig = __zelk_create_transaction_signal(&s.b1); break;
      case IMP_GUARD:
        r.guards.push_back({&r, first, int32_t(m.t)});
        s.sig = __zelk_signal_create_guard(&s.b1, &r.guards.back(), guard_value);
        __zelk_signal_guard_dependence(r.sigs[first].sig);
        break;
      case IMP_DELAYED: {
        // As wide as its prefix: a byte, a bit (of another implicit signal) or 32 bits.
        s.is_e8 = r.sigs[first].is_e8;
        s.is_b1 = r.sigs[first].is_b1;
        void* cell = s.is_e8 ? static_cast<void*>(&s.e8) : s.is_b1 ? static_cast<void*>(&s.b1) : &s.i32;
        s.sig = __zelk_create_delayed_signal(r.sigs[first].sig, cell, m.t);
        break;
      }
    }
    if (m.kind != IMP_DELAYED) {
      s.is_b1 = true;
      for (size_t k = 0; k < d.sigs.size() + j && m.kind != IMP_GUARD; ++k)
        if ((m.prefixes >> k) & 1)
          __zelk_signal_attribute_register_prefix(r.sigs[k].sig);
    }
  }
  for (size_t i = 0; i < d.procs.size(); ++i) {
    const proc_desc& pd = d.procs[i];
    r.procs.emplace_back(&r, int(i));
    proc_rt* p = &r.procs.back();
    if (pd.late)
      continue;  // declared by its spawn
    switch (pd.kind) {
      case PROC_PLAIN: __zelk_process_register(p, plain_body, nullptr, nullptr); break;
      case PROC_SENSITIZED: __zelk_sensitized_process_register(p, sensitized_body, nullptr, nullptr); break;
      case PROC_POSTPONED: __zelk_postponed_process_register(p, plain_body, nullptr, nullptr); break;
      case PROC_POSTPONED_SENSITIZED:
        __zelk_postponed_sensitized_process_register(p, sensitized_body, nullptr, nullptr);
        break;
    }
    if (pd.kind == PROC_SENSITIZED || pd.kind == PROC_POSTPONED_SENSITIZED)
      for (size_t s = 0; s < n; ++s)
        if ((pd.sens >> s) & 1)
          __zelk_process_add_sensitivity(r.sigs[s].sig);
    add_drivers(r, int(i));
  }
  for (size_t s = 0; s < n; ++s) {
    r.procs.emplace_back(&r, -1 - int(s));
    __zelk_sensitized_process_register(&r.procs.back(), monitor_body, nullptr, nullptr);
    __zelk_process_add_sensitivity(r.sigs[s].sig);
  }
}

// The value-change pass of a run with watched signals, as a VPI client's: it comes after each
// update that changed one, before the processes run, and finds them on the active list.
inline run_state* watching = nullptr;
inline void watch_pass() {
  run_state* r = watching;
  std::string line;
  for (zelk_signal* s = qon::signals::active_clear_list; s != nullptr; s = s->clear_link) {
    if (!(s->flags[1] & qon::signals::flag_vpi_watched) || !s->event)
      continue;
    for (size_t i = 0; i < r->sigs.size(); ++i)
      if (r->sigs[i].sig == s) {
        line += " s" + std::to_string(i) + "=" + std::to_string(r->sigs[i].value());
        r->sigs[i].passed_now = __zelk_now;
        r->sigs[i].passed_delta = qon::vhdl_types::current_delta;
        if (s->last_event != __zelk_now)
          violation(r, "watched event of another time at the pass on signal", int(i));
      }
  }
  if (!line.empty())
    r->passes += std::to_string(__zelk_now) + "." + std::to_string(qon::vhdl_types::current_delta) + line + "\n";
}

// A waveform writer's cycle hook, as the VCD writer finds a step's changes: the signals listed
// active in the step's earlier cycles and those still on the active list from its last, with an
// event at the step's time. Each must be a change its monitor saw in the step, and each change
// a monitor saw must be found.
inline void writer_hook() {
  run_state* r = watching;
  // A stepped run calls the hooks of each time step twice, once in the cycle and once as the
  // step returns, the lists of the step's earlier cycles emptied by the first: only the first
  // is a writer's view of the step.
  if (__zelk_now == r->last_step_now)
    return;
  r->last_step_now = __zelk_now;
  std::vector<bool> active(r->sigs.size());
  auto look_at = [&](const zelk_signal* s) {
    for (size_t i = 0; i < r->sigs.size(); ++i)
      if (r->sigs[i].sig == s)
        active[i] = true;
  };
  for (int32_t a = 1; a <= qon::signals::watched_active.last(); ++a)
    look_at(qon::signals::watched_active[a]);
  for (const zelk_signal* s = qon::signals::active_clear_list; s != nullptr; s = s->clear_link)
    look_at(s);
  std::string line;
  for (size_t i = 0; i < r->sigs.size(); ++i) {
    const bool found = active[i] && r->sigs[i].sig->last_event == __zelk_now;
    if (found)
      line += " s" + std::to_string(i) + "=" + std::to_string(r->sigs[i].value());
    if (found != (r->sigs[i].monitored_at == __zelk_now))
      violation(r, found ? "the writer finds a change no monitor saw: signal" : "the writer misses a change: signal",
                int(i));
  }
  r->steps += std::to_string(__zelk_now) + line + "\n";
}
inline qon::hooks::hook_cell writer_cell = {writer_hook, nullptr};

inline int32_t run_loop() {
  qon::processes::simulation();
  return 0;
}
inline int32_t run_steps() {
  __zelk_simulation_init();
  if (qon::processes::has_simulation_timeout())
    return 0;
  for (;;) {
    int32_t s = __zelk_simulation_step();
    if (s != 0 && s != 1)
      return 0;
  }
}

// Elaborates and runs the design once, through the main loop or stepped; the run's traces and
// violations stay in r. The kernel state of an earlier run is reset first.
inline void run(run_state& r, const design& d, bool stepped) {
  qon::processes::reset();
  qon::signals::reset();
  qon::signals::reset_watches();
  qon::options::break_simulation = false;
  qon::options::stop_time = d.stop_time;
  qon::options::stop_delta = d.stop_delta;
  r.violations.clear();
  r.last_now = 0;
  r.last_delta = 0;
  r.stepped = stepped;
  elaborate(r, d);
  qon::signals::check_end_of_elaboration();
  watching = &r;
  for (size_t i = 0; i < d.sigs.size(); ++i)
    if (d.sigs[i].watched) {
      r.sigs[i].watched = true;
      r.sigs[i].sig->flags[1] |= qon::signals::flag_vpi_watched;
      qon::hooks::value_change_pass = watch_pass;
    }
  qon::hooks::hook_cell* const hooks_before = qon::hooks::cycle_hook;
  if (d.writer) {
    for (sig_rt& s : r.sigs)
      qon::signals::watch_activity(s.sig);
    qon::hooks::cycle_hook = &writer_cell;
  }
  int32_t status = __zelk_run_through_longjump(stepped ? run_steps : run_loop);
  qon::hooks::cycle_hook = hooks_before;
  qon::hooks::value_change_pass = nullptr;
  watching = nullptr;
  r.end = "status " + std::to_string(status) + " @" + std::to_string(__zelk_now) + "." +
          std::to_string(qon::vhdl_types::current_delta) + "\n";
}

// The traces of a run ended by std.env.stop lose the lines of the stopping cycle: which of its
// processes ran before the stop is the kernel's order, which VHDL leaves open.
inline std::string cut_at(const std::string& trace, const std::string& key) {
  if (key.empty())
    return trace;
  for (size_t at = 0; at < trace.size(); at = trace.find('\n', at) + 1)
    if (trace.compare(at, key.size(), key) == 0)
      return trace.substr(0, at);
  return trace;
}

// Runs the design both ways and, given the model's traces (one per process, the time and delta
// of a stopping cycle, and the end of a run its error ended, each empty when none), compares
// them; returns what differs or is violated, empty when nothing is.
inline std::string check(const design& d, const std::vector<std::string>* model = nullptr,
                         const std::string& model_stop = std::string(), const std::string& model_end = std::string()) {
  std::string out;
  run_state a, b;
  run(a, d, false);
  std::vector<std::string> traces;
  for (const proc_rt& p : a.procs)
    traces.push_back(p.trace);
  out += a.violations;
  run(b, d, true);
  out += b.violations;
  if (a.end != b.end)
    out += "loop ends " + a.end + "stepped ends " + b.end;
  if (a.steps != b.steps)
    out += "the writer's steps differ:\nloop:\n" + a.steps + "stepped:\n" + b.steps;
  if (a.passes != b.passes)
    out += "the value-change passes differ:\nloop:\n" + a.passes + "stepped:\n" + b.passes;
  for (size_t i = 0; i < d.procs.size(); ++i)
    if (traces[i] != b.procs[i].trace) {
      out += "process " + std::to_string(i) + " differs:\nloop:\n" + traces[i] + "stepped:\n" + b.procs[i].trace;
      break;
    }
  if (!model_end.empty() && a.end != model_end)
    out += "the run ends " + a.end + "where the model's ends " + model_end;
  if (model != nullptr && out.empty())
    for (size_t i = 0; i < d.procs.size(); ++i) {
      std::string k = cut_at(traces[i], model_stop);
      std::string m = cut_at((*model)[i], model_stop);
      if (k != m) {
        out += "process " + std::to_string(i) + " differs from the model (" + a.end.substr(0, a.end.size() - 1) +
               "):\nkernel:\n" + k + "model:\n" + m;
        break;
      }
    }
  qon::processes::reset();
  qon::signals::reset();
  return out;
}

}  // namespace rdesign

#endif
