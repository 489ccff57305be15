// A reference model of VHDL's simulation cycle (IEEE 1076-2008 14.7, and 10.5.2 for forces),
// run over a random design's description: slow and plain, sharing nothing with the kernel.
//
// Each driver keeps its projected waveform, edited by the rules of transport and inertial delay
// (the marking rule of the reject limit). Each cycle advances the time to the earliest
// transaction, timeout or scheduled implicit value (or stays for a delta), applies the forces and
// releases requested in the previous cycle, finds the active signals, computes their driving
// values (a driving force, else the sources: the one source or the resolution of all), then
// their effective values (an effective force, else the driving value, or the actual's for an in
// or inout port), records events, updates the implicit signals from their prefixes, and resumes
// and runs the processes; the postponed ones run in the last cycle of a time step. The traces
// are written in the harness's format, so that the kernel's run and this one compare line by
// line.
#ifndef ZELK_REFERENCE_MODEL_HH
#define ZELK_REFERENCE_MODEL_HH

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "random_design_desc.hh"

namespace refmodel {

using namespace rdesign;

struct transaction {
  dtime time;
  int32_t val;
  bool null = false;  // a null transaction: the driver disconnects (its value is kept, unused)
};

struct driver {
  int proc;
  int sig;
  int32_t value;                  // current value
  std::vector<transaction> wave;  // projected, times increasing
  bool null = false;              // disconnected: its current transaction is null
  bool active = false;            // a transaction matured in this cycle
};

struct force_request {
  int sig;
  bool drv;
  bool release;
  int32_t val;
};

struct signal {
  int32_t drv = 0, eff = 0;   // driving and effective values
  int32_t sourced = 0;        // the driving value no force holds: what the sources give
  int32_t last_value = 0;     // before the last event
  dtime last_event = -1;      // none yet
  dtime last_active = -1;     // none yet
  bool event = false, active = false;
  bool drv_forced = false, eff_forced = false;
  int32_t drv_force = 0, eff_force = 0;
  // Implicit signals: the value the prefixes give, and what is scheduled of it.
  int32_t natural = 0;
  bool returns = false;               // 'stable, 'quiet: the return to true is due
  dtime true_at = 0;                  // at this time (Time'Last included)
  std::vector<transaction> delayed;   // 'delayed: the prefix's values to come
};

struct process {
  size_t pc = 0;
  bool started = false;
  bool alive = true;       // declared (a late one once spawned) and not ended by "wait;"
  bool in_wait = false;    // in a wait on / until
  bool delayed = false;    // in a wait for
  bool timed = false;      // the pending wait has a timeout
  dtime deadline = 0;
  bool timeout_fires = false;  // the timeout falls in this cycle
  bool resumed = false;
  bool timed_out = false;
  std::string trace;
};

struct model {
  const design& d;
  std::vector<signal> sigs;
  std::vector<driver> drivers;
  std::vector<process> procs;
  std::vector<force_request> requests;  // made in this cycle, applied in the next
  std::vector<bool> spawned;
  dtime now = 0;
  uint32_t delta = 0;
  bool stopped = false;
  std::string stop_key;  // "time.delta pc" of the cycle that stopped
  std::string error_end;  // the run's end as the harness writes it, when an error ended it

  explicit model(const design& dd) : d(dd) {}

  size_t nsigs() const { return d.sigs.size(); }
  bool is_b1(size_t i) const { return is_b1_signal(d, i); }

  // ---- Values ------------------------------------------------------------------------------

  static int32_t logic_table(int32_t a, int32_t b) {
    // std_ulogic's resolution, positions 'U' 'X' '0' '1' 'Z' 'W' 'L' 'H' '-'.
    static const char* const rows[9] = {"UUUUUUUUU", "UXXXXXXXX", "UX0X0000X", "UXX11111X", "UX01ZWLHX",
                                        "UX01WWWWX", "UX01LWLWX", "UX01HWWHX", "UXXXXXXXX"};
    static const char order[] = "UX01ZWLH-";
    char c = rows[a][b];
    for (int32_t i = 0; i < 9; ++i)
      if (order[i] == c)
        return i;
    return 0;
  }

