// Processes, waits and the timeout chain, driven through the compiled-code entry points.
#include <gtest/gtest.h>

#include <initializer_list>

#include "qon-callbacks.hh"
#include "qon-hooks.hh"
#include "qon-main.hh"
#include "qon-processes.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-signals.hh"
#include "qon-unithread.hh"
#include "jumps.hh"
#include "support/capture.hh"
#include "support/qon_once.hh"

using namespace qon::processes;

namespace {

void nop_body(void*) {}

struct processes_env : testing::Test {
  static void SetUpTestSuite() { qon_init_once(); }
  // A fresh process, made current as the running of a process does.
  process_type* new_process() {
    __zelk_process_register(nullptr, nop_body, nullptr, nullptr);
    process_type* p = get_process(get_nbr_processes());
    __zelk_set_current_process(p);
    return p;
  }
  void SetUp() override {
    qon::processes::reset();
    qon::signals::reset();  // the next time looks at the signals' transactions too
    qon::options::stop_time = INT64_MAX;
    __zelk_now = 0;
  }
};

constexpr zelk_time ns = 1000000;

}  // namespace

TEST_F(processes_env, processes_wait_again_links_once) {
  process_type* p = new_process();
  __zelk_process_wait_set_timeout(10 * ns, "f.vhd", 1);
  EXPECT_EQ(process_first_timeout, 10 * ns);
  // Waiting again before the first timeout matured moves the process instead of linking it twice.
  __zelk_process_wait_set_timeout(5 * ns, "f.vhd", 2);
  __zelk_process_wait_suspend();
  EXPECT_EQ(process_first_timeout, 5 * ns);
  __zelk_process_wait_set_timeout(20 * ns, "f.vhd", 3);
  EXPECT_EQ(process_first_timeout, 20 * ns);
  // Closing the wait leaves nothing in the chain.
  __zelk_process_wait_close();
  EXPECT_EQ(process_first_timeout, INT64_MAX);
  EXPECT_EQ(p->state, STATE_READY);
  EXPECT_EQ(p->timeout, qon::vhdl_types::bad_time);
}

TEST_F(processes_env, processes_close_recomputes_first_timeout) {
  process_type* a = new_process();
  __zelk_process_wait_timeout(30 * ns, "f.vhd", 1);
  process_type* b = new_process();
  __zelk_process_wait_set_timeout(10 * ns, "f.vhd", 2);
  __zelk_process_wait_suspend();
  EXPECT_EQ(process_first_timeout, 10 * ns);
  __zelk_process_wait_close();
  EXPECT_EQ(process_first_timeout, 30 * ns);
  EXPECT_EQ(b->timeout_group, nullptr);
  // A delay past the last time never joins the chain.
  __zelk_now = 100;
  process_type* c = new_process();
  __zelk_process_wait_timeout(INT64_MAX - 50, "f.vhd", 3);
  EXPECT_EQ(c->state, STATE_DELAYED);
  EXPECT_EQ(c->timeout, INT64_MAX);
  EXPECT_EQ(c->timeout_group, nullptr);
  EXPECT_EQ(process_first_timeout, 30 * ns);
  (void)a;
}

TEST_F(processes_env, processes_negative_timeout_bad) {
  new_process();
  qon::errors::set_error_stream(stderr);
  EXPECT_EXIT(__zelk_process_wait_timeout(-1, "neg.vhd", 42), testing::ExitedWithCode(1),
              ":error: negative timeout clause at neg.vhd line 42\n");
  EXPECT_EXIT(__zelk_process_wait_set_timeout(-5, "neg.vhd", 7), testing::ExitedWithCode(1),
              ":error: negative timeout clause at neg.vhd line 7\n");
  qon::errors::set_error_stream(stdout);
}

TEST_F(processes_env, processes_many_timeouts_first_is_earliest) {
  // More distinct times than the small look-up serves: the hash takes over.
  constexpr int n = 40;
  const zelk_time before = process_first_timeout;  // what earlier tests left waiting
  process_type* procs[n];
  for (int i = 0; i < n; ++i) {
    procs[i] = new_process();
    __zelk_process_wait_set_timeout(zelk_time((i * 17) % n + 1) * ns, "f.vhd", 1);
    __zelk_process_wait_suspend();
  }
  EXPECT_EQ(process_first_timeout, std::min(before, 1 * ns));
  // Leaving in creation order, the first timeout is always the least of those left.
  for (int i = 0; i < n; ++i) {
    qon::unithread::current_process = procs[i];
    __zelk_process_wait_close();
    zelk_time least = before;
    for (int j = i + 1; j < n; ++j)
      least = std::min(least, zelk_time((j * 17) % n + 1) * ns);
    EXPECT_EQ(process_first_timeout, least) << i;
  }
}

