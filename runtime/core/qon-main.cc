#include "qon-main.hh"

#include <pthread.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "jumps.hh"
#include "qon-astdio.hh"
#include "qon-change_generics.hh"
#include "qon-dump_files.hh"
#include "qon-ending.hh"
#include "qon-errors.hh"
#include "qon-files.hh"
#include "qon-files_lib.hh"
#include "qon-foreign.hh"
#include "qon-fst.hh"
#include "qon-hooks.hh"
#include "qon-interrupts.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"
#include "qon-stats.hh"
#include "qon-std_output.hh"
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

// A child has the parent's unwritten standard output as its own copy: it is not written twice.
void purge_in_child() {
  __fpurge(stdout);
  std_output::forget_in_child();
}

void arm_exit_procedure() {
  ending::arm_exit();
  pthread_atfork(nullptr, nullptr, purge_in_child);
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
  ending::set_phase(ending::phase::RUN);
  return __zelk_run_through_longjump(processes::simulation);
}

void run_finish(int32_t status) {
  ending::set_phase(ending::phase::END_ROUTINES);
  ending::note_run_over(status);
  if (processes::simulation_finish() < 0)
    status = errors::run_error;
  hooks::call_finish_hooks();
  // A written wave option file is complete once every writer has walked the design.
  wave_opt::file::finalize();
  change_generics::release_values();
  if (options::flag_stats)
    disp_stats_hook();
  if (errors::expect_failure) {
    // Lost data is a failure of its own, and an interrupted run met no expectation.
    if (status >= 0 && !errors::lost_data && interrupts::received() == 0)
      errors::error_nf("error expected, but none occurred");
  } else if (status < 0) {
    errors::error_nf("simulation failed");
  }
}

void run() {
  if (!qon_main_elab())
    return;
  int32_t status = run_simul();
  // The run is over: a request from now on (in the end routines, the final flush), or one that
  // came in a last cycle that ended the run otherwise, finds its status settled and changes
  // nothing. One that stopped it (--no-run: one that came before its end) is a stop as any
  // other (finish hooks, complete waveform files); the process then exits with the status of
  // one ended by the signal.
  interrupts::end_of_run(status == errors::run_stop || status == 0);
  if (const int32_t sig = interrupts::received(); sig != 0) {
    errors::info_s("simulation stopped @");
    errors::diag_c_now();
    errors::diag_c(" by SIG");
    errors::diag_c(sigabbrev_np(sig));
    errors::info_e();
  }
  run_finish(status);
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
  errors::set_error_stream(std_output::stream());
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
  ending::set_phase(ending::phase::ELAB);
  int32_t status = __zelk_run_through_longjump(main::zelk_elaborate_wrapper);
  if (status < 0)
    errors::error("error during elaboration");
  if (status == errors::run_stop)
    main::stopped_in_elaboration = true;
  return true;
}

int zelk_main(int argc, char** argv) {
  // Before any text; and before anything that a signal could find half done.
  qon::std_output::init();
  // The diagnostics' stream and the program's name before the handlers: an end at once in the
  // start-up says its line as any later one.
  qon::errors::set_error_stream(qon::std_output::stream());
  if (argv != nullptr && argv[0] != nullptr)
    qon::options::progname = argv[0];
  // And a dump's claim of standard output: that line then goes to standard error.
  qon::dump_files::claim_stdout(argc, argv);
  qon::interrupts::init();
  qon::main::arm_exit_procedure();
  qon_init();
  qon_main_options(argc != 0 || argv != nullptr ? (argv != nullptr ? argv[0] : nullptr) : nullptr, argc, argv);
  qon::modules::register_modules();
  qon::main::run();
  return qon::ending::end(qon::ending::cause::RETURN, qon::errors::exit_status, qon::interrupts::received());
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
