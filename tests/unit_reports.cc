// The PSL report entry points: the kind, severity and default message of each line, and the
// option that lets uncovered sequences print.
#include <gtest/gtest.h>

#include <string>

#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-unithread.hh"
#include "zelk.h"
#include "support/capture.hh"

namespace {

const zelk_source_location loc = {"psl.vhd", 12, 3};
// The string is 1 to 2, so its length is 2, matching the two characters of "d1". msg keeps a
// pointer to these bounds, so they must live as long as msg does.
zelk_string_bounds msg_bounds = {1, 2, DIR_TO, 2};
const zelk_std_string msg = {"d1", &msg_bounds};

class reports : public testing::Test {
 protected:
  // The expected lines contain "@0ms", so the clock must be zero. A stop level of 3 lets errors
  // (severity 2) print and return, so the table can go on to its next case.
  void SetUp() override {
    saved_now_ = __zelk_now;
    __zelk_now = 0;
    qon::options::severity_level = 3;
    qon::options::backtrace_severity = 4;
    qon::options::flag_psl_report_uncovered = false;
  }
  void TearDown() override {
    __zelk_now = saved_now_;
    qon::options::flag_psl_report_uncovered = false;
  }
  zelk_time saved_now_ = 0;
};

}  // namespace

TEST_F(reports, reports_psl_texts) {
  // Lambdas without captures convert to plain function pointers. A null message selects the
  // default text of the kind, and the severity argument picks the last word: 0 note, 1 warning, 2
  // error. The assumption call takes no severity and reports an error.
  struct {
    void (*call)();
    const char* text;
  } cases[] = {
      {[] { __zelk_psl_assert_failed(&msg, 2, &loc); }, "psl.vhd:12:3:@0ms:(psl assertion error): d1\n"},
      {[] { __zelk_psl_assert_failed(nullptr, 1, &loc); },
       "psl.vhd:12:3:@0ms:(psl assertion warning): Assertion violation\n"},
      {[] { __zelk_psl_assume_failed(&loc); }, "psl.vhd:12:3:@0ms:(psl assumption error): Assumption violation\n"},
      {[] { __zelk_psl_cover(&msg, 0, &loc); }, "psl.vhd:12:3:@0ms:(psl cover note): d1\n"},
      {[] { __zelk_psl_cover(nullptr, 0, &loc); }, "psl.vhd:12:3:@0ms:(psl cover note): sequence covered\n"},
      {[] { __zelk_psl_cover_failed(&msg, 1, &loc); }, ""},
  };
  for (auto& c : cases)
    EXPECT_EQ(diagnostics(c.call), c.text);
  // Uncovered sequences print only under --psl-report-uncovered.
  qon::options::flag_psl_report_uncovered = true;
  EXPECT_EQ(diagnostics([] { __zelk_psl_cover_failed(nullptr, 1, &loc); }),
            "psl.vhd:12:3:@0ms:(psl cover failure warning): sequence not covered\n");
  EXPECT_EQ(diagnostics([] { __zelk_psl_cover_failed(&msg, 0, &loc); }),
            "psl.vhd:12:3:@0ms:(psl cover failure note): d1\n");
}

// At the stop level the line is followed by the kind's failure, as for any assertion.
TEST_F(reports, reports_psl_failure_ends_run_bad) {
  qon::options::progname = "P";
  // The statement runs in a child process, so the changed process pointer, error stream and exit
  // do not reach the tests that follow.
  EXPECT_EXIT(
      {
        qon::unithread::current_process = nullptr;  // no process line
        qon::errors::set_error_stream(stderr);
        __zelk_psl_assert_failed(&msg, 3, &loc);
      },
      testing::ExitedWithCode(1), "^psl.vhd:12:3:@0ms:\\(psl assertion failure\\): d1\nP:error: psl assertion failed\n$");
  // An assumption failure is reported as an error, severity 2, which the fixture's stop level of 3
  // would let pass. Lowering the level to 2 makes the same call end the run.
  EXPECT_EXIT(
      {
        qon::unithread::current_process = nullptr;
        qon::options::severity_level = 2;
        qon::errors::set_error_stream(stderr);
        __zelk_psl_assume_failed(&loc);
      },
      testing::ExitedWithCode(1),
      "^psl.vhd:12:3:@0ms:\\(psl assumption error\\): Assumption violation\nP:error: psl assumption failed\n$");
}
