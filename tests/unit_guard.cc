// The long-jump guard: statuses, the faults that the process's handler turns into diagnostics
// under it, and the handlers that a guard leaves as they are.
#include <gtest/gtest.h>
#include <signal.h>

#include "jumps.hh"
#include "qon-errors.hh"
#include "qon-interrupts.hh"
#include "qon-options.hh"
#include "support/capture.hh"

namespace {

int32_t returns_7() { return 7; }
int32_t fatal_error() { qon::errors::error("boom"); }
int32_t requests_stop() { qon::errors::exit_simulation(); }

// These fault on purpose, for the guard's own handlers: no sanitizer check may report first.
volatile int* volatile null_pointer = nullptr;
__attribute__((noinline, no_sanitize("null"))) int32_t null_access() { return *null_pointer; }

volatile int zero = 0;
__attribute__((no_sanitize("integer-divide-by-zero"))) int32_t divide_by_zero() { return 10 / zero; }

int32_t deep(int n) {
  volatile char frame[1024];
  frame[0] = char(n);
  return n == 0 ? frame[0] : deep(n - 1) + frame[0];
}
int32_t stack_overflow() { return deep(1 << 30); }

// A guarded call that guards another call: the inner one returns its own status, and the outer
// guard is in force again afterwards.
int32_t inner_status = 0;
int32_t nested_then_fatal() {
  inner_status = __zelk_run_through_longjump(returns_7);
  qon::errors::error("outer boom");
}
int32_t nested_fatal_then_7() {
  inner_status = __zelk_run_through_longjump(fatal_error);
  return 7;
}
int32_t nested_then_fault() {
  inner_status = __zelk_run_through_longjump(returns_7);
  return null_access();
}

// A report that faults in turn, as the symboliser's allocation does on a heap that a plug-in
// broke: the routine's fault, then a printer of its frames that aborts.
int32_t foreign_null_access() {
  qon::jumps::enter_foreign();
  return null_access();
}
void aborting_printer(const backtrace_addrs*) { abort(); }

// What the SIGSEGV action is while a guarded call runs.
struct sigaction during = {};
int32_t reads_handler() {
  sigaction(SIGSEGV, nullptr, &during);
  return 0;
}

// The process's fault handler, installed once as at start-up, for one test.
struct with_handler {
  with_handler() { qon_signal_setup(); }
  ~with_handler() { qon_signal_restore(); }
};

std::string captured_stdout(int32_t (*fn)(), int32_t* status) {
  fflush(stdout);
  return diagnostics([&] { *status = __zelk_run_through_longjump(fn); });
}

}  // namespace

TEST(guard, guard_statuses) {
  qon::options::progname = "P";
  int32_t status;
  captured_stdout(returns_7, &status);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(captured_stdout(fatal_error, &status), "P:error: boom\n");
  EXPECT_EQ(status, qon::errors::run_error);
  captured_stdout(requests_stop, &status);
  EXPECT_EQ(status, qon::errors::run_stop);
  EXPECT_FALSE(qon::jumps::guard_active());
}

TEST(guard, guard_faults_become_diagnostics) {
  qon::options::progname = "P";
  with_handler handler;
  struct {
    int32_t (*fn)();
    const char* text;
  } cases[] = {
      {null_access, "P:error: NULL access dereferenced\n"},
      {divide_by_zero, "P:error: overflow detected\n"},
      {stack_overflow, "P:error: stack overflow\n"},
      {null_access, "P:error: NULL access dereferenced\n"},  // the handler is in force again
  };
  for (auto& c : cases) {
    int32_t status;
    EXPECT_EQ(captured_stdout(c.fn, &status), c.text);
    EXPECT_EQ(status, qon::errors::run_error);
  }
}

// The handlers are the process's, installed once at start-up: a guard neither installs nor
// restores any, so that a fault is caught the same way in and out of guards and on every thread.
TEST(guard, guard_leaves_handlers_alone) {
  struct sigaction before, after;
  sigaction(SIGSEGV, nullptr, &before);
  int32_t status;
  captured_stdout(reads_handler, &status);
  EXPECT_EQ(during.sa_sigaction, before.sa_sigaction);
  with_handler handler;
  sigaction(SIGSEGV, nullptr, &before);
  captured_stdout(null_access, &status);
  EXPECT_EQ(status, qon::errors::run_error);
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
  captured_stdout(divide_by_zero, &status);
  EXPECT_EQ(status, qon::errors::run_error);
  sigaction(SIGFPE, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

// The handler entered again by a fault in its own report makes no second report: the line is out,
// the process ends, status 1.
TEST(guard, guard_fault_in_report_ends_once) {
  qon::options::progname = "P";
  qon::errors::expect_failure = false;
  EXPECT_EXIT(
      {
        qon::interrupts::init();  // the child is the run's process, its handler in place
        qon::errors::set_error_stream(stderr);
        qon::errors_exec::backtrace_printer = aborting_printer;
        __zelk_run_through_longjump(foreign_null_access);
      },
      testing::ExitedWithCode(1), "^P:error: NULL access dereferenced\n$");
}

TEST(guard, guard_fatal_outside_exits) {
  qon::options::progname = "P";
  qon::errors::expect_failure = false;
  EXPECT_EXIT(qon::errors::error("boom"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(qon::errors::exit_simulation(), testing::ExitedWithCode(1), "");
  qon::errors::expect_failure = true;
  EXPECT_EXIT(qon::errors::error("boom"), testing::ExitedWithCode(0), "");
  qon::errors::expect_failure = false;
}

TEST(guard, guard_nested_calls) {
  qon::options::progname = "P";
  struct {
    int32_t (*fn)();
    int32_t inner, outer;
    const char* text;
  } cases[] = {
      {nested_then_fatal, 7, qon::errors::run_error, "P:error: outer boom\n"},
      {nested_fatal_then_7, qon::errors::run_error, 7, "P:error: boom\n"},
      {nested_then_fault, 7, qon::errors::run_error, "P:error: NULL access dereferenced\n"},
  };
  with_handler handler;
  struct sigaction before, after;
  sigaction(SIGSEGV, nullptr, &before);
  for (auto& c : cases) {
    int32_t status;
    inner_status = 0;
    EXPECT_EQ(captured_stdout(c.fn, &status), c.text);
    EXPECT_EQ(inner_status, c.inner);
    EXPECT_EQ(status, c.outer);
    EXPECT_FALSE(qon::jumps::guard_active());
  }
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