// A delay that passes the last time never wakes the process, as a wait for such a delay.
TEST_F(processes_env, processes_delay_past_last_time) {
  const zelk_time before = process_first_timeout;
  __zelk_now = INT64_MAX - 10;
  process_type* p = new_process();
  __zelk_process_delay(100);
  EXPECT_EQ(p->state, STATE_DELAYED);
  EXPECT_EQ(p->timeout, INT64_MAX);
  EXPECT_EQ(p->timeout_group, nullptr);
  EXPECT_EQ(process_first_timeout, before);
  EXPECT_GE(compute_next_time(), __zelk_now);
  // Within the last time it is an ordinary delay.
  __zelk_now = 1000;
  process_type* q = new_process();
  __zelk_process_delay(7);
  EXPECT_EQ(q->timeout, 1007);
  EXPECT_NE(q->timeout_group, nullptr);
  EXPECT_EQ(process_first_timeout, 1007);
  // Time never moves backwards: a timeout left behind the current time gives the current time.
  __zelk_now = 2000;
  EXPECT_EQ(compute_next_time(), 2000);
  __zelk_process_wait_close();
  EXPECT_EQ(q->timeout_group, nullptr);
}

// A registration leaves the current process alone: the declarations that follow go to the new
// process, while elaboration code stays on the pseudo-process and the common secondary stack.
TEST_F(processes_env, processes_registration_keeps_current) {
  process_type* elab = qon::unithread::get_current_process();
  ASSERT_NE(elab, nullptr);
  EXPECT_EQ(declaring_process(), get_nbr_processes() == 0 ? elab : get_process(get_nbr_processes()));
  __zelk_process_register(nullptr, nop_body, nullptr, nullptr);
  process_type* p = get_process(get_nbr_processes());
  EXPECT_EQ(qon::unithread::get_current_process(), elab);
  EXPECT_EQ(declaring_process(), p);
  uint64_t mark = __zelk_stack2_mark();
  __zelk_stack2_allocate(32);
  EXPECT_EQ(p->stack2, nullptr);
  EXPECT_EQ(elab->stack2, qon::unithread::get_common_stack2());
  __zelk_stack2_release(mark);
}

// With a stop time, a run whose next time is the last one stops like any other when something is
// due there (a timeout, a transaction), and ends silently when nothing is.
TEST_F(processes_env, processes_stop_time_before_last_time) {
  qon::options::progname = "P";
  qon::options::stop_time = 50 * ns;
  next_time = INT64_MAX;
  auto stops = [] {
    bool stopped = false;
    std::string out = diagnostics([&] { stopped = has_simulation_timeout(); });
    EXPECT_EQ(out, stopped ? "P:info: simulation stopped by --stop-time @0ms\n" : "");
    return stopped;
  };
  EXPECT_FALSE(stops());
  new_process();
  __zelk_process_wait_timeout(INT64_MAX, "f.vhd", 1);
  EXPECT_EQ(process_first_timeout, INT64_MAX);
  EXPECT_TRUE(stops());
  __zelk_process_wait_close();
  EXPECT_FALSE(stops());
  int32_t cell = 0;
  zelk_signal* s = __zelk_create_signal_i32(&cell, nullptr, nullptr);
  qon::signals::insert_active_chain(s);  // as the next-time search leaves a transaction due then
  EXPECT_TRUE(stops());
  qon::signals::flush_active_chain();
}

namespace {

// A process that waits for each delay of its script in turn, then for ever; each run is logged.
struct script {
  const char* name;
  std::vector<zelk_time> delays;
  size_t next = 0;
};
std::string run_log;

void script_body(void* instance) {
  auto* s = static_cast<script*>(instance);
  run_log += std::to_string(__zelk_now / ns) + s->name + " ";
  if (s->next < s->delays.size())
    __zelk_process_wait_timeout(s->delays[s->next++] * ns, "f.vhd", 1);
  else
    __zelk_process_wait_exit();
}

// The order the timeouts give: all run at 0 in registration order, then the processes due at
// the earliest time, the latest to wait first.
std::string expected_log(std::vector<script> scripts) {
  struct pending {
    zelk_time t;
    int seq;
    size_t index;
  };
  std::vector<pending> waiting;
  std::string log;
  int seq = 0;
  auto run = [&](size_t i, zelk_time now) {
    script& s = scripts[i];
    log += std::to_string(now) + s.name + " ";
    if (s.next < s.delays.size())
      waiting.push_back({now + s.delays[s.next++], seq++, i});
  };
  for (size_t i = 0; i < scripts.size(); ++i)
    run(i, 0);
  while (!waiting.empty()) {
    zelk_time t = std::min_element(waiting.begin(), waiting.end(), [](auto& a, auto& b) { return a.t < b.t; })->t;
    std::vector<pending> due;
    for (auto it = waiting.begin(); it != waiting.end();)
      if (it->t == t) {
        due.push_back(*it);
        it = waiting.erase(it);
      } else {
        ++it;
      }
    std::sort(due.begin(), due.end(), [](auto& a, auto& b) { return a.seq > b.seq; });
    for (const pending& d : due)
      run(d.index, t);
  }
  return log;
}

}  // namespace

