// qon.stats: the --stats clocks and report.
#ifndef QON_STATS_HH
#define QON_STATS_HH

#include <cstdint>
#include <cstdio>

namespace qon::stats {

// Clock ticks of one reading or one counter; added and subtracted field by field.
struct time_stats {
  int32_t wall;  // elapsed real time
  int32_t user;  // user time of the process
  int32_t sys;   // system time of the process
};

enum counter : uint8_t { ELABORATION, ORDER, PROCESSES, UPDATE, NEXT_COMPUTE, RESUME, NBR_COUNTERS };

extern int32_t one_second;                  // clock ticks per second
extern time_stats counters[NBR_COUNTERS];   // time charged to each phase
extern uint8_t last_counter;                // the phase charged now
extern time_stats init_time;                // reading when elaboration began
extern time_stats last_time;                // reading at the last switch

time_stats get_stats();
void change_counter(uint8_t c);
void start_elaboration();
void start_order();
void start_processes();
void start_update();
void start_resume();
void start_next_time();
void end_simulation();
void put(FILE* stream, int32_t ticks);
void put(FILE* stream, const time_stats& t);
void disp_signals_stats();
void disp_stats();

}  // namespace qon::stats

#endif
