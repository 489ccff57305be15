// The run's standard output: when its text reaches descriptor 1, and in which pieces.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "jumps.hh"
#include "qon-interrupts.hh"
#include "qon-std_output.hh"
#include "qon-writes.hh"

namespace {

namespace so = qon::std_output;

// Descriptor 1 on a file of its own (or on path) while the test runs, the run's stream set up.
class std_output : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fflush(stdout);
    saved = ::dup(1);
    file = std::tmpfile();
    ::dup2(fileno(file), 1);
    so::init();
  }
  void TearDown() override {
    so::reset();
    ::dup2(saved, 1);
    ::close(saved);
    std::fclose(file);
  }
  // What descriptor 1 received so far.
  std::string arrived() const {
    std::string s;
    char buf[4096];
    ssize_t n;
    for (off_t at = 0; (n = ::pread(fileno(file), buf, sizeof buf, at)) > 0; at += n)
      s.append(buf, size_t(n));
    return s;
  }
  void put(const std::string& s) const { std::fwrite(s.data(), 1, s.size(), so::stream()); }
  int saved = -1;
  FILE* file = nullptr;
};

// Each case: a mode, the pieces printed, what has arrived after them, and after a flush.
struct arrival_case {
  so::mode mode;
  std::vector<std::string> pieces;
  std::string before_flush;
  std::string after_flush;
};

