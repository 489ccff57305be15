// The end's own pieces: the place the process is in, read from the phase, the thread and the
// foreign call. What each cause leaves to a user (the
// status, the lines, the files) is pinned end to end by tests/e2e/world_end.sh and world.sh.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "jumps.hh"
#include "qon-ending.hh"
#include "qon-interrupts.hh"

namespace {

using qon::ending::where;

struct Ending : ::testing::Test {
  void SetUp() override { qon::ending::reset(); }
  void TearDown() override { qon::ending::reset(); }
};

// The place comes from the phase of the run's thread, a foreign call on it, and the thread.
TEST_F(Ending, WhereTheProcessIs) {
  using qon::ending::phase;
  EXPECT_EQ(qon::ending::where_now(), where::START);
  qon::ending::set_phase(phase::RUN);
  EXPECT_EQ(qon::ending::where_now(), where::RUN);
  qon::jumps::enter_foreign();
  EXPECT_EQ(qon::ending::where_now(), where::FOREIGN);
  qon::ending::set_phase(phase::EXITING);
  EXPECT_EQ(qon::ending::where_now(), where::EXITING);  // a plug-in's exit handler
  qon::jumps::leave_foreign();
  qon::interrupts::init();  // this thread becomes the run's
  where elsewhere = where::START;
  std::thread([&] { elsewhere = qon::ending::where_now(); }).join();
  EXPECT_EQ(elsewhere, where::OTHER_THREAD);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ})
    signal(sig, SIG_DFL);
}

// One end: once the run's end line is out, a plug-in thread's exit or a signal that ends the
// process at once says no second line, and the exit's status follows the table.
TEST_F(Ending, OneEndLine) {
  using qon::ending::cause;
  using qon::ending::line;
  qon::ending::context over = {};
  over.over = true;
  over.end_said = true;
  over.status = 3;
  const qon::ending::verdict exit3 = qon::ending::decide(cause::EXIT, where::OTHER_THREAD, over);
  EXPECT_EQ(exit3.says, line::NONE);
  EXPECT_EQ(exit3.status, 3);
  over.interrupted = true;
  over.sig = SIGTERM;
  EXPECT_EQ(qon::ending::decide(cause::EXIT, where::OTHER_THREAD, over).status, 128 + SIGTERM);
  for (int sig : {SIGUSR1, SIGQUIT, SIGABRT, SIGTERM}) {
    qon::ending::context at_once = {};
    at_once.sig = sig;
    at_once.end_said = true;
    EXPECT_EQ(qon::ending::decide(cause::AT_ONCE, where::END_ROUTINES, at_once).says, line::NONE) << sig;
    at_once.end_said = false;
    EXPECT_EQ(qon::ending::decide(cause::AT_ONCE, where::RUN, at_once).says, line::ENDED_AT_ONCE) << sig;
  }
  // While the run goes on, a thread's exit is the first end.
  qon::ending::context running = {};
  running.status = 3;
  EXPECT_EQ(qon::ending::decide(cause::EXIT, where::OTHER_THREAD, running).says, line::ENDED_BY_EXIT);
}

}  // namespace