// One waiting process, then a second one at the same time, an earlier, a later one, zero delays:
// every mix of a lone timeout and grouped ones wakes in the same order.
TEST_F(processes_env, processes_timeouts_wake_order) {
  const std::vector<std::vector<script>> cases = {
      {{"clk", {5, 5, 5, 5}}},
      {{"a", {5, 5, 5}}, {"b", {5, 5, 5}}},
      {{"a", {5, 5, 5}}, {"b", {3, 4, 2, 6}}},
      {{"a", {0, 0, 5, 0}}, {"b", {5, 0, 5}}},
      {{"a", {7}}, {"b", {2, 2, 2, 2, 2}}, {"c", {14, 1}}},
      {{"a", {1, 2, 3}}, {"b", {6}}, {"c", {3, 3}}},
  };
  for (const auto& c : cases) {
    SetUp();
    std::vector<script> scripts = c;
    for (script& s : scripts)
      __zelk_process_register(&s, script_body, nullptr, nullptr);
    run_log.clear();
    __zelk_simulation_init();
    int32_t status;
    do
      status = __zelk_simulation_step();
    while (status == 0 || status == 1);
    EXPECT_EQ(run_log, expected_log(c)) << c[0].name << c.size();
    EXPECT_EQ(process_first_timeout, INT64_MAX);
  }
}

namespace {
int start_calls = 0;
void count_start(void*) { ++start_calls; }

// Waits 5 ns twice; at its second run it asks for one more start-of-processes call.
void registers_later(void*) {
  static int runs = 0;
  if (__zelk_now == 0)
    runs = 0;
  if (++runs == 2)
    qon::callbacks::register_callback(qon::hooks::cb_start_of_processes, qon::callbacks::ONESHOT, count_start, nullptr);
  if (runs <= 2)
    __zelk_process_wait_timeout(5 * ns, "f.vhd", 1);
  else
    __zelk_process_wait_exit();
}
}  // namespace

// A one-shot start callback (as the waveform writers register) runs once and leaves the cycle
// plain; a registration made later is still called.
TEST_F(processes_env, processes_oneshot_start_callback_leaves_cycle_plain) {
  start_calls = 0;
  __zelk_process_register(nullptr, registers_later, nullptr, nullptr);
  qon::callbacks::register_callback(qon::hooks::cb_start_of_processes, qon::callbacks::ONESHOT, count_start, nullptr);
  __zelk_simulation_init();
  EXPECT_EQ(start_calls, 1);
  EXPECT_EQ(__zelk_simulation_step(), 1);  // 5 ns: the second run registers again
  EXPECT_EQ(slow_path_wanted & SLOW_CALLBACKS, SLOW_CALLBACKS);
  EXPECT_EQ(__zelk_simulation_step(), 1);  // 10 ns
  EXPECT_EQ(start_calls, 2);
  EXPECT_EQ(slow_path_wanted, 0);
}

namespace {
// A process in a general wait (on s, for 10 ns) and a driver of s: the waiter's timeout is left
// for an event, taken up again, shared with the driver's, alone again after the driver ends.
struct wait_design {
  uint8_t s = 0;         // effective value of s
  uint8_t s_driver = 0;  // direct driver cell of the driver process
  zelk_signal* sig = nullptr;
  size_t next = 0;       // the driver's next delay
} wd;

void general_waiter(void*) {
  if (__zelk_now == 0 && wd.next == 0)
    run_log += "0W ";
  else
    run_log += std::to_string(__zelk_now / ns) + (__zelk_process_wait_timed_out() ? "W:t " : "W:e ");
  if (__zelk_now != 0 || wd.next != 0)
    __zelk_process_wait_close();
  __zelk_process_wait_add_sensitivity(wd.sig);
  __zelk_process_wait_set_timeout(10 * ns, "f.vhd", 2);
  __zelk_process_wait_suspend();
}

void toggling_driver(void*) {
  static const zelk_time delays[] = {3, 7, 20};
  run_log += std::to_string(__zelk_now / ns) + "D ";
  if (__zelk_now != 0) {
    wd.s_driver ^= 1;
    __zelk_signal_direct_assign(wd.sig);
  }
  if (wd.next < 3)
    __zelk_process_wait_timeout(delays[wd.next++] * ns, "f.vhd", 3);
  else
    __zelk_process_wait_exit();
}
}  // namespace

