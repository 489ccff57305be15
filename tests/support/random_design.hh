// Random small designs built through the compiled-code interface, run twice: through the main
// loop (simulation) and cycle by cycle (__zelk_simulation_step). Each process keeps a trace of
// its runs: time, delta, and every signal's value, 'event, 'last_value and 'last_event; the two
// runs must give the same traces. Every run also checks what VHDL promises whatever the path:
// time and delta never go back; a process woken from "wait on S" sees an event on S or timed out
// at its deadline; an event changes the value and 'last_value is the value before it; a signal's
// value is what its drivers make it.
//
// The design's processes call only __zelk_* entry points; the harness around them (elaboration
// order, resets, the run and its limits, the traces) uses the kernel's own calls.
#ifndef ZELK_RANDOM_DESIGN_HH
#define ZELK_RANDOM_DESIGN_HH

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "jumps.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"
#include "zelk.h"

namespace rdesign {

constexpr zelk_time ns = 1000000;

// The choices of a generation: a seeded generator, or the bytes of a fuzz input (then zeros).
struct chooser {
  uint64_t state = 0;
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  bool from_bytes = false;
  explicit chooser(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
  chooser(const uint8_t* data, size_t n) : p(data), end(data + n), from_bytes(true) {}
  uint32_t below(uint32_t n) {
    if (from_bytes)
      return p < end ? uint32_t(*p++) % n : 0;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state >> 32) % n;
  }
  bool chance(uint32_t percent) { return below(100) < percent; }
};

enum sig_kind : uint8_t { SIG_KERNEL, SIG_DIRECT, SIG_RESOLVED };  // one driver, one direct driver, two drivers
enum imp_kind : uint8_t { IMP_STABLE, IMP_QUIET, IMP_DELAYED, IMP_TRANSACTION };
enum op_kind : uint8_t {
  OP_ASSIGN,     // s <= v (zero delay, through the simple assignment)
  OP_DIRECT,     // s <= v through a direct driver, with compiled code's shortcut
  OP_INERTIAL,   // s <= v after t
  OP_TRANSPORT,  // s <= transport v after t
  OP_REJECT,     // s <= reject t2 inertial v after t
  OP_WAVE,       // s <= v after t, v2 after t + t2
  OP_WAIT_FOR,   // wait for t
  OP_WAIT_ON,    // wait on S [for t]
  OP_WAIT_UNTIL, // wait on S until sig = v [for t]
  OP_WAIT,       // wait;
  OP_STOP,       // std.env.stop
};
enum proc_kind : uint8_t { PROC_PLAIN, PROC_SENSITIZED, PROC_POSTPONED, PROC_POSTPONED_SENSITIZED };

struct sig_desc {
  sig_kind kind;
  int32_t init;
};
struct imp_desc {
  imp_kind kind;
  uint8_t prefix;  // a declared signal
  zelk_time t;
};
struct op {
  op_kind kind;
  uint8_t sig;    // assigned or tested signal
  uint32_t sens;  // waits: the signals waited on, one bit each
  int32_t val, val2;
  zelk_time t, t2;
  bool timeout;  // waits on S: with "for t"
};
struct proc_desc {
  proc_kind kind;
  uint32_t sens;  // sensitized: the sensitivity list
  std::vector<op> ops;
};
struct design {
  std::vector<sig_desc> sigs;  // declared signals: indexes 0 to sigs.size() - 1
  std::vector<imp_desc> imps;  // implicit signals: the indexes after them
  std::vector<proc_desc> procs;
  std::vector<std::vector<int>> owners;  // per declared signal, the processes driving it
  zelk_time stop_time;
  size_t nbr_signals() const { return sigs.size() + imps.size(); }
};

inline zelk_time pick_delay(chooser& c) {
  static const zelk_time delays[] = {1 * ns, 2 * ns, 3 * ns, 5 * ns, 7 * ns};
  return delays[c.below(5)];
}

// A design of 8 to 16 processes on 2 to 6 declared signals and up to 4 implicit ones.
inline design generate(chooser& c) {
  design d;
  const size_t nsigs = 2 + c.below(5);
  for (size_t i = 0; i < nsigs; ++i)
    d.sigs.push_back({sig_kind(c.below(3)), int32_t(c.below(3))});
  const size_t nimps = c.below(5);
  for (size_t i = 0; i < nimps; ++i) {
    imp_kind k = imp_kind(c.below(4));
    zelk_time t = c.chance(30) ? 0 : pick_delay(c);
    d.imps.push_back({k, uint8_t(c.below(uint32_t(nsigs))), k == IMP_TRANSACTION ? 0 : t});
  }
  const uint32_t all = (1u << d.nbr_signals()) - 1;
  const size_t nprocs = 8 + c.below(9);
  d.procs.resize(nprocs);
  // Half the designs have no postponed process: there the skip of unchanged values applies.
  const uint32_t kinds = c.chance(50) ? 10 : 8;
  for (auto& p : d.procs) {
    uint32_t k = c.below(kinds);
    p.kind = k < 5 ? PROC_PLAIN : k < 8 ? PROC_SENSITIZED : k < 9 ? PROC_POSTPONED : PROC_POSTPONED_SENSITIZED;
    p.sens = (1u + c.below(all)) & all;
  }
  // Drivers: every declared signal gets its owners among the processes that may assign at zero
  // delay (no postponed one), two distinct ones for a resolved signal.
  d.owners.resize(nsigs);
  std::vector<int> drivers;
  for (size_t i = 0; i < nprocs; ++i)
    if (d.procs[i].kind == PROC_PLAIN || d.procs[i].kind == PROC_SENSITIZED)
      drivers.push_back(int(i));
  if (drivers.size() < 2) {
    d.procs[0].kind = PROC_PLAIN;
    d.procs[1].kind = PROC_SENSITIZED;
    drivers = {0, 1};
  }
  for (size_t s = 0; s < nsigs; ++s) {
    int a = drivers[c.below(uint32_t(drivers.size()))];
    d.owners[s].push_back(a);
    if (d.sigs[s].kind == SIG_RESOLVED) {
      int b = drivers[c.below(uint32_t(drivers.size()))];
      if (b == a)
        b = drivers[(size_t(std::find(drivers.begin(), drivers.end(), a) - drivers.begin()) + 1) % drivers.size()];
      d.owners[s].push_back(b);
    }
  }
  auto owned = [&](size_t proc) {
    std::vector<uint8_t> v;
    for (size_t s = 0; s < nsigs; ++s)
      for (int o : d.owners[s])
        if (o == int(proc))
          v.push_back(uint8_t(s));
    return v;
  };
  for (size_t i = 0; i < nprocs; ++i) {
    proc_desc& p = d.procs[i];
    const bool postponed = p.kind == PROC_POSTPONED || p.kind == PROC_POSTPONED_SENSITIZED;
    const bool sensitized = p.kind == PROC_SENSITIZED || p.kind == PROC_POSTPONED_SENSITIZED;
    std::vector<uint8_t> mine = owned(i);
    const size_t nops = 1 + c.below(5);
    for (size_t j = 0; j < nops; ++j) {
      op o{};
      if (!mine.empty() && (sensitized || c.chance(60))) {
        o.sig = mine[c.below(uint32_t(mine.size()))];
        o.val = int32_t(c.below(3));
        o.val2 = int32_t(c.below(3));
        o.t = pick_delay(c);
        o.t2 = pick_delay(c);
        if (d.sigs[o.sig].kind == SIG_DIRECT) {
          o.kind = OP_DIRECT;
        } else {
          o.kind = op_kind(OP_ASSIGN + c.below(6));
          if (o.kind == OP_DIRECT)
            o.kind = OP_ASSIGN;
          if (o.kind == OP_REJECT && o.t2 > o.t)
            o.t2 = o.t;
        }
      } else if (sensitized) {
        continue;  // no wait in a sensitized process
      } else {
        uint32_t w = c.below(20);
        o.kind = w < 7 ? OP_WAIT_FOR : w < 13 ? OP_WAIT_ON : w < 18 ? OP_WAIT_UNTIL : w < 19 ? OP_WAIT : OP_STOP;
        o.t = c.chance(25) && !postponed ? 0 : pick_delay(c);
        o.timeout = c.chance(50);
        o.sens = (1u + c.below(all)) & all;
        o.sig = uint8_t(c.below(uint32_t(nsigs)));
        o.val = int32_t(c.below(3));
        if (o.kind == OP_STOP && c.chance(70))
          o.kind = OP_WAIT_FOR;  // a stop ends the run: keep it rare
        // A wait with no signal and no timeout would never end: "wait;" says so itself.
      }
      p.ops.push_back(o);
    }
    // A sensitized process reads no signal it drives, so that it cannot oscillate alone.
    if (sensitized) {
      for (uint8_t m : mine)
        p.sens &= ~(1u << m);
      if (p.sens == 0)
        p.sens = 1u << (d.sigs.size() + c.below(uint32_t(d.imps.size() + 1))) % d.nbr_signals();
    }
    // A plain process loops over its operations: at least one of them waits for more than a
    // delta, and a stop comes only after a wait.
    if (!sensitized) {
      bool waits = false;
      for (size_t j = 0; j < p.ops.size(); ++j) {
        op& o = p.ops[j];
        if (o.kind == OP_STOP && (j == 0 || p.ops[j - 1].kind < OP_WAIT_FOR))
          o.kind = OP_WAIT_FOR;
        waits |= (o.kind == OP_WAIT_FOR && o.t > 0) || o.kind == OP_WAIT ||
                 ((o.kind == OP_WAIT_ON || o.kind == OP_WAIT_UNTIL) && (!o.timeout || o.t > 0));
      }
      if (!waits)
        p.ops.push_back({OP_WAIT_FOR, 0, 0, 0, 0, pick_delay(c), 0, false});
    }
  }
  d.stop_time = zelk_time(20 + c.below(40)) * ns;
  return d;
}

// ---------------------------------------------------------------------------------------------
// Elaboration and run
// ---------------------------------------------------------------------------------------------

struct run_state;

struct sig_rt {
  zelk_signal* sig = nullptr;
  int32_t i32 = 0;         // effective value of a declared or delayed signal
  uint8_t b1 = 0;          // of a stable, quiet or transaction signal
  bool is_b1 = false;
  int32_t direct_cell = 0;  // the direct driver's cell
  int32_t seen = 0;        // the monitor's last value
  int32_t value() const { return is_b1 ? int32_t(b1 != 0) : i32; }
  int32_t last() const { return is_b1 ? int32_t(sig->last_value.b1 != 0) : sig->last_value.i32; }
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

struct run_state {
  const design* d;
  std::vector<sig_rt> sigs;
  std::vector<proc_rt> procs;     // the design's, then one monitor per signal
  std::string violations;
  std::string end;  // how the run ended
  zelk_time last_now = 0;
  uint32_t last_delta = 0;
  bool stepped = false;
};

inline run_state* current_run = nullptr;

inline void violation(run_state* r, const char* what, int who) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "@%lld.%u %s %s %d\n", (long long)__zelk_now, qon::vhdl_types::current_delta,
                r->stepped ? "stepped" : "loop", what, who);
  r->violations += buf;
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
  for (const sig_rt& s : r->sigs) {
    std::snprintf(buf, sizeof buf, " %d%s/%d/%lld", s.value(), s.sig->event ? "e" : "", s.last(),
                  (long long)s.sig->last_event);
    p->trace += buf;
  }
  p->trace += '\n';
}

