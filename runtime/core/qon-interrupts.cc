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

#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-std_output.hh"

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

// Writes s[0..n) to fd; with wait_ms, each piece waits that long at most for room, so that a
// reader that no longer reads cannot hold the process.
bool put_raw(int fd, const char* s, size_t n, int wait_ms = -1) {
  while (n != 0) {
    if (wait_ms >= 0) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, wait_ms) <= 0)
        return false;
    }
    ssize_t w = ::write(fd, s, wait_ms >= 0 && n > PIPE_BUF ? PIPE_BUF : n);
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

// The name of a signal as a shell spells it ("SIGTERM").
void put_signal_name(int fd, int sig) {
  const char* abbrev = sigabbrev_np(sig);
  put_raw(fd, "SIG");
  put_raw(fd, abbrev != nullptr ? abbrev : "?");
}

// The run's complete lines of standard output, written by the handler itself.
void put_stdout_lines() { std_output::put_lines_at_once(); }

int nbr_removed = 0;  // outputs end_from_other_thread removed

// The line of an output removed because it could not be completed.
void name_removed(const char* path) {
  ++nbr_removed;
  put_raw(STDERR_FILENO, options::progname);
  put_raw(STDERR_FILENO, ":error: removed incomplete ");
  put_raw(STDERR_FILENO, path);
  put_raw(STDERR_FILENO, "\n");
}

// Ends the process by sig itself, so that its parent reads the status it expects.
[[noreturn]] void end_by(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::raise(sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + sig);
}

// A request that cannot wait, or a signal that ends the process: the outputs being written are
// removed, since they cannot be completed now, the complete lines of standard output are kept,
// and the line goes where the diagnostics go, unless that is a stream that may block.
[[noreturn]] void end_at_once(int sig) {
  dump_files::remove_at_once();
  put_stdout_lines();
  struct stat st;
  const bool stdout_file = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  const int fd = errors::get_error_stream() == std_output::stream() && stdout_file ? STDOUT_FILENO : STDERR_FILENO;
  put_raw(fd, options::progname);
  put_raw(fd, ":info: simulation ended at once by ");
  put_signal_name(fd, sig);
  put_raw(fd, "\n");
  end_by(sig);
}

void on_request_signal(int sig) {
  int saved_errno = errno;
  if (!in_run_process())
    end_by(sig);
  switch (on_request(sig, monotonic_ns())) {
    case action::stop:
      processes::request_stop_async();
      break;
    case action::repeat:
    case action::late:
      break;
    case action::end_at_once:
      end_at_once(sig);
  }
  errno = saved_errno;
}

void on_ending_signal(int sig) {
  if (!in_run_process())
    end_by(sig);
  end_at_once(sig);
}

// A fault outside any guard: on the run's thread it keeps its default action (returning
// repeats the faulting instruction, abort raises again); on another thread it ends the run.
void on_fault_outside_guard(int sig, siginfo_t* info, void*) {
  if (in_run_process() && !in_run_thread())
    fault_in_other_thread(sig);
  ::signal(sig, SIG_DFL);
  if (info->si_code <= 0)
    ::raise(sig);
}

// True when sig was at its default action and is now handled by handler.
bool take_over(int sig, void (*handler)(int), int flags) {
  struct sigaction old = {};
  if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
    return false;
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  return true;
}

constexpr int request_signals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process, but the faults.
constexpr int ending_signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU};
constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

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

void end_from_other_thread(const char* line, int status) {
  put_stdout_lines();
  put_raw(STDERR_FILENO, options::progname);
  put_raw(STDERR_FILENO, line);
  put_raw(STDERR_FILENO, "\n");
  dump_files::remove_at_once(name_removed);
  ::_exit(status == 0 && nbr_removed != 0 ? 1 : status);
}

void fault_in_other_thread(int sig) {
  char line[80] = ":error: SIG";
  const char* abbrev = sigabbrev_np(sig);
  std::strncat(line, abbrev != nullptr ? abbrev : "?", 16);
  std::strcat(line, " raised in another thread");
  end_from_other_thread(line, 1);
}

void init() {
  run_pid = ::getpid();
  run_tid = ::gettid();
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // Blocked calls (a write to a full pipe, a read of standard input, the open of a FIFO) resume.
  for (int sig : request_signals)
    take_over(sig, on_request_signal, SA_RESTART);
  for (int sig : ending_signals)
    take_over(sig, on_ending_signal, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    take_over(sig, on_ending_signal, 0);
  for (int sig : fault_signals) {
    struct sigaction old = {};
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
      continue;
    struct sigaction sa = {};
    sa.sa_sigaction = on_fault_outside_guard;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

}  // namespace qon::interrupts
