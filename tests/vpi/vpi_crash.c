/* A VPI plug-in whose after-delay routine at 12 ns goes wrong the way +crash=KIND says: "null"
 * writes through a null pointer, "abort" aborts the process. VPI calls come first, so that a
 * trace shows them. With "startup" the start-up routine writes through a null pointer, with
 * "end" the end-of-simulation routine does. */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "zelk-vpi_user.h"

static const char* kind = "";

/* The null write must reach the run time's fault handler, not the sanitizer's null check. */
__attribute__((no_sanitize("null"))) static PLI_INT32 at12(p_cb_data d) {
  s_vpi_time t = {vpiSimTime, 0, 0, 0.0};
  vpi_get_time(NULL, &t);
  if (strcmp(kind, "abort") == 0)
    abort();
  *(volatile int*)d->user_data = 1;
  return 0;
}

__attribute__((no_sanitize("null"))) static PLI_INT32 at_end(p_cb_data d) {
  *(volatile int*)d->user_data = 1;
  return 0;
}

__attribute__((no_sanitize("null"))) static void startup(void) {
  static s_vpi_time delay = {vpiSimTime, 0, 12000000u, 0.0};
  s_cb_data cb = {cbAfterDelay, at12, NULL, &delay, NULL, 0, NULL};
  s_vpi_vlog_info info;
  int i;
  vpi_get_vlog_info(&info);
  for (i = 1; i < info.argc; i++)
    if (strncmp(info.argv[i], "+crash=", 7) == 0)
      kind = info.argv[i] + 7;
  if (strcmp(kind, "startup") == 0)
    *(volatile int*)cb.user_data = 1;
  if (strcmp(kind, "end") == 0) {
    cb.reason = cbEndOfSimulation;
    cb.cb_rtn = at_end;
  }
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
