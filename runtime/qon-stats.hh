// qon.stats: the --stats clocks and report.
#ifndef QON_STATS_HH
#define QON_STATS_HH

namespace qon::stats {

void start_elaboration();
void start_order();
void start_processes();
void start_update();
void start_resume();
void start_next_time();
void end_simulation();
void disp_stats();

}  // namespace qon::stats

#endif
