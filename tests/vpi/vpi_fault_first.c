/* A VPI plug-in whose start-up routine calls a function with a null pointer: the function's
 * first instruction reads through it, right after the code of the function before. The e2e test
 * finds the expected lines by the @ markers. */
#include <stddef.h>

#include "zelk-vpi_user.h"

static const int* volatile none = NULL;
static volatile int sink;

__attribute__((noinline)) int twice(int a) { return a * 3 + 1; } /* @before */
/* The null read must reach the run time's fault handler, not the sanitizer's null check. */
__attribute__((noinline, no_sanitize("null"))) int deref_first(const int* p) { return *p; } /* @read */

static void startup(void) {
  sink = twice(sink);
  sink = deref_first(none); /* @startup-read */
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
