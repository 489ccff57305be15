/* A VPI plug-in that makes one check of test_spi_link1 fail: ZELK_MUTANT names a signal of the
 * testbench and the value it is forced to at 1 ns ("mosi=0"). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

static char name[64];
static char value[16];

static PLI_INT32 at1(p_cb_data d) {
  char path[96];
  vpiHandle h;
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  snprintf(path, sizeof path, "test_spi_link1.%s", name);
  h = vpi_handle_by_name(path, NULL);
  if (h == NULL) {
    vpi_printf("mutant: no signal %s\n", path);
    return 0;
  }
  v.value.str = value;
  vpi_put_value(h, &v, NULL, vpiForceFlag);
  return 0;
}

static void startup(void) {
  const char* mutant = getenv("ZELK_MUTANT");
  const char* eq = mutant == NULL ? NULL : strchr(mutant, '=');
  if (eq == NULL || (size_t)(eq - mutant) >= sizeof name || strlen(eq + 1) >= sizeof value) {
    vpi_printf("mutant: ZELK_MUTANT must read NAME=VALUE\n");
    return;
  }
  memcpy(name, mutant, (size_t)(eq - mutant));
  strcpy(value, eq + 1);
  register_cb(cbAfterDelay, at1, NULL, 1);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
