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

}  // namespace
