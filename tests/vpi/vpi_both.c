/* A VPI plug-in with both start-up symbols, whose underscore form wins, and a delay callback
   traced from inside its routine. */
#include <stddef.h>

#include "zelk-vpi_user.h"

static PLI_INT32 at_10ns(p_cb_data d) {
  s_vpi_time t = {vpiSimTime, 0, 0, 0.0};
  vpi_get_time(NULL, &t);
  return 0;
}

static void first(void) {
  static s_vpi_time delay = {vpiSimTime, 0, 10000000u, 0.0};
  s_cb_data cb = {cbAfterDelay, at_10ns, NULL, &delay, NULL, 0, NULL};
  vpi_printf("%d\n", 5);
  vpi_register_cb(&cb);
}
static void second(void) { vpi_printf("both: plain\n"); }

void (*_vlog_startup_routines[])(void) = {first, NULL};
void (*vlog_startup_routines[])(void) = {second, NULL};
