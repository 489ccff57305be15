#include "qon-errors.hh"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-ending.hh"
#include "qon-files_lib.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-rtis_utils.hh"
#include "qon-std_output.hh"
#include "qon-unithread.hh"

namespace qon::errors {

int32_t exit_status = 0;
bool expect_failure = false;
bool lost_data = false;

namespace {
FILE* error_stream = stdout;
// A handler on any thread reads it.
std::atomic<fatal_report> fatal_now{fatal_report::NONE};
static_assert(std::atomic<fatal_report>::is_always_lock_free);

// An error line said on standard output, kept until it is out: a standard output that fails to
// take it (a full disk, a reader gone) loses it, and it is said again on standard error, so that
// no failure goes unnamed. A line with a piece not kept (a time) is not said again.
struct kept_line {
  char text[1024];
  size_t n;
  bool on;
  bool whole;
};
thread_local kept_line kept = {};

void keep(std::string_view s) {
  if (!kept.on || s.empty())
    return;
  if (s.size() > sizeof kept.text - 1 - kept.n) {
    kept.whole = false;
    return;
  }
  std::memcpy(kept.text + kept.n, s.data(), s.size());
  kept.n += s.size();
}

void put_prog(const char* kind) {
  astdio::put(error_stream, qon::options::progname);
  astdio::put(error_stream, kind);
  keep(qon::options::progname);
  keep(kind);
}
}  // namespace

fatal_report fatal_state() { return fatal_now.load(); }

namespace {
// The signals this thread blocked while its report is under way, and its mask before.
thread_local bool blocked = false;
thread_local sigset_t mask_before;
}  // namespace

void begin_fatal() {
  // A signal taken here would cut the write of the report it interrupts (EINTR, no restart):
  // blocked, it comes once the report is made. The faults stay, which a fault in the report
  // raises, and the write failures.
  if (!blocked) {
    sigset_t set;
    sigfillset(&set);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGPIPE, SIGXFSZ})
      sigdelset(&set, sig);
    blocked = pthread_sigmask(SIG_BLOCK, &set, &mask_before) == 0;
  }
  fatal_now.store(fatal_report::UNDER_WAY);
}

void end_fatal() {
  fatal_now.store(fatal_report::MADE);
  ending::fatal_report_made();
  if (blocked) {
    blocked = false;
    pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
  }
}

void set_error_stream(FILE* stream) { error_stream = stream; }
FILE* get_error_stream() { return error_stream; }

void diag_c(std::string_view s) {
  astdio::put(error_stream, s);
  keep(s);
}
void diag_c(const char* s) {
  astdio::put(error_stream, s);
  keep(s);
}
void diag_c(int32_t v) {
  astdio::put_i32(error_stream, v);
  char digits[20];
  const int p = astdio::to_chars_i64(digits, v);
  keep(std::string_view(digits + p, size_t(20 - p)));
}
void diag_c(char c) {
  astdio::put(error_stream, c);
  keep(std::string_view(&c, 1));
}
void diag_c(const zelk_std_string* s) {
  if (s->bounds->length != 0) {
    std_output::put(error_stream, static_cast<const char*>(s->base), s->bounds->length);
    keep(std::string_view(static_cast<const char*>(s->base), size_t(s->bounds->length)));
  }
}
void diag_c_std(const char* data, const zelk_string_bounds* bounds) {
  if (bounds->right >= bounds->left) {
    const size_t n = size_t(int64_t(bounds->right) - bounds->left + 1);
    std_output::put(error_stream, data, n);
    keep(std::string_view(data, n));
  }
}
void diag_c_now() {
  astdio::vhdl::put_time(error_stream, __zelk_now);
  kept.whole = false;
}
void newline_err() {
  astdio::new_line(error_stream);
  if (!kept.on)
    return;
  kept.on = false;
  if (std_output::flush())
    return;
  error_stream = stderr;
  if (kept.whole) {
    kept.text[kept.n++] = '\n';
    astdio::put(stderr, std::string_view(kept.text, kept.n));
  }
}

