// The one write of every output the run writes: a signal that interrupts it, a descriptor left
// non-blocking and a partial write never lose a byte; a reader gone is a failure that asks the
// run to stop, except for a line that has nowhere to report its own loss.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-writes.hh"

namespace {

std::string lines(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

// Reads the pipe to its end, slowly when asked, as a reader that lags behind.
std::string read_all(int fd, bool slow) {
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0)
      got.append(buf, size_t(n));
    if (slow)
      usleep(200);
  }
  return got;
}

TEST(Writes, WaitsForRoomOnANonBlockingPipe) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
  const std::string text = lines(1u << 20);
  std::string got;
  std::thread reader([&] { got = read_all(p[0], false); });
  EXPECT_TRUE(qon::writes::put_all(p[1], text.data(), text.size()));
  close(p[1]);
  reader.join();
  EXPECT_EQ(got, text);
  close(p[0]);
}

// A timer's handler installed without SA_RESTART interrupts the blocked writes and cuts them
// short; a stream over the descriptor delivers every byte all the same.
TEST(Writes, StreamTakesUpInterruptedWrites) {
  struct sigaction sa = {}, old;
  sa.sa_handler = [](int) {};
  sigaction(SIGALRM, &sa, &old);
  struct itimerval it = {{0, 100}, {0, 100}}, off = {};
  setitimer(ITIMER_REAL, &it, nullptr);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string text = lines(1u << 19);
  std::string got;
  std::thread reader([&] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    got = read_all(p[0], true);
  });
  FILE* f = qon::writes::stream_over(p[1]);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  EXPECT_EQ(std::fclose(f), 0);
  reader.join();
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(got, text);
  close(p[0]);
}

// The stop request is the one a signal makes: the bound of the next time step is gone.
TEST(Writes, ReaderGoneAsksForAStop) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  signal(SIGPIPE, SIG_IGN);
  qon::processes::step_limit.store(1000);
  EXPECT_FALSE(qon::writes::put_all(p[1], "x\n", 2, -1, qon::writes::if_gone::IGNORE));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(qon::processes::step_limit.load(), 1000);
  EXPECT_FALSE(qon::writes::put_all(p[1], "x\n", 2));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_LT(qon::processes::step_limit.load(), 0);
  qon::processes::step_limit.store(qon::options::stop_time);
  qon::processes::delta_limit.store(qon::options::stop_delta);
  signal(SIGPIPE, SIG_DFL);
  close(p[1]);
}

// A write larger than the stream's buffer into an output that failed (its reader gone): fwrite
// tells the failure and reads nothing past the caller's text, which ends at an unreadable page.
TEST(Writes, FailedStreamReadsNothingPastTheText) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE)), size = 5 * page;
  char* map = static_cast<char*>(mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(map + size, page, PROT_NONE), 0);
  std::memset(map, 'x', size);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  signal(SIGPIPE, SIG_IGN);
  FILE* f = qon::writes::stream_over(p[1]);
  ASSERT_NE(f, nullptr);
  qon::processes::step_limit.store(1000);
  for (int i = 0; i < 3; ++i)
    EXPECT_LT(std::fwrite(map + 2 * page, 1, 3 * page, f), 3 * page);
  EXPECT_TRUE(std::ferror(f));
  EXPECT_NE(std::fclose(f), 0);
  qon::processes::step_limit.store(qon::options::stop_time);
  qon::processes::delta_limit.store(qon::options::stop_delta);
  signal(SIGPIPE, SIG_DFL);
  munmap(map, size + page);
}

// One write that fails cuts the output there: the reader gets the text before it and nothing
// after, never bytes the stream did not hold. The failure: the descriptor on a full device for
// one flush.
TEST(Writes, OneFailedWriteCutsTheOutput) {
  for (const bool keep : {false, true}) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string got;
    std::thread reader([&] { got = read_all(p[0], false); });
    FILE* f = qon::writes::stream_over(p[1]);
    ASSERT_NE(f, nullptr);
    if (keep)
      qon::writes::keep_lines(f);
    const std::string before = lines(20000), after = lines(30000);
    EXPECT_EQ(std::fwrite(before.data(), 1, before.size(), f), before.size());
    EXPECT_EQ(std::fflush(f), 0);
    const int saved = dup(p[1]), full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dup2(full, p[1]);
    close(full);
    std::fwrite(after.data(), 1, after.size(), f);
    std::fflush(f);
    EXPECT_TRUE(std::ferror(f));
    dup2(saved, p[1]);
    close(saved);
    std::fwrite(after.data(), 1, after.size(), f);
    std::fclose(f);
    reader.join();
    EXPECT_EQ(got, before) << "kept lines " << keep;
    close(p[0]);
  }
}

// Writers on one non-blocking pipe, each in a bounded wait as at an end at once: the room poll
// finds may go to another, whose EAGAIN then waits again; every line of each arrives.
TEST(Writes, BoundedWaitTakesEagainAfterPollAgain) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK), 0);
  const std::string text = lines(1u << 20);
  std::string got;
  std::thread reader([&] { got = read_all(p[0], false); });
  bool ok[4] = {};
  std::vector<std::thread> writers;
  for (bool& o : ok)
    writers.emplace_back([&] { o = qon::writes::put_all(p[1], text.data(), text.size(), 60000); });
  for (std::thread& w : writers)
    w.join();
  close(p[1]);
  reader.join();
  close(p[0]);
  for (bool o : ok)
    EXPECT_TRUE(o);
  EXPECT_EQ(got.size(), 4 * text.size());
}

}  // namespace
