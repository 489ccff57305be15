/* A VPI client that watches nets with value-change callbacks whose routine only counts (value
 * format vpiBinStrVal, time vpiSuppressTime): +watch=all watches every net and port of every
 * scope, +watch=clk only the nets named clk of the top scope. */
#include <stddef.h>
#include <string.h>

#include "zelk-vpi_user.h"

static int all;
static unsigned long changes;

static PLI_INT32 on_change(p_cb_data d) {
  changes++;
  return 0;
}

static void watch(vpiHandle net) {
  static s_vpi_time time = {vpiSuppressTime, 0, 0, 0.0};
  static s_vpi_value value = {vpiBinStrVal, {NULL}};
  s_cb_data cb = {cbValueChange, on_change, net, &time, &value, 0, NULL};
  vpi_register_cb(&cb);
}

static void watch_scope(vpiHandle scope, int top) {
  vpiHandle it = vpi_iterate(vpiNet, scope), h;
  while (it != NULL && (h = vpi_scan(it)) != NULL)
    if (all || (top && strcmp(vpi_get_str(vpiName, h), "clk") == 0))
      watch(h);
  if (!all)
    return;
  it = vpi_iterate(vpiInternalScope, scope);
  while (it != NULL && (h = vpi_scan(it)) != NULL)
    watch_scope(h, 0);
}

static PLI_INT32 on_start(p_cb_data d) {
  s_vpi_vlog_info info;
  int i;
  vpi_get_vlog_info(&info);
  for (i = 0; i < info.argc; i++)
    if (strcmp(info.argv[i], "+watch=all") == 0)
      all = 1;
  vpiHandle it = vpi_iterate(vpiModule, NULL), top;
  while ((top = vpi_scan(it)) != NULL)
    watch_scope(top, 1);
  return 0;
}

static void startup(void) {
  s_cb_data cb = {cbStartOfSimulation, on_start, NULL, NULL, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
