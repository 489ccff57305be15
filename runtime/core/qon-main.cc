#include "qon-main.hh"

#include "qon-astdio.hh"
#include "qon-change_generics.hh"
#include "qon-errors.hh"
#include "qon-files.hh"
#include "qon-files_lib.hh"
#include "qon-fst.hh"
#include "qon-hooks.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"
#include "qon-stats.hh"
#include "qon-unithread.hh"
#include "qon-vcd.hh"
#include "qon-vhpi.hh"
#include "qon-vital_annotate.hh"
#include "qon-vpi.hh"
#include "qon-wave_opt-file.hh"
#include "qon-waves.hh"

namespace qon::main {

// Set when std.env stop or finish ended the elaboration: the half-built design is not simulated.
bool stopped_in_elaboration = false;

namespace {

void disp_stats_hook() {
  stats::end_simulation();
  stats::disp_stats();
}

}  // namespace

int32_t zelk_elaborate_wrapper() {
  __zelk_ELABORATE();
  signals::check_end_of_elaboration();
  return 0;
}

void check_flag_string() {
  if (__zelk_flag_string[2] != 'i' || __zelk_flag_string[3] != 'T')
    errors::error("QON is not consistent with the flags used for your design");
}

int32_t run_simul() {
  if (stopped_in_elaboration)
    return errors::run_stop;
  if (options::flag_no_run)
    return 0;
  return __zelk_run_through_longjump(processes::simulation);
}

void run_finish(int32_t status) {
  if (processes::simulation_finish() < 0)
    status = errors::run_error;
  hooks::call_finish_hooks();
  // A written wave option file is complete once every writer has walked the design.
  wave_opt::file::finalize();
  change_generics::release_values();
  if (options::flag_stats)
    disp_stats_hook();
  if (errors::expect_failure) {
    if (status >= 0)
      errors::error_nf("error expected, but none occurred");
  } else if (status < 0) {
    errors::error_nf("simulation failed");
  }
}

void run() {
  if (!qon_main_elab())
    return;
  run_finish(run_simul());
}

}  // namespace qon::main

extern "C" {

void qon_init(void) {
  qon::hooks::init();
  qon::files::init_package();
  qon::signals::init_tables();
  qon::unithread::init_package();
  qon::processes::init_tables();
  qon::signals::init_end_marker();
  qon::vital_annotate::init_package();
  qon::vcd::init_package();
  qon::fst::init_package();
  qon::vhpi::init_package();
  qon::waves::init_package();
  qon::vpi::init_package();
}

bool qon_main_elab(void) {
  using namespace qon;
  errors::set_error_stream(stdout);
  if (options::decode())
    return false;
  main::check_flag_string();
  hooks::call_init_hooks();
  processes::init();
  signals::init();
  if (options::flag_stats)
    stats::start_elaboration();
  int32_t status = __zelk_run_through_longjump(main::zelk_elaborate_wrapper);
  if (status < 0)
    errors::error("error during elaboration");
  if (status == errors::run_stop)
    main::stopped_in_elaboration = true;
  return true;
}

int zelk_main(int argc, char** argv) {
  qon_init();
  qon_main_options(argc != 0 || argv != nullptr ? (argv != nullptr ? argv[0] : nullptr) : nullptr, argc, argv);
  qon::modules::register_modules();
  qon::main::run();
  qon::files_lib::flush_at_exit();
  // The system keeps only the low byte of a status: one that would read as success must not.
  int32_t status = qon::errors::exit_status;
  if (status < 0 || (status != 0 && (status & 0xff) == 0))
    status = 1;
  return status;
}

void __zelk_init_top_generics(void) {
  qon::change_generics::change_all_generics();
  qon::change_generics::check_required_generic_override();
}
}

namespace qon::env {

zelk_time get_resolution_limit() { return 1; }

void control_simulation(bool is_stop, bool has_status, int32_t status) {
  FILE* s = errors::get_error_stream();
  astdio::put(s, "simulation ");
  astdio::put(s, is_stop ? "stopped" : "finished");
  astdio::put(s, " @");
  astdio::vhdl::put_time(s, __zelk_now);
  if (has_status) {
    astdio::put(s, " with status ");
    astdio::put_i32(s, status);
  }
  astdio::new_line(s);
  if (has_status)
    errors::exit_status = status;
  errors::exit_simulation();
}

}  // namespace qon::env

extern "C" {

zelk_time std__env__get_resolution_limit(void) { return qon::env::get_resolution_limit(); }

void std__env__control_simulation(uint8_t is_stop, uint8_t has_status, int32_t status) {
  qon::env::control_simulation(is_stop != 0, has_status != 0, status);
}
}
