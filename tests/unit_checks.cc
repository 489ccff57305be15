// Checked arithmetic and the run-time check failures: results, exact diagnostics, process line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "qon-arith.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-unithread.hh"
#include "zelk.h"
#include "support/capture.hh"

namespace {

// A regular expression that matches exactly this text and nothing around it.
std::string exactly(const std::string& text) {
  // The death test accepts a match anywhere in the output, so without the two anchors a stray line
  // before or after the expected text would go unnoticed.
  std::string re = "^";
  for (char c : text) {
    // Diagnostics hold dots, parentheses and dashes: "(12)" becomes "\(12\)", which matches the
    // parentheses themselves instead of forming a group. The backslash is in the set too, so it is
    // also taken literally.
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos)
      re += '\\';
    re += c;
  }
  return re + "$";
}

// The fatal end exits with 1 outside a guarded call; diagnostics are sent to stderr so that the
// death test sees them.
#define EXPECT_FATAL(statement, text)                                          \
  EXPECT_EXIT(                                                                 \
      {                                                                        \
        qon::errors::set_error_stream(stderr);                                 \
        statement;                                                             \
      },                                                                       \
      testing::ExitedWithCode(1), exactly(text))

// A top instance of entity top, architecture arch, holding process p0 at offset 0.
const zelk_rtin_block_filename top_entity = {
    {{ZELK_RTIK_ENTITY, 1, 0, 0}, "top", ZELK_LOC_OFF(0), 0, nullptr, 0, nullptr}, "f.vhd"};
// The parent pointers lead from p0 to this architecture and on to the entity, and the expected
// process line ".top(arch).p0" names all three. Change a name here and that text must change too.
const zelk_rtin_block_filename top_arch = {
    {{ZELK_RTIK_ARCHITECTURE, 1, 0, 0}, "arch", ZELK_LOC_OFF(0), 0, &top_entity.block.common, 0, nullptr},
    "f.vhd"};
const zelk_rtin_block p0 = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "p0", ZELK_LOC_OFF(0), 0, &top_arch.block.common,
                            0, nullptr};
// The instance begins with a pointer to the architecture's RTI. With all offsets zero, this one
// address serves as the base for the architecture and for p0.
zelk_entity_link_type top_instance = {&top_arch.block.common, nullptr};

constexpr int32_t i32_min = INT32_MIN;
constexpr int64_t i64_min = INT64_MIN;

// Every expected diagnostic in these tests starts with "P:error:", so the program name has to be
// set before each of them.
class arith : public testing::Test {
 protected:
  void SetUp() override { qon::options::progname = "P"; }
};

}  // namespace

// The rows pin the rounding rules: division truncates toward zero (-7 / 2 is -3), while mod takes
// the sign of the divisor (7 mod -3 is 7 - 9 = -2). Others sit at the edge of the range: 46340
// squared is 2147395600, just under the 32-bit maximum, and the minimum mod -1 must give 0
// although the matching quotient does not fit.
TEST_F(arith, arith_integer_values) {
  struct {
    const char* op;
    int64_t a, b, expected;
  } cases[] = {
      {"i32_exp", 2, 30, 1073741824},
      {"i32_exp", -2, 31, i32_min},
      {"i32_exp", 0, 0, 1},
      {"i32_exp", -3, 0, 1},
      {"i32_exp", -1, 2147483647, -1},  // many squarings of 1, none overflows
      {"i32_exp", 46340, 2, 2147395600},
      {"i64_exp", -2, 63, i64_min},
      {"i64_exp", 2, 62, int64_t(1) << 62},
      {"i64_exp", i64_min, 1, i64_min},
      {"i64_exp", -3, 39, -4052555153018976267},
      {"i64_exp", 7, 0, 1},
      {"i32_mod", -7, 3, 2},
      {"i32_mod", 7, -3, -2},
      {"i32_mod", -7, -3, -1},
      {"i32_mod", 7, 3, 1},
      {"i32_mod", -6, 3, 0},
      {"i32_mod", i32_min, -1, 0},
      {"i32_mod", i32_min, 2147483647, 2147483646},
      {"i32_div", -7, 2, -3},
      {"i32_div", 7, -2, -3},
      {"i32_div", i32_min, 1, i32_min},
      {"i64_mod", -7, 3, 2},
      {"i64_mod", 7, -3, -2},
      {"i64_mod", -7, -3, -1},
      {"i64_mod", i64_min, -1, 0},
      {"i64_div", -7, 2, -3},
      {"i64_div", i64_min, 2, i64_min / 2},
  };
  for (auto& c : cases) {
    std::string op = c.op;
    // Operands are kept as 64 bits and narrowed here for the 32-bit functions; exponents are 32
    // bits wide in both sizes. The last branch takes any name not matched above it, so a new
    // operation needs a branch of its own.
    int64_t got = op == "i32_exp"   ? __zelk_i32_exp(int32_t(c.a), int32_t(c.b))
                  : op == "i64_exp" ? __zelk_i64_exp(c.a, int32_t(c.b))
                  : op == "i32_mod" ? __zelk_i32_mod(int32_t(c.a), int32_t(c.b))
                  : op == "i32_div" ? __zelk_i32_div(int32_t(c.a), int32_t(c.b))
                  : op == "i64_mod" ? __zelk_i64_mod(c.a, c.b)
                                    : __zelk_i64_div(c.a, c.b);
    EXPECT_EQ(got, c.expected) << op << "(" << c.a << ", " << c.b << ")";
  }
}

