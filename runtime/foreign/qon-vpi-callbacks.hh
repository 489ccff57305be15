// qon.vpi callbacks: registration and removal of callbacks on the kernel's phase lists and on
// the start and end lists, their runs, and the control of the simulation (vpi_control).
#ifndef QON_VPI_CALLBACKS_HH
#define QON_VPI_CALLBACKS_HH

#include "qon-vpi.hh"

namespace qon::vpi {

// Runs the routine of every handle of a start or end list, in registration order.
void execute_callback_list(const callback_list& list);

// No value-change callback registered (package initialisation).
void reset_value_changes();

// The kernel runs the read-only phase: the time step has ended, and nothing may be scheduled in it.
bool in_read_only();

// The end phase began (end-of-simulation routines, or later): no cycle follows.
bool simulation_ended();

}  // namespace qon::vpi

#endif