TEST_F(processes_env, processes_general_wait_beside_lone_timeout) {
  wd = {};
  run_log.clear();
  wd.sig = __zelk_create_signal_e8(&wd.s, nullptr, nullptr);
  __zelk_process_register(nullptr, general_waiter, nullptr, nullptr);
  __zelk_process_register(nullptr, toggling_driver, nullptr, nullptr);
  __zelk_signal_add_direct_driver(wd.sig, &wd.s_driver);
  qon::options::stop_time = 45 * ns;
  __zelk_simulation_init();
  int32_t status;
  do
    status = __zelk_simulation_step();
  while (status == 0 || status == 1);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(run_log, "0W 0D 3D 3W:e 10D 10W:e 20W:t 30W:t 30D 30W:e 40W:t ");
}

namespace {
// A process waits on its signals again; its first run, at 0, has no wait to close.
void wait_again_on(std::initializer_list<zelk_signal*> sigs) {
  if (__zelk_now != 0)
    __zelk_process_wait_close();
  for (zelk_signal* sig : sigs)
    __zelk_process_wait_add_sensitivity(sig);
  __zelk_process_wait_suspend();
}

// A process that drives s, forces it, releases it and drives it again, 5 ns apart.
struct force_design {
  uint8_t s = 0;
  uint8_t s_driver = 0;
  zelk_signal* sig = nullptr;
  int step = 0;
} fd;

void force_timeline(void*) {
  switch (fd.step++) {
    case 0: break;
    case 1: fd.s_driver = 1; __zelk_signal_direct_assign(fd.sig); break;
    case 2: __zelk_signal_force_eff_e8(fd.sig, 3); break;
    case 3: fd.s_driver = 2; __zelk_signal_direct_assign(fd.sig); break;  // under the force
    case 4: __zelk_signal_release_eff(fd.sig); break;
    default: fd.s_driver = 0; __zelk_signal_direct_assign(fd.sig); __zelk_process_wait_exit(); return;
  }
  __zelk_process_wait_timeout(5 * ns, "f.vhd", 1);
}

// Postponed, on s: what each time step leaves in it.
std::string fd_seen;
void force_watcher(void*) {
  fd_seen += std::to_string(__zelk_now / ns) + ":" + std::to_string(fd.s) + " ";
  wait_again_on({fd.sig});
}
}  // namespace

// A force queued by a process takes the next cycle off the plain update, and the signal off the
// in-line one while it holds; both come back after the release. A postponed process on the
// signal sees the forced value, and no event while the driver moves under the force.
TEST_F(processes_env, processes_force_takes_update_off_plain_path) {
  fd = {};
  fd.sig = __zelk_create_signal_e8(&fd.s, nullptr, nullptr);
  __zelk_process_register(nullptr, force_timeline, nullptr, nullptr);
  __zelk_signal_add_direct_driver(fd.sig, &fd.s_driver);
  fd_seen.clear();
  __zelk_postponed_process_register(nullptr, force_watcher, nullptr, nullptr);
  __zelk_simulation_init();
  struct expected {
    int32_t status;
    zelk_time now;
    uint8_t value;
    bool forces_pending;
    bool in_line;
  };
  const expected steps[] = {
      {0, 5, 0, false, true},  {1, 5, 1, false, true},   // driven to 1 (a delta, then the step ends)
      {0, 10, 1, true, true},  {1, 10, 3, false, false},  // forced: queued, applied in the delta
      {0, 15, 3, false, false}, {1, 15, 3, false, false}, // driven to 2 under the force
      {0, 20, 3, true, false}, {1, 20, 2, false, true},   // released: the driver's value
      {0, 25, 2, false, true}, {1, 25, 0, false, true},
  };
  for (const expected& e : steps) {
    SCOPED_TRACE(e.now);
    EXPECT_EQ(__zelk_simulation_step(), e.status);
    EXPECT_EQ(__zelk_now, e.now * ns);
    EXPECT_EQ(fd.s, e.value);
    EXPECT_EQ((slow_path_wanted & SLOW_FORCES) != 0, e.forces_pending);
    EXPECT_EQ(fd.sig->update_in_line != 0, e.in_line);
    if (e.status == 1) {
      EXPECT_EQ(slow_path_wanted & SLOW_POSTPONED, 0);
    }
  }
  EXPECT_EQ(fd_seen, "0:0 5:1 10:3 20:2 25:0 ");
}

