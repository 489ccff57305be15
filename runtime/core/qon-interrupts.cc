#include "qon-interrupts.hh"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"

namespace qon::interrupts {

namespace {

// A handler may write only these: a sig_atomic_t and lock-free atomics.
volatile sig_atomic_t first_signal = 0;
std::atomic<int64_t> first_ns{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

int64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void put_raw(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n != 0) {
    ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return;
    s += w;
    n -= size_t(w);
  }
}

// A second request: the outputs being written are removed, since they cannot be completed
// now, and the text buffered for a standard output that is a file is kept; a pipe may be the
// very write that blocks, so it is left as it is. Only calls that a handler may make, but
// the flush, which holds no lock the interrupted code could keep from it: the run is single
// threaded and the stream's lock is recursive.
[[noreturn]] void end_at_once(int sig) {
  dump_files::remove_at_once();
  struct stat st;
  const bool stdout_file = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  if (stdout_file)
    std::fflush(stdout);
  // The line goes where the diagnostics go, unless that is a stream that may block.
  const int fd = errors::get_error_stream() == stdout && stdout_file ? STDOUT_FILENO : STDERR_FILENO;
  put_raw(fd, options::progname);
  put_raw(fd, sig == SIGINT ? ":info: simulation ended at once by SIGINT\n" : ":info: simulation ended at once by SIGTERM\n");
  ::_exit(128 + sig);
}

void on_interrupt(int sig) {
  int saved_errno = errno;
  switch (on_request(sig, monotonic_ns())) {
    case action::stop:
      processes::request_stop_async();
      break;
    case action::repeat:
      break;
    case action::end_at_once:
      end_at_once(sig);
  }
  errno = saved_errno;
}

void catch_signal(int sig) {
  struct sigaction old = {};
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
    return;
  struct sigaction sa = {};
  sa.sa_handler = on_interrupt;
  // Blocked calls (a write to a full pipe, a read of standard input, the open of a FIFO) resume.
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sigaction(sig, &sa, nullptr);
}

}  // namespace

action on_request(int32_t sig, int64_t now_ns) {
  if (first_signal == 0) {
    first_ns.store(now_ns, std::memory_order_relaxed);
    first_signal = sig;
    return action::stop;
  }
  if (now_ns - first_ns.load(std::memory_order_relaxed) < grace_ns)
    return action::repeat;
  return action::end_at_once;
}

void reset() {
  first_signal = 0;
  first_ns.store(0, std::memory_order_relaxed);
}

int32_t received() { return first_signal; }

void init() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  catch_signal(SIGINT);
  catch_signal(SIGTERM);
}

}  // namespace qon::interrupts
