/*
 * Charges the process's clock ticks to the phases of a run and prints them with counts taken from
 * the signal, propagation and process tables. One phase is charged at a time: each switch takes a
 * reading, adds the ticks since the previous one to the phase that was current, then makes the new
 * phase current. start_elaboration comes first, since it sets the tick rate and the first reading.
 * end_simulation comes before disp_stats, which reads the totals without taking a new reading.
 */
#include "qon-stats.hh"

#include <sys/times.h>
#include <unistd.h>

#include "qon-astdio.hh"
#include "qon-disp.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"

extern "C" {

int32_t qon_get_clk_tck(void) { return int32_t(sysconf(_SC_CLK_TCK)); }

// The wall value counts from an arbitrary point and is cut to 32 bits, so only the difference of
// two readings has a meaning. A failed call gives three zeros.
void qon_get_times(int32_t* wall, int32_t* user, int32_t* sys) {
  struct tms t;
  clock_t r = times(&t);
  if (r == clock_t(-1)) {
    *wall = *user = *sys = 0;
    return;
  }
  *wall = int32_t(r);
  *user = int32_t(t.tms_utime);
  *sys = int32_t(t.tms_stime);
}

}  // extern "C"

namespace qon::stats {

// Starts at 1 because put divides by it, even if start_elaboration has not run.
int32_t one_second = 1;
time_stats counters[NBR_COUNTERS] = {};
uint8_t last_counter = ELABORATION;
time_stats init_time = {};
time_stats last_time = {};

namespace {

// 32-bit tick counts wrap; the differences stay right across one wrap.
int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// The subtraction is unsigned because signed overflow is undefined: from 2147483647 to a wrapped
// -2147483647 it gives 2 ticks.
int32_t sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
time_stats operator+(const time_stats& a, const time_stats& b) {
  return {add(a.wall, b.wall), add(a.user, b.user), add(a.sys, b.sys)};
}
time_stats operator-(const time_stats& a, const time_stats& b) {
  return {sub(a.wall, b.wall), sub(a.user, b.user), sub(a.sys, b.sys)};
}

void put_line(const char* label, const time_stats& t) {
  astdio::put(label);
  put(std_output::stream(), t);
  astdio::new_line();
}

void put_count(const char* label, int64_t n) {
  astdio::put(label);
  astdio::put_i64(std_output::stream(), n);
  astdio::new_line();
}

}  // namespace

time_stats get_stats() {
  time_stats t;
  qon_get_times(&t.wall, &t.user, &t.sys);
  return t;
}

// The one reading both ends the old phase and begins the new one, so no tick is lost between them:
// with last_time.wall at 100 and now at 130, the old phase gets 30. c must be below NBR_COUNTERS,
// as the next switch indexes counters with it.
void change_counter(uint8_t c) {
  time_stats now = get_stats();
  counters[last_counter] = counters[last_counter] + (now - last_time);
  last_time = now;
  last_counter = c;
}

void start_elaboration() {
  one_second = qon_get_clk_tck();
  // sysconf returns -1 on failure, and put needs a positive divisor.
  if (one_second <= 0)
    one_second = 1;
  init_time = get_stats();
  last_time = init_time;
  last_counter = ELABORATION;
}

void start_order() { change_counter(ORDER); }
void start_processes() { change_counter(PROCESSES); }
void start_update() { change_counter(UPDATE); }
void start_next_time() { change_counter(NEXT_COMPUTE); }
void start_resume() { change_counter(RESUME); }
// Switching to the current phase charges it up to now and moves last_time, from which disp_stats
// takes the total.
void end_simulation() { change_counter(last_counter); }

void put(FILE* stream, int32_t ticks) {
  // Still ticks here, scaled to milliseconds below: at 100 ticks per second, 1234 ticks leave 34,
  // printed as 12 seconds and 340 ms.
  int32_t ms = ticks % one_second;
  if (ms < 0)
    ms += one_second;
  // Widened to 64 bits because the product could overflow 32 bits at a high tick rate.
  __zelk_fprintf_clock(stream, ticks / one_second, int32_t(int64_t(ms) * 1000 / one_second));
}

void put(FILE* stream, const time_stats& t) {
  astdio::put(stream, "wall: ");
  put(stream, t.wall);
  astdio::put(stream, "  user: ");
  put(stream, t.user);
  astdio::put(stream, "  sys: ");
  put(stream, t.sys);
}

void disp_signals_stats() {
  using namespace qon::signals;
  uint32_t per_mode[MODE_F64 + 1] = {};
  int64_t non_driven = 0, resolved = 0, multi = 0, managed = 0, drivers = 0, direct = 0;
  for (int32_t i = 0; i <= sig_table.last(); ++i) {
    const zelk_signal* sig = sig_table[i];
    if (sig->mode <= MODE_F64)
      ++per_mode[sig->mode];
    managed += sig->has_active != 0;
    // Only declared signals and ports have drivers; the other modes reuse that part.
    if (!is_port_mode(get_sig_mode(sig)))
      continue;
    uint32_t n = sig->s.nbr_drivers;
    non_driven += n == 0;
    resolved += sig->s.port.resolv != nullptr;
    // Drivers and ports both count as sources, so one of each makes a signal multi-sourced; the
    // 64-bit sum cannot wrap.
    multi += uint64_t(n) + sig->nbr_ports > 1;
    drivers += n;
    for (uint32_t j = 0; j < n; ++j)
      direct += sig->s.port.drivers[j].tail_trans->kind == TRANS_DIRECT;
  }
  // The table is indexed from 0, so its size is last() + 1.
  put_count("Number of simple signals: ", int64_t(sig_table.last()) + 1);
  put_count("Number of signals with projected wave: ", get_nbr_future());
  put_count("Number of non-driven simple signals: ", non_driven);
  put_count("Number of resolved simple signals: ", resolved);
  put_count("Number of multi-sourced signals: ", multi);
  put_count("Number of signals whose activity is managed: ", managed);
  put_count("Number of drivers: ", drivers);
  put_count("Number of direct drivers: ", direct);
  astdio::put("Number of signals per mode:");
  astdio::new_line();
  // Indexed by mode, so the order must follow the MODE_ constants from MODE_B1 to MODE_F64.
  static const char* const mode_names[] = {"B1: ", "E8: ", "E32:", "I32:", "I64:", "F64:"};
  for (int m = MODE_B1; m <= MODE_F64; ++m) {
    astdio::put("  ");
    astdio::put(mode_names[m]);
    astdio::put("  ");
    astdio::put_u32(std_output::stream(), per_mode[m]);
    astdio::new_line();
  }
  astdio::new_line();
  put_count("Propagation table length: ", propagation.last());
  astdio::put("Propagation table count:");
  astdio::new_line();
  uint32_t kinds[PROP_END + 1] = {};
  // Entries start at index 1, which is why last() alone is the length printed above. A kind past
  // PROP_END would index outside kinds and is left out.
  for (int32_t i = 1; i <= propagation.last(); ++i)
    if (propagation[i].kind <= PROP_END)
      ++kinds[propagation[i].kind];
  for (int k = DRV_ERROR; k <= PROP_END; ++k) {
    if (kinds[k] == 0)
      continue;
    astdio::put("  ");
    disp::disp_propagation_kind(uint8_t(k));
    astdio::put(": ");
    astdio::put_u32(std_output::stream(), kinds[k]);
    astdio::new_line();
  }
}

void disp_stats() {
  put_line("total:          ", last_time - init_time);
  put_line(" elab:          ", counters[ELABORATION]);
  put_line(" internal elab: ", counters[ORDER]);
  // Elaboration and ordering stay out of this sum; together with it they make up the total.
  put_line(" cycle (sum):   ", counters[PROCESSES] + counters[RESUME] + counters[UPDATE] + counters[NEXT_COMPUTE]);
  put_line("  processes:    ", counters[PROCESSES]);
  put_line("  resume:       ", counters[RESUME]);
  put_line("  update:       ", counters[UPDATE]);
  put_line("  next compute: ", counters[NEXT_COMPUTE]);
  disp_signals_stats();
  // Printed in full: a count past 32 bits would read negative.
  put_count("Number of delta cycles: ", int64_t(processes::nbr_delta_cycles));
  put_count("Number of non-delta cycles: ", int64_t(processes::nbr_cycles));
  put_count("Nbr of events: ", signals::nbr_events);
  put_count("Nbr of active: ", signals::nbr_active);
  put_count("Number of processes: ", processes::get_nbr_processes());
  put_count("Number of sensitized processes: ", processes::get_nbr_sensitized_processes());
  put_count("Number of resumed processes: ", int64_t(processes::get_nbr_resumed_processes()));
  astdio::put("Average number of resumed processes per cycle: ");
  // Both kinds of cycle count, and the division drops the fraction: 7 resumed processes over 2
  // cycles print 3. With no cycle at all a dash is printed instead of dividing by zero.
  uint64_t cycles = processes::nbr_delta_cycles + processes::nbr_cycles;
  if (cycles == 0)
    astdio::put("-");
  else
    astdio::put_i64(std_output::stream(), int64_t(processes::get_nbr_resumed_processes() / cycles));
  astdio::new_line();
}

}  // namespace qon::stats