inline bool any_event(run_state* r, uint32_t mask) {
  for (size_t i = 0; i < r->sigs.size(); ++i)
    if ((mask >> i) & 1 && r->sigs[i].sig->event)
      return true;
  return false;
}

inline bool postponed(const run_state* r, const proc_rt* p) {
  proc_kind k = r->d->procs[size_t(p->index)].kind;
  return k == PROC_POSTPONED || k == PROC_POSTPONED_SENSITIZED;
}

inline void assign(run_state* r, const op& o) {
  zelk_signal* s = r->sigs[o.sig].sig;
  switch (o.kind) {
    case OP_ASSIGN: __zelk_signal_simple_assign_i32(s, o.val); break;
    case OP_DIRECT: {
      int32_t* cell = &r->sigs[o.sig].direct_cell;
      *cell = o.val;
      if (s->has_active || s->driving_value.i32 != o.val)
        __zelk_signal_direct_assign(s);
      break;
    }
    case OP_INERTIAL: __zelk_signal_start_assign_i32(s, o.t, o.val, o.t); break;
    case OP_TRANSPORT: __zelk_signal_start_assign_i32(s, 0, o.val, o.t); break;
    case OP_REJECT: __zelk_signal_start_assign_i32(s, o.t2, o.val, o.t); break;
    case OP_WAVE:
      __zelk_signal_start_assign_i32(s, o.t, o.val, o.t);
      __zelk_signal_next_assign_i32(s, o.val2, o.t + o.t2);
      break;
    default: break;
  }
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
      case OP_WAIT_FOR:
        p->deadline = __zelk_now + o.t;
        __zelk_process_wait_timeout(o.t, "random.vhd", int32_t(p->pc));
        return;
      case OP_WAIT_ON:
      case OP_WAIT_UNTIL:
        for (size_t i = 0; i < r->sigs.size(); ++i)
          if ((o.sens >> i) & 1)
            __zelk_process_wait_add_sensitivity(r->sigs[i].sig);
        p->timed = o.timeout;
        if (o.timeout) {
          p->deadline = __zelk_now + o.t;
          __zelk_process_wait_set_timeout(o.t, "random.vhd", int32_t(p->pc));
        }
        __zelk_process_wait_suspend();
        p->in_wait = true;
        return;
      case OP_WAIT:
        __zelk_process_wait_exit();
        return;
      case OP_STOP:
        std__env__control_simulation(1, 0, 0);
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
  for (const op& o : pd.ops)
    assign(r, o);
}