void error_s(std::string_view msg) {
  // A standard output that failed cannot carry the error (another output's failure among them):
  // from then on they go to standard error. What came before goes out first, so that its
  // failure shows.
  if (error_stream == std_output::stream()) {
    if (!std_output::flush())
      error_stream = stderr;
    else
      kept = {{}, 0, true, true};
  }
  put_prog(":error: ");
  diag_c(msg);
}

void error_e(std::string_view msg) {
  begin_fatal();
  diag_c(msg);
  newline_err();
  __zelk_fatal();
}

void error(std::string_view msg) {
  begin_fatal();
  error_s(msg);
  error_e();
}

void error(std::string_view msg, const char* filename, int32_t line) {
  begin_fatal();
  error_s(msg);
  diag_c(" at ");
  diag_c(filename);
  diag_c(" line ");
  diag_c(line);
  error_e();
}

void error_nf(std::string_view msg) {
  error_s(msg);
  newline_err();
  exit_status = 1;
}

void warning(std::string_view msg) {
  put_prog(":warning: ");
  diag_c(msg);
  newline_err();
}

void warning_s(std::string_view msg) {
  diag_c("warning: ");
  diag_c(msg);
}
void warning_e() { newline_err(); }

void info_s(std::string_view msg) {
  put_prog(":info: ");
  diag_c(msg);
}
void info_e() { newline_err(); }

void report_s(std::string_view msg) { diag_c(msg); }
void report_e() { newline_err(); }

void internal_error(std::string_view msg) {
  begin_fatal();
  put_prog(":internal error: ");
  diag_c(msg);
  newline_err();
  __zelk_fatal();
}

void exit_simulation() {
  __zelk_maybe_return_via_longjump(run_stop);
  internal_error("exit_simulation");
}

void zelk_exit(int32_t status) { ending::end_now(ending::cause::FATAL, status); }

}  // namespace qon::errors

namespace qon::errors_exec {

void (*backtrace_printer)(const backtrace_addrs* bt) = nullptr;

void put_backtrace(const backtrace_addrs* bt) {
  if (bt != nullptr && backtrace_printer != nullptr)
    backtrace_printer(bt);
}

void error_e_call_stack(const backtrace_addrs* bt) {
  using namespace qon::errors;
  // Before the call stack, which takes longest to name.
  begin_fatal();
  newline_err();
  processes::process_type* proc = unithread::get_current_process();
  if (proc != nullptr && proc->rti_context.block != nullptr) {
    diag_c("in process ");
    rtis_utils::put(get_error_stream(), proc->rti_context);
    newline_err();
  }
  put_backtrace(bt);
  __zelk_fatal();
}

void error_call_stack(std::string_view msg, uint32_t skip) {
  errors::begin_fatal();
  backtrace_addrs bt;
  qon_save_backtrace(&bt, skip + 1);
  errors::diag_c(msg);
  error_e_call_stack(&bt);
}

}  // namespace qon::errors_exec

extern "C" {

void __zelk_fatal(void) {
  qon::errors::end_fatal();
  __zelk_maybe_return_via_longjump(qon::errors::run_error);
  qon::errors::zelk_exit(1);
}

[[noreturn]] static void error_with_optional_stack(const char* msg, const backtrace_addrs* bt) {
  qon::errors::begin_fatal();
  // What the run printed is at risk until the fault is behind it: it goes out first.
  qon::std_output::flush();
  qon::errors::error_s(msg);
  if (bt != nullptr)
    qon::errors_exec::error_e_call_stack(bt);
  qon::errors::error_e();
}

void qon_overflow_error(const backtrace_addrs* bt) { error_with_optional_stack("overflow detected", bt); }
void qon_null_access_error(const backtrace_addrs* bt) { error_with_optional_stack("NULL access dereferenced", bt); }
void qon_foreign_fault_error(const char* msg, const backtrace_addrs* bt) { error_with_optional_stack(msg, bt); }
}
