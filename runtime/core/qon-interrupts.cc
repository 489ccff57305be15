#include "qon-interrupts.hh"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "jumps.hh"
#include "qon-ending.hh"
#include "qon-processes.hh"
#include "qon-writes.hh"

// The name timer_create(2) documents for the target thread, which older C libraries lack.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace qon::interrupts {

namespace {

// A handler may write only these: sig_atomic_t and lock-free atomics.
volatile sig_atomic_t first_signal = 0;  // the signal of the request that stops the run, 0 while none
volatile sig_atomic_t requested = 0;     // a request came, at first_ns
volatile sig_atomic_t run_over = 0;      // the simulation has ended: a request changes nothing
std::atomic<int64_t> first_ns{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

// A run is on its way when its thread uses CPU time or its writes move; only one that does
// neither for a whole grace_ns is blocked. Once a request came (or an end at once waits for a call
// on one of the design's files), a timer looks at the run every grace_ns, from a signal to the
// run's thread, and ends a blocked run at once. One timer, whose signal is one the run took over:
// timer_settime may be called in a handler, timer_create may not.
timer_t watch_timer;
bool has_watch = false;
volatile sig_atomic_t watch_sig = 0;  // the signal the end at once of a blocked run carries
volatile sig_atomic_t found_blocked = 0;
// The watch's last look, its handler's own.
int64_t seen_cpu_ns = 0;
uint32_t seen_pieces = 0;

pid_t run_pid = 0;  // the process that set the handlers up
pid_t run_tid = 0;  // and its thread, which runs the simulation

// The dispositions init found, of the signals it took over: a forked child gets them back.
struct sigaction at_start[NSIG];
bool taken[NSIG];

int64_t monotonic_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The CPU time the calling thread spent in its own code. The kernel's time in taking signals
// is left out: a plug-in's timer every few hundred microseconds costs a thread that only waits
// several percent of system time.
int64_t user_cpu_ns() {
  struct rusage ru;
  if (getrusage(RUSAGE_THREAD, &ru) != 0)
    return 0;
  return int64_t(ru.ru_utime.tv_sec) * 1000000000 + int64_t(ru.ru_utime.tv_usec) * 1000;
}

}  // namespace

// Samples the run from now on, and looks again grace_ns later. On another thread (a request
// delivered to a plug-in's) the first look on the run's thread only samples.
void watch(int32_t sig) {
  watch_sig = sig;
  seen_cpu_ns = in_run_thread() ? user_cpu_ns() : -1;
  writes::writes_progress(seen_pieces);
  if (!has_watch)
    return;
  const struct itimerspec at = {{0, 0}, {grace_ns / 1000000000, grace_ns % 1000000000}};
  timer_settime(watch_timer, 0, &at, nullptr);
}

namespace {

// On the run's thread, the watch's timer being that thread's.
void on_watch() {
  const int64_t cpu = user_cpu_ns();
  const bool moved = writes::writes_progress(seen_pieces) == writes::progress::MOVING;
  if (seen_cpu_ns < 0 || on_its_way(cpu - seen_cpu_ns, moved)) {
    watch(watch_sig);
    return;
  }
  found_blocked = 1;
  ending::end(ending::cause::AT_ONCE, 0, watch_sig);
}

void on_request_signal(int sig) {
  switch (on_request(sig, monotonic_ns())) {
    case action::stop:
      processes::request_stop_async();
      [[fallthrough]];
    case action::late:
      // A late one finds the status settled, but the end may be blocked (an end routine).
      watch(sig);
      break;
    case action::repeat:
      break;
    case action::end_at_once:
      ending::end(ending::cause::AT_ONCE, 0, sig);
  }
}

// True when sig was at its default action and is now handled by handler.
bool take_over(int sig, int flags) {
  struct sigaction old = {};
  if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
    // Ours already (init again, in the unit tests): what it found first stays to restore.
    if ((old.sa_flags & SA_SIGINFO) == 0 || old.sa_sigaction != on_signal)
      taken[sig] = false;
    return false;
  }
  struct sigaction sa = {};
  sa.sa_sigaction = on_signal;
  // No fault of the thread's: the kernel's frame goes on the thread's stack, not on a plug-in's
  // own signal stack, which may hold no more than one frame.
  sa.sa_flags = SA_SIGINFO | flags;
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  at_start[sig] = old;
  taken[sig] = true;
  return true;
}

// A child starts with the dispositions it would have had without the run; one that goes on to
// exec a program gets them anyway, a handler being reset to the default there.
void restore_in_child() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (taken[sig])
      sigaction(sig, &at_start[sig], nullptr);
}

