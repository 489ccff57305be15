// The description of a random small design, and its generator. The description is all that the
// two readers of a design share: the kernel harness (random_design.hh) builds it through the
// compiled-code interface, the reference model (reference_model.hh) interprets it from VHDL's
// rules. Nothing here knows the kernel.
#ifndef ZELK_RANDOM_DESIGN_DESC_HH
#define ZELK_RANDOM_DESIGN_DESC_HH

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rdesign {

typedef int64_t dtime;  // femtoseconds, as the kernel counts
constexpr dtime ns = 1000000;
constexpr dtime time_last = INT64_MAX;  // Time'Last
// As a delay: Time'Last - now, reached whenever it is taken.
constexpr dtime to_last = -1;
inline dtime delay_at(dtime t, dtime now) { return t == to_last ? time_last - now : t; }
// The time a delay from now reaches, false when it would pass Time'Last.
inline bool reaches(dtime now, dtime delay, dtime* at) {
  if (delay > time_last - now)
    return false;
  *at = now + delay;
  return true;
}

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

// Shapes the generator may make. Each one named after a kernel fault stayed off in the suite until
// that fault was fixed; all are on by default but the deliberate difference below.
struct shapes {
  bool forces = true;         // forces and releases of both modes
  bool ports = true;          // instances: in, out and inout port records on their actuals
  bool composites = true;     // groups of elements assigned whole, by slice and by element
  bool logic_nets = true;     // nine-value signals resolved as std_logic, drivers on both sides
  bool late_drivers = true;   // drivers declared by a process during the run
  bool stop_delta = true;     // runs limited by a small --stop-delta
  bool byte_direct = true;    // direct signals of one byte, which the cycle updates in line
  // Direct assignments of the successor of a byte signal's value, read when the process runs (as
  // "s <= not s" reads s), an event at each run, and now and then a clock that makes them alone.
  // Most stepped signals are in no general wait and no postponed process's sensitivity, and
  // sensitized processes wake on them: their event lists run in place, a lone update's too.
  bool direct_step = true;
  // Byte signals a value-change pass watches, as a VPI client's callbacks do: they update in line
  // and send the cycle to the pass and the resume table.
  bool watched = true;
  // A waveform writer's cycle hook over every signal, which finds the step's changes through
  // the kernel's lists of active signals.
  bool writer = true;
  // Zero-delay assignments beside a small --stop-delta: an unchanged value whose activity nobody
  // observes makes no delta cycle in the kernel (its skip, and compiled code's), where VHDL's
  // empty delta counts towards the limit. Deliberate, and seen by --stop-delta alone.
  bool stop_delta_zero_delay = false;
  // Shapes that showed kernel faults, each a switch of its own to narrow down a disagreement:
  bool force_undriven_implicit = true;   // release of an undriven signal in a net (a prefix, an actual)
  bool force_group_element = true;       // force of a resolved composite's element
  bool force_implicit = true;            // forces and releases of 'stable, 'quiet, 'delayed
  bool force_transaction = true;         // forces of 'transaction
  bool force_port_actual = true;         // release of an out port (or its actual) after its driver moved
  bool port_default_last_value = true;   // 'last_value of a value that comes from a port's default
  bool delayed_port = true;              // 'delayed of a signal fed by an out or inout port
  // The prefix's activity in the cycle in which the implicit signal's own value falls due, the
  // prefix in a net whose other member is on the active chain:
  bool implicit_port_activity = true;    // 'stable, 'quiet, 'transaction of a port or of its actual
  bool group_activity = true;            // the same of a resolved composite's elements
  bool force_resolved_release = true;    // release of a resolved signal, or one a late driver joined
  bool postponed_late_driver = true;     // postponed process beside a late driver's signal
  bool init_last_value = true;           // 'last_value of a signal whose initial value is resolved
  // Signals whose 'active and 'last_active a process reads, so that their activity is observed.
  bool read_activity = true;
  // Two force or release requests of one signal and mode in one cycle: from one process, and
  // from a second process that waits as a forcer does and asks for the opposite.
  bool two_requests = true;
  // A late process that names one element of a resolved composite, so that it drives them all.
  bool late_group_driver = true;
  // In ports on a composite's element, on a direct signal of one byte and on a port.
  bool more_ports = true;
  // std.env.finish beside std.env.stop.
  bool finish = true;
  // Out and inout ports on every element of a resolved composite, each its element's source.
  bool group_out_ports = true;
  // Implicit signals of an out port and of an implicit signal, 'delayed of a whole composite.
  bool more_implicits = true;
  // Now and then a run without a stop time, whose processes give up at the drawn one, and
  // delays that reach Time'Last or would pass it.
  bool time_last = true;
  // Guarded signals of kind register or bus, resolved by the sum or by the greatest source,
  // with a disconnection time: null assignments and guarded ones disconnect their drivers, a
  // process traces each driver's 'driving, and now and then a forcer forces and releases one
  // while its drivers are disconnected.
  bool guarded = true;
  // A block's GUARD over one signal beside guarded signals: guarded assignments read it, plain
  // processes wait on it.
  bool guard_signal = true;
  // In ports associated through a conversion function, "p => f(a)" in the port map.
  bool conversions = true;
  // The late process on one element of a resolved composite names another with a direct driver
  // that it assigns at zero delay.
  bool late_group_direct = true;
  // In the runs to Time'Last, the forcers' waits of Time'Last, so that forces and releases are
  // asked for there.
  bool time_last_requests = true;
  // Now and then a sensitized process executes a wait statement, which VHDL makes an error.
  bool sensitized_waits = true;
  // Now and then a postponed process waits for 0 ns, which VHDL makes an error: a delta cycle
  // right after the postponed processes ran.
  bool postponed_zero_waits = true;
};

enum sig_mode : uint8_t { M_SIGNAL, M_IN, M_OUT, M_INOUT };
// Unresolved, the sum of the sources, std_logic's table, the greatest source (-1 of none). The
// numbers of every enumeration here are stored in the fixed designs: new ones go last.
enum res_kind : uint8_t { RES_NONE, RES_SUM, RES_LOGIC, RES_MAX };
// A guarded signal's kind: its drivers may be disconnected by null transactions. All disconnected,
// a bus is resolved from no source and a register keeps the value they last gave.
enum guard_kind : uint8_t { K_NONE, K_REGISTER, K_BUS };
// GUARD: a block's guard "prefix = t", of one signal.
enum imp_kind : uint8_t { IMP_STABLE, IMP_QUIET, IMP_DELAYED, IMP_TRANSACTION, IMP_GUARD };
enum op_kind : uint8_t {
  OP_ASSIGN,     // s <= v (zero delay, through the simple assignment)
  OP_DIRECT,     // s <= v through a direct driver, with compiled code's shortcut
  OP_INERTIAL,   // s <= v after t
  OP_TRANSPORT,  // s <= transport v after t
  OP_REJECT,     // s <= reject t2 inertial v after t
  OP_WAVE,       // s <= v after t, v2 after t + t2
  OP_DIRECT_STEP,  // s <= (s + 1) mod 3 through a direct driver, s's effective value read at the run
  OP_FORCE,      // s <= force v (sig, val; mode: drv)
  OP_RELEASE,    // s <= release (sig; mode: drv)
  OP_SPAWN,      // declares a late process (val: its index) and its drivers
  OP_WAIT_FOR,   // wait for t
  OP_WAIT_ON,    // wait on S [for t]
  OP_WAIT_UNTIL, // wait on S until sig = v [for t]
  OP_WAIT,       // wait;
  OP_STOP,       // std.env.stop (drv: std.env.finish)
  OP_QUIT,       // if now >= t: "wait;" in a plain process, the rest of the run skipped in a sensitized one
  OP_NULL,       // s <= transport null after t
  OP_GUARDED,    // s <= guarded v after t, the guard "guard = val2": else s <= null after s's disconnection
  // A sensitized process's wait statement once now >= t, an error that ends the run: val 0 "wait
  // for t2" (the inline wait), 1 the same as a general wait ("wait on" with a timeout), 2 "wait;".
  OP_SENS_WAIT,
};
inline bool is_wait(op_kind k) { return k >= OP_WAIT_FOR && k <= OP_QUIT; }
enum proc_kind : uint8_t { PROC_PLAIN, PROC_SENSITIZED, PROC_POSTPONED, PROC_POSTPONED_SENSITIZED };

// One scalar signal, declared or a port record; the elements of a composite are consecutive.
struct sig_desc {
  sig_mode mode;
  res_kind res;
  bool direct;     // its one driver is a direct driver
  bool logic;      // a nine-value signal (values 0 to 8 as std_ulogic's positions)
  int32_t init;    // initial value, or a port's default
  int8_t actual;   // ports: the declared signal they are associated with
  int8_t group;    // element of a composite, or -1
  bool byte = false;  // a direct signal of one byte (an enumeration's position), else 32 bits
  bool watched = false;  // a value-change pass watches it
  bool reads_active = false;  // its 'active and 'last_active are read: its activity is observed
  guard_kind kind = K_NONE;   // a resolved scalar's: register or bus
  dtime disconnect = 0;       // a guarded signal's disconnection time
  bool conv = false;          // an in port associated through a conversion: 2 * actual + 1
};
struct group_desc {
  uint8_t first, count;
  bool resolved;  // one resolution of the whole (then every owner drives every element)
};
struct imp_desc {
  imp_kind kind;
  uint64_t prefixes;  // declared signals or ports; 'delayed has one
  dtime t;
};
struct op {
  op_kind kind;
  uint8_t sig;     // assigned, forced or tested signal (the first element of a slice)
  uint8_t count;   // assignments: elements from sig
  bool drv;        // forces and releases: of the driving value (else of the effective value)
  uint64_t sens;   // waits: the signals waited on, one bit each
  int32_t val, val2;
  dtime t, t2;
  bool timeout;    // waits on S: with "for t"
  int8_t guard = -1;  // guarded assignments: the signal the guard reads
};
struct proc_desc {
  proc_kind kind;
  bool late;       // registered during the run by an OP_SPAWN, sensitized
  uint64_t sens;   // sensitized: the sensitivity list
  std::vector<op> ops;
};
struct driver_desc {
  int proc;
  uint8_t sig;
  bool direct = false;  // a direct driver on a resolved composite's element, named by a late process
};
struct design {
  std::vector<sig_desc> sigs;      // explicit signals: indexes 0 to sigs.size() - 1
  std::vector<group_desc> groups;
  std::vector<imp_desc> imps;      // implicit signals: the indexes after them
  std::vector<proc_desc> procs;
  std::vector<driver_desc> drivers;  // in declaration order (late ones by their spawn)
  dtime stop_time;
  int32_t stop_delta;
  bool writer = false;  // a waveform writer watches every signal
  size_t nbr_signals() const { return sigs.size() + imps.size(); }
  bool has_postponed() const {
    for (const proc_desc& p : procs)
      if (p.kind == PROC_POSTPONED || p.kind == PROC_POSTPONED_SENSITIZED)
        return true;
    return false;
  }
};

inline dtime pick_delay(chooser& c) {
  static const dtime delays[] = {1 * ns, 2 * ns, 3 * ns, 5 * ns, 7 * ns};
  return delays[c.below(5)];
}

inline bool is_port(const sig_desc& s) { return s.mode != M_SIGNAL; }

// A signal of one bit: 'stable, 'quiet and 'transaction, and the 'delayed of one of them.
inline bool is_b1_signal(const design& d, size_t i) {
  while (i >= d.sigs.size()) {
    const imp_desc& m = d.imps[i - d.sigs.size()];
    if (m.kind != IMP_DELAYED)
      return true;
    size_t k = 0;
    while (!((m.prefixes >> k) & 1))
      ++k;
    i = k;
  }
  return false;
}

// Declares one more explicit signal, the last one: the implicit signals move up by one.
inline size_t add_signal(design& d, const sig_desc& sd) {
  const size_t at = d.sigs.size();
  const uint64_t low = (1ull << at) - 1;
  auto shift = [&](uint64_t& m) { m = (m & low) | ((m & ~low) << 1); };
  for (proc_desc& p : d.procs) {
    shift(p.sens);
    for (op& o : p.ops) {
      shift(o.sens);
      if (o.sig >= at)
        ++o.sig;
    }
  }
  d.sigs.push_back(sd);
  return at;
}

// Drawn after every other choice, so that the rest of a design stays as it was: most direct
// assignments of byte signals become steps, and now and then a clock (a plain process that steps
// a byte signal of its own every half period, off the other delays' grid) joins the design, its
// signal declared last, before the implicit signals. Most of the stepped signals leave every
// general wait (replaced by the first signal that stays, when a wait names nothing else) and every
// postponed process's sensitivity, and join the sensitivity of sensitized processes that do not
// drive them.
inline void add_direct_steps(chooser& c, design& d) {
  uint64_t stepped = 0;
  for (proc_desc& p : d.procs)
    for (op& o : p.ops)
      if (o.kind == OP_DIRECT && d.sigs[o.sig].byte && c.chance(70)) {
        o.kind = OP_DIRECT_STEP;
        stepped |= 1ull << o.sig;
      }
  if (c.chance(30)) {
    sig_desc clk{M_SIGNAL, RES_NONE, true, false, int32_t(c.below(3)), -1, -1};
    clk.byte = true;
    const size_t at = add_signal(d, clk);
    op step{};
    step.kind = OP_DIRECT_STEP;
    step.sig = uint8_t(at);
    step.count = 1;
    const dtime half = dtime(1 + 2 * c.below(3)) * ns / 2;
    d.procs.push_back({PROC_PLAIN, false, 0, {step, {OP_WAIT_FOR, 0, 1, false, 0, 0, 0, half, 0, false}}});
    d.drivers.push_back({int(d.procs.size() - 1), uint8_t(at)});
    stepped |= 1ull << at;
  }
  uint64_t quiet = 0;
  for (size_t s = 0; s < d.sigs.size(); ++s)
    if (((stepped >> s) & 1) && c.chance(80))
      quiet |= 1ull << s;
  const size_t nall = d.nbr_signals();
  const uint64_t others = (nall >= 64 ? ~0ull : (1ull << nall) - 1) & ~quiet;
  if (quiet == 0 || others == 0)
    return;
  const uint64_t first_other = others & (~others + 1);
  auto leave = [&](uint64_t& mask) {
    if (mask & quiet)
      mask = (mask & ~quiet) != 0 ? mask & ~quiet : first_other;
  };
  for (size_t i = 0; i < d.procs.size(); ++i) {
    proc_desc& p = d.procs[i];
    for (op& o : p.ops)
      if (o.kind == OP_WAIT_ON || o.kind == OP_WAIT_UNTIL)
        leave(o.sens);
    if (p.kind == PROC_POSTPONED_SENSITIZED)
      leave(p.sens);
    if (p.kind != PROC_SENSITIZED)
      continue;
    uint64_t driven = 0;
    for (const driver_desc& dv : d.drivers)
      if (dv.proc == int(i))
        driven |= 1ull << dv.sig;
    for (size_t s = 0; s < d.sigs.size(); ++s)
      if (((quiet & ~driven) >> s) & 1 && c.chance(30))
        p.sens |= 1ull << s;
  }
}

inline bool is_request(const op& o) { return o.kind == OP_FORCE || o.kind == OP_RELEASE; }
// A forcer and the process that mirrors its requests keep the same waits, so that they never
// make two forces of one signal in one cycle: the shapes drawn after them leave their waits.
inline bool makes_requests(const proc_desc& p) { return std::any_of(p.ops.begin(), p.ops.end(), is_request); }

// A second request beside a forcer's requests, of the same signal and mode in the same cycle:
// now and then one more from the forcer itself, and in some designs a process that waits as the
// first forcer does, with no driver and none of its assignments, and asks for a release where
// the forcer forces and a force where it only releases. A force outweighs a release of its cycle
// whatever their order, and the two processes never make two forces: their order is left open.
inline void add_second_requests(chooser& c, design& d) {
  auto draw_value = [&](const op& o) {
    const bool b1 = o.sig >= d.sigs.size() && d.imps[o.sig - d.sigs.size()].kind != IMP_DELAYED;
    const bool logic = o.sig < d.sigs.size() && d.sigs[o.sig].logic;
    return int32_t(c.below(b1 ? 2 : logic ? 9 : 100));
  };
  int first_forcer = -1;
  for (size_t i = 0; i < d.procs.size(); ++i) {
    std::vector<op>& ops = d.procs[i].ops;
    for (size_t j = 0; j < ops.size(); ++j) {
      if (!is_request(ops[j]))
        continue;
      if (first_forcer < 0)
        first_forcer = int(i);
      if (c.chance(30)) {
        op o = ops[j];
        o.kind = c.chance(50) ? OP_FORCE : OP_RELEASE;
        o.val = draw_value(o);
        ops.insert(ops.begin() + long(j) + 1, o);
        ++j;
      }
    }
  }
  if (first_forcer < 0 || !c.chance(40))
    return;
  const std::vector<op>& theirs = d.procs[size_t(first_forcer)].ops;
  proc_desc mirror{PROC_PLAIN, false, 0, {}};
  for (size_t j = 0; j < theirs.size(); ++j) {
    const op& o = theirs[j];
    if (is_request(o)) {
      bool forces = false;
      size_t k = j;
      for (; k < theirs.size() && is_request(theirs[k]) && theirs[k].sig == o.sig && theirs[k].drv == o.drv; ++k)
        forces |= theirs[k].kind == OP_FORCE;
      op m = o;
      m.kind = forces ? OP_RELEASE : OP_FORCE;
      m.val = draw_value(o);
      mirror.ops.push_back(m);
      j = k - 1;
    } else if (is_wait(o.kind) && o.kind != OP_STOP) {
      mirror.ops.push_back(o);
    }
  }
  d.procs.push_back(mirror);
}

// The first plain process declares the late ones, after its first wait.
inline bool add_spawn(design& d, int late) {
  for (proc_desc& p : d.procs)
    if (p.kind == PROC_PLAIN && !p.late) {
      op sp{};
      sp.kind = OP_SPAWN;
      sp.val = int32_t(late);
      size_t at = 0;
      while (at < p.ops.size() && !is_wait(p.ops[at].kind))
        ++at;
      p.ops.insert(p.ops.begin() + long(at + (at < p.ops.size() ? 1 : 0)), sp);
      return true;
    }
  return false;
}

// A late process that names one element of a resolved composite and assigns it, or the whole,
// after a delay; it wakes on signals the composite does not feed.
inline void add_late_group_driver(chooser& c, design& d, const shapes& sh) {
  std::vector<uint8_t> targets;
  for (size_t s = 0; s < d.sigs.size(); ++s)
    if (d.sigs[s].group >= 0 && d.groups[size_t(d.sigs[s].group)].resolved)
      targets.push_back(uint8_t(s));
  if (targets.empty() || !c.chance(40))
    return;
  const uint8_t t = targets[c.below(uint32_t(targets.size()))];
  const group_desc g = d.groups[size_t(d.sigs[t].group)];
  auto fed = [&](size_t s) {
    if (s < d.sigs.size())
      return (s >= g.first && s < size_t(g.first + g.count)) ||
             (d.sigs[s].actual >= g.first && d.sigs[s].actual < g.first + g.count);
    const uint64_t elements = ((1ull << g.count) - 1) << g.first;
    return (d.imps[s - d.sigs.size()].prefixes & elements) != 0;
  };
  uint64_t sens = 0;
  for (int k = 0; k < 2; ++k) {
    size_t s = c.below(uint32_t(d.nbr_signals()));
    if (!fed(s))
      sens |= 1ull << s;
  }
  if (sens == 0)
    return;
  proc_desc late{PROC_SENSITIZED, true, sens, {}};
  for (size_t j = 0, n = 1 + c.below(2); j < n; ++j) {
    op o{};
    o.kind = c.chance(50) ? OP_INERTIAL : OP_TRANSPORT;
    const bool whole = c.chance(30);
    o.sig = whole ? g.first : t;
    o.count = whole ? g.count : 1;
    o.val = int32_t(c.below(3));
    o.t = pick_delay(c);
    late.ops.push_back(o);
  }
  // Now and then it names another element too, with a direct driver that it assigns at zero
  // delay: the driver it already had there becomes that direct driver.
  const uint8_t other = uint8_t(g.first + (t - g.first + 1) % g.count);
  const bool direct = d.stop_delta == 50 && c.chance(40) && sh.late_group_direct;
  if (direct) {
    // A direct driver takes zero-delay assignments only: the others name t alone.
    for (op& o : late.ops)
      o.sig = t, o.count = 1;
    op o{};
    o.kind = OP_DIRECT;
    o.sig = other;
    o.count = 1;
    o.val = int32_t(c.below(3));
    late.ops.push_back(o);
  }
  d.procs.push_back(late);
  const int li = int(d.procs.size() - 1);
  if (!add_spawn(d, li)) {
    d.procs.pop_back();
    return;
  }
  d.drivers.push_back({li, t});
  if (direct)
    d.drivers.push_back({li, other, true});
}

// In ports on what the generator's ports never take: an element of a composite, a direct signal
// of one byte (the port as wide), another port.
inline void add_more_ports(chooser& c, design& d) {
  if (!c.chance(40))
    return;
  for (size_t k = 0, n = 1 + c.below(2); k < n; ++k) {
    std::vector<uint8_t> actuals;
    for (size_t s = 0; s < d.sigs.size(); ++s)
      if (d.sigs[s].group >= 0 || d.sigs[s].byte || is_port(d.sigs[s]))
        actuals.push_back(uint8_t(s));
    if (actuals.empty())
      return;
    const uint8_t a = actuals[c.below(uint32_t(actuals.size()))];
    const sig_desc& act = d.sigs[a];
    sig_desc p{M_IN, RES_NONE, false, act.logic, int32_t(c.below(act.logic ? 9 : 3)), int8_t(a), -1};
    p.byte = act.byte;
    p.reads_active = c.chance(30);
    add_signal(d, p);
  }
}

// Out or inout ports on every element of a resolved composite, as one port map associates each
// element with a formal: each element gets one more source, a port driven by a plain process
// that assigns it after a delay before its first wait.
inline void add_group_out_ports(chooser& c, design& d) {
  std::vector<size_t> groups;
  for (size_t g = 0; g < d.groups.size(); ++g)
    if (d.groups[g].resolved)
      groups.push_back(g);
  std::vector<int> plain;
  for (size_t i = 0; i < d.procs.size(); ++i)
    if (d.procs[i].kind == PROC_PLAIN && !d.procs[i].late)
      plain.push_back(int(i));
  if (groups.empty() || plain.empty() || !c.chance(40))
    return;
  const group_desc g = d.groups[groups[c.below(uint32_t(groups.size()))]];
  const sig_mode m = c.chance(50) ? M_OUT : M_INOUT;
  for (int e = 0; e < g.count; ++e) {
    sig_desc p{m, RES_NONE, false, false, int32_t(c.below(3)), int8_t(g.first + e), -1};
    p.reads_active = c.chance(30);
    const size_t at = add_signal(d, p);
    const int owner = plain[c.below(uint32_t(plain.size()))];
    op o{};
    o.kind = c.chance(50) ? OP_INERTIAL : OP_TRANSPORT;
    o.sig = uint8_t(at);
    o.count = 1;
    o.val = int32_t(c.below(3));
    o.t = pick_delay(c);
    std::vector<op>& ops = d.procs[size_t(owner)].ops;
    ops.insert(ops.begin(), o);
    d.drivers.push_back({owner, uint8_t(at)});
  }
}

// Implicit signals over what the others never take: an out port, an implicit signal declared
// before, and each element of a composite for a 'delayed of the whole. Declared last, so that
// no other choice moves; plain processes may wait on them.
inline void add_more_implicits(chooser& c, design& d) {
  if (!c.chance(40))
    return;
  const size_t nsigs = d.sigs.size();
  for (size_t k = 0, n = 1 + c.below(2); k < n; ++k) {
    const imp_kind kind = imp_kind(c.below(4));
    const dtime t = kind == IMP_TRANSACTION ? 0 : c.chance(30) ? 0 : pick_delay(c);
    const uint32_t w = c.below(3);
    std::vector<size_t> outs;
    for (size_t s = 0; s < nsigs; ++s)
      if (d.sigs[s].mode == M_OUT)
        outs.push_back(s);
    if (w == 0 && !outs.empty()) {
      d.imps.push_back({kind, 1ull << outs[c.below(uint32_t(outs.size()))], t});
    } else if (w == 1 && !d.imps.empty()) {
      d.imps.push_back({kind, 1ull << (nsigs + c.below(uint32_t(d.imps.size()))), t});
    } else if (w == 2 && !d.groups.empty()) {
      const group_desc& g = d.groups[c.below(uint32_t(d.groups.size()))];
      for (int e = 0; e < g.count; ++e)
        d.imps.push_back({IMP_DELAYED, 1ull << (g.first + e), t});
    }
  }
  const size_t nall = d.nbr_signals();
  if (nall == nsigs)
    return;
  for (proc_desc& p : d.procs)
    for (op& o : p.ops)
      if ((o.kind == OP_WAIT_ON || o.kind == OP_WAIT_UNTIL) && p.kind == PROC_PLAIN && !makes_requests(p) &&
          c.chance(30))
        o.sens |= 1ull << (nsigs + c.below(uint32_t(nall - nsigs)));
}

// Now and then the run goes on to Time'Last: every process gives up at the drawn stop time (a
// plain one ends, a sensitized one assigns nothing more), so that what is left is the work due
// at Time'Last. Some delays become Time'Last, Time'Last - 1 ns or Time'Last - now: reached from
// 0 ns alone, the last whenever it is taken, the others passing Time'Last later (a timeout that
// never falls, a first waveform element dropped, a further one the assignment's error).
inline void add_time_last(chooser& c, design& d, const shapes& sh) {
  if (!c.chance(8))
    return;
  const dtime quit = d.stop_time;
  d.stop_time = time_last;
  auto special = [&](bool relative) {
    const uint32_t k = c.below(relative ? 3 : 2);
    return k == 0 ? time_last : k == 1 ? time_last - 1 * ns : to_last;
  };
  // The processes that force and release change their n-th wait alike, so that a forcer and
  // the process that mirrors its requests stay in step: forces and releases asked for at Time'Last.
  dtime request_waits[8];
  for (dtime& t : request_waits)
    t = c.chance(15) && sh.time_last_requests ? special(true) : 0;
  for (proc_desc& p : d.procs) {
    // Time'Last - now is 0 at Time'Last: a postponed process may not wait for a delta.
    const bool postponed = p.kind == PROC_POSTPONED || p.kind == PROC_POSTPONED_SENSITIZED;
    const bool requests = makes_requests(p);
    size_t nth_wait = 0;
    for (op& o : p.ops) {
      const bool waits = o.kind == OP_WAIT_FOR || o.kind == OP_WAIT_ON || o.kind == OP_WAIT_UNTIL;
      if (requests && waits && nth_wait < 8 && request_waits[nth_wait] != 0)
        o.t = request_waits[nth_wait];
      nth_wait += waits;
      if (!c.chance(15))
        continue;
      switch (o.kind) {
        case OP_WAIT_FOR:
        case OP_WAIT_ON:
        case OP_WAIT_UNTIL:
          if (!requests)
            o.t = special(!postponed);
          break;
        case OP_INERTIAL:
        case OP_TRANSPORT: o.t = special(true); break;
        case OP_REJECT: o.t = special(false); break;  // its reject limit below the delay
        case OP_WAVE: o.t2 = time_last - o.t; break;   // the second element after Time'Last
        default: break;
      }
    }
    op q{};
    q.kind = OP_QUIT;
    q.t = quit;
    p.ops.insert(p.ops.begin(), q);
  }
  for (imp_desc& m : d.imps)
    if (m.kind != IMP_TRANSACTION && c.chance(10))
      m.t = c.chance(50) ? time_last : time_last - 1 * ns;
}

// Guarded signals, made of resolved scalars once everything else is drawn: each becomes a register
// or a bus, now and then resolved by its greatest source instead of the sum, with a disconnection
// time, and some assignments of its drivers null or guarded (the guard reads any signal). In some
// designs a process of its own forces its driving or effective value after a while and releases
// it later, so that forces meet drivers that are all disconnected.
inline void add_guarded(chooser& c, design& d) {
  if (!c.chance(35))
    return;
  std::vector<uint8_t> targets;
  for (size_t s = 0; s < d.sigs.size(); ++s) {
    sig_desc& sd = d.sigs[s];
    if (sd.res != RES_SUM || sd.group >= 0 || sd.direct || sd.logic || !c.chance(60))
      continue;
    sd.kind = c.chance(50) ? K_REGISTER : K_BUS;
    if (c.chance(25))
      sd.res = RES_MAX;
    // Zero-delay null transactions only where the delta limit is wide (see stop_delta_zero_delay).
    sd.disconnect = d.stop_delta == 50 && c.chance(30) ? 0 : pick_delay(c);
    targets.push_back(uint8_t(s));
  }
  if (targets.empty())
    return;
  const size_t nall = d.nbr_signals();
  for (proc_desc& p : d.procs)
    for (op& o : p.ops) {
      const bool assigns = o.kind == OP_ASSIGN || o.kind == OP_INERTIAL || o.kind == OP_TRANSPORT ||
                           o.kind == OP_REJECT || o.kind == OP_WAVE;
      if (!assigns || o.count != 1 || std::find(targets.begin(), targets.end(), o.sig) == targets.end())
        continue;
      const uint32_t w = c.below(10);
      if (w < 3) {
        o.kind = OP_NULL;
        if (o.t == to_last || o.t > 100 * ns)
          o.t = pick_delay(c);
      } else if (w < 7) {
        o.kind = OP_GUARDED;
        o.guard = int8_t(c.below(uint32_t(nall)));
        o.val2 = int32_t(c.below(is_b1_signal(d, size_t(o.guard)) ? 2 : 3));
        if (o.t == to_last || o.t > 100 * ns)
          o.t = pick_delay(c);
        if (d.stop_delta == 50 && c.chance(30))
          o.t = 0;
      }
    }
  if (d.stop_time == time_last || !c.chance(50))
    return;
  // The forcer: after a while one force, of either mode, and its release some time after.
  const uint8_t t = targets[c.below(uint32_t(targets.size()))];
  for (const proc_desc& p : d.procs)
    for (const op& o : p.ops)
      if (is_request(o) && o.sig == t)
        return;  // one forcer per signal, so that no two forces meet in a cycle
  op f{};
  f.kind = OP_FORCE;
  f.sig = t;
  f.count = 1;
  f.drv = c.chance(70);
  f.val = int32_t(50 + c.below(50));
  op r = f;
  r.kind = OP_RELEASE;
  const dtime first = dtime(5 + c.below(15)) * ns;
  proc_desc forcer{PROC_PLAIN, false, 0,
                   {{OP_WAIT_FOR, 0, 1, false, 0, 0, 0, first, 0, false}, f,
                    {OP_WAIT_FOR, 0, 1, false, 0, 0, 0, pick_delay(c) + pick_delay(c), 0, false}, r,
                    {OP_WAIT, 0, 1, false, 0, 0, 0, 0, 0, false}}};
  d.procs.push_back(forcer);
}

// A GUARD, declared after every other implicit signal so that none reads it and no forcer
// takes it: "s = v" of one declared signal. Some guarded assignments read it, and some waits
// of plain processes that neither force nor release wait on it too.
inline void add_guard_signal(chooser& c, design& d) {
  bool guarded = false;
  for (const sig_desc& s : d.sigs)
    guarded |= s.kind != K_NONE;
  if (!guarded || !c.chance(60))
    return;
  const uint32_t prefix = c.below(uint32_t(d.sigs.size()));
  // A late driver may join no signal of a net, which the guard's prefix becomes.
  for (const driver_desc& dv : d.drivers)
    if (dv.sig == prefix && d.procs[size_t(dv.proc)].late)
      return;
  d.imps.push_back({IMP_GUARD, 1ull << prefix, dtime(c.below(d.sigs[prefix].logic ? 9 : 3))});
  const size_t g = d.nbr_signals() - 1;
  for (proc_desc& p : d.procs)
    for (op& o : p.ops) {
      if (o.kind == OP_GUARDED && c.chance(60)) {
        o.guard = int8_t(g);
        o.val2 = 1;
      }
      if ((o.kind == OP_WAIT_ON || o.kind == OP_WAIT_UNTIL) && p.kind == PROC_PLAIN && !makes_requests(p) &&
          c.chance(30))
        o.sens |= 1ull << g;
    }
}

// Conversion functions in port maps: now and then an in port of 32 bits that nobody forces reads
// its actual through f(a) = 2 * a + 1.
inline void add_conversions(chooser& c, design& d) {
  for (size_t s = 0; s < d.sigs.size(); ++s) {
    sig_desc& sd = d.sigs[s];
    if (sd.mode != M_IN || sd.actual < 0 || sd.byte || d.sigs[size_t(sd.actual)].byte || !c.chance(40))
      continue;
    bool forced = false;
    for (const proc_desc& p : d.procs)
      for (const op& o : p.ops)
        forced |= is_request(o) && o.sig == s;
    sd.conv = !forced;
  }
}

// A design of 8 to 16 processes on up to 14 explicit signals and up to 5 implicit ones.
// A sensitized process here and there that executes a wait statement from a drawn time on, so
// that the run ends there with the error, whichever entry point the wait takes. Drawn last, and
// none from a fuzz input's missing bytes (zeros), which would end most of its runs at once.
inline void add_sensitized_waits(chooser& c, design& d) {
  for (proc_desc& p : d.procs) {
    if ((p.kind != PROC_SENSITIZED && p.kind != PROC_POSTPONED_SENSITIZED) || c.below(100) < 94)
      continue;
    op o{};
    o.kind = OP_SENS_WAIT;
    o.count = 1;
    o.val = int32_t(c.below(3));
    o.t = dtime(c.below(40)) * ns;
    o.t2 = pick_delay(c);
    p.ops.insert(p.ops.begin() + c.below(uint32_t(p.ops.size() + 1)), o);
  }
}

// A postponed process here and there whose wait for a time, or timeout, past its first wait is
// 0 ns: the run ends with the error at the end of the time step in which it is taken. The first
// wait is the initialization's, which ends no time step. Drawn last, none from missing bytes.
inline void add_postponed_zero_waits(chooser& c, design& d) {
  for (proc_desc& p : d.procs) {
    if (p.kind != PROC_POSTPONED || c.below(100) < 85)
      continue;
    std::vector<size_t> later;
    bool first = true;
    for (size_t j = 0; j < p.ops.size(); ++j) {
      const op& o = p.ops[j];
      if (!is_wait(o.kind) || o.kind == OP_QUIT)
        continue;
      if (!first && (o.kind == OP_WAIT_FOR || ((o.kind == OP_WAIT_ON || o.kind == OP_WAIT_UNTIL) && o.timeout)))
        later.push_back(j);
      first = false;
    }
    if (!later.empty())
      p.ops[later[c.below(uint32_t(later.size()))]].t = 0;
  }
}

inline design generate(chooser& c, const shapes& sh = shapes{}) {
  design d;
  d.stop_delta = sh.stop_delta && c.chance(15) ? int32_t(1 + c.below(4)) : 50;
  const bool zero_delay = d.stop_delta == 50 || sh.stop_delta_zero_delay;
  // Declared signals, with a composite now and then.
  const size_t ndecl = 2 + c.below(5);
  for (size_t i = 0; i < ndecl; ++i) {
    sig_desc s{M_SIGNAL, RES_NONE, false, false, int32_t(c.below(3)), -1, -1};
    uint32_t k = c.below(3);
    if (k == 1 && zero_delay)
      s.direct = true;
    else if (k == 2)
      s.res = RES_SUM;
    if (sh.logic_nets && c.chance(20)) {
      s.logic = true;
      s.res = c.chance(70) ? RES_LOGIC : RES_NONE;
      s.direct = false;
      s.init = int32_t(c.below(9));
      if (!sh.init_last_value && s.init == 8)
        s.init = 1;  // '-' resolves to 'X' even alone through a port: a resolved initial value
    }
    if (sh.composites && !s.logic && !s.direct && c.chance(20)) {
      group_desc g{uint8_t(d.sigs.size()), uint8_t(2 + c.below(2)), s.res != RES_NONE};
      for (int e = 0; e < g.count; ++e) {
        sig_desc el = s;
        el.group = int8_t(d.groups.size());
        el.init = int32_t(c.below(3));
        if (g.resolved && !sh.init_last_value)
          el.init = 0;
        d.sigs.push_back(el);
      }
      d.groups.push_back(g);
      continue;
    }
    // A resolved initial value other than the declared one, with its 'last_value.
    if (!sh.init_last_value && s.res == RES_SUM)
      s.init = 0;
    d.sigs.push_back(s);
  }
  // Port records of an instance on declared scalar signals.
  const size_t nscalars = d.sigs.size();
  if (sh.ports) {
    const size_t nports = c.below(4);
    for (size_t i = 0; i < nports; ++i) {
      int a = int(c.below(uint32_t(nscalars)));
      const sig_desc& act = d.sigs[size_t(a)];
      if (act.group >= 0 || act.direct)
        continue;
      sig_mode m = sig_mode(M_IN + c.below(3));
      // An out or inout port is a source of its actual: an unresolved actual takes one alone.
      if (m != M_IN && act.res == RES_NONE) {
        bool taken = false;
        for (const sig_desc& o : d.sigs)
          taken |= o.actual == a && o.mode != M_IN;
        if (taken)
          m = M_IN;
      }
      sig_desc p{m, RES_NONE, false, act.logic, act.init, int8_t(a), -1};
      if (sh.port_default_last_value && c.chance(50))
        p.init = int32_t(c.below(act.logic ? 9 : 3));
      // A resolved port's first value is its drivers' sum: only 0 gives the declared value back
      // when that shape is off.
      if (m != M_IN && c.chance(40) && (act.logic || p.init == 0 || sh.port_default_last_value))
        p.res = act.logic ? RES_LOGIC : RES_SUM;
      d.sigs.push_back(p);
    }
  }
  const size_t nsigs = d.sigs.size();
  // Implicit signals, of an element or of a whole composite now and then.
  const size_t nimps = c.below(5);
  for (size_t i = 0; i < nimps; ++i) {
    imp_kind k = imp_kind(c.below(4));
    dtime t = c.chance(30) ? 0 : pick_delay(c);
    uint32_t s = c.below(uint32_t(nsigs));
    if (d.sigs[s].mode == M_OUT)
      s = uint32_t(d.sigs[s].actual);  // the activity of an out port is its actual's business
    // A port or the actual of an out or inout port: its activity and changes meet the implicit
    // signal's own value in a net.
    bool fed = is_port(d.sigs[s]);
    for (const sig_desc& o : d.sigs)
      fed |= o.actual == int(s) && o.mode != M_IN;
    if (fed && !(k == IMP_DELAYED ? sh.delayed_port : sh.implicit_port_activity))
      continue;
    if (d.sigs[s].group >= 0 && d.groups[size_t(d.sigs[s].group)].resolved && !sh.group_activity)
      continue;
    uint64_t prefixes = 1ull << s;
    const int8_t g = d.sigs[s].group;
    if (g >= 0 && k != IMP_DELAYED && c.chance(50))
      for (int e = 0; e < d.groups[size_t(g)].count; ++e)
        prefixes |= 1ull << (d.groups[size_t(g)].first + e);
    d.imps.push_back({k, prefixes, k == IMP_TRANSACTION ? 0 : t});
  }
  const size_t nall = d.nbr_signals();
  const uint64_t all = (nall >= 64 ? ~0ull : (1ull << nall) - 1);
  auto pick_sens = [&]() {
    uint64_t m = 0;
    for (int j = 0; j < 2 + int(c.below(2)); ++j)
      m |= 1ull << c.below(uint32_t(nall));
    return m & all;
  };
  const size_t nprocs = 8 + c.below(9);
  d.procs.resize(nprocs);
  // Half the designs have no postponed process: there the skip of unchanged values applies.
  const uint32_t kinds = c.chance(50) ? 10 : 8;
  for (auto& p : d.procs) {
    uint32_t k = c.below(kinds);
    p.kind = k < 5 ? PROC_PLAIN : k < 8 ? PROC_SENSITIZED : k < 9 ? PROC_POSTPONED : PROC_POSTPONED_SENSITIZED;
    p.late = false;
    p.sens = pick_sens();
  }
  // Drivers: every driven signal gets its owners among the processes that may assign at zero
  // delay (no postponed one), two distinct ones for a resolved signal. The elements of a
  // composite share their owners; an in port and an actual of an unresolved out port have none.
  std::vector<int> drivers;
  for (size_t i = 0; i < nprocs; ++i)
    if (d.procs[i].kind == PROC_PLAIN || d.procs[i].kind == PROC_SENSITIZED)
      drivers.push_back(int(i));
  if (drivers.size() < 2) {
    d.procs[0].kind = PROC_PLAIN;
    d.procs[1].kind = PROC_SENSITIZED;
    drivers = {0, 1};
  }
  std::vector<std::vector<int>> owners(nsigs);
  for (size_t s = 0; s < nsigs; ++s) {
    const sig_desc& sd = d.sigs[s];
    if (sd.mode == M_IN)
      continue;
    if (sd.group >= 0 && d.groups[size_t(sd.group)].first != s) {
      owners[s] = owners[s - 1];
      continue;
    }
    bool port_source = false;  // an unresolved actual of an out or inout port
    for (const sig_desc& o : d.sigs)
      port_source |= o.actual == int(s) && o.mode != M_IN;
    if (sd.res == RES_NONE && port_source)
      continue;
    if (sd.res == RES_NONE && !sd.direct && sd.group < 0 && c.chance(sd.logic ? 20 : 10))
      continue;  // an undriven signal
    int a = drivers[c.below(uint32_t(drivers.size()))];
    owners[s].push_back(a);
    if (sd.res != RES_NONE && (!port_source || c.chance(50))) {
      int b = drivers[c.below(uint32_t(drivers.size()))];
      if (b == a)
        b = drivers[(size_t(std::find(drivers.begin(), drivers.end(), a) - drivers.begin()) + 1) % drivers.size()];
      owners[s].push_back(b);
    }
  }
  // Late drivers: a plain process spawns a sensitized one whose drivers come with it, on an
  // undriven signal or a resolved one outside any net.
  if (sh.late_drivers && c.chance(30)) {
    std::vector<uint8_t> targets;
    for (size_t s = 0; s < nsigs; ++s) {
      const sig_desc& sd = d.sigs[s];
      bool in_net = is_port(sd) || sd.group >= 0;
      for (const sig_desc& o : d.sigs)
        in_net |= o.actual == int(s);
      for (const imp_desc& m : d.imps)
        in_net |= ((m.prefixes >> s) & 1) != 0;
      if (!in_net && (owners[s].empty() || sd.res != RES_NONE) && !sd.direct)
        targets.push_back(uint8_t(s));
    }
    if (!targets.empty() && (sh.postponed_late_driver || !d.has_postponed())) {
      proc_desc late{PROC_SENSITIZED, true, pick_sens(), {}};
      d.procs.push_back(late);
      const int li = int(d.procs.size() - 1);
      uint8_t t = targets[c.below(uint32_t(targets.size()))];
      owners[t].push_back(li);
    }
  }
  auto owned = [&](size_t proc) {
    std::vector<uint8_t> v;
    for (size_t s = 0; s < nsigs; ++s)
      for (int o : owners[s])
        if (o == int(proc))
          v.push_back(uint8_t(s));
    return v;
  };
  // Forces: a forcer process or two, each with signals of its own, so that no signal gets two
  // requests of one mode in one cycle.
  std::vector<int> forcer_of(nall, -1);
  std::vector<int> forcers;
  if (sh.forces && c.chance(60)) {
    for (size_t i = 0; i < nprocs && forcers.size() < 2; ++i)
      if (d.procs[i].kind == PROC_PLAIN && (i % 3) == c.below(3))
        forcers.push_back(int(i));
    for (size_t s = 0; s < nall && !forcers.empty(); ++s)
      if (c.chance(35)) {
        bool ok = true;
        if (s < nsigs) {
          const sig_desc& sd = d.sigs[s];
          if (sd.group >= 0 && d.groups[size_t(sd.group)].resolved && !sh.force_group_element)
            ok = false;
          if (sd.mode == M_SIGNAL && owners[s].empty() && !sh.force_undriven_implicit) {
            for (const imp_desc& m : d.imps)
              ok &= ((m.prefixes >> s) & 1) == 0;
            for (const sig_desc& o : d.sigs)
              ok &= o.actual != int(s);
          }
          if (!sh.force_resolved_release && sd.res != RES_NONE && sd.group < 0)
            ok = false;
          for (int o : owners[s])
            ok &= sh.force_resolved_release || !d.procs[size_t(o)].late;
          if (!sh.force_port_actual && sd.mode != M_SIGNAL && sd.mode != M_IN)
            ok = false;
          if (!sh.force_port_actual)
            for (const sig_desc& o : d.sigs)
              ok &= !(o.actual == int(s) && o.mode != M_IN);
        } else {
          imp_kind k = d.imps[s - nsigs].kind;
          ok = k == IMP_TRANSACTION ? sh.force_transaction : sh.force_implicit;
        }
        if (ok)
          forcer_of[s] = forcers[c.below(uint32_t(forcers.size()))];
      }
  }
  for (size_t i = 0; i < d.procs.size(); ++i) {
    proc_desc& p = d.procs[i];
    const bool postponed = p.kind == PROC_POSTPONED || p.kind == PROC_POSTPONED_SENSITIZED;
    const bool sensitized = p.kind == PROC_SENSITIZED || p.kind == PROC_POSTPONED_SENSITIZED;
    std::vector<uint8_t> mine = owned(i);
    std::vector<uint8_t> forced;
    for (size_t s = 0; s < nall; ++s)
      if (forcer_of[s] == int(i))
        forced.push_back(uint8_t(s));
    const size_t nops = 1 + c.below(5);
    for (size_t j = 0; j < nops; ++j) {
      op o{};
      o.count = 1;
      if (!forced.empty() && c.chance(50)) {
        // A force or a release, then a wait for a time: one request per cycle from here.
        o.sig = forced[c.below(uint32_t(forced.size()))];
        o.kind = c.chance(55) ? OP_FORCE : OP_RELEASE;
        o.drv = c.chance(50);
        const bool logic = o.sig < nsigs ? d.sigs[o.sig].logic : false;
        const bool b1 = o.sig >= nsigs && d.imps[o.sig - nsigs].kind != IMP_DELAYED;
        o.val = int32_t(c.below(b1 ? 2 : logic ? 9 : 100));
        p.ops.push_back(o);
        p.ops.push_back({OP_WAIT_FOR, 0, 1, false, 0, 0, 0, pick_delay(c), 0, false});
        continue;
      }
      if (!mine.empty() && (sensitized || c.chance(60))) {
        o.sig = mine[c.below(uint32_t(mine.size()))];
        const sig_desc& sd = d.sigs[o.sig];
        o.val = int32_t(c.below(sd.logic ? 9 : 3));
        o.val2 = int32_t(c.below(sd.logic ? 9 : 3));
        o.t = pick_delay(c);
        o.t2 = pick_delay(c);
        if (sd.direct) {
          o.kind = OP_DIRECT;
        } else {
          o.kind = op_kind(OP_ASSIGN + c.below(6));
          if (o.kind == OP_DIRECT)
            o.kind = OP_ASSIGN;
          if (o.kind == OP_ASSIGN && !zero_delay)
            o.kind = OP_INERTIAL;
          if (o.kind == OP_REJECT && o.t2 > o.t)
            o.t2 = o.t;
        }
        // A composite: the whole, a slice from here, or this element.
        if (sd.group >= 0) {
          const group_desc& g = d.groups[size_t(sd.group)];
          uint32_t w = c.below(3);
          if (w == 0) {
            o.sig = g.first;
            o.count = g.count;
          } else if (w == 1) {
            o.count = uint8_t(1 + c.below(uint32_t(g.first + g.count - o.sig)));
          }
        }
      } else if (sensitized) {
        continue;  // no wait in a sensitized process
      } else {
        uint32_t w = c.below(20);
        o.kind = w < 7 ? OP_WAIT_FOR : w < 13 ? OP_WAIT_ON : w < 18 ? OP_WAIT_UNTIL : w < 19 ? OP_WAIT : OP_STOP;
        o.t = c.chance(25) && !postponed ? 0 : pick_delay(c);
        o.timeout = c.chance(50);
        o.sens = pick_sens();
        o.sig = uint8_t(c.below(uint32_t(nall)));
        o.val = int32_t(c.below(3));
        if (o.kind == OP_STOP && c.chance(70))
          o.kind = OP_WAIT_FOR;  // a stop ends the run: keep it rare
        // A wait with no signal and no timeout would never end: "wait;" says so itself.
      }
      p.ops.push_back(o);
    }
    // A sensitized process reads no signal it drives, so that it cannot oscillate alone.
    if (sensitized) {
      for (uint8_t m : mine) {
        p.sens &= ~(1ull << m);
        // Nor what its driving feeds: the ports on it, the actual, the implicit signals of it.
        for (size_t s = 0; s < nsigs; ++s)
          if (d.sigs[s].actual == m || int(s) == d.sigs[m].actual)
            p.sens &= ~(1ull << s);
        for (size_t j = 0; j < d.imps.size(); ++j)
          if ((d.imps[j].prefixes >> m) & 1)
            p.sens &= ~(1ull << (nsigs + j));
      }
      if (p.sens == 0)
        p.sens = 1ull << (nsigs + c.below(uint32_t(d.imps.size() + 1))) % nall;
    }
    // A plain process loops over its operations: at least one of them waits for more than a
    // delta, and a stop comes only after a wait.
    if (!sensitized) {
      bool waits = false;
      for (size_t j = 0; j < p.ops.size(); ++j) {
        op& o = p.ops[j];
        if (o.kind == OP_STOP && (j == 0 || !is_wait(p.ops[j - 1].kind)))
          o.kind = OP_WAIT_FOR;
        waits |= (o.kind == OP_WAIT_FOR && o.t > 0) || o.kind == OP_WAIT ||
                 ((o.kind == OP_WAIT_ON || o.kind == OP_WAIT_UNTIL) && (!o.timeout || o.t > 0));
      }
      if (!waits)
        p.ops.push_back({OP_WAIT_FOR, 0, 1, false, 0, 0, 0, pick_delay(c), 0, false});
    }
  }
  // The drivers in declaration order: each process's, at its registration; a late process's
  // come with its spawn, made by the first plain process before its first wait.
  for (size_t i = 0; i < d.procs.size(); ++i)
    for (uint8_t s : owned(i))
      d.drivers.push_back({int(i), s});
  for (size_t i = 0; i < d.procs.size(); ++i)
    if (d.procs[i].late)
      add_spawn(d, int(i));
  d.stop_time = dtime(20 + c.below(40)) * ns;
  // The width of each direct signal, drawn last so that every other choice stays as before: its
  // values, assigned (0 to 2) or forced (below 100), fit in a byte.
  for (sig_desc& s : d.sigs)
    s.byte = sh.byte_direct && s.direct && c.chance(80);
  if (sh.direct_step)
    add_direct_steps(c, d);
  for (sig_desc& s : d.sigs)
    s.watched = sh.watched && s.byte && c.chance(30);
  d.writer = sh.writer && c.chance(30);
  if (sh.read_activity)
    for (sig_desc& s : d.sigs)
      s.reads_active = s.group >= 0 && d.groups[size_t(s.group)].first != &s - d.sigs.data()
                           ? (&s - 1)->reads_active
                           : c.chance(30);
  if (sh.two_requests)
    add_second_requests(c, d);
  if (sh.late_group_driver)
    add_late_group_driver(c, d, sh);
  if (sh.more_ports)
    add_more_ports(c, d);
  if (sh.finish)
    for (proc_desc& p : d.procs)
      for (op& o : p.ops)
        if (o.kind == OP_STOP)
          o.drv = c.chance(50);
  if (sh.group_out_ports)
    add_group_out_ports(c, d);
  if (sh.more_implicits)
    add_more_implicits(c, d);
  if (sh.time_last)
    add_time_last(c, d, sh);
  if (sh.guarded)
    add_guarded(c, d);
  if (sh.guard_signal)
    add_guard_signal(c, d);
  if (sh.conversions)
    add_conversions(c, d);
  if (sh.sensitized_waits)
    add_sensitized_waits(c, d);
  if (sh.postponed_zero_waits)
    add_postponed_zero_waits(c, d);
  return d;
}

// A readable listing of a design, for the report of a disagreement.
inline std::string describe(const design& d) {
  std::string out;
  char buf[160];
  static const char* const modes[] = {"signal", "in", "out", "inout"};
  static const char* const res[] = {"", " resolved", " logic-resolved", " max-resolved"};
  static const char* const gkinds[] = {"", " register", " bus"};
  for (size_t i = 0; i < d.sigs.size(); ++i) {
    const sig_desc& s = d.sigs[i];
    std::snprintf(buf, sizeof buf, "s%zu: %s%s%s%s%s%s%s init %d", i, modes[s.mode], res[s.res],
                  s.direct ? " direct" : "", s.byte ? " byte" : "", s.watched ? " watched" : "",
                  s.reads_active ? " 'active" : "", s.logic ? " logic" : "", s.init);
    out += buf;
    if (s.actual >= 0)
      out += (s.conv ? " actual f(s" : " actual s") + std::to_string(s.actual) + (s.conv ? ")" : "");
    if (s.group >= 0)
      out += " group " + std::to_string(s.group) + (d.groups[size_t(s.group)].resolved ? " (resolved)" : "");
    if (s.kind != K_NONE)
      out += std::string(gkinds[s.kind]) + " disconnect " + std::to_string(s.disconnect);
    out += '\n';
  }
  static const char* const imps[] = {"stable", "quiet", "delayed", "transaction", "guard"};
  for (size_t j = 0; j < d.imps.size(); ++j) {
    std::snprintf(buf, sizeof buf, "s%zu: '%s(%lld) of", d.sigs.size() + j, imps[d.imps[j].kind],
                  (long long)d.imps[j].t);
    out += buf;
    for (size_t k = 0; k < 64; ++k)
      if ((d.imps[j].prefixes >> k) & 1)
        out += " s" + std::to_string(k);
    out += '\n';
  }
  static const char* const kinds[] = {"plain", "sensitized", "postponed", "postponed sensitized"};
  static const char* const ops[] = {"assign",   "direct",  "inertial", "transport",  "reject", "wave",
                                    "direct step", "force", "release",  "spawn",      "wait for", "wait on",
                                    "wait until",  "wait",  "stop",     "quit",  "null", "guarded",
                                    "sensitized wait"};
  for (size_t i = 0; i < d.procs.size(); ++i) {
    const proc_desc& p = d.procs[i];
    std::snprintf(buf, sizeof buf, "p%zu: %s%s sens %llx drives", i, kinds[p.kind], p.late ? " late" : "",
                  (unsigned long long)p.sens);
    out += buf;
    for (const driver_desc& dv : d.drivers)
      if (dv.proc == int(i))
        out += " s" + std::to_string(dv.sig) + (dv.direct ? " (direct)" : "");
    out += '\n';
    for (const op& o : p.ops) {
      std::snprintf(buf, sizeof buf, "  %s s%d x%d%s val %d/%d t %lld/%lld sens %llx%s\n", ops[o.kind], o.sig, o.count,
                    o.drv ? " drv" : "", o.val, o.val2, (long long)o.t, (long long)o.t2, (unsigned long long)o.sens,
                    o.timeout ? " timeout" : "");
      out += buf;
      if (o.guard >= 0)
        out.insert(out.size() - 1, " guard s" + std::to_string(o.guard));
    }
  }
  std::snprintf(buf, sizeof buf, "stop time %lld, stop delta %d%s\n", (long long)d.stop_time, d.stop_delta,
                d.writer ? ", a writer" : "");
  return out + buf;
}

}  // namespace rdesign

#endif
