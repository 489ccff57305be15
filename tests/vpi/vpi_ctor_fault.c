/* A VPI or VHPI plug-in whose constructor faults while the library is opened, as a C++ client's
 * global object may. */
#include "plugin.h"

static volatile int* volatile nowhere;

/* The sanitizer would report the store itself: the fault is the case. */
__attribute__((constructor, no_sanitize("null"))) static void construct(void) {
  *nowhere = 1;
}

static void startup(void) {}

void (*vlog_startup_routines[])(void) = {startup, NULL};
void (*vhpi_startup_routines[])(void) = {startup, NULL};
