// The simulation cycle around the phase callbacks, run in a child process each so that the
// kernel state of one small design does not leak into other tests.
#include <gtest/gtest.h>

#include <string>

#include "qon-callbacks.hh"
#include "qon-errors.hh"
#include "qon-hooks.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"
#include "support/qon_once.hh"

namespace {

constexpr zelk_time ns = 1000000;

const char* const bit_names[] = {"'0'", "'1'"};
const zelk_rtin_type_enum bit_rti = {{ZELK_RTIK_TYPE_E8, 0, 0, 0}, "bit", 2, bit_names};
const zelk_rtin_object s_rti = {{ZELK_RTIK_SIGNAL, 1, 0, 0}, "s", ZELK_LOC_OFF(0), &bit_rti.common, 0};

struct design {
  uint8_t s;          // effective value
  uint8_t s_driver;   // direct driver cell of process p
  zelk_signal* sig;   // the signal
  zelk_time event_at; // time of the event seen by the watcher, -1 when none
} d;

void p_body(void*) { __zelk_process_wait_timeout(10 * ns, "cycle.vhd", 3); }

void watcher_body(void*) {
  if (d.sig->event)
    d.event_at = __zelk_now;
}

// A last-known-delta callback making a zero-delay assignment, as a VPI library may.
void assign_now(void*) {
  d.s_driver = 1;
  __zelk_signal_direct_assign(d.sig);
}

[[noreturn]] void run_design() {
  qon_init_once();
  qon::processes::reset();
  qon::signals::reset();
  d.event_at = -1;
  __zelk_signal_name_rti(&s_rti.common, nullptr, nullptr);
  d.sig = __zelk_create_signal_e8(&d.s, nullptr, nullptr);
  __zelk_process_register(nullptr, p_body, nullptr, nullptr);
  __zelk_signal_add_direct_driver(d.sig, &d.s_driver);
  __zelk_sensitized_process_register(nullptr, watcher_body, nullptr, nullptr);
  __zelk_process_add_sensitivity(d.sig);
  qon::callbacks::register_callback(qon::hooks::cb_last_known_delta, qon::callbacks::ONESHOT, assign_now, nullptr);
  qon::options::stop_time = 20 * ns;
  qon::errors::set_error_stream(stderr);
  qon::processes::simulation();
  exit(d.event_at == 0 ? 0 : 2);
}

// At 10 ns the watcher, in its delta, asks for a start-of-processes callback and drives t; the
// follower on t runs in the next delta, after that callback.
struct chained_design {
  uint8_t t;
  uint8_t t_driver;  // direct driver cell of the watcher
  zelk_signal* t_sig;
  int start_calls;
  int calls_seen_by_follower;  // -1 until the follower runs after a time 0
} c;

void count_start(void*) { ++c.start_calls; }

void registering_watcher(void*) {
  if (!d.sig->event)
    return;
  qon::callbacks::register_callback(qon::hooks::cb_start_of_processes, qon::callbacks::ONESHOT, count_start, nullptr);
  c.t_driver = 1;
  __zelk_signal_direct_assign(c.t_sig);
}

void follower(void*) {
  if (__zelk_now != 0)
    c.calls_seen_by_follower = c.start_calls;
}

void toggle_at_10(void*) {
  if (__zelk_now == 10 * ns) {
    d.s_driver = 1;
    __zelk_signal_direct_assign(d.sig);
  }
  __zelk_process_wait_timeout(10 * ns, "cycle.vhd", 3);
}

[[noreturn]] void run_chained_design() {
  qon_init_once();
  qon::processes::reset();
  qon::signals::reset();
  c = {0, 0, nullptr, 0, -1};
  d.sig = __zelk_create_signal_e8(&d.s, nullptr, nullptr);
  c.t_sig = __zelk_create_signal_e8(&c.t, nullptr, nullptr);
  __zelk_process_register(nullptr, toggle_at_10, nullptr, nullptr);
  __zelk_signal_add_direct_driver(d.sig, &d.s_driver);
  __zelk_sensitized_process_register(nullptr, registering_watcher, nullptr, nullptr);
  __zelk_process_add_sensitivity(d.sig);
  __zelk_signal_add_direct_driver(c.t_sig, &c.t_driver);
  __zelk_sensitized_process_register(nullptr, follower, nullptr, nullptr);
  __zelk_process_add_sensitivity(c.t_sig);
  qon::options::stop_time = 20 * ns;
  qon::errors::set_error_stream(stderr);
  qon::processes::simulation();
  exit(c.calls_seen_by_follower == 1 && c.start_calls == 1 ? 0 : 2);
}

// From 5 ns on, the clock toggles s every 5 ns; s's waiter schedules a toggle of t 5 ns later,
// when the clock wakes next: t's transaction and the clock's timeout fall in one cycle.
struct timed_design {
  uint8_t s, s_driver, t;
  zelk_signal* s_sig;
  zelk_signal* t_sig;
  std::string log;  // each run as time.delta:name
} td;

void td_log(const char* name) {
  td.log += std::to_string(__zelk_now / ns) + "." + std::to_string(qon::vhdl_types::current_delta) + ":" + name + " ";
}

void td_clock(void*) {
  if (__zelk_now != 0) {
    td_log("c");
    td.s_driver ^= 1;
    __zelk_signal_direct_assign(td.s_sig);
  }
  __zelk_process_wait_timeout(5 * ns, "cycle.vhd", 4);
}

void td_scheduler(void*) {
  if (td.s_sig->event)
    __zelk_signal_start_assign_e8(td.t_sig, 0, uint8_t(td.t ^ 1), 5 * ns);
}

void td_watcher(void*) {
  if (td.t_sig->event)
    td_log("t");
}

[[noreturn]] void run_timed_design() {
  qon_init_once();
  qon::processes::reset();
  qon::signals::reset();
  td = {};
  td.s_sig = __zelk_create_signal_e8(&td.s, nullptr, nullptr);
  td.t_sig = __zelk_create_signal_e8(&td.t, nullptr, nullptr);
  __zelk_process_register(nullptr, td_clock, nullptr, nullptr);
  __zelk_signal_add_direct_driver(td.s_sig, &td.s_driver);
  __zelk_sensitized_process_register(nullptr, td_scheduler, nullptr, nullptr);
  __zelk_process_add_sensitivity(td.s_sig);
  __zelk_process_add_driver(td.t_sig);
  __zelk_sensitized_process_register(nullptr, td_watcher, nullptr, nullptr);
  __zelk_process_add_sensitivity(td.t_sig);
  qon::options::stop_time = 20 * ns;
  qon::errors::set_error_stream(stderr);
  qon::processes::simulation();
  fprintf(stderr, "%s\n", td.log.c_str());
  exit(0);
}

// From 5 ns on, the clock toggles s every 5 ns; s's waiter toggles t, and u at every other
// event, so that t's delta updates t alone or t and u together; t's waiter follows. Each logs
// the event (and the clock the activity) of s, t and u as it runs: a cycle sees the flags of
// its own update only.
struct flags_design {
  uint8_t s, s_driver, t, t_driver, u, u_driver;
  zelk_signal* sig[3];  // s, t, u
  int toggles;          // events of s seen by its waiter
  std::string log;      // each run as time.delta:name and the flags
} fl;

void fl_log(const char* name, bool with_active) {
  fl.log += std::to_string(__zelk_now / ns) + "." + std::to_string(qon::vhdl_types::current_delta) + ":" + name;
  for (zelk_signal* sig : fl.sig)
    fl.log += sig->event ? '1' : '0';
  if (with_active)
    for (zelk_signal* sig : fl.sig)
      fl.log += sig->active ? '1' : '0';
  fl.log += ' ';
}

void fl_clock(void*) {
  if (__zelk_now != 0) {
    fl_log("c", true);
    fl.s_driver ^= 1;
    __zelk_signal_direct_assign(fl.sig[0]);
  }
  __zelk_process_wait_timeout(5 * ns, "cycle.vhd", 5);
}

void fl_s_waiter(void*) {
  if (!fl.sig[0]->event)
    return;
  fl_log("w", false);
  fl.t_driver ^= 1;
  __zelk_signal_direct_assign(fl.sig[1]);
  if (fl.toggles++ % 2 == 1) {
    fl.u_driver ^= 1;
    __zelk_signal_direct_assign(fl.sig[2]);
  }
}

void fl_t_waiter(void*) {
  if (fl.sig[1]->event)
    fl_log("f", false);
}

[[noreturn]] void run_flags_design() {
  qon_init_once();
  qon::processes::reset();
  qon::signals::reset();
  fl = {};
  fl.sig[0] = __zelk_create_signal_e8(&fl.s, nullptr, nullptr);
  fl.sig[1] = __zelk_create_signal_e8(&fl.t, nullptr, nullptr);
  fl.sig[2] = __zelk_create_signal_e8(&fl.u, nullptr, nullptr);
  __zelk_process_register(nullptr, fl_clock, nullptr, nullptr);
  __zelk_signal_add_direct_driver(fl.sig[0], &fl.s_driver);
  __zelk_sensitized_process_register(nullptr, fl_s_waiter, nullptr, nullptr);
  __zelk_signal_add_direct_driver(fl.sig[1], &fl.t_driver);
  __zelk_signal_add_direct_driver(fl.sig[2], &fl.u_driver);
  __zelk_process_add_sensitivity(fl.sig[0]);
  __zelk_sensitized_process_register(nullptr, fl_t_waiter, nullptr, nullptr);
  __zelk_process_add_sensitivity(fl.sig[1]);
  qon::options::stop_time = 20 * ns;
  qon::errors::set_error_stream(stderr);
  qon::processes::simulation();
  fprintf(stderr, "%s\n", fl.log.c_str());
  exit(0);
}

}  // namespace