  // The sources of an explicit signal: its drivers' values, then its port sources' driving values.
  std::vector<int32_t> source_values(size_t s) const {
    std::vector<int32_t> v;
    for (const driver& dv : drivers)
      if (dv.sig == int(s) && !dv.null)
        v.push_back(dv.value);
    for (size_t p = 0; p < nsigs(); ++p)
      if (d.sigs[p].actual == int(s) && d.sigs[p].mode != M_IN)
        v.push_back(sigs[p].drv);
    return v;
  }

  res_kind resolution(size_t s) const {
    const sig_desc& sd = d.sigs[s];
    if (sd.group >= 0)
      return d.groups[size_t(sd.group)].resolved ? RES_SUM : RES_NONE;
    return sd.res;
  }

  bool has_source(size_t s) const {
    for (const driver& dv : drivers)
      if (dv.sig == int(s))
        return true;
    for (size_t p = 0; p < nsigs(); ++p)
      if (d.sigs[p].actual == int(s) && d.sigs[p].mode != M_IN)
        return true;
    return false;
  }

  // 14.7.3.2: the driving value of an explicit signal, not forced. A disconnected driver is no
  // source of the resolution; a register whose sources are all disconnected drivers keeps what
  // they gave before, and a bus is resolved from none. A force hides the value its sources give
  // only while it holds: that value goes on being computed under it.
  int32_t driving_value(size_t s) const {
    std::vector<int32_t> v = source_values(s);
    if (!has_source(s))
      return d.sigs[s].init;  // no source: the default value
    if (v.empty() && d.sigs[s].kind == K_REGISTER)
      return sigs[s].sourced;
    switch (resolution(s)) {
      case RES_NONE: return v[0];
      case RES_SUM: {
        int32_t r = 0;
        for (int32_t x : v)
          r += x;
        return r;
      }
      case RES_LOGIC: {
        if (v.size() == 1)
          return v[0];
        int32_t r = 4;  // 'Z'
        for (int32_t x : v)
          r = logic_table(r, x);
        return r;
      }
      case RES_MAX: {
        int32_t r = -1;
        for (int32_t x : v)
          r = std::max(r, x);
        return r;
      }
    }
    return 0;
  }

  // 14.7.3.3: the effective value of an explicit signal, not forced.
  int32_t effective_value(size_t s) const {
    const sig_desc& sd = d.sigs[s];
    // 14.7.3.3: through the port map's conversion function of the actual, if any.
    if (sd.conv)
      return 2 * sigs[size_t(sd.actual)].eff + 1;
    if ((sd.mode == M_IN || sd.mode == M_INOUT) && sd.actual >= 0)
      return sigs[size_t(sd.actual)].eff;
    return sigs[s].drv;
  }

  // ---- Initialization (14.7.5.2) ------------------------------------------------------------

  void initialize() {
    sigs.assign(d.nbr_signals(), signal{});
    procs.assign(d.procs.size(), process{});
    spawned.assign(d.procs.size(), false);
    for (size_t i = 0; i < d.procs.size(); ++i)
      procs[i].alive = !d.procs[i].late;
    for (const driver_desc& dv : d.drivers)
      if (!d.procs[size_t(dv.proc)].late)
        drivers.push_back({dv.proc, dv.sig, d.sigs[dv.sig].init, {}});
    // A port's driver starts from the port's default; the order below computes the sources of
    // each signal first: the port records, then the declared signals.
    for (int pass = 0; pass < 2; ++pass)
      for (size_t s = 0; s < nsigs(); ++s)
        if ((pass == 0) == is_port(d.sigs[s]))
          sigs[s].drv = sigs[s].sourced = driving_value(s);
    for (int pass = 0; pass < 2; ++pass)
      for (size_t s = 0; s < nsigs(); ++s)
        if ((pass == 0) == (d.sigs[s].actual < 0 || d.sigs[s].mode == M_OUT))
          sigs[s].eff = effective_value(s);
    for (size_t j = 0; j < d.imps.size(); ++j) {
      signal& x = sigs[nsigs() + j];
      const imp_desc& m = d.imps[j];
      x.natural = m.kind == IMP_DELAYED ? sigs[first_prefix(m)].eff
                  : m.kind == IMP_GUARD   ? sigs[first_prefix(m)].eff == m.t
                                          : 1;
      x.drv = x.eff = x.natural;
    }
    // 16.2.3: before any event, 'last_value is the value.
    for (signal& x : sigs)
      x.last_value = x.eff;
  }

