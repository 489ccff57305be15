/* A VPI plug-in that watches every net and port of the design with cbValueChange while it forces
 * and releases actuals and ports: effective values (signals, an in port) and driving values (out
 * ports), a vector and scalars. Each call is checked against what vpi_get_value reads then and
 * against the value last reported for the object: a call with a value other than the one read,
 * or with the value already reported, is a line "MISMATCH" or "UNCHANGED". Every value reported
 * is printed as "vc TIME NAME VALUE" (time in femtoseconds), the values read at the start first
 * (at time 0), for a comparison with the VCD of the run. */
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

enum { max_nets = 64 };
static vpiHandle nets[max_nets];
static char* names[max_nets];
static char* last[max_nets];
static int nbr_nets;

static PLI_UINT32 now_fs(void) {
  s_vpi_time t = {vpiSimTime, 0, 0, 0.0};
  vpi_get_time(NULL, &t);
  return t.low;
}

static const char* read_value(vpiHandle h) {
  static s_vpi_value v;
  v.format = vpiBinStrVal;
  vpi_get_value(h, &v);
  return v.value.str;
}

static PLI_INT32 on_change(p_cb_data d) {
  int k = (int)(size_t)d->user_data;
  const char* got = d->value->value.str;
  char* handed = strdup(got);
  const char* now = read_value(nets[k]);
  if (strcmp(handed, now) != 0)
    vpi_printf("MISMATCH %u %s handed %s read %s\n", now_fs(), names[k], handed, now);
  if (strcmp(handed, last[k]) == 0)
    vpi_printf("UNCHANGED %u %s %s\n", now_fs(), names[k], handed);
  vpi_printf("vc %u %s %s\n", now_fs(), names[k], handed);
  free(last[k]);
  last[k] = handed;
  return 0;
}

static void watch(vpiHandle net) {
  static s_vpi_time time = {vpiSimTime, 0, 0, 0.0};
  static s_vpi_value value = {vpiBinStrVal, {NULL}};
  int k = nbr_nets++;
  s_cb_data cb = {cbValueChange, on_change, net, &time, &value, 0, (PLI_BYTE8*)(size_t)k};
  nets[k] = net;
  names[k] = strdup(vpi_get_str(vpiFullName, net));
  last[k] = strdup(read_value(net));
  vpi_printf("vc 0 %s %s\n", names[k], last[k]);
  vpi_register_cb(&cb);
}

static void watch_scope(vpiHandle scope) {
  vpiHandle it = vpi_iterate(vpiNet, scope), h;
  while (it != NULL && (h = vpi_scan(it)) != NULL && nbr_nets < max_nets)
    watch(h);
  it = vpi_iterate(vpiInternalScope, scope);
  while (it != NULL && (h = vpi_scan(it)) != NULL)
    watch_scope(h);
}

/* The forces and releases, in time order: an actual and its out port, each forced while the
 * other drives; an in port; a vector port and its actual. */
static const struct put {
  PLI_UINT32 ns;
  const char* name;
  const char* value;  /* null: a release */
} puts[] = {
    {210, "test_spi_link1.sclk", "1"},     {230, "test_spi_link1.sclk", NULL},
    {250, "test_spi_link1.m.sclk", "0"},   {262, "test_spi_link1.sclk", "0"},
    {270, "test_spi_link1.sclk", NULL},    {282, "test_spi_link1.m.sclk", NULL},
    {290, "test_spi_link1.m.dout", "00001111"}, {300, "test_spi_link1.dout", "11110000"},
    {320, "test_spi_link1.m.dout", NULL},  {330, "test_spi_link1.dout", NULL},
    {340, "test_spi_link1.m.miso", "1"},   {350, "test_spi_link1.m.miso", NULL},
    {360, "test_spi_link1.m.busy", "1"},   {380, "test_spi_link1.m.busy", NULL},
};
static int next_put;

static PLI_INT32 on_put(p_cb_data d) {
  const struct put* p = &puts[next_put++];
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  v.value.str = (PLI_BYTE8*)(p->value != NULL ? p->value : "");
  vpi_put_value(vpi_handle_by_name((PLI_BYTE8*)p->name, NULL), &v, NULL, p->value != NULL ? vpiForceFlag : vpiReleaseFlag);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  vpiHandle it = vpi_iterate(vpiModule, NULL), top;
  unsigned i;
  while ((top = vpi_scan(it)) != NULL)
    watch_scope(top);
  for (i = 0; i < sizeof puts / sizeof puts[0]; i++)
    register_cb(cbAfterDelay, on_put, NULL, puts[i].ns);
  return 0;
}

static void startup(void) { register_cb(cbStartOfSimulation, on_start, NULL, 0); }

void (*vlog_startup_routines[])(void) = {startup, NULL};
