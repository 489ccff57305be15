#include "qon-ending.hh"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "jumps.hh"
#include "qon-astdio.hh"
#include "qon-outputs.hh"
#include "qon-errors.hh"
#include "qon-files_lib.hh"
#include "qon-hooks.hh"
#include "qon-interrupts.hh"
#include "qon-options.hh"
#include "qon-std_output.hh"
#include "qon-wave_opt-file.hh"
#include "qon-writes.hh"

namespace qon::ending {

namespace {

volatile sig_atomic_t run_phase = sig_atomic_t(phase::START);  // written by the run's thread only
// The thread that is ending the process, 0 while none: a second thread that ends it meanwhile
// waits for the first one's end, so that two ends never mix their files and lines.
std::atomic<pid_t> ending_tid{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);
int32_t nbr_removed = 0;  // outputs the end removed
bool run_over = false;      // the simulation is over: its outcome is settled
bool run_failed = false;    // and it was a failure
bool run_end_said = false;  // and its end line is out
// A signal to end at once that came while a fatal error's report was under way.
std::atomic<int32_t> deferred_sig{0};
// The status the run's end decided on the run's thread, -1 before: an exit from an exit handler
// (a nested exit) keeps it.
int32_t decided = -1;

// Where: the phases of the run's thread, one bit each, and the other places.
constexpr uint16_t bit(where w) { return uint16_t(1u << unsigned(w)); }
constexpr uint16_t RUN_THREAD = bit(where::START) | bit(where::ELAB) | bit(where::RUN) | bit(where::END_ROUTINES) |
                                bit(where::FINAL_FLUSH) | bit(where::FOREIGN);
constexpr uint16_t ANY = 0xffff;

// How the status comes out of the cause's.
enum class status_rule : uint8_t {
  GIVEN,       // the cause's own (exit's argument)
  FATAL,       // a fatal error's, or 0 under --expect-failure when no data was lost
  BY_SIGNAL,   // 128 + the signal
  RUN,         // the run's exit status, which the system keeps the low byte of
  FAILURE,     // a failure: 1, or 0 under --expect-failure when no data was lost
  EXIT,        // a plug-in's exit: its own status while the simulation runs; once it is over,
               // the run's verdict, unless the run succeeded with status 0
};

struct row {
  cause c;
  uint16_t at;  // the places the row holds for, first match wins
  bool complete, flush_files, flush_at_once, keep_stdout, expect_checked;
  line says;
  removal removes;
  exit_by how;
  status_rule rule;
};

// Columns: complete, flush_files, flush_at_once, keep_stdout, expect_checked.
// A plug-in's exit on the run's thread ends the run as a finish does: the outputs are completed
// up to the last finished step. Another thread cannot complete them while the run's thread goes
// on: what it leaves unfinished is removed and named, the design's files keep what they were
// given. A child leaves the run's files alone. An abort, a trap or a fault is a failure wherever
// it happens: a routine's is a fatal error, another thread's ends the run (FAILURE), and both
// meet --expect-failure unless an output is lost.
constexpr row table[] = {
    {cause::RETURN, ANY, false, true, false, false, false, line::NONE, removal::NONE, exit_by::RETURN, status_rule::RUN},
    {cause::OWN_EXIT, ANY, false, false, false, false, false, line::NONE, removal::ABANDON, exit_by::RETURN,
     status_rule::GIVEN},
    {cause::FATAL, bit(where::CHILD), false, false, false, false, false, line::NONE, removal::NONE, exit_by::QUICK,
     status_rule::FATAL},
    {cause::FATAL, bit(where::OTHER_THREAD), false, false, true, true, false, line::FATAL_ELSEWHERE, removal::NAMED,
     exit_by::QUICK, status_rule::FAILURE},
    // exit is running already: a second one would run its handlers again.
    {cause::FATAL, bit(where::EXITING), false, true, false, false, false, line::NONE, removal::NONE, exit_by::QUICK,
     status_rule::FATAL},
    {cause::FATAL, ANY, false, true, false, false, false, line::NONE, removal::NONE, exit_by::EXIT, status_rule::FATAL},
    // The writers cannot complete their outputs without the heap: as after another thread's end,
    // what is unfinished is removed and named. The report's lines go out with the run's text
    // before _exit.
    {cause::FATAL_NO_HEAP, ANY, false, false, true, false, false, line::NONE, removal::NAMED, exit_by::QUICK,
     status_rule::FATAL},
    {cause::FAULT, bit(where::OTHER_THREAD), false, false, true, true, false, line::RAISED_ELSEWHERE, removal::NAMED,
     exit_by::QUICK, status_rule::FAILURE},
    {cause::FAULT, bit(where::CHILD), false, false, false, false, false, line::NONE, removal::NONE, exit_by::DEFAULT,
     status_rule::BY_SIGNAL},
    // The run time's own fault or an abort outside foreign code keeps its default action, once
    // the design's files and standard output have their text and what is unfinished is named.
    {cause::FAULT, ANY, false, false, true, true, false, line::NONE, removal::NAMED, exit_by::DEFAULT,
     status_rule::BY_SIGNAL},
    {cause::AT_ONCE, bit(where::CHILD), false, false, false, false, false, line::NONE, removal::NONE, exit_by::SIGNAL,
     status_rule::BY_SIGNAL},
    // What a handler cannot complete is removed and named, after the line that says why.
    {cause::AT_ONCE, ANY, false, false, true, true, false, line::ENDED_AT_ONCE, removal::NAMED, exit_by::SIGNAL,
     status_rule::BY_SIGNAL},
    {cause::EXIT, bit(where::CHILD), false, false, false, false, false, line::NONE, removal::NONE, exit_by::QUICK,
     status_rule::GIVEN},
    {cause::EXIT, bit(where::OTHER_THREAD), false, false, true, true, true, line::ENDED_BY_EXIT, removal::NAMED,
     exit_by::QUICK, status_rule::EXIT},
    {cause::EXIT, RUN_THREAD, true, true, false, false, true, line::FINISHED_BY_EXIT, removal::ABANDON,
     exit_by::RETURN, status_rule::EXIT},
};

int32_t apply(status_rule r, const context& cx) {
  switch (r) {
    case status_rule::GIVEN: return cx.status;
    case status_rule::FATAL: return cx.expect_failure && !cx.lost_data ? 0 : cx.status;
    case status_rule::BY_SIGNAL: return 128 + cx.sig;
    case status_rule::FAILURE: return cx.expect_failure && !cx.lost_data ? 0 : 1;
    case status_rule::EXIT:
      // The first end's verdict stands: an end routine's exit(N) changes a success alone.
      if (!cx.over)
        return cx.status;
      if (cx.interrupted)
        return 128 + cx.sig;
      if (cx.failed)
        return cx.expect_failure && !cx.lost_data ? 0 : 1;
      if (cx.run_status != 0 || cx.lost_data) {
        context run = cx;
        run.status = cx.run_status;
        return apply(status_rule::RUN, run);
      }
      return cx.status;
    case status_rule::RUN: {
      // The system keeps only the low byte of a status: one that would read as success must not.
      int32_t s = cx.status;
      if (s < 0 || (s != 0 && (s & 0xff) == 0) || (s == 0 && cx.lost_data))
        s = 1;
      return cx.interrupted ? 128 + cx.sig : s;
    }
  }
  return 1;
}

// --- Raw output: what a handler or another thread may write ---

// One line in one write, so that another thread's text never lands inside it.
struct raw_line {
  char text[PATH_MAX + 256];
  size_t n = 0;
  raw_line& operator<<(const char* s) {
    for (; *s != 0 && n < sizeof text - 1; ++s)
      text[n++] = *s;
    return *this;
  }
  raw_line& operator<<(int32_t v) {
    char digits[20];
    const int p = astdio::to_chars_i64(digits, v);
    for (int i = p; i < 20 && n < sizeof text - 1; ++i)
      text[n++] = digits[i];
    return *this;
  }
  raw_line& signal_name(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    return *this << "SIG" << (abbrev != nullptr ? abbrev : "?");
  }
  // After a plug-in's own buffer written out inside a line, the line starts one of its own.
  void put(int fd) {
    text[n++] = '\n';
    writes::put_own_line(fd, text, n);
  }
};

void name_removed(const char* path) {
  ++nbr_removed;
  (raw_line() << options::progname << ":error: removed incomplete " << path).put(STDERR_FILENO);
}

void name_lost(const char* path) {
  (raw_line() << options::progname << ":error: cannot write " << path).put(STDERR_FILENO);
}

// The line of an end at once goes where the diagnostics go, unless that is a stream that may
// block (a pipe, a terminal on hold).
int at_once_fd() {
  struct stat st;
  const bool stdout_file = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  return errors::get_error_stream() == std_output::stream() && stdout_file ? STDOUT_FILENO : STDERR_FILENO;
}

void say(line l, const context& cx) {
  switch (l) {
    case line::NONE: return;
    case line::FINISHED_BY_EXIT:
      errors::info_s("simulation finished @");
      errors::diag_c_now();
      errors::diag_c(" by exit(");
      errors::diag_c(cx.status);
      errors::diag_c(") in foreign code");
      errors::info_e();
      return;
    case line::ENDED_BY_EXIT:
      (raw_line() << options::progname << ":info: simulation ended by exit(" << cx.status << ") in another thread")
          .put(STDERR_FILENO);
      return;
    case line::RAISED_ELSEWHERE: {
      raw_line l2;
      (l2 << options::progname << ":error: ").signal_name(cx.sig) << " raised in another thread";
      l2.put(STDERR_FILENO);
      jumps::put_thread_fault_frames();
      return;
    }
    case line::FATAL_ELSEWHERE:
      (raw_line() << options::progname << ":error: a fatal error in another thread ended the run").put(STDERR_FILENO);
      return;
    case line::ENDED_AT_ONCE: {
      raw_line l2;
      (l2 << options::progname << ":info: simulation ended at once by ").signal_name(cx.sig);
      l2.put(at_once_fd());
      return;
    }
    case line::RUN_FAILED:
      if (interrupts::in_run_thread())
        errors::error_nf("simulation failed");
      else
        (raw_line() << options::progname << ":error: simulation failed").put(STDERR_FILENO);
      return;
  }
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

// True for the first end, and again on the thread that is ending (a fault in what the end runs,
// a plug-in's exit handler): another thread waits here for good, the end being under way.
bool claim() {
  const pid_t me = ::gettid();
  pid_t none = 0;
  if (ending_tid.compare_exchange_strong(none, me) || none == me)
    return none == 0;
  for (;;)
    ::pause();
}

}  // namespace

void note_run_over(int32_t status) {
  run_over = true;
  run_failed = status < 0;
  run_end_said = status < 0 || status == errors::run_limit || status == errors::run_stop || interrupts::received() != 0;
}

void fatal_report_made() {
  if (const int32_t sig = deferred_sig.exchange(0); sig != 0)
    end(cause::AT_ONCE, 0, sig);
}

void set_phase(phase p) { run_phase = sig_atomic_t(p); }
phase current_phase() { return phase(run_phase); }

where where_now() {
  if (!interrupts::in_run_process())
    return where::CHILD;
  if (!interrupts::in_run_thread())
    return where::OTHER_THREAD;
  if (current_phase() == phase::EXITING)
    return where::EXITING;
  if (jumps::in_foreign())
    return where::FOREIGN;
  return where(current_phase());
}

verdict decide(cause c, where w, const context& cx) {
  // Once the simulation is over, its verdict stands and an exit prints no second end line: a
  // failure is said as the run would have said it, an interrupted run meets no expectation, and
  // the exit's own line is said only by a run that ended without one (nothing left to run).
  const bool settled = cx.failed || cx.interrupted;
  // Data lost before the run's end failed it, as the run's own end would have found: an exit
  // once the simulation is over meets no expectation either.
  const bool expectation_met = settled || (cx.over && cx.lost_data);
  for (const row& r : table)
    if (r.c == c && (r.at & bit(w)) != 0) {
      line says = r.says;
      if ((says == line::FINISHED_BY_EXIT || says == line::ENDED_BY_EXIT) && cx.over && (settled || cx.end_said))
        says = cx.failed && !cx.expect_failure ? line::RUN_FAILED : line::NONE;
      // Once the run's failure or its end line is said, an end at once says no second line.
      if (c == cause::AT_ONCE && (cx.failed || cx.end_said))
        says = line::NONE;
      return {r.complete, r.flush_files, r.flush_at_once, r.keep_stdout,
              r.expect_checked && cx.expect_failure && !expectation_met, says, r.removes, r.how, apply(r.rule, cx)};
    }
  return {false, false, false, false, false, line::NONE, removal::NONE, exit_by::QUICK, 1};
}

namespace {

// The end that completes the outputs on the run's thread (a plug-in's exit there). A plug-in's
// exit within that completion (an end routine's, a writer's plug-in) finds its verdict settled:
// the completion goes on from where it was, and the process ends with the first end's status.
struct completing_end {
  bool under_way = false;  // the completion began
  bool done = false;       // and carry_out returned
  cause c;
  where w;
  context cx;
  verdict v;
  int32_t st;              // the status settled before the completion
};
completing_end first_end;

void exit_handler(int status, void*);

// The completion under way follows a routine's exit whose end line is out.
bool first_end_said() { return first_end.under_way && first_end.v.says != line::NONE; }

// What follows the end line: the outputs completed or removed, the expectation, the design's
// files. Returns the status they leave.
int32_t carry_out(cause c, where w, const context& cx, const verdict& v, int32_t st) {
  if (v.complete) {
    if (!first_end.under_way) {
      first_end = {true, false, c, w, cx, v, st};
      // exit runs the handlers registered meanwhile: a second exit comes back to this end.
      ::on_exit(exit_handler, nullptr);
    }
    jumps::disarm();
    hooks::call_remaining_finish_hooks();
    wave_opt::file::finalize();
  }
  if (v.removes == removal::NAMED) {
    outputs::remove_at_once(name_removed, name_lost);
    if (st == 0 && nbr_removed != 0)
      st = 1;
  }
  if (v.expect_checked) {
    // A plug-in's exit meets no expectation of a failure, as std.env.finish does not.
    if (w == where::OTHER_THREAD)
      (raw_line() << options::progname << ":error: error expected, but none occurred").put(STDERR_FILENO);
    else
      errors::error_nf("error expected, but none occurred");
  }
  // Data that never reached its file is a failure, also when a failure was expected; a plug-in's
  // exit with a failure of its own keeps it.
  if (v.flush_files && !files_lib::flush_at_exit() && !(c == cause::EXIT && st != 0))
    st = 1;
  // A file that could not be completed was removed and named: the run did not succeed.
  if (c == cause::EXIT && errors::exit_status != 0 && st == 0)
    st = 1;
  if (v.removes == removal::ABANDON)
    outputs::abandon_all();
  if (first_end.under_way)
    first_end.done = true;
  return st;
}

// The process ends with st, its buffered text written out, no exit handler run again.
[[noreturn]] void quick_exit_with(int32_t st) {
  std_output::flush();
  std::fflush(nullptr);
  ::_exit(st);
}

// A plug-in's exit(status) on the run's thread while the first end completes the outputs: that
// end goes on with its line and its outputs; the later exit's status replaces a success alone.
[[noreturn]] void go_on_with_first_end(int status) {
  const completing_end& f = first_end;
  quick_exit_with(carry_out(f.c, f.w, f.cx, f.v, f.st == 0 ? status : f.st));
}

// Every way out of the process passes the C library's exit: the run's own once it is over, or
// a plug-in's, on the run's thread, on one of its own or in a child it forked.
void exit_handler(int status, void*) {
  if (first_end.under_way && interrupts::in_run_process() && interrupts::in_run_thread()) {
    if (!first_end.done)
      go_on_with_first_end(status);
    if (decided >= 0 && status != decided)
      quick_exit_with(decided);
    return;
  }
  end(where_now() == where::EXITING ? cause::OWN_EXIT : cause::EXIT, status);
}

// exit destroys the calling thread's objects before it runs any exit handler. This one's
// destructor registers the handler anew, which exit then runs first: it gets the status of the
// first exit, before a plug-in's exit handler that calls exit again replaces it.
struct exit_watch {
  bool armed = false;
  ~exit_watch();
};
thread_local exit_watch watch;
bool exit_armed = false;  // arm_exit was called: every exit passes through end()

// A thread that ends without an exit leaves its registration behind: it runs on no other thread.
void first_exit_handler(int status, void* tid) {
  if (::gettid() == pid_t(reinterpret_cast<intptr_t>(tid)))
    exit_handler(status, nullptr);
}

exit_watch::~exit_watch() {
  // The run's own exit is already decided, and a child ends with the status it gives.
  if (armed && exit_armed && interrupts::in_run_process() && where_now() != where::EXITING)
    ::on_exit(first_exit_handler, reinterpret_cast<void*>(intptr_t(::gettid())));
}

}  // namespace

void watch_exit() { watch.armed = true; }

void arm_exit() {
  ::on_exit(exit_handler, nullptr);
  exit_armed = true;
  watch_exit();
}

int32_t end(cause c, int32_t status, int32_t sig) {
  const where w = where_now();
  // The request that stopped the run: RETURN carries it, a later exit finds it settled.
  const int32_t stop_sig = c == cause::RETURN ? sig : c == cause::EXIT && run_over ? interrupts::received() : 0;
  if (c == cause::AT_ONCE && w != where::CHILD && errors::fatal_state() == errors::fatal_report::UNDER_WAY) {
    // A fatal error's report is made whole first: its end takes the signal up, unless it ended
    // meanwhile (on another thread) and the signal is still here to take.
    deferred_sig.store(sig);
    if (errors::fatal_state() == errors::fatal_report::UNDER_WAY || deferred_sig.exchange(0) == 0)
      return 0;
  }
  const bool said = run_failed || errors::exit_status != 0 || errors::fatal_state() != errors::fatal_report::NONE;
  const bool exit_over = c == cause::EXIT && run_over;
  const context cx{status,
                   c == cause::EXIT ? stop_sig : sig,
                   errors::expect_failure,
                   // The run's text a reader took no more of is lost before the final flush says so.
                   errors::lost_data || (exit_over && std_output::text_lost()),
                   stop_sig != 0,
                   c == cause::EXIT ? run_failed : c == cause::AT_ONCE && said,
                   exit_over,
                   c == cause::AT_ONCE ? (run_over && run_end_said) || first_end_said()
                                       : exit_over && run_end_said,
                   errors::exit_status};
  verdict v = decide(c, w, cx);
  // A fatal error in the end routines (a plug-in's fault there) leaves the outputs the run's end
  // has yet to write, the PSL report among them, to be completed as that end would.
  if (c == cause::FATAL && current_phase() == phase::END_ROUTINES && (w == where::FOREIGN || w == where::END_ROUTINES))
    v.complete = true;
  if (v.how == exit_by::DEFAULT && v.flush_at_once && claim()) {
    // A fault again inside what the end does (the flush of a file the fault broke) takes the
    // default action at once.
    ::signal(sig, SIG_DFL);
    files_lib::flush_at_once(sig, name_lost);
    std_output::put_lines_at_once();
    outputs::remove_at_once(name_removed, name_lost);
  }
  if (v.how == exit_by::DEFAULT) {
    // The fault happens again once the handler returns; one sent (abort) is raised again.
    ::signal(sig, SIG_DFL);
    return v.status;
  }
  const bool first = c == cause::RETURN || c == cause::OWN_EXIT || claim();
  // A signal to end at once while the end is under way: what is done stays done.
  if (c == cause::AT_ONCE && !first) {
    outputs::remove_at_once();
    end_by(sig);
  }
  if (v.flush_at_once && !files_lib::flush_at_once(sig, name_lost)) {
    // The run's thread is in a call on one of the design's files: it ends right after it.
    ending_tid.store(0);
    return 0;
  }
  int32_t st = v.status;
  // Lines of the design's that never reached their file: nothing lost ends with status 0.
  if (st == 0 && errors::lost_data)
    st = 1;
  if (w != where::CHILD && w != where::OTHER_THREAD)
    set_phase(c == cause::RETURN ? phase::FINAL_FLUSH : phase::EXITING);
  if (v.keep_stdout) {
    std_output::put_lines_at_once();
    // Text the end at once could not write is named as the final flush would name it, and is
    // a failure as there: nothing lost ends with status 0.
    if (std_output::text_lost() && files_lib::claim_stdout_report()) {
      name_lost("STD_OUTPUT");
      if (st == 0)
        st = 1;
    }
  }
  say(v.says, cx);
  if (v.expect_checked)
    st = 1;
  st = carry_out(c, w, cx, v, st);
  if (c == cause::RETURN) {
    context settled = cx;
    settled.status = errors::exit_status;
    settled.lost_data = errors::lost_data;
    st = apply(status_rule::RUN, settled);
    set_phase(phase::EXITING);
  }
  switch (v.how) {
    case exit_by::RETURN:
      // The C library's exit goes on with its own status: another one ends the process here. One
      // that an exit handler called in the run's own exit keeps the status decided.
      if (c == cause::OWN_EXIT && decided >= 0)
        st = decided;
      if ((c == cause::EXIT || c == cause::OWN_EXIT) && st != status)
        quick_exit_with(st);
      if (c != cause::OWN_EXIT)
        decided = st;
      return st;
    case exit_by::EXIT:
      decided = st;
      std::exit(st);
    case exit_by::QUICK:
      // _exit runs no exit handler: the run's own buffer goes out here (a child has none).
      if (w == where::CHILD) {
        std::fflush(stdout);
        ::_exit(st);
      }
      if (w != where::OTHER_THREAD)
        quick_exit_with(st);
      ::_exit(st);
    case exit_by::SIGNAL:
      end_by(sig);
    case exit_by::DEFAULT:
      break;
  }
  return st;
}

void end_now(cause c, int32_t status, int32_t sig) {
  end(c, status, sig);
  ::_exit(1);
}

void reset() {
  run_phase = sig_atomic_t(phase::START);
  ending_tid.store(0);
  nbr_removed = 0;
  run_over = false;
  run_failed = false;
  run_end_said = false;
  first_end = {};
  deferred_sig.store(0);
  decided = -1;
}

}  // namespace qon::ending
