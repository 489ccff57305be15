// The VCD writer's time line: each step's line is made again only where its digits changed, so
// the cases cross every boundary of what it keeps (below 10^8, the groups of four digits, the
// digits above 10^8) and a repeated time.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "qon-vcd.hh"

extern "C" zelk_time __zelk_now;

namespace {

using namespace qon;

std::string written;
void keep(std::string_view s) { written.append(s); }

TEST(vcd_time, vcd_time_lines_of_increasing_times) {
  const zelk_time saved_now = __zelk_now;
  vcd::init_package();
  vcd::vcd_put = keep;
  const zelk_time times[] = {
      0,         1,          9,          10,          99999999,      100000000,    100000001,
      100005000, 100010000,  100010000,  199999999,   200000000,     5000000000,   5005000000,
      5010000000, 99999990000, 100000000000, 12345678901234, 12345678911234, INT64_MAX,
  };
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

}  // namespace