  static size_t first_prefix(const imp_desc& m) {
    size_t k = 0;
    while (!((m.prefixes >> k) & 1))
      ++k;
    return k;
  }

  // ---- Assignments (10.5.2.2) -------------------------------------------------------------

  driver* find_driver(int proc, size_t s) {
    for (driver& dv : drivers)
      if (dv.proc == proc && dv.sig == int(s))
        return &dv;
    return nullptr;
  }
  const driver* find_driver(int proc, size_t s) const { return const_cast<model*>(this)->find_driver(proc, s); }

  // The first waveform element at now + after, with a reject limit (0 for transport). One that
  // would pass Time'Last is dropped, and edits nothing.
  void start(driver& dv, dtime after, dtime reject, int32_t val, bool null = false) {
    dtime at;
    if (!reaches(now, after, &at))
      return;
    std::vector<transaction>& w = dv.wave;
    // Old transactions at or after the new one go.
    while (!w.empty() && w.back().time >= at)
      w.pop_back();
    // Inertial: within the window, only the run of equal values just before the new one stays.
    if (reject > 0) {
      size_t keep = w.size();
      // Two null transactions are alike; a null one and a value differ.
      while (keep > 0 && w[keep - 1].time >= at - reject && w[keep - 1].null == null &&
             (null || w[keep - 1].val == val))
        --keep;
      size_t first = 0;
      while (first < w.size() && w[first].time < at - reject)
        ++first;
      std::vector<transaction> kept(w.begin(), w.begin() + long(first));
      for (size_t i = std::max(first, keep); i < w.size(); ++i)
        kept.push_back(w[i]);
      w = kept;
    }
    w.push_back({at, val, null});
  }

  void assign(int proc, const op& o) {
    for (size_t k = 0; k < o.count; ++k) {
      size_t s = o.sig + k;
      const int32_t range = d.sigs[s].logic ? 9 : 3;
      int32_t v = int32_t((size_t(o.val) + k) % size_t(range));
      int32_t v2 = int32_t((size_t(o.val2) + k) % size_t(range));
      driver* dv = find_driver(proc, s);
      if (dv == nullptr)
        continue;
      const dtime after = delay_at(o.t, now);
      switch (o.kind) {
        case OP_ASSIGN:
        case OP_DIRECT: start(*dv, 0, 0, v); break;
        case OP_DIRECT_STEP: start(*dv, 0, 0, (sigs[s].eff + 1) % 3); break;
        case OP_INERTIAL: start(*dv, after, after, v); break;
        case OP_TRANSPORT: start(*dv, after, 0, v); break;
        case OP_REJECT: start(*dv, after, o.t2, v); break;
        case OP_NULL: start(*dv, after, 0, 0, true); break;
        case OP_GUARDED:
          // 11.6: if the guard holds the waveform, else a null after the disconnection time.
          if (value(size_t(o.guard)) == o.val2)
            start(*dv, after, after, v);
          else
            start(*dv, d.sigs[s].disconnect, d.sigs[s].disconnect, 0, true);
          break;
        case OP_WAVE: {
          start(*dv, after, after, v);
          // A further element past Time'Last is the assignment's error: the run ends.
          dtime at2;
          if (!reaches(now, o.t + o.t2, &at2)) {
            stopped = true;
            return;
          }
          dv->wave.push_back({at2, v2});
          break;
        }
        default: break;
      }
    }
  }

