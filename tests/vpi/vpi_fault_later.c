/* A VPI plug-in that loads a library of its own at 20 ns, as an interpreter imports an extension
 * module, and calls its function, which writes through a null pointer: the library was not
 * there when the run listed its first call stack. The library is vpi_fault_later_lib.so, beside
 * this plug-in. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "plugin.h"

static char lib_path[4096];

PLI_INT32 at_20ns(p_cb_data d) {
  (void)d;
  void* lib = dlopen(lib_path, RTLD_NOW | RTLD_LOCAL);
  void (*fault)(void) = lib != NULL ? (void (*)(void))dlsym(lib, "later_fault") : NULL;
  vpi_printf("later: %s\n", fault != NULL ? "loaded" : dlerror());
  if (fault != NULL)
    fault(); /* @call */
  return 0;
}

static void startup(void) {
  Dl_info self;
  if (dladdr((void*)startup, &self) != 0) {
    const char* slash = strrchr(self.dli_fname, '/');
    int dir = slash != NULL ? (int)(slash - self.dli_fname) : 0;
    snprintf(lib_path, sizeof lib_path, "%.*s/vpi_fault_later_lib.so", dir, self.dli_fname);
  }
  register_cb(cbAfterDelay, at_20ns, NULL, 20);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