namespace {
// Two one-byte signals with their direct driver cells, the step of the process driving them, and
// the log of the runs.
struct two_signal_design {
  uint8_t s = 0, s_driver = 0, t = 0, t_driver = 0;
  zelk_signal* s_sig = nullptr;
  zelk_signal* t_sig = nullptr;
  int step = 0;
  std::string log;
};

// s toggles at 5 and 10 ns; a follower copies it to t in the next delta; a postponed process
// waiting on both sees each time step once, after its last delta.
two_signal_design pd;

void pd_driver(void*) {
  switch (pd.step++) {
    case 0: __zelk_process_wait_timeout(5 * ns, "f.vhd", 1); return;
    case 1: pd.s_driver = 1; __zelk_signal_direct_assign(pd.s_sig); __zelk_process_wait_timeout(5 * ns, "f.vhd", 2); return;
    default: pd.s_driver = 0; __zelk_signal_direct_assign(pd.s_sig); __zelk_process_wait_exit(); return;
  }
}

void pd_follower(void*) {
  pd.t_driver = pd.s;
  __zelk_signal_direct_assign(pd.t_sig);
}

void pd_postponed(void*) {
  pd.log += std::to_string(__zelk_now / ns) + ":" + std::to_string(pd.s) + std::to_string(pd.t) + " ";
  wait_again_on({pd.s_sig, pd.t_sig});
}
}  // namespace

// A postponed process runs at the end of its time step, once, and leaves the cycle's plain
// path to the steps that have none to run.
TEST_F(processes_env, processes_postponed_runs_at_end_of_step) {
  pd = {};
  pd.s_sig = __zelk_create_signal_e8(&pd.s, nullptr, nullptr);
  pd.t_sig = __zelk_create_signal_e8(&pd.t, nullptr, nullptr);
  __zelk_process_register(nullptr, pd_driver, nullptr, nullptr);
  __zelk_signal_add_direct_driver(pd.s_sig, &pd.s_driver);
  __zelk_sensitized_process_register(nullptr, pd_follower, nullptr, nullptr);
  __zelk_process_add_sensitivity(pd.s_sig);
  __zelk_signal_add_direct_driver(pd.t_sig, &pd.t_driver);
  __zelk_postponed_process_register(nullptr, pd_postponed, nullptr, nullptr);
  __zelk_simulation_init();
  EXPECT_EQ(pd.log, "0:00 ");
  EXPECT_EQ(slow_path_wanted & SLOW_POSTPONED, 0);
  // The follower's first run makes a delta at 0; then each step: s, t, the end.
  const int32_t statuses[] = {1, 0, 0, 1, 0, 0, 1};
  for (int32_t expected : statuses) {
    EXPECT_EQ(__zelk_simulation_step(), expected);
    if (expected == 1) {
      EXPECT_EQ(slow_path_wanted & SLOW_POSTPONED, 0);
    }
  }
  EXPECT_EQ(pd.log, "0:00 5:11 10:00 ");
}

namespace {
// s (and t, when the clock drives both) toggles in the delta after the clock's timeouts at 5 and
// 10 ns; the processes on them log their runs after the first.
two_signal_design fo;

// Each run as time.delta:name.
void fo_log(void* name) {
  if (__zelk_now != 0)
    fo.log += std::to_string(__zelk_now / ns) + "." + std::to_string(qon::vhdl_types::current_delta) + ":" +
              static_cast<const char*>(name) + " ";
}

void fo_toggle(bool both) {
  fo.s_driver ^= 1;
  __zelk_signal_direct_assign(fo.s_sig);
  if (both) {
    fo.t_driver ^= 1;
    __zelk_signal_direct_assign(fo.t_sig);
  }
}

void fo_clock(void* both) {
  if (fo.step++ != 0)
    fo_toggle(both != nullptr);
  if (fo.step == 3)
    __zelk_process_wait_exit();
  else
    __zelk_process_wait_timeout(5 * ns, "f.vhd", 1);
}

// Toggles c and waits for 0 ns: its wake falls in the delta of c's event.
void fo_zero_clock(void* name) {
  switch (fo.step++) {
    case 0: __zelk_process_wait_timeout(5 * ns, "f.vhd", 1); return;
    case 1: case 3: fo_toggle(false); __zelk_process_wait_timeout(0, "f.vhd", 2); return;
    case 2: fo_log(name); __zelk_process_wait_timeout(5 * ns, "f.vhd", 3); return;
    default: fo_log(name); __zelk_process_wait_exit(); return;
  }
}

void fo_general(void* name) {
  fo_log(name);
  wait_again_on({fo.s_sig});
}

void fo_sensitized(const char* name, std::initializer_list<zelk_signal*> sigs, bool postponed = false) {
  if (postponed)
    __zelk_postponed_sensitized_process_register(const_cast<char*>(name), fo_log, nullptr, nullptr);
  else
    __zelk_sensitized_process_register(const_cast<char*>(name), fo_log, nullptr, nullptr);
  for (zelk_signal* sig : sigs)
    __zelk_process_add_sensitivity(sig);
}
}  // namespace