  void spawn(int late) {
    if (spawned[size_t(late)])
      return;
    spawned[size_t(late)] = true;
    procs[size_t(late)].alive = true;
    procs[size_t(late)].started = true;  // sensitized: runs on its events only
    for (const driver_desc& dv : d.drivers)
      if (dv.proc == late)
        drivers.push_back({late, dv.sig, sigs[dv.sig].eff, {}});
    // 14.7.2: a process that drives an element of a resolved composite drives every element;
    // the ones it does not name keep the value they have now.
    for (const group_desc& g : d.groups)
      if (g.resolved && find_group_driver(late, g))
        for (int e = 0; e < g.count; ++e)
          if (find_driver(late, size_t(g.first + e)) == nullptr)
            drivers.push_back({late, g.first + e, sigs[size_t(g.first + e)].eff, {}});
  }
  bool find_group_driver(int proc, const group_desc& g) {
    for (int e = 0; e < g.count; ++e)
      if (find_driver(proc, size_t(g.first + e)) != nullptr)
        return true;
    return false;
  }

  // ---- Processes ---------------------------------------------------------------------------

  int32_t value(size_t i) const { return sigs[i].eff; }

  bool any_event(uint64_t mask) const {
    for (size_t i = 0; i < sigs.size(); ++i)
      if ((mask >> i) & 1 && sigs[i].event)
        return true;
    return false;
  }

  void record(size_t i) {
    process& p = procs[i];
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld.%u pc%zu:", (long long)now, delta, p.pc);
    p.trace += buf;
    for (size_t k = 0; k < sigs.size(); ++k) {
      const signal& x = sigs[k];
      int32_t v = is_b1(k) ? int32_t(x.eff != 0) : x.eff;
      int32_t l = is_b1(k) ? int32_t(x.last_value != 0) : x.last_value;
      if (x.last_event < 0)
        std::snprintf(buf, sizeof buf, " %d%s/%d/-", v, x.event ? "e" : "", l);
      else
        std::snprintf(buf, sizeof buf, " %d%s/%d/%lld", v, x.event ? "e" : "", l, (long long)x.last_event);
      p.trace += buf;
      if (k < nsigs() && d.sigs[k].reads_active) {
        if (x.last_active < 0)
          std::snprintf(buf, sizeof buf, "/%s-", x.active ? "a" : "");
        else
          std::snprintf(buf, sizeof buf, "/%s%lld", x.active ? "a" : "", (long long)x.last_active);
        p.trace += buf;
      }
    }
    // 16.2.3: 'driving_value, the value of the process's own driver.
    p.trace += " |";
    for (const driver_desc& dd : d.drivers)
      if (dd.proc == int(i)) {
        const driver* dv = find_driver(int(i), dd.sig);
        // 'driving false: its 'driving_value is not read.
        if (dv != nullptr && dv->null)
          std::snprintf(buf, sizeof buf, " n");
        else
          std::snprintf(buf, sizeof buf, " %d", dv != nullptr ? dv->value : 0);
        p.trace += buf;
      }
    p.trace += '\n';
  }

  void do_op(int i, const op& o) {
    switch (o.kind) {
      case OP_FORCE:
      case OP_RELEASE: requests.push_back({o.sig, o.drv, o.kind == OP_RELEASE, o.val}); break;
      case OP_SPAWN: spawn(o.val); break;
      default: assign(i, o); break;
    }
  }

