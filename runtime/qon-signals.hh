// qon.signals: signal records, drivers, transactions, nets, propagation and update.
#ifndef QON_SIGNALS_HH
#define QON_SIGNALS_HH

#include <cstdint>

#include "qon-table.hh"
#include "zelk.h"

namespace qon::processes {
struct process_type;
}

// Node of a signal's event list. Static nodes come from sensitivity lists; dynamic ones from
// general waits and sit in two lists at once (the signal's and the waiting process's).
struct zelk_action_list {
  bool dynamic;                   // node of a general wait
  zelk_action_list* next;         // next node of the signal's event list
  qon::processes::process_type* proc;  // process to resume
  zelk_action_list* prev;         // dynamic only: previous node of the signal's event list
  zelk_signal* sig;               // dynamic only: signal whose list holds the node
  zelk_action_list* chain;        // dynamic only: next node of the same wait
};

namespace qon::signals {

using zelk_signal = ::zelk_signal;

using action_list = ::zelk_action_list;

extern zelk_signal signal_end;  // sentinel ending the signal chains

void init_tables();
void init_end_marker();
void init();

void order_all_signals();
void init_signals();
void update_signals();
zelk_time find_next_time(zelk_time limit);
void flush_active_chain();
void zelk_signal_internal_checks();
void resume_process_if_event(zelk_signal* sig, processes::process_type* proc);

}  // namespace qon::signals

#endif
