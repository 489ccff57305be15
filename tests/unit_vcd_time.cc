// The VCD writer's time line: each step's line is made again only where its digits changed, so
// the cases cross every boundary of what it keeps (below 10^8, the groups of four digits, the
// digits above 10^8) and a repeated time.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "qon-vcd.hh"

extern "C" zelk_time __zelk_now;

namespace {

using namespace qon;

std::string written;
void keep(std::string_view s) { written.append(s); }

void expect_time_lines(std::initializer_list<zelk_time> times) {
  const zelk_time saved_now = __zelk_now;
  vcd::init_package();
  vcd::vcd_put = keep;
  for (zelk_time t : times) {
    __zelk_now = t;
    written.clear();
    vcd::vcd_put_time();
    vcd::vcd_flush();
    char expected[32];
    std::snprintf(expected, sizeof expected, "#%" PRId64 "\n", t);
    EXPECT_EQ(written, expected) << t;
  }
  vcd::init_package();
  __zelk_now = saved_now;
}

TEST(vcd_time, vcd_time_lines_of_increasing_times) {
  expect_time_lines({
      0,         1,          9,          10,          99999999,      100000000,    100000001,
      100005000, 100010000,  100010000,  199999999,   200000000,     5000000000,   5005000000,
      5010000000, 99999990000, 100000000000, 12345678901234, 12345678911234, INT64_MAX,
  });
}

// A step is added to the part below 10^8 of the time before while it stays below the next
// multiple: the cases end exactly on one, step by 10^8 and more, and go back to earlier times
// (a new run), below 10^8 too.
TEST(vcd_time, vcd_time_lines_of_steps_and_earlier_times) {
  expect_time_lines({
      5000000000, 5000000000, 5099999999, 5100000000, 5100000001, 5200000001, 5500000001,
      5500000000, 5000000000, 0,          99999999,   7,          100000000,  99999999,
      300000000,  399999999,  400000005,  400000004,  12345678901234, 12345678901234 + 99999999,
      12345678901234 + 100000000, 1,
  });
}

}  // namespace