  // Runs process i once, as its body does.
  void run(int i) {
    process& p = procs[size_t(i)];
    const proc_desc& pd = d.procs[size_t(i)];
    record(size_t(i));
    if (pd.kind == PROC_SENSITIZED || pd.kind == PROC_POSTPONED_SENSITIZED) {
      for (const op& o : pd.ops) {
        if (o.kind == OP_QUIT && now >= o.t)
          break;
        if (o.kind == OP_SENS_WAIT) {
          // 11.3: a process with a sensitivity list shall not contain a wait statement.
          if (now >= o.t) {
            fail();
            break;
          }
          continue;
        }
        do_op(i, o);
        if (stopped)
          break;
      }
      return;
    }
    const std::vector<op>& ops = pd.ops;
    if (!p.started) {
      p.started = true;
    } else if (p.in_wait) {
      const op& w = ops[p.pc];
      if (w.kind == OP_WAIT_UNTIL && !p.timed_out && value(w.sig) != w.val)
        return;  // waits on, with the same timeout
      p.in_wait = false;
      p.timed = false;
      p.pc = (p.pc + 1) % ops.size();
    } else {
      p.delayed = false;
      p.pc = (p.pc + 1) % ops.size();
    }
    for (;;) {
      const op& o = ops[p.pc];
      switch (o.kind) {
        case OP_WAIT_FOR:
          // Past Time'Last: it never resumes.
          p.delayed = reaches(now, delay_at(o.t, now), &p.deadline);
          return;
        case OP_WAIT_ON:
        case OP_WAIT_UNTIL:
          p.in_wait = true;
          p.timed = o.timeout && reaches(now, delay_at(o.t, now), &p.deadline);
          return;
        case OP_WAIT:
          p.alive = false;
          return;
        case OP_STOP:
          stopped = true;
          return;
        case OP_QUIT:
          if (now >= o.t) {
            p.alive = false;
            return;
          }
          p.pc = (p.pc + 1) % ops.size();
          break;
        default:
          do_op(i, o);
          if (stopped)
            return;
          p.pc = (p.pc + 1) % ops.size();
          break;
      }
    }
  }

  bool waits_for_time(const process& p) const { return p.alive && (p.delayed || (p.in_wait && p.timed)); }

  // ---- The cycle (14.7.5.3) ----------------------------------------------------------------

  // The next time anything is due: a transaction, a timeout, an implicit value, a force request;
  // false when nothing is, Time'Last being a time like any other.
  bool next_time(dtime* next) const {
    bool any = false;
    dtime t = time_last;
    auto at = [&](dtime x) {
      any = true;
      t = std::min(t, x);
    };
    if (!requests.empty())
      at(now);
    for (const driver& dv : drivers)
      if (!dv.wave.empty())
        at(dv.wave.front().time);
    for (size_t j = 0; j < d.imps.size(); ++j) {
      const signal& x = sigs[nsigs() + j];
      if (x.returns)
        at(x.true_at);
      if (!x.delayed.empty())
        at(x.delayed.front().time);
    }
    for (const process& p : procs)
      if (waits_for_time(p))
        at(p.deadline);
    *next = t;
    return any;
  }

