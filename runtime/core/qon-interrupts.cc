#include "qon-interrupts.hh"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "jumps.hh"
#include "qon-ending.hh"
#include "qon-errors.hh"
#include "qon-processes.hh"

namespace qon::interrupts {

namespace {

// A handler may write only these: sig_atomic_t and lock-free atomics.
volatile sig_atomic_t first_signal = 0;  // the signal of the request that stops the run, 0 while none
volatile sig_atomic_t requested = 0;     // a request came, at first_ns
volatile sig_atomic_t run_over = 0;      // the simulation has ended: a request changes nothing
std::atomic<int64_t> first_ns{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

pid_t run_pid = 0;  // the process that set the handlers up
pid_t run_tid = 0;  // and its thread, which runs the simulation

int64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The C library's write: the program's own (qon-foreign) may flush standard output, which a
// handler must not.
extern "C" ssize_t __write(int fd, const void* buf, size_t n);

// Writes s[0..n) to fd; with wait_ms, each piece waits that long at most for room, so that a
// reader that no longer reads cannot hold the process.
bool put_raw(int fd, const char* s, size_t n, int wait_ms = -1) {
  while (n != 0) {
    if (wait_ms >= 0) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, wait_ms) <= 0)
        return false;
    }
    ssize_t w = __write(fd, s, wait_ms >= 0 && n > PIPE_BUF ? PIPE_BUF : n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    s += w;
    n -= size_t(w);
  }
  return true;
}
void put_raw(int fd, const char* s) { put_raw(fd, s, std::strlen(s)); }

}  // namespace

// The text buffered for standard output, up to its last complete line. On the run's thread the
// interrupted code may be inside a write of it (to a pipe that blocks, perhaps half done), so
// only a regular file, whose writes neither block nor stop halfway, gets it. Another thread
// takes the stream's lock first, which the run's thread holds throughout each of its own
// writes; holding it, it keeps that thread from writing more.
void put_stdout_lines() {
  struct stat st;
  const int fd = STDOUT_FILENO;
  int wait_ms = -1;
  if (in_run_thread()) {
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
      return;
  } else {
    int tries = 0;
    while (ftrylockfile(stdout) != 0) {
      if (++tries == 100)
        return;
      struct timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
    wait_ms = 200;
  }
  const char* b = stdout->_IO_write_base;
  const char* e = stdout->_IO_write_ptr;
  while (e > b && e[-1] != '\n')
    --e;
  if (b != nullptr && e > b && put_raw(fd, b, size_t(e - b), wait_ms))
    stdout->_IO_write_ptr = stdout->_IO_write_base;
}

namespace {

void on_request_signal(int sig) {
  switch (on_request(sig, monotonic_ns())) {
    case action::stop:
      processes::request_stop_async();
      break;
    case action::repeat:
    case action::late:
      break;
    case action::end_at_once:
      ending::end(ending::cause::AT_ONCE, 0, sig);
  }
}

// True when sig was at its default action and is now handled by handler.
bool take_over(int sig, int flags) {
  struct sigaction old = {};
  if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
    return false;
  struct sigaction sa = {};
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | flags;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  return true;
}

constexpr int request_signals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process, but the faults.
constexpr int ending_signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU};
constexpr bool is_request(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP; }
constexpr bool is_fault(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT;
}

}  // namespace

action on_request(int32_t sig, int64_t now_ns) {
  if (requested == 0) {
    first_ns.store(now_ns, std::memory_order_relaxed);
    requested = 1;
    if (run_over != 0)
      return action::late;
    first_signal = sig;
    return action::stop;
  }
  if (now_ns - first_ns.load(std::memory_order_relaxed) < grace_ns)
    return action::repeat;
  return action::end_at_once;
}

void end_of_run(bool stopped_by_request) {
  run_over = 1;
  if (!stopped_by_request)
    first_signal = 0;
}

void reset() {
  first_signal = 0;
  requested = 0;
  run_over = 0;
  first_ns.store(0, std::memory_order_relaxed);
}

int32_t received() { return first_signal; }

// Before init (a unit test of the guard) every process and thread is the run's.
bool in_run_process() { return run_pid == 0 || ::getpid() == run_pid; }
bool in_run_thread() { return run_tid == 0 || ::gettid() == run_tid; }

void on_signal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // A fault signal sent by another process (kill, sigqueue, tgkill) is no fault of the run's: it
  // ends it at once as the other signals do. abort and raise in the process send it to itself.
  const bool sent = info == nullptr || info->si_code <= 0;
  const bool from_outside = sent && (info == nullptr || info->si_pid != ::getpid());
  if (!in_run_process()) {
    // A forked child takes the default action: returning repeats a fault, a sent signal is
    // raised again.
    ending::end(is_fault(sig) && !sent ? ending::cause::FAULT : ending::cause::AT_ONCE, 0, sig);
  } else if (is_request(sig)) {
    on_request_signal(sig);
  } else if (!is_fault(sig) || from_outside) {
    ending::end(ending::cause::AT_ONCE, 0, sig);
  } else {
    if (in_run_thread())
      jumps::on_fault(sig, info, context);
    // Nothing reported it on the run's thread: its default action. On another thread: a fatal
    // error, since no jump may cross to the guard's thread.
    ending::end(ending::cause::FAULT, 1, sig);
    if (sent)
      ::raise(sig);
  }
  errno = saved_errno;
}

void init() {
  run_pid = ::getpid();
  run_tid = ::gettid();
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // Blocked calls (a write to a full pipe, a read of standard input, the open of a FIFO) resume.
  for (int sig : request_signals)
    take_over(sig, SA_RESTART);
  for (int sig : ending_signals)
    take_over(sig, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    take_over(sig, 0);
  qon_signal_setup();
}

}  // namespace qon::interrupts
