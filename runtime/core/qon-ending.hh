// qon.ending: the one way the process ends. Every cause (the run's own end, a fatal error, a
// fault, a signal that ends the process at once, a plug-in's exit on the run's thread or on
// another, a fault or a fatal error on another thread, a forked child's exit) goes through
// end(), which looks the cause up in one table with the place the process is in: whether the
// outputs are completed, the design's files flushed, what --expect-failure makes of it, which
// line is printed, which outputs are removed and how the process goes.
#ifndef QON_ENDING_HH
#define QON_ENDING_HH

#include <cstddef>
#include <cstdint>

namespace qon::ending {

// The phase of the run's thread, set by the start-up sequence as it goes. From EXITING on, a
// fault (in a plug-in's exit handler or destructor) is reported and ends the process.
enum class phase : uint8_t { START, ELAB, RUN, END_ROUTINES, FINAL_FLUSH, EXITING };
void set_phase(phase p);
phase current_phase();

// Where the process is, as the table reads it: the phase of the run's thread, or a call into
// foreign code on it, or another thread of the run, or a child forked by a plug-in.
enum class where : uint8_t { START, ELAB, RUN, END_ROUTINES, FINAL_FLUSH, EXITING, FOREIGN, OTHER_THREAD, CHILD };
where where_now();

enum class cause : uint8_t {
  RETURN,     // the run is over: zelk_main returns its status
  OWN_EXIT,   // the C library's exit after RETURN or FATAL: what the writers left pending
  FATAL,      // a fatal error outside any guard
  FAULT,      // a fault nothing reports (the run time's own, outside a guard): its default action
  AT_ONCE,    // a signal that ends the process at once
  EXIT,       // exit(N) called by a plug-in
  FATAL_NO_HEAP,  // a fault reported where nothing may allocate (inside the allocator, or in
                  // the report of another fault): the run cannot go on to its own end
};

// What the table decides.
enum class line : uint8_t {
  NONE,
  FINISHED_BY_EXIT,  // "simulation finished @T by exit(N) in foreign code"
  ENDED_BY_EXIT,     // "simulation ended by exit(N) in another thread"
  RAISED_ELSEWHERE,  // "SIGx raised in another thread"
  FATAL_ELSEWHERE,   // "a fatal error in another thread ended the run"
  ENDED_AT_ONCE,     // "simulation ended at once by SIGx"
  RUN_FAILED,        // "simulation failed": the run's own outcome, which an exit does not change
};
enum class removal : uint8_t {
  NONE,
  ABANDON,  // the writers' own procedures give up what they did not complete (run's thread)
  NAMED,    // the same, each one named ("removed incomplete FILE")
};
enum class exit_by : uint8_t {
  RETURN,   // the caller goes on: zelk_main returns, or the C library's exit goes on
  EXIT,     // the C library's exit: the plug-ins' exit handlers run
  QUICK,    // _exit: exit is running already, or another thread cannot run it
  SIGNAL,   // the signal itself, so that the parent reads the status it expects
  DEFAULT,  // the signal's default action: the handler returns and the fault happens again
};
struct verdict {
  bool complete;        // the writers complete their outputs (the remaining finish hooks)
  bool flush_files;     // the design's files flushed and closed through their streams
  bool flush_at_once;   // the design's files' buffered text written without taking a lock
  bool keep_stdout;     // the complete lines of standard output written by the raw path
  bool expect_checked;  // --expect-failure: "error expected, but none occurred", status 1
  line says;
  removal removes;
  exit_by how;
  int32_t status;       // before the expectation and the flush, which may make it 1
};

struct context {
  int32_t status;       // the status the cause carries (exit's, the run's)
  int32_t sig;          // the signal, for AT_ONCE, FAULT, a fault on another thread, and the
                        // request that stopped the run when interrupted
  bool expect_failure;  // --expect-failure
  bool lost_data;       // an output's data was lost
  bool interrupted;     // a stop request ended the run
  bool failed;          // EXIT: the run ended by a failure (before the end routines); AT_ONCE:
                        // its failure is said (that too, an error's line, a fatal error's report)
  bool over;            // EXIT: the simulation is over, its verdict settled (the end routines)
  bool end_said;        // and its end line is out (a stop, a finish, a limit, a failure); AT_ONCE:
                        // the run's end line is out before a stop request's end
  int32_t run_status;   // and the exit status it had then
};
// The table's verdict for cause at w; no side effect (the unit tests read it).
verdict decide(cause c, where w, const context& cx);

// The simulation is over with the run status status (negative: a failure; a stop, a finish or a
// limit said its end line): from then on a plug-in's exit keeps that outcome.
void note_run_over(int32_t status);

// From start-up on: every exit of the process (the run's own, a plug-in's on any thread or in a
// child) passes through end().
void arm_exit();
// The calling thread's first exit is the one whose status the end reads, whatever an exit
// handler's exit makes of it later: the run's thread from arm_exit, a plug-in's from its first
// call in.
void watch_exit();

// A fatal error's report is made: a signal that came to end the process at once while it was
// under way ends it now.
void fatal_report_made();

// Ends the process (or, for RETURN, EXIT on the run's thread and OWN_EXIT, settles what the
// caller then does): the verdict for cause where the process is now, carried out. Returns the
// status for exit_by::RETURN and exit_by::DEFAULT.
int32_t end(cause c, int32_t status, int32_t sig = 0);
[[noreturn]] void end_now(cause c, int32_t status, int32_t sig = 0);

// The state as at start-up (the unit tests).
void reset();

}  // namespace qon::ending

#endif