  void update() {
    for (signal& x : sigs)
      x.event = x.active = false;
    // Forces and releases requested in the last cycle: the signal is active. In one cycle a
    // force outweighs a release of the same mode, whatever their order (14.7.3.2, 14.7.3.3: the
    // value is the force's when the signal is the subject of a force in the cycle); of two forces
    // the later holds.
    std::vector<uint8_t> forced_now(sigs.size(), 0);  // bit 0 driving, bit 1 effective
    for (const force_request& r : requests) {
      signal& x = sigs[size_t(r.sig)];
      const uint8_t bit = r.drv ? 1 : 2;
      bool& forced = r.drv ? x.drv_forced : x.eff_forced;
      if (!r.release) {
        forced = true;
        (r.drv ? x.drv_force : x.eff_force) = r.val;
        forced_now[size_t(r.sig)] |= bit;
      } else if (!(forced_now[size_t(r.sig)] & bit)) {
        forced = false;
      }
      x.active = true;
    }
    requests.clear();
    // Drivers whose transaction matures.
    for (driver& dv : drivers) {
      dv.active = !dv.wave.empty() && dv.wave.front().time == now;
      if (dv.active) {
        dv.value = dv.wave.front().val;
        dv.null = dv.wave.front().null;
        dv.wave.erase(dv.wave.begin());
        sigs[size_t(dv.sig)].active = true;
      }
    }
    // 14.7.3.1: a signal with an active source is active, a port whose actual is, every
    // element of a resolved composite that is.
    for (bool more = true; more;) {
      more = false;
      auto set = [&](size_t s) {
        if (!sigs[s].active) {
          sigs[s].active = true;
          more = true;
        }
      };
      for (size_t s = 0; s < nsigs(); ++s) {
        const sig_desc& sd = d.sigs[s];
        if (!sigs[s].active)
          continue;
        if (sd.actual >= 0 && sd.mode != M_IN)
          set(size_t(sd.actual));
        for (size_t p = 0; p < nsigs(); ++p)
          if (d.sigs[p].actual == int(s) && d.sigs[p].mode != M_OUT)
            set(p);
        if (sd.group >= 0 && d.groups[size_t(sd.group)].resolved)
          for (int e = 0; e < d.groups[size_t(sd.group)].count; ++e)
            set(size_t(d.groups[size_t(sd.group)].first + e));
      }
    }
    // Driving values, the port records' first: they are sources of their actuals.
    for (int pass = 0; pass < 2; ++pass)
      for (size_t s = 0; s < nsigs(); ++s)
        if ((pass == 0) == is_port(d.sigs[s]) && sigs[s].active) {
          sigs[s].sourced = driving_value(s);
          sigs[s].drv = sigs[s].drv_forced ? sigs[s].drv_force : sigs[s].sourced;
        }
    std::vector<int32_t> before(sigs.size());
    for (size_t s = 0; s < sigs.size(); ++s)
      before[s] = sigs[s].eff;
    // Effective values, the actuals' first: in and inout ports read them.
    for (int pass = 0; pass < 2; ++pass)
      for (size_t s = 0; s < nsigs(); ++s)
        if ((pass == 0) == (d.sigs[s].actual < 0 || d.sigs[s].mode == M_OUT) && sigs[s].active)
          sigs[s].eff = sigs[s].eff_forced ? sigs[s].eff_force : effective_value(s);
    for (size_t s = 0; s < nsigs(); ++s)
      sigs[s].event = sigs[s].eff != before[s];
    // Implicit signals, from what their prefixes did in this cycle.
    for (size_t j = 0; j < d.imps.size(); ++j) {
      const imp_desc& m = d.imps[j];
      signal& x = sigs[nsigs() + j];
      // The prefixes: explicit signals, or implicit ones declared before, updated already.
      bool ev = false, act = false;
      for (size_t k = 0; k < nsigs() + j; ++k)
        if ((m.prefixes >> k) & 1) {
          ev |= sigs[k].event;
          act |= sigs[k].active;
        }
      // 14.7.3.4: the implicit signal's driver gets a transaction, so the signal is active,
      // when the prefixes start or end its window, toggle it, or a delayed value matures.
      switch (m.kind) {
        case IMP_STABLE:
        case IMP_QUIET:
          if (x.returns && x.true_at == now) {
            x.natural = 1;
            x.returns = false;
            x.active = true;
          }
          if (m.kind == IMP_STABLE ? ev : act) {
            x.natural = 0;
            // No return when it would pass Time'Last.
            x.returns = reaches(now, m.t, &x.true_at);
            x.active = true;
          }
          break;
        case IMP_TRANSACTION:
          if (act) {
            x.natural = !x.natural;
            x.active = true;
          }
          break;
        case IMP_GUARD:
          // 11.2: GUARD is the guard expression's value, evaluated again whenever a signal it
          // reads is active.
          if (act) {
            x.natural = sigs[first_prefix(m)].eff == m.t;
            x.active = true;
          }
          break;
        case IMP_DELAYED:
          if (!x.delayed.empty() && x.delayed.front().time == now) {
            x.natural = x.delayed.front().val;
            x.delayed.erase(x.delayed.begin());
            x.active = true;
          }
          // Transport: a value for the same time replaces the earlier one; none past Time'Last.
          if (dtime at; ev && reaches(now, m.t, &at)) {
            while (!x.delayed.empty() && x.delayed.back().time >= at)
              x.delayed.pop_back();
            x.delayed.push_back({at, sigs[first_prefix(m)].eff});
          }
          break;
      }
      x.drv = x.drv_forced ? x.drv_force : x.natural;
      x.eff = x.eff_forced ? x.eff_force : x.drv;
      if (is_b1(nsigs() + j))
        x.eff = x.eff != 0;
      x.event = x.eff != before[nsigs() + j];
    }
    for (size_t s = 0; s < sigs.size(); ++s) {
      if (sigs[s].event) {
        sigs[s].last_value = before[s];
        sigs[s].last_event = now;
      }
      if (sigs[s].active)
        sigs[s].last_active = now;
    }
  }