// These helpers report overflow through a flag instead of ending the run, so both sides of a limit
// can be tested directly. For example 65536 * 32768 is 2^31, one too many for 32 bits, while its
// negation is exactly the minimum and fits.
TEST_F(arith, arith_overflow_flags) {
  using namespace qon::arith;
  EXPECT_TRUE(mul_i32_ovf(65536, 32768).overflow);
  EXPECT_EQ(mul_i32_ovf(-65536, 32768).value, i32_min);
  EXPECT_FALSE(mul_i32_ovf(-65536, 32768).overflow);
  EXPECT_TRUE(mul_u64_ovf(uint64_t(1) << 32, uint64_t(1) << 32).overflow);
  EXPECT_TRUE(mul_u64_ovf(uint64_t(3) << 32, uint64_t(1) << 31).overflow);  // middle sum carries
  EXPECT_EQ(mul_u64_ovf(UINT64_MAX, 1).value, UINT64_MAX);
  // (2^32 - 1) * (2^32 + 1) is 2^64 - 1, the largest value that fits, reached with a second
  // operand wider than 32 bits.
  EXPECT_EQ(mul_u64_ovf(0xffffffffu, 0x100000001u).value, 0xffffffffffffffffu);
  EXPECT_TRUE(exp_i64(3, 40).overflow);
  EXPECT_TRUE(exp_i64(2, 63).overflow);
  EXPECT_TRUE(exp_i64(-2, 64).overflow);
  EXPECT_TRUE(exp_i64(i64_min, 2).overflow);
  EXPECT_TRUE(exp_i32(2, 31).overflow);
  // A negative exponent has no integer result in general and is reported as overflow, even for
  // base 2.
  EXPECT_TRUE(exp_i32(2, -1).overflow);
  EXPECT_EQ(hi(0x123456789abcdef0u), 0x12345678u);
  EXPECT_EQ(lo(0x123456789abcdef0u), 0x9abcdef0u);
}

TEST_F(arith, arith_real_exp) {
  EXPECT_EQ(__zelk_real_exp(2.0, -2), 0.25);
  EXPECT_EQ(__zelk_real_exp(0.0, 0), 1.0);
  EXPECT_EQ(__zelk_real_exp(-2.0, 3), -8.0);
  EXPECT_EQ(__zelk_real_exp(2.0, 10), 1024.0);
  EXPECT_EQ(__zelk_real_exp(2.0, INT32_MIN), 0.0);  // 1 / inf, no negation overflow
  // NaN compares unequal to itself, so an equality check could not be used here.
  EXPECT_TRUE(std::isnan(__zelk_real_exp(NAN, -1)));
  // A power that underflows stands for a quotient beyond the largest real, with its sign.
  EXPECT_EQ(__zelk_real_exp(1e-200, -2), HUGE_VAL);
  // The cube of -1e-200 is far below the smallest subnormal, yet the base is not zero: the result
  // is an infinity, negative because the exponent is odd. The "division per 0.0" error is kept for
  // a base that is itself zero.
  EXPECT_EQ(__zelk_real_exp(-1e-200, -3), -HUGE_VAL);
}

