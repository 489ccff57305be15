/* A VPI plug-in whose start-up array holds only its end. */
#include <stddef.h>

void (*vlog_startup_routines[])(void) = {NULL};
