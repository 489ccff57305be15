/* A VPI plug-in that embeds Python and enables its fault handler, as a co-simulation client
 * started with PYTHONFAULTHANDLER=1 does: the interpreter gives the thread a signal stack of its
 * own and chains to the simulator's handler. An after-delay routine at 5 ns then writes through a
 * null pointer. The expected frames are found by the @ markers. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "plugin.h"

static int* volatile nowhere = NULL;

__attribute__((noinline, no_sanitize("null"))) void null_write(void) {
  *nowhere = 1; /* @null */
}

PLI_INT32 at_5ns(p_cb_data d) {
  (void)d;
  vpi_printf("python: fault at %u ns\n", now_ns());
  null_write(); /* @call */
  return 0;
}

static void startup(void) {
  Py_InitializeEx(0);
  if (PyRun_SimpleString("import faulthandler\nfaulthandler.enable()\n") != 0)
    vpi_printf("python: no fault handler\n");
  register_cb(cbAfterDelay, at_5ns, NULL, 5);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