// Negative exponents whose result is subnormal, zero or next to the largest real: the power
// itself overflows or underflows there, and the result is the C library's rounding of the
// exact value.
TEST_F(arith, arith_real_exp_edges) {
  struct {
    double x;
    int32_t n;
    double want;  // NaN where pow alone gives it
  } cases[] = {
      {2.0, -1074, 0x1p-1074},  // the smallest subnormal
      {2.0, -1073, 0x1p-1073},
      {-2.0, -1073, -0x1p-1073},
      {2.0, -1075, 0.0},  // half the smallest subnormal rounds to even: zero
      {2.0, -1022, 0x1p-1022},
      {2.0, -1030, 0x1p-1030},
      {0.5, -1023, 0x1p1023},
      {0.5, -1024, HUGE_VAL},
      {-0.5, -1025, -HUGE_VAL},
      {4.0, -537, 0x1p-1074},
      {10.0, -310, NAN},
      {10.0, -315, NAN},
      {10.0, -323, NAN},
      {10.0, -324, NAN},
      {10.0, -308, NAN},
      {3.0, -677, NAN},
      {1.5, -1800, NAN},
      {0.1, -308, NAN},
      {0.1, -309, NAN},
      {1e-300, -1, NAN},
      {1e300, -1, NAN},
      {-7.0, -381, NAN},
  };
  // Each result is compared for exact equality with pow, not within a tolerance. Where the value
  // is a known power of two, want checks it as well, so those rows do not rest on the library
  // alone.
  for (const auto& c : cases) {
    double got = __zelk_real_exp(c.x, c.n);
    double ref = std::pow(c.x, double(c.n));
    EXPECT_EQ(got, ref) << c.x << " ** " << c.n;
    if (!std::isnan(c.want)) {
      EXPECT_EQ(got, c.want) << c.x << " ** " << c.n;
    }
    // Equality treats 0.0 and -0.0 as the same, so the sign needs its own check.
    EXPECT_EQ(std::signbit(got), std::signbit(ref)) << c.x << " ** " << c.n;
  }
  // The comparison above would also hold if both sides were zero. 10 to the 323 exceeds the
  // largest real, so inverting that power would give 1 / inf = 0, while the true result is a
  // nonzero subnormal.
  EXPECT_GT(__zelk_real_exp(10.0, -310), 0.0);
  EXPECT_GT(__zelk_real_exp(10.0, -323), 0.0);
}

TEST_F(arith, arith_errors_bad) {
  struct {
    // Lambdas without captures convert to plain function pointers, so a row can only use constants
    // and globals.
    void (*call)();
    const char* text;
  } cases[] = {
      {[] { __zelk_i32_exp(2, 31); }, "P:error: overflow in exponentiation\n"},
      {[] { __zelk_i32_exp(5, -1); }, "P:error: overflow in exponentiation\n"},
      {[] { __zelk_i32_exp(65536, 3); }, "P:error: overflow in exponentiation\n"},
      {[] { __zelk_i64_exp(2, 63); }, "P:error: overflow in exponentiation\n"},
      {[] { __zelk_i64_exp(3, 40); }, "P:error: overflow in exponentiation\n"},
      {[] { __zelk_i64_exp(2, -3); }, "P:error: overflow in exponentiation\n"},
      {[] { __zelk_i32_div(5, 0); }, "P:error: division by 0\n"},
      {[] { __zelk_i32_div(i32_min, -1); }, "P:error: overflow in division\n"},
      {[] { __zelk_i64_div(5, 0); }, "P:error: division by 0\n"},
      {[] { __zelk_i64_div(i64_min, -1); }, "P:error: overflow in division\n"},
      {[] { __zelk_i32_mod(5, 0); }, "P:error: division by 0\n"},
      {[] { __zelk_i64_mod(i64_min, 0); }, "P:error: division by 0\n"},
      {[] { __zelk_real_exp(0.0, -1); }, "P:error: division per 0.0\n"},
      {[] { __zelk_real_exp(-0.0, -3); }, "P:error: division per 0.0\n"},
  };
  // A process with a context is current: arithmetic errors still carry no process line.
  qon::processes::process_type proc{};
  proc.rti_context = {&top_instance, &p0.common};
  qon::unithread::current_process = &proc;
  // Each statement runs in a child process that exits with 1, so the loop goes on in the parent
  // with its state unchanged.
  for (auto& c : cases)
    EXPECT_FATAL(c.call(), c.text);
  // proc is local to this test, so the global must not keep pointing at it after the return.
  qon::unithread::current_process = nullptr;
}

