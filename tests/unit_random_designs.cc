// Random designs of every wait form, assignment kind, force, port, composite and late driver,
// run through the main loop and cycle by cycle: the same traces, the rules of the cycle hold on
// both paths, and the reference model of VHDL's cycle gives the same traces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "support/qon_once.hh"
#include "support/random_design.hh"
#include "support/reference_model.hh"

namespace {

// RD_SEEDS=N runs seeds 1 to N, RD_ALL=1 goes on past a disagreement, RD_VERBOSE=1 lists every
// design and the kernel's messages: for a look at the shapes a switch keeps off.
// Runs the seeds, stopping at the first disagreement; returns how many designs ran.
int run_seeds(uint64_t first, uint64_t last, const rdesign::shapes& sh) {
  qon_init_once();
  FILE* null = std::fopen("/dev/null", "w");
  EXPECT_NE(null, nullptr);
  qon::errors::set_error_stream(std::getenv("RD_VERBOSE") ? stderr : null);
  const zelk_time stop_time = qon::options::stop_time;
  const int64_t stop_delta = qon::options::stop_delta;
  int ran = 0;
  for (uint64_t seed = first; seed <= last; ++seed) {
    rdesign::chooser c(seed);
    rdesign::design d = rdesign::generate(c, sh);
    if (std::getenv("RD_VERBOSE"))
      std::fprintf(stderr, "seed %llu\n%s", (unsigned long long)seed, rdesign::describe(d).c_str());
    std::string stop_key;
    std::vector<std::string> model = refmodel::traces(d, &stop_key);
    std::string problems = rdesign::check(d, &model, stop_key);
    ++ran;
    if (!problems.empty()) {
      ADD_FAILURE() << "seed " << seed << ":\n" << rdesign::describe(d) << problems;
      if (!std::getenv("RD_ALL"))
        break;
    }
  }
  qon::options::stop_time = stop_time;
  qon::options::stop_delta = stop_delta;
  qon::errors::set_error_stream(stdout);
  std::fclose(null);
  return ran;
}

}  // namespace

TEST(random_designs, random_designs_agree_with_the_model) {
  const char* last = std::getenv("RD_SEEDS");
  run_seeds(1, last ? std::strtoull(last, nullptr, 10) : 600, rdesign::shapes{});
}
