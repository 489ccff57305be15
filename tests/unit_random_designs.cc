// Random designs of every wait form and assignment kind, run through the main loop and cycle by
// cycle: the same traces, and the rules of the cycle hold on both paths.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/qon_once.hh"
#include "support/random_design.hh"

TEST(random_designs, random_designs_loop_and_steps_agree) {
  qon_init_once();
  FILE* null = std::fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  qon::errors::set_error_stream(null);
  const zelk_time stop_time = qon::options::stop_time;
  const int64_t stop_delta = qon::options::stop_delta;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    rdesign::chooser c(seed);
    rdesign::design d = rdesign::generate(c);
    std::string problems = rdesign::check(d);
    if (!problems.empty()) {
      ADD_FAILURE() << "seed " << seed << ":\n" << problems;
      break;
    }
  }
  qon::options::stop_time = stop_time;
  qon::options::stop_delta = stop_delta;
  qon::errors::set_error_stream(stdout);
  std::fclose(null);
}