constexpr int request_signals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default action ends the process, but the faults.
constexpr int ending_signals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                  SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU};
// A closed reader and a file-size limit fail the write (EPIPE, EFBIG), which the run reports:
// handled, not ignored, so that a program a plug-in starts gets their default action, as an
// ignored disposition would be inherited through exec.
constexpr int failing_write_signals[] = {SIGPIPE, SIGXFSZ};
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

bool on_its_way(int64_t cpu_ns, bool writes_moved) { return writes_moved || cpu_ns >= min_cpu_ns; }

bool blocked() { return found_blocked != 0; }

void reset() {
  const struct itimerspec off = {};
  if (has_watch)
    timer_settime(watch_timer, 0, &off, nullptr);
  watch_sig = 0;
  found_blocked = 0;
  first_signal = 0;
  requested = 0;
  run_over = 0;
  first_ns.store(0, std::memory_order_relaxed);
}

int32_t received() { return first_signal; }

void request_stop_for_write() { processes::request_stop_async(); }

// Before init (a unit test of the guard) every process and thread is the run's.
bool in_run_process() { return run_pid == 0 || ::getpid() == run_pid; }
bool in_run_thread() { return run_tid == 0 || ::gettid() == run_tid; }

namespace {

void handle(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  // A fault signal sent by another process (kill, sigqueue, tgkill) is no fault of the run's: it
  // ends it at once as the other signals do. abort and raise in the process send it to itself.
  const bool sent = info == nullptr || info->si_code <= 0;
  const bool from_outside = sent && (info == nullptr || info->si_pid != ::getpid());
  if (!in_run_process()) {
    // A forked child takes the default action: returning repeats a fault, a sent signal is
    // raised again.
    ending::end(is_fault(sig) && !sent ? ending::cause::FAULT : ending::cause::AT_ONCE, 0, sig);
  } else if (sig == SIGPIPE || sig == SIGXFSZ) {
    // The write that raised it fails with its own error.
  } else if (has_watch && info != nullptr && info->si_code == SI_TIMER && info->si_value.sival_ptr == &watch_timer) {
    on_watch();
  } else if (is_request(sig)) {
    on_request_signal(sig);
  } else if (!is_fault(sig) || from_outside) {
    ending::end(ending::cause::AT_ONCE, 0, sig);
  } else {
    jumps::on_fault(sig, info, context);
    // Nothing reported it on the run's thread: its default action. On another thread: a fatal
    // error, since no jump may cross to the guard's thread.
    ending::end(ending::cause::FAULT, 1, sig);
    if (sent)
      ::raise(sig);
  }
  errno = saved_errno;
}

}  // namespace

// Every signal's work runs on the stack the run gave the thread: a plug-in's own signal stack
// may have no more room than the kernel's signal frame leaves.
void on_signal(int sig, siginfo_t* info, void* context) { jumps::run_on_own_stack(handle, sig, info, context); }

void init() {
  run_pid = ::getpid();
  run_tid = ::gettid();
  for (int sig : failing_write_signals)
    take_over(sig, SA_RESTART);
  // The request signals last: once one is caught, every other one is (a SIGQUIT right after
  // SIGTERM says its line).
  for (int sig : ending_signals)
    take_over(sig, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    take_over(sig, 0);
  qon_signal_setup();
  // Blocked calls (a write to a full pipe, a read of standard input, the open of a FIFO) resume.
  for (int sig : request_signals)
    take_over(sig, SA_RESTART);
  // The watch's signal: one of the run's own, a request's first, which the call it interrupts
  // resumes after.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGUSR1})
    if (!has_watch && taken[sig]) {
      struct sigevent ev = {};
      ev.sigev_notify = SIGEV_THREAD_ID;
      ev.sigev_signo = sig;
      ev.sigev_value.sival_ptr = &watch_timer;
      ev.sigev_notify_thread_id = run_tid;
      has_watch = timer_create(CLOCK_MONOTONIC, &ev, &watch_timer) == 0;
    }
  static bool at_fork = false;
  if (!at_fork)
    pthread_atfork(nullptr, nullptr, restore_in_child);
  at_fork = true;
}

}  // namespace qon::interrupts
