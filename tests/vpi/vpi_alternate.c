/* A VPI plug-in that samples the design as a co-simulation monitor does: a read-only phase,
 * then the start of the next time step, each registered from the other's routine, step after
 * step until --stop-time. Each next time step must come at a later time than the read-only
 * phase before it, and each read-only phase in the step that began last. */
#include <stddef.h>

#include "plugin.h"

static PLI_UINT32 last_next = 0, last_read_only = 0;
static int steps, read_only, wrong;

static PLI_INT32 on_next_time(p_cb_data d);

static PLI_INT32 on_read_only(p_cb_data d) {
  PLI_UINT32 t = now_ns();
  if (t != last_next)
    wrong++;
  last_read_only = t;
  read_only++;
  register_cb(cbNextSimTime, on_next_time, NULL, 0);
  return 0;
}

static PLI_INT32 on_next_time(p_cb_data d) {
  PLI_UINT32 t = now_ns();
  if (steps > 0 && t <= last_read_only)
    wrong++;
  last_next = t;
  /* The testbench's stimulus and its clock are both due at 200 ns. */
  if (t >= 190 && t <= 215)
    vpi_printf("alternate: next time step at %u ns\n", t);
  steps++;
  register_cb(cbReadOnlySynch, on_read_only, NULL, 0);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  register_cb(cbReadOnlySynch, on_read_only, NULL, 0);
  return 0;
}

static PLI_INT32 on_end(p_cb_data d) {
  vpi_printf("alternate: %d steps, %d read-only phases, last at %u ns, wrong %d\n", steps, read_only,
             last_read_only, wrong);
  return 0;
}

static void startup(void) {
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
  register_cb(cbEndOfSimulation, on_end, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
