// The --stats clock format and phase accounting.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "qon-stats.hh"
#include "support/capture.hh"

namespace {

std::string printed(int32_t ticks) {
  return written([&](FILE* f) { qon::stats::put(f, ticks); });
}

}  // namespace

TEST(stats, stats_tick_format) {
  int32_t saved = qon::stats::one_second;
  qon::stats::one_second = 100;
  struct {
    int32_t ticks;
    const char* text;
  } cases[] = {{1234, " 12.340"}, {5, "  0.050"}, {0, "  0.000"}, {100, "  1.000"}, {123456, "1234.560"}};
  for (const auto& c : cases)
    EXPECT_EQ(printed(c.ticks), c.text) << c.ticks;
  qon::stats::one_second = saved;
}

TEST(stats, stats_counters_add_up_to_total) {
  using namespace qon::stats;
  start_elaboration();
  for (int i = 0; i < 3; ++i) {
    start_processes();
    start_update();
    start_next_time();
    start_resume();
  }
  start_order();
  end_simulation();
  time_stats sum{};
  for (const time_stats& c : counters) {
    sum.wall += c.wall;
    sum.user += c.user;
    sum.sys += c.sys;
  }
  EXPECT_EQ(sum.wall, last_time.wall - init_time.wall);
  EXPECT_EQ(sum.user, last_time.user - init_time.user);
  EXPECT_EQ(sum.sys, last_time.sys - init_time.sys);
  EXPECT_EQ(last_counter, ORDER);
}