namespace {

const zelk_range_i32 zero_to_7 = {0, 7, DIR_TO, 8};
// The bounds are stored left then right, and the message prints them in that order: "7 downto 0",
// not "0 to 7".
const zelk_range_i32 seven_downto_0 = {7, 0, DIR_DOWNTO, 8};

// The text leaves out the process line, so one table serves runs with and without a current
// process; the test inside p0 appends the line itself.
struct check_case {
  void (*call)();
  const char* text;
};

// Every failure with a call stack; each adds the process line when a process with a context runs.
const check_case stack_cases[] = {
    {[] { __zelk_bound_check_failed("f.vhd", 3); }, "P:error: bound check failure at f.vhd:3\n"},
    {[] { __zelk_direction_check_failed("f.vhd", 3); },
     "P:error: slice direction doesn't match index direction at f.vhd:3\n"},
    {[] { __zelk_access_check_failed(); }, "P:error: NULL access dereferenced\n"},
    {[] { __zelk_integer_index_check_failed("f.vhd", 3, 12, &zero_to_7); },
     "P:error: index (12) out of bounds (0 to 7) at f.vhd:3\n"},
    {[] { __zelk_integer_index_check_failed("g.vhd", 41, -1, &seven_downto_0); },
     "P:error: index (-1) out of bounds (7 downto 0) at g.vhd:41\n"},
    {[] { __zelk_check_stack_allocation(200000); },
     "P:error: declaration of a too large object (195 kB > --max-stack-alloc=128 kB)\n"},
};

// Program errors never name the process.
const check_case program_cases[] = {
    {[] { __zelk_program_error("f.vhd", 3, 1); }, "P:error: missing return in function at f.vhd:3\n"},
    {[] { __zelk_program_error("f.vhd", 4, 2); }, "P:error: block already configured at f.vhd:4\n"},
    {[] { __zelk_program_error("f.vhd", 5, 3); }, "P:error: bad configuration at f.vhd:5\n"},
    {[] { __zelk_program_error(nullptr, 9, 6); }, "P:error: unknown error code 6 at *unknown*:9\n"},
    {[] { __zelk_program_error("f.vhd", 7, 4); }, "P:error: unknown error code 4 at f.vhd:7\n"},
};

// Tests choose the current process through the helpers below, and the fixture puts the global
// state back afterwards.
class checks : public testing::Test {
 protected:
  void SetUp() override {
    qon::options::progname = "P";
    // The limit appears in the expected text: 200000 bytes is over 131072, and both are printed in
    // whole kB, 200000 / 1024 giving 195.
    qon::options::max_stack_allocation = 128 * 1024;
  }
  void TearDown() override {
    // The current process may point at this fixture's own proc, which is destroyed after the test.
    qon::unithread::current_process = saved_process;
    qon::options::max_stack_allocation = 128 * 1024;
  }

  // No current process, one without RTI (the elaboration pseudo-process), one inside the design.
  void without_process() { qon::unithread::current_process = nullptr; }
  void in_elaboration() {
    // Clearing proc removes any context left by in_p0, so there is a current process but nothing
    // to name it by.
    proc = {};
    qon::unithread::current_process = &proc;
  }
  void in_p0() {
    proc = {};
    proc.rti_context = {&top_instance, &p0.common};
    qon::unithread::current_process = &proc;
  }

  // Read when the fixture is constructed, before SetUp and before the test body can change it.
  qon::processes::process_type* saved_process = qon::unithread::current_process;
  qon::processes::process_type proc{};
};

}  // namespace