// The processes an event resumes run once each, in the order of the signal's event list (the
// latest registration first), whether the cycle runs them from the list or through the resume
// table: with a postponed process among them, a process listed twice, a general wait on the
// signal, a process on two signals with events in the same cycle (the signals in the reverse
// order of their assignments), and a timeout due in the event's delta (after the event's
// processes, in the same delta).
TEST_F(processes_env, processes_event_waiters_run_once_in_list_order) {
  struct scenario {
    const char* name;
    void (*build)();
    bool s_in_place;  // s's event list may run in place
    const char* log;
  };
  const scenario scenarios[] = {
      {"sensitized and postponed",
       [] {
         __zelk_process_register(nullptr, fo_clock, nullptr, nullptr);
         __zelk_signal_add_direct_driver(fo.s_sig, &fo.s_driver);
         fo_sensitized("a", {fo.s_sig});
         fo_sensitized("q", {fo.s_sig}, true);
         fo_sensitized("b", {fo.s_sig});
       },
       false, "5.1:b 5.1:a 5.1:q 10.1:b 10.1:a 10.1:q "},
      {"listed twice",
       [] {
         __zelk_process_register(nullptr, fo_clock, nullptr, nullptr);
         __zelk_signal_add_direct_driver(fo.s_sig, &fo.s_driver);
         fo_sensitized("a", {fo.s_sig, fo.t_sig, fo.s_sig});
         fo_sensitized("b", {fo.s_sig});
       },
       false, "5.1:b 5.1:a 10.1:b 10.1:a "},
      {"general wait",
       [] {
         __zelk_process_register(nullptr, fo_clock, nullptr, nullptr);
         __zelk_signal_add_direct_driver(fo.s_sig, &fo.s_driver);
         fo_sensitized("a", {fo.s_sig});
         __zelk_process_register(const_cast<char*>("g"), fo_general, nullptr, nullptr);
       },
       false, "5.1:g 5.1:a 10.1:g 10.1:a "},
      {"two signals",
       [] {
         __zelk_process_register(&fo, fo_clock, nullptr, nullptr);
         __zelk_signal_add_direct_driver(fo.s_sig, &fo.s_driver);
         __zelk_signal_add_direct_driver(fo.t_sig, &fo.t_driver);
         fo_sensitized("a", {fo.s_sig});
         fo_sensitized("b", {fo.s_sig, fo.t_sig});
         fo_sensitized("e", {fo.t_sig});
       },
       true, "5.1:e 5.1:b 5.1:a 10.1:e 10.1:b 10.1:a "},
      {"timeout in the event's delta",
       [] {
         __zelk_process_register(const_cast<char*>("z"), fo_zero_clock, nullptr, nullptr);
         __zelk_signal_add_direct_driver(fo.s_sig, &fo.s_driver);
         fo_sensitized("a", {fo.s_sig});
       },
       true, "5.1:a 5.1:z 10.1:a 10.1:z "},
  };
  for (const scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    qon::processes::reset();
    qon::signals::reset();
    __zelk_now = 0;
    fo = {};
    fo.s_sig = __zelk_create_signal_e8(&fo.s, nullptr, nullptr);
    fo.t_sig = __zelk_create_signal_e8(&fo.t, nullptr, nullptr);
    sc.build();
    __zelk_simulation_init();
    EXPECT_EQ(fo.s_sig->waiters_in_place != 0, sc.s_in_place);
    int32_t status;
    int32_t cycles = 0;
    do
      status = __zelk_simulation_step();
    while ((status == 0 || status == 1) && ++cycles < 100);
    EXPECT_EQ(fo.log, sc.log);
  }
}

namespace {
int32_t end_runs = 0;  // runs of the process of processes_step_end_is_final
void end_every_5ns(void*) {
  ++end_runs;
  __zelk_process_wait_timeout(5 * ns, "f.vhd", 1);
}
void end_every_delta(void*) {
  ++end_runs;
  __zelk_process_wait_timeout(0, "f.vhd", 1);
}
void end_asks_stop_at_5ns(void*) {
  ++end_runs;
  if (__zelk_now == 5 * ns)
    request_stop();
  __zelk_process_wait_timeout(5 * ns, "f.vhd", 1);
}
void end_once(void*) {
  ++end_runs;
  __zelk_process_wait_exit();
}
}  // namespace

