/* A VPI plug-in whose start-of-simulation routine writes through a null pointer: the run fails
 * in its start, after the waveform writers have begun their files. */
#include "plugin.h"

/* The null write must reach the run time's fault handler, not the sanitizer's null check. */
__attribute__((no_sanitize("null"))) static PLI_INT32 at_start(p_cb_data d) {
  *(volatile int*)d->user_data = 1;
  return 0;
}

static void startup(void) { register_cb(cbStartOfSimulation, at_start, NULL, 0); }

void (*vlog_startup_routines[])(void) = {startup, NULL};
