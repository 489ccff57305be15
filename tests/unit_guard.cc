// The long-jump guard: statuses, fault handlers and their restoration.
#include <gtest/gtest.h>
#include <signal.h>

#include "jumps.hh"
#include "qon-errors.hh"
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
  struct {
    int32_t (*fn)();
    const char* text;
  } cases[] = {
      {null_access, "P:error: NULL access dereferenced\n"},
      {divide_by_zero, "P:error: overflow detected\n"},
      {stack_overflow, "P:error: stack overflow\n"},
      {null_access, "P:error: NULL access dereferenced\n"},  // the handler is installed again
  };
  for (auto& c : cases) {
    int32_t status;
    EXPECT_EQ(captured_stdout(c.fn, &status), c.text);
    EXPECT_EQ(status, qon::errors::run_error);
  }
}

TEST(guard, guard_restores_previous_handlers) {
  struct sigaction before_segv, before_fpe, after;
  sigaction(SIGSEGV, nullptr, &before_segv);
  sigaction(SIGFPE, nullptr, &before_fpe);
  int32_t status;
  captured_stdout(null_access, &status);
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before_segv.sa_handler);
  captured_stdout(divide_by_zero, &status);
  sigaction(SIGFPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before_fpe.sa_handler);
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
