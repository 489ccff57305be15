/* A VPI plug-in whose after-delay routine at 12 ns goes wrong the way +crash=KIND says: "null"
 * writes through a null pointer, "abort" aborts the process. VPI calls come first, so that a
 * trace shows them. */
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

static void startup(void) {
  static s_vpi_time delay = {vpiSimTime, 0, 12000000u, 0.0};
  s_cb_data cb = {cbAfterDelay, at12, NULL, &delay, NULL, 0, NULL};
  s_vpi_vlog_info info;
  int i;
  vpi_get_vlog_info(&info);
  for (i = 1; i < info.argc; i++)
    if (strncmp(info.argv[i], "+crash=", 7) == 0)
      kind = info.argv[i] + 7;
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
