/*
 * Sets up the signal tables and the end marker, and links processes into a signal's list of
 * waiters. find_next_time hands its limit back unchanged.
 */
#include "qon-signals.hh"

#include <cstdlib>

#include "qon-processes.hh"

namespace qon::signals {

zelk_signal signal_end;

namespace {
table<zelk_signal*, 0, 128> sig_table;
table<zelk_signal*, 1, 128> changed_sig_table;
}  // namespace

void init_tables() {
  sig_table.init();
  changed_sig_table.init();
}

void init_end_marker() {
  signal_end = {};
  signal_end.s.mode_sig = 14;
}

void init() {}

void order_all_signals() {}
void init_signals() {}
void update_signals() {}
zelk_time find_next_time(zelk_time limit) { return limit; }
void flush_active_chain() {}
void zelk_signal_internal_checks() {}

void resume_process_if_event(zelk_signal* sig, processes::process_type* proc) {
  // The new static node goes in front, so the latest process added comes first; its dynamic-only
  // links stay null.
  auto* node = static_cast<action_list*>(malloc(sizeof(action_list)));
  *node = {false, sig->waiters, proc, nullptr, nullptr, nullptr};
  sig->waiters = node;
}

}  // namespace qon::signals
