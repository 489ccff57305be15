/*
 * Turns failed run-time checks into error messages on the diagnostics stream. Compiled code calls
 * the extern "C" entry points. Each message is opened by error_s, extended piece by piece with
 * diag_c, and closed by a call that ends the report, so the order of these calls is the order of
 * the text. Most entry points report unconditionally, the test having been made by the caller; the
 * stack allocation check does its own comparison first.
 */
#include "qon-checks.hh"

#include "qon-errors.hh"
#include "qon-options.hh"

namespace qon::lib {

// Bounds keep their declared order, left first: left 7, right 0 and a direction other than DIR_TO
// give "7 downto 0".
void diag_c_range(const zelk_range_i32* range) {
  errors::diag_c(range->left);
  errors::diag_c(range->dir == DIR_TO ? " to " : " downto ");
  errors::diag_c(range->right);
}

}  // namespace qon::lib

namespace {

void diag_c_location(const char* file, int32_t line) {
  qon::errors::diag_c(file);
  qon::errors::diag_c(':');
  qon::errors::diag_c(line);
}

// Null means the code has no text here, which makes the caller print the number instead.
const char* program_error_text(int32_t code) {
  switch (code) {
    case 1:
      return "missing return in function";
    case 2:
      return "block already configured";
    case 3:
      return "bad configuration";
    default:
      return nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------
// Each failure captures the call stack first, in its own frame: level 1 skips this entry point,
// so the printed stack begins in the compiled code that failed the check.

extern "C" {

void __zelk_bound_check_failed(const char* file, int32_t line) {
  backtrace_addrs bt;
  qon_save_backtrace(&bt, 1);
  qon::errors::error_s("bound check failure at ");
  diag_c_location(file, line);
  qon::errors_exec::error_e_call_stack(&bt);
}

void __zelk_direction_check_failed(const char* file, int32_t line) {
  backtrace_addrs bt;
  qon_save_backtrace(&bt, 1);
  qon::errors::error_s("slice direction doesn't match index direction at ");
  diag_c_location(file, line);
  qon::errors_exec::error_e_call_stack(&bt);
}

void __zelk_access_check_failed(void) {
  backtrace_addrs bt;
  qon_save_backtrace(&bt, 1);
  qon::errors::error_s("NULL access dereferenced");
  qon::errors_exec::error_e_call_stack(&bt);
}

// Index 8 against 7 downto 0 reads "index (8) out of bounds (7 downto 0) at " and then file:line.
void __zelk_integer_index_check_failed(const char* file, int32_t line, int32_t index,
                                       const zelk_range_i32* range) {
  backtrace_addrs bt;
  qon_save_backtrace(&bt, 1);
  qon::errors::error_s("index (");
  qon::errors::diag_c(index);
  qon::errors::diag_c(") out of bounds (");
  qon::lib::diag_c_range(range);
  qon::errors::diag_c(") at ");
  diag_c_location(file, line);
  qon::errors_exec::error_e_call_stack(&bt);
}

void __zelk_check_stack_allocation(uint32_t size) {
  uint32_t limit = qon::options::max_stack_allocation;
  // A limit of 0 turns the check off, and a size equal to the limit still passes.
  if (limit == 0 || size <= limit) [[likely]]
    return;
  backtrace_addrs bt;
  qon_save_backtrace(&bt, 1);
  qon::errors::error_s("declaration of a too large object (");
  // Both quotients are below 2^22, so they fit the signed form.
  qon::errors::diag_c(int32_t(size / 1024));
  // Sizes are cut to whole kB: 200000 bytes against a limit of 131072 prints 195 kB and 128 kB.
  qon::errors::diag_c(" kB > --max-stack-alloc=");
  qon::errors::diag_c(int32_t(limit / 1024));
  qon::errors::diag_c(" kB)");
  qon::errors_exec::error_e_call_stack(&bt);
}

// No call stack is captured here, so the report closes with plain error_e.
void __zelk_program_error(const char* file, int32_t line, int32_t code) {
  if (const char* text = program_error_text(code)) {
    qon::errors::error_s(text);
  } else {
    qon::errors::error_s("unknown error code ");
    qon::errors::diag_c(code);
  }
  qon::errors::diag_c(" at ");
  // A null file is replaced here because diag_c_location passes its pointer on untested.
  diag_c_location(file != nullptr ? file : "*unknown*", line);
  qon::errors::error_e();
}
}