// The activity and event flags of an update last for the cycle that made it, whether the
// update held one signal or more: a timeout's cycle and the next delta see none of the last.
TEST(cycle, cycle_activity_flags_last_one_cycle) {
  EXPECT_EXIT(run_flags_design(), testing::ExitedWithCode(0),
              "stopped by --stop-time @20ns\n"
              "5.0:c000000 5.1:w100 5.2:f010 10.0:c000000 10.1:w100 10.2:f011 "
              "15.0:c000000 15.1:w100 15.2:f010 20.0:c000000 20.1:w100 20.2:f011 \n$");
}

// A transaction due at a timeout is updated in the timeout's cycle, before the woken process
// runs: the end of a step with a transaction pending does not start the next at the wake.
TEST(cycle, cycle_transaction_due_with_a_timeout_updates_first) {
  EXPECT_EXIT(run_timed_design(), testing::ExitedWithCode(0),
              "stopped by --stop-time @20ns\n5.0:c 10.0:t 10.0:c 15.0:t 15.0:c 20.0:t 20.0:c \n$");
}

// A callback asked for by a process in a delta cycle is called at the start of the next delta's
// processes, before they run, and once.
TEST(cycle, cycle_callback_asked_in_a_delta_runs_in_the_next) {
  EXPECT_EXIT(run_chained_design(), testing::ExitedWithCode(0), "");
}

TEST(cycle, cycle_last_known_delta_assignment_kept) {
  EXPECT_EXIT(run_design(), testing::ExitedWithCode(0), "");
}