// A stepped run that ended (a limit, a stop request, the end of the design) stays ended: later
// steps return the same status, run nothing and print no second stop line.
TEST_F(processes_env, processes_step_end_is_final) {
  struct row {
    const char* name;
    process_body body;
    zelk_time stop_time;
    int32_t stop_delta;
    int32_t end;        // the status that ends the run
    int32_t runs;       // the process's runs, the initialization's included
    zelk_time now;      // the time of the end
    const char* lines;  // the diagnostics of the whole run
  };
  const row rows[] = {
      {"stop time", end_every_5ns, 10 * ns, 5000, 4, 3, 10 * ns, "P:info: simulation stopped by --stop-time @10ns\n"},
      {"stop delta", end_every_delta, INT64_MAX, 3, 4, 4, 0, "P:info: simulation stopped @0ms by --stop-delta=3\n"},
      {"stop request", end_asks_stop_at_5ns, INT64_MAX, 5000, 2, 2, 5 * ns, ""},
      {"finished", end_once, INT64_MAX, 5000, 3, 1, INT64_MAX, ""},
  };
  const int32_t saved_stop_delta = qon::options::stop_delta;
  qon::options::progname = "P";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    qon::options::break_simulation = false;
    qon::options::stop_time = r.stop_time;
    qon::options::stop_delta = r.stop_delta;
    end_runs = 0;
    __zelk_process_register(nullptr, r.body, nullptr, nullptr);
    std::string lines = diagnostics([&] {
      __zelk_simulation_init();
      int32_t status, steps = 0;
      do
        status = __zelk_simulation_step();
      while ((status == 0 || status == 1) && ++steps < 100);
      EXPECT_EQ(status, r.end);
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(__zelk_simulation_step(), r.end);
    });
    EXPECT_EQ(end_runs, r.runs);
    EXPECT_EQ(__zelk_now, r.now);
    EXPECT_EQ(lines, r.lines);
  }
  qon::options::stop_delta = saved_stop_delta;
  qon::options::break_simulation = false;
}

namespace {
std::string phases_seen;  // the phase of each callback of processes_callbacks_run_in_their_phase
void note_phase(void* tag) {
  phases_seen += static_cast<const char*>(tag);
  phases_seen += std::to_string(int(phase)) + " ";
}
}  // namespace

// Each phase list's callbacks see the kernel in their phase, and the time step's phase follows.
TEST_F(processes_env, processes_callbacks_run_in_their_phase) {
  using namespace qon::callbacks;
  phases_seen.clear();
  __zelk_process_register(nullptr, end_every_5ns, nullptr, nullptr);
  register_callback(qon::hooks::cb_start_of_processes, ONESHOT, note_phase, const_cast<char*>("start:"));
  register_callback(qon::hooks::cb_next_time_step, ONESHOT, note_phase, const_cast<char*>("next:"));
  register_callback(qon::hooks::cb_last_known_delta, ONESHOT, note_phase, const_cast<char*>("rw:"));
  register_callback(qon::hooks::cb_end_of_time_step, ONESHOT, note_phase, const_cast<char*>("ro:"));
  __zelk_simulation_init();
  EXPECT_EQ(__zelk_simulation_step(), 1);
  EXPECT_EQ(phases_seen, "start:1 rw:2 next:1 ro:3 ");
  EXPECT_EQ(phase, PHASE_TIME_STEP);
}

namespace {

// One call of compiled code in a process of one kind, under the run's guard: a wait in a process
// with a sensitivity list is an error whichever entry point the wait statement takes, a delay
// is one of a Verilog-like process alone, a timeout is never negative.
struct guard_row {
  const char* name;
  void (*reg)();
  void (*call)();
  const char* diagnostic;  // empty: the call is allowed and leaves the process in state
  process_state state;
};
const guard_row* guarded_row;
int32_t run_guarded_call() {
  guarded_row->call();
  return 0;
}

void reg_plain() { __zelk_process_register(nullptr, nop_body, nullptr, nullptr); }
void reg_sensitized() { __zelk_sensitized_process_register(nullptr, nop_body, nullptr, nullptr); }
void reg_postponed_sensitized() { __zelk_postponed_sensitized_process_register(nullptr, nop_body, nullptr, nullptr); }
void reg_always() { __zelk_always_register(nullptr, nop_body); }

constexpr const char* in_sensitized = "P:error: wait statement in a sensitized process\n";

}  // namespace

