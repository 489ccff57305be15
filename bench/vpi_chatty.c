/* A chatty VPI client: a routine every 100 ns that prints one line through vpi_printf, 20,000
 * lines in a run of 2 ms. Its lines stay buffered across the routines: a few writes per 64 KiB. */
#include <stddef.h>

#include "zelk-vpi_user.h"

static unsigned long lines;

static PLI_INT32 each_100ns(p_cb_data d) {
  static s_vpi_time delay = {vpiSimTime, 0, 100000000u, 0.0};
  s_cb_data cb = {cbAfterDelay, each_100ns, NULL, &delay, NULL, 0, NULL};
  vpi_printf("chatty line %lu\n", ++lines);
  vpi_register_cb(&cb);
  return 0;
}

static void startup(void) {
  static s_vpi_time delay = {vpiSimTime, 0, 100000000u, 0.0};
  s_cb_data cb = {cbAfterDelay, each_100ns, NULL, &delay, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