TEST_F(checks, checks_messages_without_process_bad) {
  without_process();
  for (auto& c : stack_cases)
    EXPECT_FATAL(c.call(), c.text);
  for (auto& c : program_cases)
    EXPECT_FATAL(c.call(), c.text);
}

TEST_F(checks, checks_elaboration_has_no_process_line_bad) {
  in_elaboration();
  for (auto& c : stack_cases)
    EXPECT_FATAL(c.call(), c.text);
}

// The process line follows the message as a line of its own for failures with a call stack. The
// program errors must come out unchanged even though p0 is current.
TEST_F(checks, checks_in_process_line_bad) {
  in_p0();
  for (auto& c : stack_cases)
    EXPECT_FATAL(c.call(), std::string(c.text) + "in process .top(arch).p0\n");
  for (auto& c : program_cases)
    EXPECT_FATAL(c.call(), c.text);
}

TEST_F(checks, checks_stack_allocation_limit) {
  // At the limit, and with the check disabled, the call returns.
  __zelk_check_stack_allocation(128 * 1024);
  // Zero switches the check off, so even the largest size passes.
  qon::options::max_stack_allocation = 0;
  __zelk_check_stack_allocation(UINT32_MAX);
  // One byte over the limit is enough to fail. Both sizes round down to 4 kB in the message, since
  // the comparison is made in bytes.
  qon::options::max_stack_allocation = 4096;
  EXPECT_FATAL(__zelk_check_stack_allocation(4097),
               "P:error: declaration of a too large object (4 kB > --max-stack-alloc=4 kB)\n");
  qon::options::max_stack_allocation = UINT32_MAX;  // unsigned comparison, no sign trouble
  __zelk_check_stack_allocation(0x80000000u);
}

namespace {

// noinline keeps this function as a frame with its own code range, which check_first_frame
// compares against; inlined, the return address would lie in some other function. noreturn lets
// guarded_bound_check end without a return statement.
[[noreturn, gnu::noinline]] void fails_bound_check() {
  __zelk_bound_check_failed("f.vhd", 3);
}

int32_t guarded_bound_check() { fails_bound_check(); }

// Reports whether the printed stack would begin in the caller of the entry point.
void check_first_frame(const backtrace_addrs* bt) {
  // A skip count that reaches past the recorded frames gives null, which is then reported as
  // beginning elsewhere.
  auto first = static_cast<const char*>(bt->skip < bt->size ? bt->addrs[bt->skip] : nullptr);
  auto caller = reinterpret_cast<const char*>(&fails_bound_check);
  // The sanitizers' checks make the caller's code longer; the return address still lies in it.
#ifdef ZELK_SANITIZE
  constexpr int caller_size = 1024;
#else
  // The return address is expected within this many bytes of the function's start. The range must
  // cover its whole body, so it may need to grow if code is added there.
  constexpr int caller_size = 64;
#endif
  bool in_caller = first > caller && first < caller + caller_size;
  // The finding is written as a diagnostic because the check runs in the death test's child
  // process, and its output is what the parent compares.
  qon::errors::diag_c(in_caller ? "stack begins in the caller\n" : "stack begins elsewhere\n");
}

}  // namespace

// The printer is replaced inside the statement, so only the child process sees the change. The
// expected text also fixes the order: message, process line, then stack.
TEST_F(checks, checks_call_stack_starts_in_compiled_code_bad) {
  in_p0();
  EXPECT_FATAL(
      {
        qon::errors_exec::backtrace_printer = check_first_frame;
        fails_bound_check();
      },
      "P:error: bound check failure at f.vhd:3\nin process .top(arch).p0\nstack begins in the caller\n");
}

// Inside a guarded call the same failure does not exit: control jumps back to the guard, which
// returns run_error here, with the message and process line already written.
TEST_F(checks, checks_failure_ends_guarded_call) {
  in_p0();
  int32_t status = 0;
  std::string out = diagnostics([&] { status = __zelk_run_through_longjump(guarded_bound_check); });
  EXPECT_EQ(status, qon::errors::run_error);
  EXPECT_EQ(out, "P:error: bound check failure at f.vhd:3\nin process .top(arch).p0\n");
}
