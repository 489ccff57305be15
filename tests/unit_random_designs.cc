// Random designs of every wait form, assignment kind, force, port, composite and late driver,
// run through the main loop and cycle by cycle: the same traces, the rules of the cycle hold on
// both paths, and the reference model of VHDL's cycle gives the same traces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/qon_once.hh"
#include "support/random_design.hh"
#include "support/random_design_found.hh"
#include "support/random_design_store.hh"
#include "support/reference_model.hh"

namespace {

// RD_SEEDS=N runs seeds 1 to N, RD_ALL=1 goes on past a disagreement, RD_VERBOSE=1 lists every
// design and the kernel's messages: for a look at the shapes a switch keeps off.
// The kernel's messages go nowhere (to standard error with RD_VERBOSE) while designs run.
struct design_runs {
  FILE* null = std::fopen("/dev/null", "w");
  const zelk_time stop_time = qon::options::stop_time;
  const int64_t stop_delta = qon::options::stop_delta;
  design_runs() {
    qon_init_once();
    EXPECT_NE(null, nullptr);
    qon::errors::set_error_stream(std::getenv("RD_VERBOSE") ? stderr : null);
  }
  ~design_runs() {
    qon::options::stop_time = stop_time;
    qon::options::stop_delta = stop_delta;
    qon::errors::set_error_stream(stdout);
    std::fclose(null);
  }
  // The disagreements of one design with the model and with the rules, empty when none.
  static std::string problems(const rdesign::design& d) {
    std::string stop_key, error_end;
    std::vector<std::string> model = refmodel::traces(d, &stop_key, &error_end);
    return rdesign::check(d, &model, stop_key, error_end);
  }
};

// Runs the seeds, stopping at the first disagreement; returns how many designs ran.
int run_seeds(uint64_t first, uint64_t last, const rdesign::shapes& sh) {
  design_runs runs;
  int ran = 0;
  for (uint64_t seed = first; seed <= last; ++seed) {
    rdesign::chooser c(seed);
    rdesign::design d = rdesign::generate(c, sh);
    if (std::getenv("RD_VERBOSE"))
      std::fprintf(stderr, "seed %llu\n%s", (unsigned long long)seed, rdesign::describe(d).c_str());
    std::string problems = design_runs::problems(d);
    ++ran;
    if (!problems.empty()) {
      ADD_FAILURE() << "seed " << seed << ":\n" << rdesign::describe(d) << problems << "stored as:\n"
                    << rdesign::encode(d) << '\n';
      if (!std::getenv("RD_ALL"))
        break;
    }
  }
  return ran;
}

// RD_SHAPE=name turns one more switch on.
rdesign::shapes shapes_from_env() {
  rdesign::shapes sh;
  const char* on = std::getenv("RD_SHAPE");
  if (on == nullptr)
    return sh;
  const std::pair<const char*, bool*> table[] = {
      {"stop_delta_zero_delay", &sh.stop_delta_zero_delay},
      {"force_undriven_implicit", &sh.force_undriven_implicit},
      {"force_group_element", &sh.force_group_element},
      {"force_implicit", &sh.force_implicit},
      {"force_transaction", &sh.force_transaction},
      {"force_port_actual", &sh.force_port_actual},
      {"port_default_last_value", &sh.port_default_last_value},
      {"delayed_port", &sh.delayed_port},
      {"implicit_port_activity", &sh.implicit_port_activity},
      {"group_activity", &sh.group_activity},
      {"force_resolved_release", &sh.force_resolved_release},
      {"postponed_late_driver", &sh.postponed_late_driver},
      {"init_last_value", &sh.init_last_value},
      {"late_group_direct", &sh.late_group_direct},
      {"time_last_requests", &sh.time_last_requests},
  };
  for (const auto& [name, flag] : table)
    if (std::strcmp(name, on) == 0)
      *flag = true;
  return sh;
}

}  // namespace

TEST(random_designs, random_designs_agree_with_the_model) {
  const char* last = std::getenv("RD_SEEDS");
  run_seeds(1, last ? std::strtoull(last, nullptr, 10) : 600, shapes_from_env());
}

