// Random small designs, every choice of the generator taken from the input's bytes: processes of
// every wait form, assignments of every kind, direct drivers, a resolved signal, postponed and
// sensitized processes, implicit signals, std.env.stop. Each design runs through the main loop
// and cycle by cycle; a difference between the two, or a broken rule of the cycle (time or delta
// going back, a wake with no event and no timeout, an event with no change, a wrong 'last_value,
// a value its drivers do not give), aborts with the report.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.hh"
#include "support/random_design.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::init_run_time();
  rdesign::chooser c(data, size);
  rdesign::design d = rdesign::generate(c);
  std::string problems = rdesign::check(d);
  if (!problems.empty()) {
    std::fputs(problems.c_str(), stderr);
    std::abort();
  }
  return 0;
}
