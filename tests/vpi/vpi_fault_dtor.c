/* A VPI plug-in whose destructor, run as the process exits, writes through a null pointer once
 * its start-up routine has run. */
#include "plugin.h"

static int* volatile nowhere = 0;
static int armed = 0;

__attribute__((destructor, noinline, no_sanitize("null"))) static void on_unload(void) {
  if (armed)
    *nowhere = 1; /* @dtor */
}

static void startup(void) { armed = 1; }

void (*vlog_startup_routines[])(void) = {startup, NULL};
