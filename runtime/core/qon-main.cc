#include "qon-main.hh"

#include <csignal>

#include "qon-astdio.hh"
#include "qon-change_generics.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-files.hh"
#include "qon-files_lib.hh"
#include "qon-foreign.hh"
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

// SIGINT or SIGTERM, once received: the run stops at the end of the current cycle, as a stop
// does (finish hooks, complete waveform files), then exits with the status of a process ended
// by that signal. A second one ends the process at once.
volatile sig_atomic_t interrupted = 0;

void on_interrupt(int sig) {
  interrupted = sig;
  processes::request_stop();
}

void catch_interrupts() {
  struct sigaction sa = {};
  sa.sa_handler = on_interrupt;
  sa.sa_flags = SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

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
  catch_interrupts();
  if (!qon_main_elab())
    return;
  int32_t status = run_simul();
  if (interrupted != 0) {
    errors::info_s("simulation stopped @");
    errors::diag_c_now();
    errors::diag_c(interrupted == SIGINT ? " by SIGINT" : " by SIGTERM");
    errors::info_e();
  }
  run_finish(status);
}

int32_t interrupt_status() { return interrupted != 0 ? 128 + interrupted : 0; }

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
  dump_files::claim_stdout(options::argc, options::argv);
  if (options::decode())
    return false;
  dump_files::check_outputs();
  foreign::open_trace_files();
  wave_opt::file::create_written();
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
  if (qon::main::interrupt_status() != 0)
    status = qon::main::interrupt_status();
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