// Every design that once showed a fault, as it was drawn: its line reads back whole, and it
// agrees with the model.
TEST(random_designs, random_designs_found_stay_found) {
  design_runs runs;
  for (const rdesign::found_design& f : rdesign::found_designs) {
    bool whole = false;
    const rdesign::design d = rdesign::decode(f.text, &whole);
    EXPECT_TRUE(whole) << f.generator << " seed " << f.seed;
    EXPECT_EQ(rdesign::encode(rdesign::decode(rdesign::encode(d).c_str())), rdesign::encode(d))
        << f.generator << " seed " << f.seed;
    EXPECT_EQ(design_runs::problems(d), "") << f.generator << " seed " << f.seed << " (" << f.fault << "):\n"
                                            << rdesign::describe(d);
  }
}

// The model itself, on designs whose answer VHDL gives plainly: each case a small design and the
// trace lines one process must show.
namespace {

using namespace rdesign;

op wait_for(dtime t) { return {OP_WAIT_FOR, 0, 1, false, 0, 0, 0, t, 0, false}; }
op wait_on(uint64_t sens) { return {OP_WAIT_ON, 0, 1, false, sens, 0, 0, 0, 0, false}; }
op assign(op_kind k, uint8_t sig, int32_t v, dtime t, dtime t2 = 0, int32_t v2 = 0) {
  return {k, sig, 1, false, 0, v, v2, t, t2, false};
}
op force(uint8_t sig, bool drv, int32_t v) { return {OP_FORCE, sig, 1, drv, 0, v, 0, 0, 0, false}; }
op release(uint8_t sig, bool drv) { return {OP_RELEASE, sig, 1, drv, 0, 0, 0, 0, 0, false}; }

struct model_case {
  const char* name;
  design d;
  int proc;           // the process whose trace is checked
  const char* trace;  // its lines
};

design base(std::vector<sig_desc> sigs, std::vector<imp_desc> imps, std::vector<proc_desc> procs,
            std::vector<driver_desc> drivers, dtime stop) {
  design d;
  d.sigs = std::move(sigs);
  d.imps = std::move(imps);
  d.procs = std::move(procs);
  d.drivers = std::move(drivers);
  d.stop_time = stop;
  d.stop_delta = 50;
  return d;
}

}  // namespace

