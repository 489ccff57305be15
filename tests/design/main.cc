// The design tests elaborate test_spi_link1 once, as the executable does, then run.
#include <gtest/gtest.h>

#include "qon-errors.hh"
#include "qon-hooks.hh"
#include "qon-main.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"

// Options, processes and signals are set up before elaboration, which needs them. The kernel gets
// a fixed argument list, so command-line flags reach GoogleTest alone.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qon_init();
  static char name[] = "design_tests";
  static char* args[] = {name, nullptr};
  qon_main_options(name, 1, args);
  qon::processes::init();
  qon::signals::init();
  if (__zelk_run_through_longjump(qon::main::zelk_elaborate_wrapper) != 0) {
    fprintf(stderr, "elaboration failed\n");
    return 1;
  }
  // Reached only when elaboration returned 0; no simulation has been started here.
  return RUN_ALL_TESTS();
}
