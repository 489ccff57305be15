// Random small designs, every choice of the generator taken from the input's bytes: processes of
// every wait form, assignments of every kind to scalars, slices and whole composites, direct and
// late drivers, resolved signals and std_logic nets, port records of every mode, forces and
// releases of both modes, postponed and sensitized processes, implicit signals, std.env.stop.
// Each design runs through the main loop, cycle by cycle and through the reference model of
// VHDL's cycle; a difference between them, or a broken rule of the cycle (time or delta going
// back, a wake with no event and no timeout, an event with no change, a wrong 'last_value),
// aborts with the design and the report.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness.hh"
#include "support/random_design.hh"
#include "support/reference_model.hh"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::init_run_time();
  rdesign::chooser c(data, size);
  rdesign::design d = rdesign::generate(c);
  std::string stop_key, error_end;
  std::vector<std::string> model = refmodel::traces(d, &stop_key, &error_end);
  std::string problems = rdesign::check(d, &model, stop_key, error_end);
  if (!problems.empty()) {
    std::fputs(rdesign::describe(d).c_str(), stderr);
    std::fputs(problems.c_str(), stderr);
    std::abort();
  }
  return 0;
}