  // Resumes the processes of this cycle: an event on what they wait on, or their timeout.
  void resume() {
    for (size_t i = 0; i < procs.size(); ++i) {
      process& p = procs[i];
      const proc_desc& pd = d.procs[i];
      if (!p.alive)
        continue;
      if (pd.kind == PROC_SENSITIZED || pd.kind == PROC_POSTPONED_SENSITIZED) {
        if (any_event(pd.sens))
          p.resumed = true;
        continue;
      }
      if (p.timeout_fires) {
        p.timeout_fires = false;
        p.resumed = true;
        p.timed_out = p.in_wait;
        p.timed = false;
        p.delayed = false;
      } else if (p.in_wait && any_event(pd.ops[p.pc].sens)) {
        p.resumed = true;
      }
    }
  }

  bool postponed(size_t i) const {
    return d.procs[i].kind == PROC_POSTPONED || d.procs[i].kind == PROC_POSTPONED_SENSITIZED;
  }

  // Runs the resumed processes of one kind; true when any ran.
  bool run_resumed(bool post) {
    bool ran = false;
    for (size_t i = 0; i < procs.size() && !stopped; ++i)
      if (procs[i].resumed && postponed(i) == post) {
        ran = true;
        procs[i].resumed = false;
        run(int(i));
        procs[i].timed_out = false;
        if (stopped) {
          char buf[48];
          std::snprintf(buf, sizeof buf, "%lld.%u pc", (long long)now, delta);
          stop_key = buf;
        }
      }
    return ran;
  }

  void fail() {
    stopped = true;
    char buf[64];
    std::snprintf(buf, sizeof buf, "status -1 @%lld.%u\n", (long long)now, delta);
    error_end = buf;
  }

  // The whole run, to --stop-time and --stop-delta as the kernel's options read them.
  void simulate() {
    initialize();
    for (size_t i = 0; i < procs.size(); ++i)
      if (procs[i].alive) {
        run(int(i));
        if (!error_end.empty()) {
          stop_key = "0.0 pc";
          return;
        }
      }
    for (;;) {
      dtime t;
      if (!next_time(&t) || t > d.stop_time)
        return;
      if (t == now && !(now == 0 && delta == 0 && !cycle_ran)) {
        // A delta cycle: at 0 ns the first one follows the initialization.
        uint32_t next = cycle_ran ? delta + 1 : 0;
        if (int64_t(next) >= int64_t(d.stop_delta) + (now != 0 ? 1 : 0))
          return;
        delta = next;
      } else {
        now = t;
        delta = 0;
      }
      cycle_ran = true;
      for (process& p : procs)
        if (waits_for_time(p) && p.deadline == now)
          p.timeout_fires = true;
      update();
      resume();
      run_resumed(false);
      if (stopped)
        return;
      if (dtime t; !next_time(&t) || t != now) {
        const bool ran = run_resumed(true);
        if (stopped)
          return;
        // 14.7.5.3: it is an error if a postponed process causes a delta cycle right after.
        if (ran && next_time(&t) && t == now) {
          fail();
          return;
        }
      }
    }
  }
  bool cycle_ran = false;
};

// The model's traces of a design, one per process, the "time.delta pc" of the cycle in which
// std.env.stop or an error ended the run (empty when none did), and the end of a run an error
// ended, as the harness writes it (empty when none did).
inline std::vector<std::string> traces(const design& d, std::string* stop_key, std::string* error_end = nullptr) {
  model m(d);
  m.simulate();
  std::vector<std::string> out;
  for (const process& p : m.procs)
    out.push_back(p.trace);
  *stop_key = m.stop_key;
  if (error_end != nullptr)
    *error_end = m.error_end;
  return out;
}

}  // namespace refmodel

#endif