TEST(random_designs, random_designs_model_follows_vhdl) {
  const sig_desc plain{M_SIGNAL, RES_NONE, false, false, 0, -1, -1};
  sig_desc undriven = plain;
  undriven.init = 1;
  const model_case cases[] = {
      // Unforced, an undriven signal's effective value is its driving value: the release brings
      // back 1 at 3 ns with an event, which its 'stable(0 ns) sees.
      {"release of an undriven signal",
       base({undriven}, {{IMP_STABLE, 1, 0}},
            {{PROC_PLAIN, false, 0, {wait_for(1 * ns), force(0, false, 9), wait_for(2 * ns), release(0, false),
                                     wait_for(10 * ns)}},
             {PROC_PLAIN, false, 0, {wait_on(1)}}},
            {}, 4 * ns),
       1,
       "0.0 pc0: 1/1/- 1/1/- |\n1000000.1 pc0: 9e/1/1000000 0e/1/1000000 |\n"
       "3000000.1 pc0: 1e/9/3000000 0e/1/3000000 |\n"},
      // x = s'stable(2 ns), s changing at 3 and 6 ns, x forced from 2 to 7 ns: at the release x
      // is what s gives, false until 8 ns.
      {"release of 'stable",
       base({plain}, {{IMP_STABLE, 1, 2 * ns}},
            {{PROC_PLAIN, false, 0, {assign(OP_WAVE, 0, 1, 3 * ns, 3 * ns, 2), wait_for(100 * ns)}},
             {PROC_PLAIN, false, 0, {wait_for(2 * ns), force(1, false, 1), wait_for(5 * ns), release(1, false),
                                     wait_for(100 * ns)}},
             {PROC_PLAIN, false, 0, {wait_on(2)}}},
            {{0, 0}}, 9 * ns),
       2,
       "0.0 pc0: 0/0/- 1/1/- |\n7000000.1 pc0: 2/1/6000000 0e/1/7000000 |\n8000000.0 pc0: 2/1/6000000 1e/0/8000000 |\n"},
      // An out port driven 1 after 7 ns and 0 after 8 ns: its actual's 'delayed(1 ns) changes at 8
      // and 9 ns.
      {"'delayed of a port's actual",
       base({plain, {M_OUT, RES_NONE, false, false, 0, 0, -1}}, {{IMP_DELAYED, 1, 1 * ns}},
            {{PROC_PLAIN, false, 0, {assign(OP_WAVE, 1, 1, 7 * ns, 1 * ns, 0), wait_for(100 * ns)}},
             {PROC_PLAIN, false, 0, {wait_on(4)}}},
            {{0, 1}}, 10 * ns),
       1,
       "0.0 pc0: 0/0/- 0/0/- 0/0/- |\n8000000.0 pc0: 0e/1/8000000 0e/1/8000000 1e/0/8000000 |\n"
       "9000000.0 pc0: 0/1/8000000 0/1/8000000 0e/1/9000000 |\n"},
      // A force and a release of one mode in one cycle, in either order: the force holds, and
      // the value changes once in the cycle.
      {"a force outweighs a release of its cycle",
       base({undriven}, {},
            {{PROC_PLAIN, false, 0, {wait_for(1 * ns), force(0, false, 9), release(0, false), wait_for(2 * ns),
                                     release(0, false), force(0, false, 5), wait_for(2 * ns), release(0, false),
                                     wait_for(10 * ns)}},
             {PROC_PLAIN, false, 0, {wait_on(1)}}},
            {}, 6 * ns),
       1,
       "0.0 pc0: 1/1/- |\n1000000.1 pc0: 9e/1/1000000 |\n3000000.1 pc0: 5e/9/3000000 |\n"
       "5000000.1 pc0: 1e/5/5000000 |\n"},
      // q = s'quiet(3 ns), r = q'quiet(1 ns), s active at 2 and 6 ns: q is active at 2, 5 and
      // 6 ns, and its activity at 6 ns, when r's return to true falls due, keeps r false.
      {"'quiet of a 'quiet",
       base({plain}, {{IMP_QUIET, 1, 3 * ns}, {IMP_QUIET, 2, 1 * ns}},
            {{PROC_PLAIN, false, 0, {assign(OP_TRANSPORT, 0, 1, 2 * ns), assign(OP_TRANSPORT, 0, 2, 6 * ns),
                                     wait_for(100 * ns)}},
             {PROC_PLAIN, false, 0, {wait_on(4)}}},
            {{0, 0}}, 8 * ns),
       1,
       "0.0 pc0: 0/0/- 1/1/- 1/1/- |\n2000000.0 pc0: 1e/0/2000000 0e/1/2000000 0e/1/2000000 |\n"
       "3000000.0 pc0: 1/0/2000000 0/1/2000000 1e/0/3000000 |\n"
       "5000000.0 pc0: 1/0/2000000 1e/0/5000000 0e/1/5000000 |\n"
       "7000000.0 pc0: 2/1/6000000 0/1/6000000 1e/0/7000000 |\n"},
      // Time'Last - now from 0 ns reaches Time'Last, where the transaction matures; Time'Last
      // from 1 ns would pass it: that assignment is dropped and edits nothing.
      {"a transaction at Time'Last",
       base({plain}, {},
            {{PROC_PLAIN, false, 0, {assign(OP_TRANSPORT, 0, 1, to_last), wait_for(1 * ns),
                                     assign(OP_TRANSPORT, 0, 2, time_last), {OP_WAIT, 0, 1, false, 0, 0, 0, 0, 0, false}}},
             {PROC_PLAIN, false, 0, {wait_on(1)}}},
            {{0, 0}}, time_last),
       1, "0.0 pc0: 0/0/- |\n9223372036854775807.0 pc0: 1e/0/9223372036854775807 |\n"},
      // Inertial delay: a pulse shorter than the reject limit is swallowed, a run of the new
      // value inside the window stays.
      {"marking rule",
       base({plain},
            {},
            {{PROC_PLAIN, false, 0, {assign(OP_TRANSPORT, 0, 1, 2 * ns), assign(OP_TRANSPORT, 0, 2, 3 * ns),
                                     assign(OP_REJECT, 0, 2, 5 * ns, 3 * ns), wait_for(100 * ns)}},
             {PROC_PLAIN, false, 0, {wait_on(1)}}},
            {{0, 0}}, 10 * ns),
       1, "0.0 pc0: 0/0/- |\n3000000.0 pc0: 2e/0/3000000 |\n"},
  };
  for (const model_case& mc : cases) {
    std::string stop_key;
    std::vector<std::string> t = refmodel::traces(mc.d, &stop_key);
    EXPECT_EQ(t[size_t(mc.proc)], mc.trace) << mc.name;
  }
}