TEST_F(std_output, std_output_whole_lines_by_mode) {
  const std::string long_line = std::string(40000, 'x') + "\n";
  const std::string part = std::string(30000, 'y');
  const std::string huge = std::string(70000, 'z');
  const std::vector<arrival_case> cases = {
      // A file or a pipe: nothing until a flush or a full buffer.
      {so::mode::BLOCK, {"one\n", "tw", "o\n", "thr"}, "", "one\ntwo\nthr"},
      // A full buffer writes its complete lines; the partial line stays until its end comes.
      {so::mode::BLOCK, {long_line, part}, long_line, long_line + part},
      // A buffer full of one line goes out as it is.
      {so::mode::BLOCK, {huge}, huge.substr(0, huge.size() - 65535), huge},
      // A terminal: each complete line at once, in one write with the lines before it.
      {so::mode::LINE, {"par", "tial\nnext"}, "partial\n", "partial\nnext"},
      // Unbuffered: each complete line at once, in one write.
      {so::mode::NONE, {"a", "b\nc"}, "ab\n", "ab\nc"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ::ftruncate(fileno(file), 0);
    ::lseek(fileno(file), 0, SEEK_SET);
    so::set_mode(cases[i].mode);
    for (const std::string& p : cases[i].pieces)
      put(p);
    EXPECT_EQ(arrived().size(), cases[i].before_flush.size()) << "case " << i;
    EXPECT_EQ(arrived(), cases[i].before_flush) << "case " << i;
    EXPECT_TRUE(so::flush()) << "case " << i;
    EXPECT_EQ(arrived(), cases[i].after_flush) << "case " << i;
  }
}

// The run's text goes out before a call into foreign code, after the plug-in's text held before.
TEST_F(std_output, std_output_before_foreign_after_stdout) {
  std::printf("plug-in line\n");
  put("run line\n");
  EXPECT_EQ(arrived(), "");
  so::before_foreign();
  EXPECT_EQ(arrived(), "plug-in line\nrun line\n");
  // Nothing of the run's: the plug-in's text stays buffered across calls.
  std::printf("held\n");
  so::before_foreign();
  EXPECT_EQ(arrived(), "plug-in line\nrun line\n");
}

// On another thread, and while foreign code runs, the run's text reaches stdout a whole line at
// a time, in order with the plug-in's text there.
TEST_F(std_output, std_output_lines_whole_elsewhere) {
  std::thread([this] {
    put("par");
    std::fflush(stdout);
    EXPECT_EQ(arrived(), "");
    put("t\nnext");
    std::fflush(stdout);
    EXPECT_EQ(arrived(), "part\n");
    EXPECT_TRUE(so::flush());
    EXPECT_EQ(arrived(), "part\nnext");
  }).join();
  ::ftruncate(fileno(file), 0);
  ::lseek(fileno(file), 0, SEEK_SET);
  qon::jumps::enter_foreign();
  put("trace (");
  std::printf("plug-in line\n");
  put(") = 1\n");
  std::fflush(stdout);
  EXPECT_EQ(arrived(), "plug-in line\ntrace () = 1\n");
  qon::jumps::leave_foreign();
}

// stdout is the C library's stream on descriptor 1; what it holds goes out before the run's text.
TEST_F(std_output, std_output_stdout_on_descriptor_1) {
  EXPECT_EQ(fileno(stdout), 1);
  std::printf("plug-in\n");
  put("run\n");
  ASSERT_EQ(std::fflush(stdout), 0);
  ASSERT_EQ(::write(fileno(stdout), "raw\n", 4), 4);
  EXPECT_TRUE(so::flush());
  EXPECT_EQ(arrived(), "plug-in\nraw\nrun\n");
}

// What a handler writes at an end at once: the complete lines alone.
TEST_F(std_output, std_output_lines_at_once) {
  put("l1\nl2\npart");
  so::put_lines_at_once();
  EXPECT_EQ(arrived(), "l1\nl2\n");
  EXPECT_TRUE(so::flush());
  EXPECT_EQ(arrived(), "l1\nl2\npart");
}

// Standard error on descriptor 1's file, as a dump on standard output leaves it, while f runs.
void with_err_on_out(const std::function<void()>& f) {
  const int saved_err = ::dup(2);
  ::dup2(1, 2);
  f();
  ::dup2(saved_err, 2);
  ::close(saved_err);
}

// A plug-in's thread holds stdout while the C library writes a full buffer of the plug-in's own,
// inside a line, into the file that standard error writes too: a line of the run's there waits
// for it, then starts a line of its own after the piece, however the threads are scheduled.
TEST_F(std_output, std_output_err_line_waits_for_stdout_on_its_file) {
  bool early = false;
  with_err_on_out([&] {
    flockfile(stdout);
    std::promise<void> written;
    std::future<void> w = written.get_future();
    std::thread line([&] {
      qon::writes::put_own_line(2, "run line\n", 9);
      written.set_value();
    });
    // Time for a line that does not wait to show it: the text below does not depend on it.
    early = w.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
    EXPECT_EQ(::write(1, "t1 12", 5), 5);
    funlockfile(stdout);
    line.join();
  });
  EXPECT_FALSE(early);
  EXPECT_EQ(arrived(), "t1 12\nrun line\n");
}

// Once an end at once took the run's text from another thread, the run's thread may stay parked
// holding stdout: the end's lines on standard error's file wait for it a bounded time, once.
TEST_F(std_output, std_output_err_lines_after_end_at_once_with_stdout_held) {
  qon::interrupts::init();  // this thread becomes the run's
  with_err_on_out([&] {
    flockfile(stdout);
    std::thread([] {
      so::put_lines_at_once();
      qon::writes::put_own_line(2, "end line\n", 9);
      qon::writes::put_own_line(2, "next line\n", 10);
    }).join();
    funlockfile(stdout);
  });
  EXPECT_EQ(arrived(), "end line\nnext line\n");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ})
    signal(sig, SIG_DFL);
}

// A write that fails is a failure of the run's output, and stays one.
TEST_F(std_output, std_output_failure_bad) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ::dup2(full, 1);
  ::close(full);
  put("lost\n");
  EXPECT_FALSE(so::flush());
  EXPECT_TRUE(so::failed());
  ::dup2(fileno(file), 1);
  EXPECT_FALSE(so::flush());
}

// The plug-in's text that the run writes out for stdout: its failure is the run's too.
TEST_F(std_output, std_output_plugin_text_failure_bad) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  ::dup2(full, 1);
  ::close(full);
  std::printf("plug-in line\n");
  EXPECT_FALSE(so::flush());
  EXPECT_TRUE(so::failed());
  ::dup2(fileno(file), 1);
  std::clearerr(stdout);
}

}  // namespace