TEST_F(processes_env, processes_wait_guards_bad) {
  qon::options::progname = "P";
  const guard_row rows[] = {
      {"wait for", reg_sensitized, [] { __zelk_process_wait_timeout(ns, "f.vhd", 1); }, in_sensitized, {}},
      {"wait for, postponed", reg_postponed_sensitized, [] { __zelk_process_wait_timeout(ns, "f.vhd", 1); },
       in_sensitized, {}},
      // With another timeout due first, the join needs a search.
      {"wait for beside a timeout", reg_sensitized,
       [] {
         reg_plain();
         __zelk_set_current_process(get_process(get_nbr_processes()));
         __zelk_process_wait_timeout(ns, "f.vhd", 1);
         __zelk_set_current_process(get_process(1));
         __zelk_process_wait_timeout(2 * ns, "f.vhd", 2);
       },
       in_sensitized, {}},
      {"wait on", reg_sensitized, [] { __zelk_process_wait_suspend(); }, in_sensitized, {}},
      {"wait on for", reg_sensitized,
       [] {
         __zelk_process_wait_set_timeout(ns, "f.vhd", 1);
         __zelk_process_wait_suspend();
       },
       in_sensitized, {}},
      {"wait;", reg_sensitized, [] { __zelk_process_wait_exit(); }, in_sensitized, {}},
      {"delay", reg_sensitized, [] { __zelk_process_delay(5); }, in_sensitized, {}},
      {"delay, Verilog-like", reg_always, [] { __zelk_process_delay(5); }, "", STATE_DELAYED},
      {"wait for, plain", reg_plain, [] { __zelk_process_wait_timeout(ns, "f.vhd", 1); }, "", STATE_DELAYED},
      {"wait on, plain", reg_plain, [] { __zelk_process_wait_suspend(); }, "", STATE_WAIT},
      {"wait;, plain", reg_plain, [] { __zelk_process_wait_exit(); }, "", STATE_DEAD},
      {"negative wait for", reg_plain, [] { __zelk_process_wait_timeout(-1, "neg.vhd", 42); },
       "P:error: negative timeout clause at neg.vhd line 42\n", {}},
      {"negative wait on for", reg_plain, [] { __zelk_process_wait_set_timeout(-5, "neg.vhd", 7); },
       "P:error: negative timeout clause at neg.vhd line 7\n", {}},
  };
  for (const guard_row& row : rows) {
    SCOPED_TRACE(row.name);
    qon::processes::reset();
    row.reg();
    process_type* p = get_process(get_nbr_processes());
    __zelk_set_current_process(p);
    guarded_row = &row;
    int32_t status = 1;
    EXPECT_EQ(diagnostics([&] { status = __zelk_run_through_longjump(run_guarded_call); }), row.diagnostic);
    if (*row.diagnostic != 0) {
      EXPECT_EQ(status, qon::errors::run_error);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(p->state, row.state);
    }
  }
  qon::processes::reset();
}

namespace {

// A postponed process whose timeout is the only one pending (the run's lone timeout), and whose
// run after its wake assigns a signal at zero delay: due at 5 ns, or at Time'Last.
two_signal_design lp;
zelk_time lp_delay;

void lp_postponed(void*) {
  if (lp.step++ != 0) {
    lp.s_driver ^= 1;
    __zelk_signal_direct_assign(lp.s_sig);
  }
  __zelk_process_wait_timeout(lp_delay, "f.vhd", 1);
}

int32_t lp_loop() {
  simulation();
  return 0;
}

int32_t lp_steps() {
  __zelk_simulation_init();
  while (__zelk_simulation_step() < 2) {
  }
  return 0;
}

}  // namespace

// The wake of a postponed process's lone timeout sends it to the end of the time step, where
// the delta its assignment makes is an error: in the main loop and step by step, at a time and
// at Time'Last.
TEST_F(processes_env, processes_postponed_lone_timeout_causes_delta_bad) {
  qon::options::progname = "P";
  for (zelk_time delay : {5 * ns, zelk_time(INT64_MAX)})
    for (bool stepped : {false, true}) {
      SCOPED_TRACE(std::to_string(delay) + (stepped ? " stepped" : " main loop"));
      qon::processes::reset();
      qon::signals::reset();
      qon::options::stop_time = delay == INT64_MAX ? INT64_MAX : 20 * ns;
      lp = {};
      lp_delay = delay;
      lp.s_sig = __zelk_create_signal_e8(&lp.s, nullptr, nullptr);
      __zelk_postponed_process_register(nullptr, lp_postponed, nullptr, nullptr);
      __zelk_signal_add_direct_driver(lp.s_sig, &lp.s_driver);
      int32_t status = 0;
      EXPECT_EQ(diagnostics([&] { status = __zelk_run_through_longjump(stepped ? lp_steps : lp_loop); }),
                "P:error: postponed process causes a delta cycle\n");
      EXPECT_EQ(status, qon::errors::run_error);
      EXPECT_EQ(__zelk_now, delay);
      EXPECT_EQ(lp.step, 2);
    }
  qon::options::stop_time = INT64_MAX;
}