inline int32_t resolve_sum(const zelk_signal* s) {
  int32_t sum = 0;
  for (uint32_t i = 0; i < s->s.nbr_drivers; ++i)
    if (const void* v = __zelk_signal_read_driver(const_cast<zelk_signal*>(s), i))
      sum += *static_cast<const int32_t*>(v);
  return sum;
}

inline void sum_resolver(void*, void* sig, const uint8_t*, uint32_t, uint32_t, uint32_t) {
  auto* s = static_cast<zelk_signal*>(sig);
  s->driving_value.i32 = resolve_sum(s);
}

// One per signal: every event changes the value, 'last_value is the value before it, and a
// declared signal holds what its drivers give.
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
  }
  p->in_wait = true;
  s.seen = s.value();
  if (i < r->d->sigs.size()) {
    switch (r->d->sigs[i].kind) {
      case SIG_KERNEL:
        if (s.i32 != *static_cast<const int32_t*>(__zelk_signal_read_driver(s.sig, 0)))
          violation(r, "value is not the driver's: signal", int(i));
        break;
      case SIG_DIRECT:
        if (s.i32 != s.sig->driving_value.i32)
          violation(r, "value is not the driving value: signal", int(i));
        break;
      case SIG_RESOLVED:
        if (s.i32 != resolve_sum(s.sig)) {
          violation(r, "value is not the resolution of the drivers: signal", int(i));
        }
        break;
    }
  }
}

