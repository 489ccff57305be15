// The end's own pieces: the place the process is in, read from the phase, the thread and the
// foreign call, and the one write of the run's outputs. What each cause leaves to a user (the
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

// The one write of the run's outputs: a descriptor left non-blocking is waited for, every byte
// arrives in order; a reader that is gone is a failure.
TEST_F(Ending, PutAllWaitsForRoomOnANonBlockingPipe) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += "line " + std::to_string(i) + "\n";
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
      got.append(buf, size_t(n));
  });
  EXPECT_TRUE(qon::ending::put_all(p[1], text.data(), text.size()));
  close(p[1]);
  reader.join();
  EXPECT_EQ(got, text);
  close(p[0]);
}

TEST_F(Ending, PutAllFailsWithoutReader) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_FALSE(qon::ending::put_all(p[1], "x\n", 2));
  EXPECT_EQ(errno, EPIPE);
  signal(SIGPIPE, SIG_DFL);
  close(p[1]);
}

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
