/* A VPI client that schedules its stimulus up front: +delays=N registers N cbAfterDelay
 * callbacks at the start, at 1,000 distinct times (1 ns to 1000 ns, in turn), whose routine
 * only counts. */
#include <stdlib.h>
#include <string.h>

#include "zelk-vpi_user.h"

static unsigned long calls;

static PLI_INT32 on_delay(p_cb_data d) {
  calls++;
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  s_vpi_vlog_info info;
  long n = 0, i;
  vpi_get_vlog_info(&info);
  for (i = 0; i < info.argc; i++)
    if (strncmp(info.argv[i], "+delays=", 8) == 0)
      n = atol(info.argv[i] + 8);
  for (i = 0; i < n; i++) {
    s_vpi_time t = {vpiSimTime, 0, (PLI_UINT32)((i % 1000 + 1) * 1000000), 0.0};
    s_cb_data cb = {cbAfterDelay, on_delay, NULL, &t, NULL, 0, NULL};
    vpi_register_cb(&cb);
  }
  return 0;
}

static void startup(void) {
  s_cb_data cb = {cbStartOfSimulation, on_start, NULL, NULL, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
