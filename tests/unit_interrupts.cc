// The stop requests of SIGINT, SIGTERM and SIGHUP: one request delivered twice within the grace
// period is one stop; a later one ends the process at once; one after the end of the run changes
// nothing. The dispositions set at start-up, and a stepped run that a request ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "jumps.hh"
#include "qon-interrupts.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"
#include "support/qon_once.hh"

namespace {

using qon::interrupts::action;
using qon::interrupts::grace_ns;
using qon::interrupts::on_request;

struct Interrupts : ::testing::Test {
  void SetUp() override { qon::interrupts::reset(); }
  void TearDown() override { qon::interrupts::reset(); }
};

TEST_F(Interrupts, RequestsAndTheirGrace) {
  struct row {
    int sig;
    int64_t at;
    action want;
    int received;  // the signal the run reports afterwards
  };
  // One table: each row is a delivery, at a time after the first, in order.
  const row rows[] = {
      {SIGTERM, 5'000'000'000, action::stop, SIGTERM},         // the first request stops
      {SIGTERM, 5'000'000'100, action::repeat, SIGTERM},       // timeout's second delivery
      {SIGINT, 5'000'000'000 + grace_ns - 1, action::repeat, SIGTERM},  // still the same request
      {SIGINT, 5'000'000'000 + grace_ns, action::end_at_once, SIGTERM},  // a separate one
  };
  for (const row& r : rows) {
    EXPECT_EQ(on_request(r.sig, r.at), r.want) << r.at;
    EXPECT_EQ(qon::interrupts::received(), r.received);
  }
}

// A run is on its way while its thread computes or its writes move; one that does neither over
// a grace period is blocked.
TEST_F(Interrupts, RunOnItsWay) {
  using qon::interrupts::min_cpu_ns;
  using qon::interrupts::on_its_way;
  EXPECT_FALSE(on_its_way(0, false));               // a client waiting for its peer
  EXPECT_FALSE(on_its_way(min_cpu_ns - 1, false));  // waits with short timeouts
  EXPECT_TRUE(on_its_way(min_cpu_ns, false));       // a routine that computes, a large FST closing
  EXPECT_TRUE(on_its_way(0, true));                 // a dump draining into a slow reader
}

TEST_F(Interrupts, NoRequestNoSignal) { EXPECT_EQ(qon::interrupts::received(), 0); }

// Once the run is over its status is settled: a request in its last cycle that did not stop it,
// or one in the end routines, is late; a separate one after the grace period still ends the
// process at once.
TEST_F(Interrupts, RequestsAfterTheEnd) {
  EXPECT_EQ(on_request(SIGTERM, 1'000), action::stop);
  qon::interrupts::end_of_run(false);
  EXPECT_EQ(qon::interrupts::received(), 0);
  EXPECT_EQ(on_request(SIGINT, 1'000 + grace_ns), action::end_at_once);

  qon::interrupts::reset();
  qon::interrupts::end_of_run(false);
  EXPECT_EQ(on_request(SIGHUP, 1'000), action::late);
  EXPECT_EQ(qon::interrupts::received(), 0);
  EXPECT_EQ(on_request(SIGHUP, 2'000), action::repeat);

  qon::interrupts::reset();
  EXPECT_EQ(on_request(SIGHUP, 1'000), action::stop);
  qon::interrupts::end_of_run(true);
  EXPECT_EQ(qon::interrupts::received(), SIGHUP);
}

TEST_F(Interrupts, DispositionsAtStartUp) {
  struct sigaction old_int = {}, old_term = {}, ign = {}, got = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ign, &old_int);  // as a background job of a non-interactive shell starts
  sigaction(SIGTERM, nullptr, &old_term);
  qon::interrupts::init();
  sigaction(SIGINT, nullptr, &got);
  EXPECT_EQ(got.sa_handler, SIG_IGN);
  sigaction(SIGTERM, nullptr, &got);
  EXPECT_NE(got.sa_handler, SIG_DFL);
  EXPECT_NE(got.sa_flags & SA_RESTART, 0);
  EXPECT_EQ(got.sa_flags & SA_RESETHAND, 0);
  // A closed reader and a file-size limit fail the write: handled, not ignored, so that a
  // program a plug-in starts does not inherit them ignored.
  for (int sig : {SIGPIPE, SIGXFSZ}) {
    sigaction(sig, nullptr, &got);
    EXPECT_NE(got.sa_handler, SIG_IGN) << sig;
    EXPECT_NE(got.sa_handler, SIG_DFL) << sig;
  }
  // A signal that ends the process is taken over; one with a handler of its own keeps it.
  for (int sig : {SIGHUP, SIGQUIT, SIGUSR1}) {
    sigaction(sig, nullptr, &got);
    EXPECT_NE(got.sa_handler, SIG_DFL) << sig;
    EXPECT_NE(got.sa_handler, SIG_IGN) << sig;
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
}

// A forked child starts with the dispositions the process had before the run took them over:
// the default ones at their default, an inherited ignored one ignored.
TEST_F(Interrupts, ForkedChildGetsStartUpDispositions) {
  struct sigaction old_int = {}, ign = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ign, &old_int);
  for (int sig : {SIGPIPE, SIGXFSZ, SIGTERM, SIGUSR1})
    signal(sig, SIG_DFL);
  qon::interrupts::init();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int bad = 0;
    struct sigaction got = {};
    for (int sig : {SIGPIPE, SIGXFSZ, SIGTERM, SIGUSR1}) {
      sigaction(sig, nullptr, &got);
      bad |= (got.sa_flags & SA_SIGINFO) != 0 || got.sa_handler != SIG_DFL;
    }
    sigaction(SIGINT, nullptr, &got);
    bad |= got.sa_handler != SIG_IGN;
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  sigaction(SIGINT, &old_int, nullptr);
  for (int sig : {SIGPIPE, SIGXFSZ, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1})
    signal(sig, SIG_DFL);
}

namespace {

constexpr zelk_time ns = 1000000;

void every_5ns(void*) { __zelk_process_wait_timeout(5 * ns, "f.vhd", 1); }
void every_delta(void*) { __zelk_process_wait_timeout(0, "f.vhd", 2); }

struct Stepped : Interrupts {
  static void SetUpTestSuite() { qon_init_once(); }
  void SetUp() override {
    Interrupts::SetUp();
    qon::processes::reset();
    qon::signals::reset();
    qon::options::stop_time = INT64_MAX;
    qon::options::break_simulation = false;
    __zelk_now = 0;
  }
  void TearDown() override {
    qon::options::break_simulation = false;
    qon::processes::reset();
    Interrupts::TearDown();
  }
};

}  // namespace

// A driver that steps the kernel gets the stop status (2) from the step in which the request
// was seen, in a time step and in a delta loop at one time, and the run stays where it was.
TEST_F(Stepped, RequestEndsTheStep) {
  struct row {
    void (*body)(void*);
    int32_t plain;  // the status of a step without a request
    zelk_time at;   // the time of the stop
  };
  const row rows[] = {{every_5ns, 1, 15 * ns}, {every_delta, 0, 0}};
  qon::interrupts::init();
  for (const row& r : rows) {
    SetUp();
    __zelk_process_register(nullptr, r.body, nullptr, nullptr);
    __zelk_simulation_init();
    EXPECT_EQ(__zelk_simulation_step(), r.plain);
    EXPECT_EQ(__zelk_simulation_step(), r.plain);
    raise(SIGTERM);
    EXPECT_EQ(qon::interrupts::received(), SIGTERM);
    EXPECT_EQ(__zelk_simulation_step(), 2);
    EXPECT_EQ(__zelk_now, r.at);
  }
  signal(SIGTERM, SIG_DFL);
}

}  // namespace

namespace {
int32_t fatal_from_thread() {
  std::thread t([] { __zelk_maybe_return_via_longjump(-1); });
  t.join();
  return 0;
}
}  // namespace

// The guard belongs to the run's thread: a fatal error that a plug-in's thread reaches ends the
// process from there, with a line, instead of jumping to the other thread's stack.
TEST(InterruptsDeathTest, NoJumpAcrossThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        qon::interrupts::init();
        __zelk_run_through_longjump(fatal_from_thread);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "a fatal error in another thread ended the run");
}
