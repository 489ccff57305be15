// qon.processes: the process table, waits, and the simulation cycle; the pending timeouts are
// qon.timeouts'.
#ifndef QON_PROCESSES_HH
#define QON_PROCESSES_HH

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "zelk.h"

namespace qon::stack2 {
struct stack2_type;
}
namespace qon::timeouts {
struct timeout_bucket;
}

namespace qon::processes {

enum process_state : uint8_t {
  STATE_SENSITIZED = 0,
  STATE_READY = 1,
  STATE_DELAYED = 2,
  STATE_WAIT = 3,
  STATE_TIMEOUT = 4,
  STATE_DEAD = 5,
};

using process_body = void (*)(void* instance);

// Bits of process_type::resume_flags: one test tells a plain process that is not yet resumed.
inline constexpr uint8_t RESUMED = 0x01;    // in a resume table for the current cycle
inline constexpr uint8_t POSTPONED = 0x02;  // postponed process

struct process_type {
  process_body body;                  // the process body
  void* instance;                     // instance passed to body
  uint8_t resume_flags;               // RESUMED, POSTPONED
  process_state state;                // see process_state
  bool sensitivity_list;              // a VHDL process with a sensitivity list: it never waits
  stack2::stack2_type* stack2;        // secondary stack; null until the first mark
  zelk_action_list* sensitivity;      // dynamic sensitivity of the pending general wait
  zelk_rti_context rti_context;       // frame and PROCESS node; null block without RTI
  zelk_time timeout;                  // wake-up time; INT64_MIN (bad_time) when none
  process_type* timeout_next;         // next of the same timeout, joined earlier; stale without a group
  process_type* timeout_prev;         // previous of the same timeout, joined later; stale likewise
  timeouts::timeout_bucket* timeout_group;  // processes sharing the timeout; null when not waiting
};

extern zelk_time next_time;
extern uint64_t nbr_delta_cycles;
extern uint64_t nbr_cycles;
extern uint64_t nbr_resumed_processes;
extern zelk_time process_first_timeout __attribute__((visibility("hidden")));  // hidden: see signal_active_chain
// Resume tables, indexed from 1, one entry per process of their kind; allocated by the
// initialization phase, and grown by a registration made after it.
extern process_type** resume_process_table;
extern process_type** postponed_resume_process_table;
extern int32_t last_resume_process;
extern int32_t last_postponed_resume_process;
extern int32_t resume_capacity;            // usable entries of resume_process_table; 0 until allocated
extern int32_t postponed_resume_capacity;  // of postponed_resume_process_table
// What the cycle must look at beyond its common steps; zero in a plain run.
inline constexpr uint8_t SLOW_OPTIONS = 0x01;          // a display, trace, statistics or check option, or threads
inline constexpr uint8_t SLOW_CALLBACKS = 0x02;        // a phase callback was registered
inline constexpr uint8_t SLOW_STOP = 0x04;             // a stop was requested (vpi_control)
inline constexpr uint8_t SLOW_START_CALLBACKS = 0x08;  // one of a new time step or of a delay
inline constexpr uint8_t SLOW_END_CALLBACKS = 0x10;    // one of a last known delta, an end of step or a delay
inline constexpr uint8_t SLOW_FORCES = 0x20;           // a force or release waits for the next update
inline constexpr uint8_t SLOW_POSTPONED = 0x40;        // a postponed process waits for the end of the step
// What the start of the watched steps looks at beyond the update; the other callbacks leave it
// plain. Any bit takes a cycle's start and its end to the watched steps, so that a plain end
// leaves the next delta's start plain.
inline constexpr uint8_t SLOW_CYCLE_START = SLOW_OPTIONS | SLOW_STOP | SLOW_START_CALLBACKS;
extern uint8_t slow_path_wanted;

// The phase of the simulation that a foreign routine runs in, which says what it may still
// schedule. The kernel sets it as it enters each phase, and every way out of a run of callbacks
// (a return, a jump to the guard, an exit that runs the finish hooks) leads to a phase that
// sets it again: a phase that was left abruptly never outlives the run of its callbacks.
enum sim_phase : uint8_t {
  PHASE_START = 0,       // the start hooks, before the initialization
  PHASE_TIME_STEP = 1,   // the initialization and the cycles of a time step, its deltas included
  PHASE_READ_WRITE = 2,  // the last-known-delta callbacks: no delta cycle is due at this time
  PHASE_READ_ONLY = 3,   // the end-of-time-step callbacks: the time step has ended
  PHASE_END = 4,         // the finish hooks: no cycle follows
};
extern sim_phase phase;
// The run is over: the finish hooks' routines run in the end phase, whichever phase the run
// was left in.
void enter_end_phase();

void init_tables();
// The general wait for, with its checks: what the common path of __zelk_process_wait_timeout
// leaves to it.
void wait_timeout(zelk_time delay, const char* filename, int32_t line);
void init();
// The package as before the elaboration, for a program that elaborates more than one design
// (the unit tests): no process, no timeout, no finalizer, the pseudo-process current.
void reset();
// Inline: every event resumes the processes waiting on it. A table has an entry for each
// process of its kind (a late registration grows it) and the resumed flag keeps a process from
// being entered twice, so the index stays within the table.
// A resume index past the table's end aborts: the tables are sized for every process of their
// kind, so it can only come from a corrupted kernel state.
[[noreturn]] __attribute__((cold, noinline)) void bad_resume_index();
inline void resume_process(process_type* p) {
  if (p->resume_flags == 0) [[likely]] {
    p->resume_flags = RESUMED;
    if (last_resume_process >= resume_capacity) [[unlikely]]
      bad_resume_index();
    resume_process_table[++last_resume_process] = p;
  } else if (p->resume_flags == POSTPONED) {
    p->resume_flags = POSTPONED | RESUMED;
    if (last_postponed_resume_process >= postponed_resume_capacity) [[unlikely]]
      bad_resume_index();
    postponed_resume_process_table[++last_postponed_resume_process] = p;
    slow_path_wanted |= SLOW_POSTPONED;
  }
}
inline bool is_resumed(const process_type* p) { return (p->resume_flags & RESUMED) != 0; }
int32_t get_nbr_processes();
bool has_postponed_processes();
int32_t get_nbr_sensitized_processes();
uint64_t get_nbr_resumed_processes();
zelk_rti_context get_rti_context(const process_type* proc);
void disp_process_name(FILE* stream, const process_type* proc);
void disp_all_processes();
process_type* get_process(int32_t index);  // 1-based, registration order
// Owner of the drivers and sensitivity that compiled code declares: the process registered last,
// or the current process (the elaboration pseudo-process) before any registration.
process_type* declaring_process();
// The elaboration pseudo-process: the current process of elaboration code and finalizers.
process_type* elaboration_process();

int32_t simulation();
// Ends the run at the end of the current cycle (before the update when asked for by an
// after-delay routine).
void request_stop();
// A stop asked for from a signal handler: the run ends at the end of the current time step,
// after its cycle hooks, so that the writers hold the values of the time the stop names.
// Writes only a lock-free atomic.
void request_stop_async();
// The bound of the main loop's test of the next time: --stop-time, or -1 once a signal asked
// for a stop, so that the test every time step makes anyway brings the request to its cold
// path.
extern std::atomic<zelk_time> step_limit;
// The bound of the test of the delta count before a delta cycle: --stop-delta, or lower once a
// signal asked for a stop while the run stays at one time.
extern std::atomic<int64_t> delta_limit;
// The delta cycles a signal's request waits at most for the end of its time step.
inline constexpr int64_t signal_delta_grace = 100;
// Returns run_error when a finalizer failed, 0 otherwise.
int32_t simulation_finish();
int32_t simulation_cycle();
void initialization_phase();
zelk_time compute_next_time();
bool has_simulation_timeout();

process_type* verilog_process_register(void* instance, process_body body, zelk_rti_context ctx);

}  // namespace qon::processes

namespace qon::vhdl_types {
inline constexpr zelk_time bad_time = INT64_MIN;
extern uint32_t current_delta;
}  // namespace qon::vhdl_types

#endif
