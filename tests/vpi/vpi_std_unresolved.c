/* A VPI plug-in that calls a routine no simulator defines: it cannot be loaded. */
#include "plugin.h"

PLI_INT32 vpi_no_such_routine(void);

static void startup(void) {
  vpi_printf("unresolved: startup\n");
  vpi_no_such_routine();
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