inline void elaborate(run_state& r, const design& d) {
  r.d = &d;
  const size_t n = d.nbr_signals();
  r.sigs.assign(n, sig_rt{});
  r.procs.clear();
  r.procs.reserve(d.procs.size() + n);
  for (size_t i = 0; i < d.sigs.size(); ++i) {
    sig_rt& s = r.sigs[i];
    s.i32 = d.sigs[i].init;
    __zelk_signal_set_mode(0);
    s.sig = __zelk_create_signal_i32(&s.i32, d.sigs[i].kind == SIG_RESOLVED ? sum_resolver : nullptr, nullptr);
  }
  for (size_t j = 0; j < d.imps.size(); ++j) {
    const imp_desc& m = d.imps[j];
    sig_rt& s = r.sigs[d.sigs.size() + j];
    zelk_signal* prefix = r.sigs[m.prefix].sig;
    switch (m.kind) {
      case IMP_STABLE: s.sig = __zelk_create_stable_signal(&s.b1, m.t); break;
      case IMP_QUIET: s.sig = __zelk_create_quiet_signal(&s.b1, m.t); break;
      case IMP_TRANSACTION: s.sig = __zelk_create_transaction_signal(&s.b1); break;
      case IMP_DELAYED: s.sig = __zelk_create_delayed_signal(prefix, &s.i32, m.t); break;
    }
    s.is_b1 = m.kind != IMP_DELAYED;
    if (s.is_b1)
      __zelk_signal_attribute_register_prefix(prefix);
  }
  for (size_t i = 0; i < d.procs.size(); ++i) {
    const proc_desc& pd = d.procs[i];
    r.procs.emplace_back(&r, int(i));
    proc_rt* p = &r.procs.back();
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
    for (size_t s = 0; s < d.sigs.size(); ++s)
      for (int o : d.owners[s])
        if (o == int(i)) {
          if (d.sigs[s].kind == SIG_DIRECT) {
            r.sigs[s].direct_cell = d.sigs[s].init;
            __zelk_signal_add_direct_driver(r.sigs[s].sig, &r.sigs[s].direct_cell);
          } else {
            __zelk_process_add_driver(r.sigs[s].sig);
          }
        }
  }
  for (size_t s = 0; s < n; ++s) {
    r.procs.emplace_back(&r, -1 - int(s));
    __zelk_sensitized_process_register(&r.procs.back(), monitor_body, nullptr, nullptr);
    __zelk_process_add_sensitivity(r.sigs[s].sig);
  }
}

inline run_state* guarded_run = nullptr;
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
  qon::options::break_simulation = false;
  qon::options::stop_time = d.stop_time;
  qon::options::stop_delta = 50;
  r.violations.clear();
  r.last_now = 0;
  r.last_delta = 0;
  r.stepped = stepped;
  elaborate(r, d);
  qon::signals::check_end_of_elaboration();
  int32_t status = __zelk_run_through_longjump(stepped ? run_steps : run_loop);
  r.end = "status " + std::to_string(status) + " @" + std::to_string(__zelk_now) + "." +
          std::to_string(qon::vhdl_types::current_delta) + "\n";
}

// Runs the design both ways; returns what differs or is violated, empty when nothing is.
inline std::string check(const design& d) {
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
  for (size_t i = 0; i < d.procs.size(); ++i)
    if (traces[i] != b.procs[i].trace) {
      out += "process " + std::to_string(i) + " differs:\nloop:\n" + traces[i] + "stepped:\n" + b.procs[i].trace;
      break;
    }
  qon::processes::reset();
  qon::signals::reset();
  return out;
}

}  // namespace rdesign

#endif
