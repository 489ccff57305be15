// The simulation cycle around the phase callbacks, run in a child process each so that the
// kernel state of one small design does not leak into other tests.
#include <gtest/gtest.h>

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

}  // namespace

// A callback asked for by a process in a delta cycle is called at the start of the next delta's
// processes, before they run, and once.
TEST(cycle, cycle_callback_asked_in_a_delta_runs_in_the_next) {
  EXPECT_EXIT(run_chained_design(), testing::ExitedWithCode(0), "");
}

TEST(cycle, cycle_last_known_delta_assignment_kept) {
  EXPECT_EXIT(run_design(), testing::ExitedWithCode(0), "");
}
