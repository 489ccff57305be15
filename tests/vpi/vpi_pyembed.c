/* A VPI plug-in that embeds Python, as cocotb does: at the start of the simulation the
 * interpreter starts and prints through print() what its sys.stdout is ("python: fileno 1"),
 * and the end routine prints "python: at the end" and ends the interpreter. Built only where
 * Python's development files are. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "plugin.h"

static PLI_INT32 start(p_cb_data cb) {
  (void)cb;
  Py_InitializeEx(0);
  PyRun_SimpleString("import sys\n"
                     "print('python: fileno', sys.stdout.fileno() if sys.stdout else None, flush=True)\n");
  return 0;
}

static PLI_INT32 end(p_cb_data cb) {
  (void)cb;
  PyRun_SimpleString("print('python: at the end', flush=True)\n");
  Py_FinalizeEx();
  return 0;
}

static void startup(void) {
  register_cb(cbStartOfSimulation, start, NULL, 0);
  register_cb(cbEndOfSimulation, end, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
