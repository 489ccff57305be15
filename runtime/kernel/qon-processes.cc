#include "qon-processes.hh"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qon-astdio.hh"
#include "qon-callbacks.hh"
#include "qon-disp.hh"
#include "qon-disp_signals.hh"
#include "qon-errors.hh"
#include "qon-finalizers.hh"
#include "qon-hooks.hh"
#include "qon-interrupts.hh"
#include "qon-options.hh"
#include "qon-rtis_utils.hh"
#include "qon-signals.hh"
#include "qon-stack2.hh"
#include "qon-stats.hh"
#include "qon-table.hh"
#include "qon-timeouts.hh"
#include "qon-unithread.hh"

extern "C" {
zelk_time __zelk_now = 0;
}

namespace qon::vhdl_types {
uint32_t current_delta = 0;
}

namespace qon::processes {

using signals::action_list;

zelk_time next_time = 0;
uint64_t nbr_delta_cycles = 0;
uint64_t nbr_cycles = 0;
uint64_t nbr_resumed_processes = 0;
zelk_time process_first_timeout = INT64_MAX;
process_type** resume_process_table = nullptr;
process_type** postponed_resume_process_table = nullptr;
int32_t last_resume_process = 0;
int32_t last_postponed_resume_process = 0;
int32_t resume_capacity = 0;
int32_t postponed_resume_capacity = 0;
uint8_t slow_path_wanted = 0;
sim_phase phase = PHASE_START;

namespace {

table<process_type*, 1, 16> process_table;
int32_t nbr_non_postponed_processes = 0;
int32_t nbr_postponed_processes = 0;

process_type elab_process;

// The status that ended a stepped run (2 to 5), 0 while it goes on.
int32_t step_end = 0;

// Free list of dynamic event-list nodes, linked through next.
action_list* old_action_list = nullptr;

[[noreturn]] __attribute__((cold)) void wait_in_sensitized() {
  errors::error("wait statement in a sensitized process");
}

inline process_type* current() {
  process_type* p = unithread::get_current_process();
  if (p == nullptr) [[unlikely]]
    abort();
  return p;
}

}  // namespace

// wait for: the checks in their order, then the timeout.
__attribute__((noinline)) void wait_timeout(zelk_time delay, const char* filename, int32_t line) {
  process_type* p = current();
  if (p->state == STATE_SENSITIZED)
    wait_in_sensitized();
  if (delay < 0)
    errors::error("negative timeout clause", filename, line);
  p->state = STATE_DELAYED;
  timeouts::set_timeout(p, delay);
}
namespace {

process_type** new_resume_table(int32_t capacity, process_type** old, int32_t old_capacity) {
  auto** t = static_cast<process_type**>(calloc(size_t(capacity) + 1, sizeof(process_type*)));
  if (old != nullptr)
    memcpy(t, old, (size_t(old_capacity) + 1) * sizeof(process_type*));
  return t;
}

// A process registered once the tables exist (by a running process, or a foreign one) needs
// an entry. The run in progress may still be reading the old table, so it is kept until the
// finish; the capacity doubles, so what is kept stays below the final size, and two tables of
// at most 32 doublings each fit the list.
process_type** retired_resume_tables[64];
int32_t nbr_retired_resume_tables = 0;

__attribute__((cold, noinline)) void grow_resume_table(bool postponed) {
  process_type**& table = postponed ? postponed_resume_process_table : resume_process_table;
  int32_t& capacity = postponed ? postponed_resume_capacity : resume_capacity;
  const int32_t need = postponed ? nbr_postponed_processes : nbr_non_postponed_processes;
  if (need <= capacity)
    return;
  const int32_t grown = capacity * 2 > need ? capacity * 2 : need;
  retired_resume_tables[nbr_retired_resume_tables++] = table;
  table = new_resume_table(grown, table, capacity);
  capacity = grown;
}

// A registration leaves the current process alone; the declarations that follow it go to the
// new process through declaring_process. During elaboration the pseudo-process thus stays
// current, so that elaboration code, a registration's own declarations included, runs on the
// common secondary stack and names no process in its diagnostics; a process registered by a
// running process leaves that one current.
process_type* new_process(void* instance, process_body body, zelk_rti_access rti, void* frame,
                          process_state state, bool postponed) {
  signals::check_group_closed();
  auto* p = static_cast<process_type*>(malloc(sizeof(process_type)));
  *p = {};
  p->body = body;
  p->instance = instance;
  p->resume_flags = postponed ? POSTPONED : 0;
  p->state = state;
  p->rti_context = {frame, rti};
  p->timeout = vhdl_types::bad_time;
  process_table.append(p);
  if (postponed)
    ++nbr_postponed_processes;
  else
    ++nbr_non_postponed_processes;
  if (resume_process_table != nullptr) [[unlikely]] {
    grow_resume_table(postponed);
    // The first postponed process after the initialization: as init_signals does for one
    // registered before.
    if (postponed && nbr_postponed_processes == 1)
      signals::keep_every_transaction();
  }
  return p;
}

// ---------------------------------------------------------------------------------------------
// Running the resume tables
// ---------------------------------------------------------------------------------------------

process_type** mt_table = nullptr;
int32_t mt_index = 0;
int32_t mt_last = 0;

void trace_process(process_type* p) {
  astdio::put("run process ");
  disp_process_name(std_output::stream(), p);
  astdio::put(" [");
  astdio::put(std_output::stream(), p->instance);
  astdio::put_line("]");
}

void run_processes_threads() {
  for (;;) {
    int32_t i = unithread::atomic_inc(&mt_index);
    if (i > mt_last)
      break;
    process_type* p = mt_table[i];
    if (options::trace_processes)
      trace_process(p);
    if (!is_resumed(p))
      errors::internal_error("run non-resumed process");
    p->resume_flags &= uint8_t(~RESUMED);
    unithread::current_process = p;
    p->body(p->instance);
    if (options::checks)
      signals::zelk_signal_internal_checks();
  }
}

// Runs a resume table with the traces and checks the options ask for, or with the threads.
__attribute__((noinline)) void run_processes_watched(process_type** table, int32_t n) {
  if (qon_nbr_threads == 1) {
    for (int32_t i = 1; i <= n; ++i) {
      process_type* p = table[i];
      if (!is_resumed(p)) [[unlikely]]
        errors::internal_error("run non-resumed process");
      if (options::trace_processes)
        trace_process(p);
      p->resume_flags &= uint8_t(~RESUMED);
      unithread::current_process = p;
      p->body(p->instance);
      if (options::checks) {
        if (p->state == STATE_SENSITIZED && !stack2::is_empty(p->stack2))
          errors::internal_error("non-empty stack2");
        signals::zelk_signal_internal_checks();
      }
    }
  } else {
    mt_last = n;
    mt_table = table;
    mt_index = 1;
    unithread::run_parallel(run_processes_threads);
  }
}

// Runs a resume table; slow is what the cycle's slow-path test read. Returns how many ran.
__attribute__((always_inline)) inline int32_t run_table(bool postponed, uint8_t slow) {
  process_type** table;
  int32_t n;
  if (postponed) {
    table = postponed_resume_process_table;
    n = last_postponed_resume_process;
    last_postponed_resume_process = 0;
    slow_path_wanted &= uint8_t(~SLOW_POSTPONED);
  } else {
    table = resume_process_table;
    n = last_resume_process;
    last_resume_process = 0;
  }
  // The options are set before the run: the bits the caller read still hold for them.
  if (slow & SLOW_OPTIONS) [[unlikely]] {
    // Only --stats reads the count, and it takes this path.
    nbr_resumed_processes += uint64_t(n);
    run_processes_watched(table, n);
  } else {
    // Only a resume puts a process in the table, so the watched run alone checks its flag; the
    // table holds processes of one kind, so the flags are known.
    const uint8_t idle = postponed ? POSTPONED : 0;
    for (int32_t i = 1; i <= n; ++i) {
      process_type* p = table[i];
      p->resume_flags = idle;
      unithread::current_process = p;
      p->body(p->instance);
    }
  }
  return n;
}

__attribute__((always_inline)) inline int32_t run_processes(bool postponed) {
  const uint8_t slow = slow_path_wanted;
  if (slow != 0) [[unlikely]] {
    if (!postponed && callbacks::has_callbacks(hooks::cb_start_of_processes))
      callbacks::call_callbacks(hooks::cb_start_of_processes);
    if (options::flag_stats)
      stats::start_processes();
  }
  return run_table(postponed, slow);
}

// The callbacks of a phase's list, run in that phase; the time step's phase follows them.
void call_phase_callbacks(callbacks::callback_list& list, sim_phase in) {
  phase = in;
  callbacks::call_callbacks(list);
  phase = PHASE_TIME_STEP;
}

// The active chain holds the signals of the future time just found; it is emptied before the
// callbacks run rather than after, so that a zero-delay assignment they make stays on the chain
// and causes its delta cycle.
void call_last_known_delta_if_later(zelk_time& n) {
  if (n != __zelk_now && callbacks::has_callbacks(hooks::cb_last_known_delta)) {
    signals::flush_active_chain();
    call_phase_callbacks(hooks::cb_last_known_delta, PHASE_READ_WRITE);
    n = compute_next_time();
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Table and registration
// ---------------------------------------------------------------------------------------------

void bad_resume_index() { abort(); }

void init_tables() {
  process_table.init();
  timeouts::init_table();
  finalizers::init_table();
}

void reset_stop_limits();

void reset() {
  reset_stop_limits();
  for (int32_t i = 1; i <= process_table.last(); ++i) {
    stack2::destroy(process_table[i]->stack2);
    free(process_table[i]);
  }
  process_table.set_last(0);
  nbr_non_postponed_processes = 0;
  nbr_postponed_processes = 0;
  free(resume_process_table);
  free(postponed_resume_process_table);
  resume_process_table = postponed_resume_process_table = nullptr;
  resume_capacity = postponed_resume_capacity = 0;
  last_resume_process = last_postponed_resume_process = 0;
  for (int32_t i = 0; i < nbr_retired_resume_tables; ++i)
    free(retired_resume_tables[i]);
  nbr_retired_resume_tables = 0;
  timeouts::reset();
  next_time = 0;
  nbr_delta_cycles = nbr_cycles = nbr_resumed_processes = 0;
  slow_path_wanted = 0;
  phase = PHASE_START;
  step_end = 0;
  vhdl_types::current_delta = 0;
  finalizer_table.set_last(0);
  init();
}

void init() {
  elab_process = {};
  elab_process.timeout = vhdl_types::bad_time;
  unithread::current_process = &elab_process;
  __zelk_now = 0;
}

process_type* elaboration_process() { return &elab_process; }

process_type* declaring_process() {
  if (process_table.length() == 0)
    return unithread::get_current_process();
  return process_table[process_table.last()];
}

int32_t get_nbr_processes() { return process_table.length(); }

bool has_postponed_processes() { return nbr_postponed_processes != 0; }

int32_t get_nbr_sensitized_processes() {
  int32_t n = 0;
  for (int32_t i = 1; i <= process_table.last(); ++i)
    if (process_table[i]->state == STATE_SENSITIZED)
      ++n;
  return n;
}

uint64_t get_nbr_resumed_processes() { return nbr_resumed_processes; }

process_type* get_process(int32_t index) { return process_table[index]; }

zelk_rti_context get_rti_context(const process_type* p) { return p->rti_context; }

void disp_process_name(FILE* stream, const process_type* p) { rtis_utils::put(stream, p->rti_context); }

void disp_all_processes() {
  static constexpr const char* names[] = {"sensitized", "ready", "delayed", "wait", "timeout", "dead"};
  for (int32_t i = 1; i <= process_table.last(); ++i) {
    process_type* p = process_table[i];
    disp_process_name(std_output::stream(), p);
    astdio::new_line();
    astdio::put("  State: ");
    astdio::put(names[p->state]);
    if (p->state == STATE_WAIT && p->timeout != vhdl_types::bad_time) {
      astdio::put(" until ");
      astdio::vhdl::put_time(std_output::stream(), p->timeout);
    }
    astdio::new_line();
  }
}

process_type* verilog_process_register(void* instance, process_body body, zelk_rti_context ctx) {
  return new_process(instance, body, ctx.block, ctx.base, STATE_SENSITIZED, false);
}

// ---------------------------------------------------------------------------------------------
// The simulation cycle
// ---------------------------------------------------------------------------------------------

zelk_time compute_next_time() {
  zelk_time t = callbacks::get_first_time(hooks::cb_after_delay);
  if (process_first_timeout < t)
    t = process_first_timeout;
  // Time never moves backwards, whatever a timeout or a callback time says.
  if (t <= __zelk_now)
    return __zelk_now;
  return signals::find_next_time(t);
}

void initialization_phase() {
  if (options::disp_time || options::trace_signals || options::trace_processes || options::checks ||
      options::flag_stats || qon_nbr_threads != 1)
    slow_path_wanted |= SLOW_OPTIONS;
  if (options::flag_stats)
    signals::activity_notes |= signals::NOTE_STATS;
  resume_process_table = new_resume_table(nbr_non_postponed_processes, nullptr, 0);
  resume_capacity = nbr_non_postponed_processes;
  postponed_resume_process_table = new_resume_table(nbr_postponed_processes, nullptr, 0);
  postponed_resume_capacity = nbr_postponed_processes;
  signals::init_signals();
  for (int32_t i = 1; i <= process_table.last(); ++i)
    resume_process(process_table[i]);
  run_processes(false);
  run_processes(true);
  next_time = compute_next_time();
  if (next_time != 0)
    call_last_known_delta_if_later(next_time);
  vhdl_types::current_delta = 0;
}

namespace {
// The cycle hooks at the end of a time step; the watched activity they were shown starts again.
// Only the writers register cycle hooks and watch signals: without them there is nothing to end.
void call_step_hooks() {
  if (hooks::cycle_hook == nullptr)
    return;
  hooks::call_cycle_hook_list();
  signals::end_watched_step();
}

// The steps of the cycle that only options and callbacks ask for, out of the common path.

// Returns true when a stop is requested.
__attribute__((noinline)) bool watch_cycle_start() {
  if (options::disp_time)
    disp::disp_now();
  if (vhdl_types::current_delta == 0 && callbacks::has_callbacks(hooks::cb_next_time_step))
    callbacks::call_callbacks(hooks::cb_next_time_step);
  if (callbacks::get_first_time(hooks::cb_after_delay) == __zelk_now) {
    callbacks::call_time_callbacks(hooks::cb_after_delay);
    if (options::break_simulation)
      return true;
  }
  if (options::flag_stats)
    stats::start_update();
  return false;
}

// The callbacks of updated signals: those of the phase, then the value-change pass.
__attribute__((noinline)) void call_update_callbacks() {
  if (callbacks::has_callbacks(hooks::cb_signals_updated))
    callbacks::call_callbacks(hooks::cb_signals_updated);
  if (hooks::value_change_pass != nullptr)
    hooks::value_change_pass();
}

// Steps 4 and 5 after those callbacks, with the statistics.
__attribute__((noinline)) int32_t watched_wake_and_run_after_callbacks() {
  if (options::flag_stats)
    stats::start_resume();
  if (__zelk_now == process_first_timeout)
    timeouts::wake_due_processes();
  return run_processes(false);
}

// Steps 4 and 5 after the callbacks of updated signals and with the statistics.
__attribute__((noinline)) int32_t watched_wake_and_run() {
  call_update_callbacks();
  return watched_wake_and_run_after_callbacks();
}

// The event list an update left for the run goes to the resume table after the callbacks of
// updated signals ran, ahead of any process they resumed, as if it had gone there first.
__attribute__((cold, noinline)) void resume_waiters_in_front(action_list* waiting) {
  std::vector<process_type*> later(resume_process_table + 1, resume_process_table + 1 + last_resume_process);
  for (process_type* p : later)
    p->resume_flags = 0;
  last_resume_process = 0;
  signals::resume_waiters(waiting);
  for (process_type* p : later)
    resume_process(p);
}

constexpr int32_t stop_requested = -1;

// The waiters of the list an update left waiting run from it, in its order, as the resume table
// would hold them; the cycle sends it to the table instead when a timeout falls now. The table
// is empty: every run leaves it so, and a list that went there in the update would have taken
// this one first. No waiter is resumed already (the table is empty) or postponed (such a list
// never runs in place), so none needs the table. The list's nodes are static, which no run
// frees, so the next one is read before the run. The cycle counts them as one: only the last
// time reads the count, and there the first timeout is the current time, so the table runs them.
__attribute__((always_inline)) inline void run_waiting_list(action_list* a) {
  do {
    process_type* p = a->proc;
    a = a->next;
    unithread::current_process = p;
    p->body(p->instance);
  } while (a != nullptr);
}

// A due lone timeout with nothing else resumed (a clock's cycle, whose update is empty): the
// process runs at once, through no resume table. False, and nothing done, otherwise: a
// postponed process, or a wait with a sensitivity.
__attribute__((always_inline)) inline bool run_lone_due_alone() {
  process_type* p = timeouts::take_lone_due();
  if (p == nullptr)
    return false;
  unithread::current_process = p;
  p->body(p->instance);
  return true;
}

// The wake and the run of a cycle whose update was empty, and so resumed nothing, once no
// lone process ran alone: the table is empty, as every run leaves it. Returns how many ran.
__attribute__((always_inline)) inline int32_t wake_and_run_table() {
  timeouts::wake_due_processes();
  return run_table(false, 0);
}

// Steps 2 to 5 of a cycle that starts with any bit of slow_path_wanted: the start's options and
// callbacks, the update with pending forces first, the wake and the run, watched while a bit
// asks. Returns how many processes ran, or stop_requested.
__attribute__((noinline)) int32_t watched_steps_to_run(bool in_main_loop) {
  if ((slow_path_wanted & SLOW_CYCLE_START) != 0 || (!in_main_loop && __zelk_now == INT64_MAX))
    if (watch_cycle_start())
      return stop_requested;
  signals::update_signals();
  if (slow_path_wanted != 0 || hooks::value_change_pass != nullptr)
    return watched_wake_and_run();
  if (__zelk_now == process_first_timeout)
    timeouts::wake_due_processes();
  return run_table(false, 0);
}

// Step 8, the end of a time step whose next time is n: postponed processes, end-of-step
// callbacks, cycle hooks. Only the watched end comes here.
__attribute__((noinline)) int32_t finish_time_step(zelk_time n) {
  if (last_postponed_resume_process != 0) {
    signals::flush_active_chain();
    run_processes(true);
    if (options::flag_stats) [[unlikely]]
      stats::start_next_time();
    n = compute_next_time();
    if (n == __zelk_now)
      errors::error("postponed process causes a delta cycle");
  }
  if (callbacks::has_callbacks(hooks::cb_end_of_time_step)) {
    // The chain holds the signals of the next time found above: the search that follows the
    // callbacks would take them for a delta cycle due now.
    signals::flush_active_chain();
    call_phase_callbacks(hooks::cb_end_of_time_step, PHASE_READ_ONLY);
    n = compute_next_time();
  }
  next_time = n;
  vhdl_types::current_delta = 0;
  ++nbr_cycles;
  call_step_hooks();
  return errors::run_resumed;
}

bool work_due_at_last_time();

// Steps 6 to 8 with the statistics and the callbacks of a run that has any.
__attribute__((noinline)) int32_t finish_cycle_watched(int32_t ran) {  // ran: processes run
  // Step 6: next time.
  if (options::flag_stats) [[unlikely]]
    stats::start_next_time();
  zelk_time n = compute_next_time();
  call_last_known_delta_if_later(n);

  // Step 7: a delta cycle follows.
  if (n == __zelk_now) {
    if (__zelk_now == INT64_MAX) {
      // At the last time the next time is always the current one: with nothing due there the
      // next cycle is no delta but the end of the run, so the postponed processes run now.
      if (last_postponed_resume_process != 0 && !work_due_at_last_time()) {
        run_processes(true);
        if (work_due_at_last_time())
          errors::error("postponed process causes a delta cycle");
      }
      // A cycle in which no process ran may still leave work due there, such as an implicit
      // signal's value of the next delta.
      if (ran == 0 && !work_due_at_last_time())
        return errors::run_finished;
    }
    ++vhdl_types::current_delta;
    ++nbr_delta_cycles;
    return errors::run_resumed;
  }

  return finish_time_step(n);
}

// The statuses of a cycle followed by a delta cycle and of one ending its time step, with no
// option, stop request, cycle hook or callback of steps 6 to 8: run_resumed for the callers of
// simulation_cycle.
constexpr int32_t run_plain_delta = 0;
constexpr int32_t run_plain_step = -1;
// A plain delta whose end found a signal on the active chain: its update is not empty.
constexpr int32_t run_plain_delta_update = -3;
// A plain step whose next time is the first timeout with no transaction anywhere: the next
// cycle's update is empty and a timeout is due, so it starts at the wake.
constexpr int32_t run_plain_step_to_timeout = -2;
static_assert(run_plain_delta != errors::run_none && run_plain_delta != errors::run_resumed);
static_assert(run_plain_step != errors::run_none && run_plain_step != errors::run_resumed);
static_assert(run_plain_step_to_timeout != errors::run_none && run_plain_step_to_timeout != errors::run_resumed);
static_assert(run_plain_delta_update != errors::run_none && run_plain_delta_update != errors::run_resumed);

// How a cycle starts: from any state, or after a plain end that found every bit clear, with
// what that end knew of the update and the timeouts.
enum class cycle_start : uint8_t {
  any,
  plain,          // a plain delta: no test of the bits
  plain_update,   // a plain delta with a signal on the active chain
  timeout_alone,  // a plain step to the first timeout, with no transaction anywhere
};

// Step 8's cycle hooks at the end of a plain step. Only the writers register cycle hooks, and
// they leave the state of the cycle as it was: the step ends as a plain one, unless a hook
// asked for a stop (vpi_control). False then. In the main loop, on the way to the next cycle,
// the flags the hooks saw are reset at once.
__attribute__((always_inline)) inline bool run_step_hooks(bool in_main_loop) {
  hooks::call_present_cycle_hooks();
  if (!in_main_loop || options::break_simulation) [[unlikely]] {
    signals::end_watched_step();
    return !options::break_simulation;
  }
  signals::end_watched_step_and_reset();
  return true;
}

// The reset of the activity flags that starts the next cycle, made at the plain end of a main
// loop's cycle: nothing runs between the two, and the branch of the cycle knows whether its
// update marked anything (unmarked: none did, the last reset left nothing). Outside the main
// loop the flags stay for the caller of the cycle, and the next cycle's start resets them.
__attribute__((always_inline)) inline void reset_for_next_cycle(bool in_main_loop, bool unmarked) {
  if (in_main_loop && !unmarked)
    signals::reset_active_flag();
}

// The end of a plain step whose next time t is the first timeout. In the main loop, which
// starts the next cycle at once, the time advances here, with t still in hand, once the step's
// test of the time limit allows it; a step the limit may end goes the way of any plain step.
__attribute__((always_inline)) inline int32_t step_to_timeout(bool in_main_loop, zelk_time t) {
  if (in_main_loop) {
    if (t > step_limit.load(std::memory_order_relaxed)) [[unlikely]]
      return run_plain_step;
    __zelk_now = t;
  }
  return run_plain_step_to_timeout;
}

// Steps 6 to 8 of a cycle that ran `ran` processes. Inline in each branch of the cycle, so
// that what the branch knows of the count and of its update folds into its own copy. Only the
// update marks signals active: a cycle whose update was empty, or a lone update that clears its
// own flags, is unmarked. now is the current time, which no process changes: a branch that
// has it in hand passes it, rather than have it read again after the run.
__attribute__((always_inline)) inline int32_t end_cycle_at(zelk_time now, int32_t ran, bool in_main_loop,
                                                           bool unmarked) {
  // Steps 6 to 8 as below, with the statistics and the callbacks, once a run has any; any bit
  // comes here, so that a plain end leaves every bit clear for the next delta's start.
  if (slow_path_wanted != 0) [[unlikely]]
    return finish_cycle_watched(ran);

  // Steps 6 and 7: a signal on the active chain makes a delta cycle, whose update is not empty.
  // Only --stats reads the cycle counts, and it takes the watched path.
  if (signals::signal_active_chain != &signals::signal_end) {
    ++vhdl_types::current_delta;
    reset_for_next_cycle(in_main_loop, unmarked);
    return run_plain_delta_update;
  }

  // Step 6: next time. No after-delay callback is pending: the first timeout bounds it. With no
  // transaction anywhere it is the next time, and the next cycle starts at its wake.
  zelk_time n = now;
  if (process_first_timeout > now) {
    if (signals::scheduled_transactions == 0) [[likely]] {
      const zelk_time t = process_first_timeout;
      next_time = t;
      vhdl_types::current_delta = 0;
      if (hooks::cycle_hook == nullptr) [[likely]] {
        reset_for_next_cycle(in_main_loop, unmarked);
        return step_to_timeout(in_main_loop, t);
      }
      // In the main loop the hooks' end resets the flags they saw.
      if (!run_step_hooks(in_main_loop)) [[unlikely]]
        return errors::run_resumed;
      return step_to_timeout(in_main_loop, t);
    }
    n = signals::scan_future_list(process_first_timeout);
  }

  // Step 7: a delta cycle with an empty update follows (a timeout due now).
  if (n == now) {
    if (now == INT64_MAX && ran == 0)
      return errors::run_finished;
    ++vhdl_types::current_delta;
    reset_for_next_cycle(in_main_loop, unmarked);
    return run_plain_delta;
  }

  // Step 8: end of the time step, with no postponed process to run (the watched end runs them):
  // cycle hooks.
  next_time = n;
  vhdl_types::current_delta = 0;
  if (hooks::cycle_hook == nullptr) [[likely]] {
    reset_for_next_cycle(in_main_loop, unmarked);
    return run_plain_step;
  }
  if (!run_step_hooks(in_main_loop)) [[unlikely]]
    return errors::run_resumed;
  return run_plain_step;
}

__attribute__((always_inline)) inline int32_t end_cycle(int32_t ran, bool in_main_loop, bool unmarked = false) {
  return end_cycle_at(__zelk_now, ran, in_main_loop, unmarked);
}

// Steps 4 to 8 after an empty update, with a timeout due now.
__attribute__((always_inline)) inline int32_t run_due_and_end(bool in_main_loop) {
  if (run_lone_due_alone())
    return end_cycle(1, in_main_loop, true);
  return end_cycle(wake_and_run_table(), in_main_loop, true);
}

// Steps 3 to 8 of a main-loop cycle whose active chain holds one common signal: its update,
// its event list's run, and the end. With activity noted the signal is listed as any update
// lists it; without, its flags are cleared after the run.
template <bool noted>
__attribute__((always_inline)) inline int32_t run_lone_update(zelk_signal* sig) {
  const zelk_time now = __zelk_now;
  action_list* in_place;
  signals::update_lone_in_line<noted>(sig, now, in_place);
  // Each way ends with its own copy of the end, so that the in-place run's count is a constant
  // there, kept in no register nor on the stack across the waiters' run.
  if (in_place != nullptr && now != process_first_timeout) [[likely]] {
    run_waiting_list(in_place);
    if constexpr (!noted)
      signals::end_lone_activity(sig, slow_path_wanted);
    return end_cycle_at(now, 1, true, !noted);
  }
  signals::resume_waiters(in_place);
  if (__zelk_now == process_first_timeout)
    timeouts::wake_due_processes();
  const int32_t ran = run_table(false, 0);
  if constexpr (!noted)
    signals::end_lone_activity(sig, slow_path_wanted);
  return end_cycle_at(now, ran, true, !noted);
}

// Steps 3 to 8 of a main-loop cycle whose active chain holds one signal of the common update
// that a value-change callback watches: as the general update makes them, the signal is listed
// for the pass and its event list goes to the resume table before the pass runs.
__attribute__((always_inline)) inline int32_t run_lone_watched_update(zelk_signal* sig) {
  action_list* in_place;
  signals::update_lone_in_line<true>(sig, __zelk_now, in_place);
  if (slow_path_wanted == 0 && hooks::value_change_pass == nullptr) [[unlikely]] {
    signals::resume_waiters(in_place);
    if (__zelk_now == process_first_timeout)
      timeouts::wake_due_processes();
    return end_cycle(run_table(false, 0), true);
  }
  if (in_place == nullptr)
    return end_cycle(watched_wake_and_run(), true);
  // The list runs in place, as in a plain update, when the callbacks left the cycle as it was:
  // no option or request, no process resumed, no timeout due now.
  call_update_callbacks();
  if (slow_path_wanted == 0 && last_resume_process == 0 && __zelk_now != process_first_timeout) [[likely]] {
    run_waiting_list(in_place);
    return end_cycle(1, true);
  }
  resume_waiters_in_front(in_place);
  return end_cycle(watched_wake_and_run_after_callbacks(), true);
}

// One cycle. Inline in the main loop, whose tests of the returned status then fold away on
// the common paths. The main loop advances the time itself, and not for a delta cycle, whose
// time it already is. After a plain end, which found no bit, and after which nothing ran, the
// start tests nothing that end already knew.
__attribute__((always_inline)) inline int32_t run_cycle(bool in_main_loop, cycle_start start = cycle_start::any) {
  // Step 1: time advances.
  if (!in_main_loop)
    __zelk_now = next_time;

  // Step 2: time display, callbacks of a new time step and of due delays; a stop request is
  // noticed here. An empty after-delay list is due at the last time: a stop is noticed there too.
  // The main loop ends the run on a stop request after the cycle that made it, so there, with no
  // option and no callback of this step, the last time has nothing more to notice.
  // Step 3: signal update; pending forces first, on the slow path. A plain start reads the bits
  // again only after an update that went out of line. The plain end before a plain start has
  // reset the activity flags already.
  if (start == cycle_start::timeout_alone) {
    // The last end found the active chain empty, no transaction, and the first timeout now.
    return run_due_and_end(in_main_loop);
  }
  if (start == cycle_start::any &&
      (slow_path_wanted != 0 || (!in_main_loop && __zelk_now == INT64_MAX))) [[unlikely]] {
    int32_t ran = watched_steps_to_run(in_main_loop);
    if (ran == stop_requested)
      return errors::run_stop;
    return end_cycle(ran, in_main_loop);
  }
  if (start == cycle_start::plain_update) {
    // The last end found a signal on the active chain.
  } else if (start == cycle_start::any ? !signals::begin_plain_update()
                                       : signals::signal_active_chain == &signals::signal_end) {
    // Steps 4 and 5 after an empty update (a clock's own cycle): only a due timeout resumes.
    if (__zelk_now != process_first_timeout)
      return end_cycle(0, in_main_loop);
    return run_due_and_end(in_main_loop);
  }
  signals::update_lists lists;
  if (in_main_loop) {
    if (zelk_signal* lone = signals::lone_in_line()) [[likely]]
      return run_lone_update<false>(lone);
    if (zelk_signal* lone = signals::lone_in_line_noted())
      return run_lone_update<true>(lone);
    if (zelk_signal* lone = signals::lone_in_line_watched())
      return run_lone_watched_update(lone);
  }
  if (signals::update_chain_plain(lists) && (slow_path_wanted != 0 || hooks::value_change_pass != nullptr)) [[unlikely]]
    return end_cycle(watched_wake_and_run(), in_main_loop);
  if (lists.has_list() && __zelk_now != process_first_timeout) [[likely]] {
    // Steps 4 and 5 for an event's waiters, alone in the cycle.
    run_waiting_list(lists.waiting);
    return end_cycle(1, in_main_loop);
  }
  // Step 4: processes whose timeout falls now, after the event's waiters.
  signals::flush_waiting(lists);
  if (__zelk_now == process_first_timeout)
    timeouts::wake_due_processes();

  // Step 5: run the resumed processes.
  return end_cycle(run_table(false, 0), in_main_loop);
}
}  // namespace

int32_t simulation_cycle() {
  int32_t s = run_cycle(false);
  return s == run_plain_delta || s == run_plain_delta_update || s == run_plain_step || s == run_plain_step_to_timeout
             ? errors::run_resumed
             : s;
}

namespace {
// The last time is where a run with nothing left to do goes to end; it has work of its own when
// a timeout, a transaction (on the active chain once the next time is known) or a delay
// callback falls there.
// A force or a release asked for in this cycle is work of the next delta too.
bool work_due_at_last_time() {
  return (timeouts::has_pending() && process_first_timeout == INT64_MAX) ||
         signals::signal_active_chain != &signals::signal_end || signals::force_value_first != nullptr ||
         hooks::cb_after_delay.first != nullptr;
}
}  // namespace

std::atomic<zelk_time> step_limit{INT64_MAX};
std::atomic<int64_t> delta_limit{INT64_MAX};

namespace {
// The delta count at which a signal's request that came while the run stays at one time ends
// it, -1 while none is pending.
int64_t signal_stop_delta = -1;

// The end of the simulation at the end of the cycle just run: the dumps hold its values, also
// of a delta cycle in the middle of its time step.
void stop_here() {
  if (next_time == __zelk_now)
    call_step_hooks();
  request_stop();
}

bool delta_limit_reached();
}  // namespace

void reset_stop_limits() {
  step_limit.store(INT64_MAX, std::memory_order_relaxed);
  delta_limit.store(INT64_MAX, std::memory_order_relaxed);
  signal_stop_delta = -1;
}

namespace {
// A signal's request, once the time step it came in has ended (its hooks ran): a stop. Within
// the step, its delta cycles go on first, signal_delta_grace of them at most: a design that
// loops at one time stops at the end of a delta cycle.
bool signal_stop_due() {
  if (step_limit.load(std::memory_order_relaxed) >= 0)
    return false;
  if (next_time != __zelk_now) {
    request_stop();
    return true;
  }
  if (signal_stop_delta < 0)
    signal_stop_delta = int64_t(vhdl_types::current_delta) + signal_delta_grace;
  // The handler lowered the limit to bring the loop here: it becomes the nearer of the two bounds
  // again (a second delivery lowers it once more).
  delta_limit.store(std::min<int64_t>(signal_stop_delta, options::stop_delta), std::memory_order_relaxed);
  if (int64_t(vhdl_types::current_delta) < signal_stop_delta && !delta_limit_reached())
    return false;
  stop_here();
  return true;
}
}  // namespace

// --stop-delta=N allows N delta cycles at each time. A cycle at 0 ns follows the initialization
// at the same time, so it is a delta cycle itself; at a later time the first cycle is the time
// step's and the count of its deltas is one less than current_delta.
namespace {
bool delta_limit_reached() {
  return int64_t(vhdl_types::current_delta) >= int64_t(options::stop_delta) + (__zelk_now != 0 ? 1 : 0);
}
}  // namespace

__attribute__((cold, noinline)) bool check_simulation_timeout() {
  if ((next_time > options::stop_time && (next_time != INT64_MAX || work_due_at_last_time())) ||
      (__zelk_now >= options::stop_time && next_time != __zelk_now)) {
    errors::info_s("simulation stopped by --stop-time @");
    errors::diag_c_now();
    errors::info_e();
    return true;
  }
  if (delta_limit_reached()) {
    errors::info_s("simulation stopped @");
    errors::diag_c_now();
    errors::diag_c(" by --stop-delta=");
    errors::diag_c(options::stop_delta);
    errors::info_e();
    return true;
  }
  return false;
}

// The common answer first, from two comparisons that imply every limit is still ahead: the
// next time is never before the current one, so a next time within --stop-time is either the
// current time or one after a current time before the limit.
bool has_simulation_timeout() {
  if (next_time <= options::stop_time && int64_t(vhdl_types::current_delta) < options::stop_delta) [[likely]]
    return false;
  return check_simulation_timeout();
}

namespace {
// The limits and a signal's stop request after a cycle: 0 when the run goes on, else the run
// status that ends it.
__attribute__((cold, noinline)) int32_t limit_status() {
  if (signal_stop_due())
    return errors::run_stop;
  return check_simulation_timeout() ? errors::run_limit : 0;
}

inline int32_t end_status() {
  if (next_time <= step_limit.load(std::memory_order_relaxed) &&
      int64_t(vhdl_types::current_delta) < delta_limit.load(std::memory_order_relaxed)) [[likely]]
    return 0;
  return limit_status();
}
}  // namespace

namespace {
// Before a delta cycle: the time has not moved since the last check of the limits, so only the
// delta count can reach its own, or a signal's request, which lowers it: 0 when the run goes
// on, else the run status that ends it.
__attribute__((cold, noinline)) int32_t delta_limit_status() {
  if (signal_stop_due())
    return errors::run_stop;
  return int64_t(vhdl_types::current_delta) >= options::stop_delta && check_simulation_timeout() ? errors::run_limit
                                                                                                 : 0;
}
inline int32_t at_delta_limit() {
  if (int64_t(vhdl_types::current_delta) < delta_limit.load(std::memory_order_relaxed)) [[likely]]
    return 0;
  return delta_limit_status();
}

int32_t simulation_main_loop() {
  for (;;) {
    __zelk_now = next_time;
    int32_t s = run_cycle(true);
    // Each plain end goes on to the start it leaves, each tested first, so that the status
    // of every copy of the cycle folds into a jump.
    for (;;) {
      if (s == run_plain_delta_update) {
        if (int32_t end = at_delta_limit()) [[unlikely]]
          return end;
        s = run_cycle(true, cycle_start::plain_update);
        continue;
      }
      if (s == run_plain_delta) {
        if (int32_t end = at_delta_limit()) [[unlikely]]
          return end;
        s = run_cycle(true, cycle_start::plain);
        continue;
      }
      if (s != run_plain_step_to_timeout)
        break;
      // The end tested the time limit and advanced the time; nothing else runs before the wake.
      s = run_cycle(true, cycle_start::timeout_alone);
      // The first delta of a time step after 0 ns needs no test of the delta limit: a
      // --stop-delta of 1 or more allows it, and a signal's request, which the step's test just
      // found none of, waits for the end of the step anyway.
      if (s == run_plain_delta_update) [[likely]]
        s = run_cycle(true, cycle_start::plain_update);
    }
    if (s == run_plain_step) [[likely]] {
      // The delta count starts again: only the time can reach its limit (--stop-delta below 1
      // ends the run before its first cycle).
      if (next_time <= step_limit.load(std::memory_order_relaxed)) [[likely]]
        continue;
      if (int32_t end = limit_status())
        return end;
      continue;
    }
    if (s == errors::run_stop)
      return s;
    if (options::trace_signals) [[unlikely]]
      disp_signals::disp_all_signals();
    if (s == errors::run_finished)
      return s;
    // A stop asked for through vpi_control from any callback of the cycle.
    if (options::break_simulation) [[unlikely]]
      return errors::run_stop;
    if (int32_t end = end_status())
      return end;
  }
}
}  // namespace

int32_t simulation() {
  __zelk_simulation_init();
  // A signal that came before is seen by the first test of the limit.
  step_limit.store(options::stop_time, std::memory_order_relaxed);
  delta_limit.store(options::stop_delta, std::memory_order_relaxed);
  signal_stop_delta = -1;
  if (interrupts::received() != 0)
    request_stop_async();
  if (options::break_simulation) [[unlikely]]
    return errors::run_stop;
  // The limits hold from the start: a first event past --stop-time, or --stop-delta=0, runs no
  // cycle.
  if (int32_t end = end_status())
    return end;
  return simulation_main_loop();
}

void enter_end_phase() { phase = PHASE_END; }

void request_stop() {
  options::break_simulation = true;
  slow_path_wanted |= SLOW_STOP;
}

void request_stop_async() {
  step_limit.store(-1, std::memory_order_relaxed);
  delta_limit.store(-1, std::memory_order_relaxed);
}

namespace {
// One step of a stepped run: its status, 0 to 5.
int32_t run_step() {
  int32_t s = simulation_cycle();
  if (s == errors::run_stop)
    return 2;
  // A signal's request ends a stepped run after the step in which it was seen: the driver
  // decides what follows.
  if (step_limit.load(std::memory_order_relaxed) < 0) [[unlikely]] {
    stop_here();
    return 2;
  }
  if (options::trace_signals)
    disp_signals::disp_all_signals();
  if (s == errors::run_finished)
    return 3;
  if (options::break_simulation) [[unlikely]]
    return 2;
  if (has_simulation_timeout())
    return 4;
  if (vhdl_types::current_delta != 0)
    return delta_limit_reached() ? 5 : 0;
  call_step_hooks();
  return 1;
}
}  // namespace

int32_t simulation_finish() {
  if (qon_nbr_threads != 1)
    unithread::finish();
  int32_t status = finalizers::run_finalizers();
  for (int32_t i = 0; i < nbr_retired_resume_tables; ++i)
    free(retired_resume_tables[i]);
  nbr_retired_resume_tables = 0;
  return status;
}

}  // namespace qon::processes

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------

using namespace qon;
using namespace qon::processes;
using qon::signals::action_list;

extern "C" {

void __zelk_process_register(void* instance, zelk_process_body body, zelk_rti_access rti, void* frame) {
  new_process(instance, body, rti, frame, STATE_READY, false);
}
void __zelk_sensitized_process_register(void* instance, zelk_process_body body, zelk_rti_access rti,
                                        void* frame) {
  new_process(instance, body, rti, frame, STATE_SENSITIZED, false)->sensitivity_list = true;
}
void __zelk_postponed_process_register(void* instance, zelk_process_body body, zelk_rti_access rti,
                                       void* frame) {
  new_process(instance, body, rti, frame, STATE_READY, true);
}
void __zelk_postponed_sensitized_process_register(void* instance, zelk_process_body body,
                                                  zelk_rti_access rti, void* frame) {
  new_process(instance, body, rti, frame, STATE_SENSITIZED, true)->sensitivity_list = true;
}
void __zelk_initial_register(void* instance, zelk_process_body body) {
  verilog_process_register(instance, body, {nullptr, nullptr});
}
void __zelk_always_register(void* instance, zelk_process_body body) {
  verilog_process_register(instance, body, {nullptr, nullptr});
}
void* __zelk_register_foreign_process(void* instance, zelk_process_body body) {
  return verilog_process_register(instance, body, {nullptr, nullptr});
}

void __zelk_process_add_sensitivity(zelk_signal* sig) {
  signals::resume_process_if_event(sig, declaring_process());
}

void __zelk_process_wait_add_sensitivity(zelk_signal* sig) {
  process_type* p = current();
  action_list* node = old_action_list;
  if (node != nullptr)
    old_action_list = node->next;
  else
    node = static_cast<action_list*>(malloc(sizeof(action_list)));
  action_list* old_head = sig->waiters;
  // A general wait's node leaves with its wait, during a run: such a list never runs in place.
  sig->waiters_in_place = 0;
  *node = {true, old_head, p, nullptr, sig, p->sensitivity};
  if (old_head != nullptr && old_head->dynamic)
    old_head->prev = node;
  sig->waiters = node;
  p->sensitivity = node;
}

void __zelk_process_wait_set_timeout(zelk_time delay, const char* filename, int32_t line) {
  process_type* p = current();
  if (delay < 0)
    errors::error("negative timeout clause", filename, line);
  timeouts::set_timeout(p, delay);
}

void __zelk_process_wait_suspend(void) {
  process_type* p = current();
  if (p->state == STATE_SENSITIZED)
    wait_in_sensitized();
  p->state = STATE_WAIT;
}

bool __zelk_process_wait_timed_out(void) { return current()->state == STATE_TIMEOUT; }

void __zelk_process_wait_close(void) {
  process_type* p = current();
  action_list* node = p->sensitivity;
  p->sensitivity = nullptr;
  while (node != nullptr) {
    action_list* chain = node->chain;
    if (node->prev != nullptr)
      node->prev->next = node->next;
    else
      node->sig->waiters = node->next;
    if (node->next != nullptr && node->next->dynamic)
      node->next->prev = node->prev;
    node->next = old_action_list;
    old_action_list = node;
    node = chain;
  }
  timeouts::remove_process_from_timeout_chain(p);
  p->timeout = vhdl_types::bad_time;
  p->state = STATE_READY;
}

void __zelk_process_wait_exit(void) {
  process_type* p = current();
  if (p->state == STATE_SENSITIZED)
    wait_in_sensitized();
  p->state = STATE_DEAD;
}

void __zelk_process_delay(uint32_t delay) {
  process_type* p = current();
  // The delay of a Verilog-like process, which is registered sensitized too; a VHDL process
  // with a sensitivity list may not wait at all.
  if (p->sensitivity_list)
    wait_in_sensitized();
  p->state = STATE_DELAYED;
  timeouts::set_timeout(p, delay);
}

int32_t __zelk_simulation_init(void) {
  if (options::flag_stats)
    stats::start_order();
  phase = PHASE_START;
  hooks::call_start_hooks();
  phase = PHASE_TIME_STEP;
  signals::order_all_signals();
  if (options::disp_signals_map)
    disp_signals::disp_signals_map();
  if (options::disp_signals_table)
    disp_signals::disp_signals_table();
  if (options::disp_signals_order)
    disp::disp_signals_order();
  if (options::disp_sensitivity)
    disp_signals::disp_all_sensitivity();
  if (qon_nbr_threads != 1)
    unithread::init();
  initialization_phase();
  nbr_delta_cycles = 0;
  nbr_cycles = 0;
  step_end = 0;
  if (options::trace_signals)
    disp_signals::disp_all_signals();
  if (next_time != 0)
    call_step_hooks();
  return 0;
}

int32_t __zelk_simulation_step(void) {
  // An end is final: a later call neither runs past it nor reports it again.
  if (step_end != 0)
    return step_end;
  int32_t s = run_step();
  if (s >= 2)
    step_end = s;
  return s;
}
}
