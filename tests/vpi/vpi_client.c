/* A VPI plug-in used the way a co-simulation framework uses the simulator in one run: it asks
 * for handles before the design exists, walks the whole design at the start, watches clk, forces
 * miso during the first exchange so that the testbench sees a wrong dout, releases it, and ends
 * the run from a clk value-change callback. */
#include <stddef.h>
#include <string.h>

#include "plugin.h"

static vpiHandle clk, miso;
static int clk_changes;

static const char* value_of(vpiHandle h) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  vpi_get_value(h, &v);
  return v.value.str;
}

static void put_miso(const char* text, PLI_INT32 flags) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  v.value.str = (PLI_BYTE8*)text;
  vpi_put_value(miso, &v, NULL, flags);
}

/* Every module below scope, depth first, with the number of its nets. */
static void walk(vpiHandle scope) {
  vpiHandle it = vpi_iterate(vpiNet, scope), h;
  int nets = 0;
  while ((h = vpi_scan(it)) != NULL) {
    nets++;
    vpi_free_object(h);
  }
  vpi_printf("client: module %s nets %d\n", vpi_get_str(vpiFullName, scope), nets);
  it = vpi_iterate(vpiInternalScope, scope);
  while ((h = vpi_scan(it)) != NULL) {
    walk(h);
    vpi_free_object(h);
  }
}

static PLI_INT32 on_miso(p_cb_data d) {
  vpi_printf("client: miso=%s at %u ns\n", value_of(miso), now_ns());
  return 0;
}

static PLI_INT32 on_clk(p_cb_data d) {
  clk_changes++;
  if (now_ns() >= 400)
    vpi_printf("client: finish %d at %u ns\n", (int)vpi_control(vpiFinish, 0), now_ns());
  return 0;
}

static PLI_INT32 on_synch(p_cb_data d) {
  vpi_printf("client: %s at %u ns miso=%s\n", d->reason == cbReadWriteSynch ? "read-write" : "read-only", now_ns(),
             value_of(miso));
  return 0;
}

static PLI_INT32 force_miso(p_cb_data d) {
  put_miso("0", vpiForceFlag);
  register_cb(cbReadWriteSynch, on_synch, NULL, 0);
  return 0;
}

static PLI_INT32 release_miso(p_cb_data d) {
  put_miso("0", vpiReleaseFlag);
  register_cb(cbReadOnlySynch, on_synch, NULL, 0);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  vpiHandle it = vpi_iterate(vpiModule, NULL);
  vpiHandle top = vpi_scan(it);
  vpi_printf("client: start at %u ns\n", now_ns());
  walk(top);
  vpi_free_object(it);
  clk = vpi_handle_by_name("test_spi_link1.clk", NULL);
  miso = vpi_handle_by_name("test_spi_link1.miso", NULL);
  register_cb(cbValueChange, on_clk, clk, 0);
  register_cb(cbValueChange, on_miso, miso, 0);
  register_cb(cbAfterDelay, force_miso, NULL, 200);
  register_cb(cbAfterDelay, release_miso, NULL, 285);
  return 0;
}

static PLI_INT32 on_end(p_cb_data d) {
  vpi_printf("client: end at %u ns, clk changes %d\n", now_ns(), clk_changes);
  return 0;
}

static void startup(void) {
  s_vpi_vlog_info info;
  vpiHandle it;
  vpi_get_vlog_info(&info);
  vpi_printf("client: %s, %d arguments, last %s\n", info.product, (int)info.argc, info.argv[info.argc - 1]);
  /* No design yet: every lookup finds nothing. */
  it = vpi_iterate(vpiModule, NULL);
  vpi_printf("client: before elaboration by name %s, modules %s, scan %s\n",
             vpi_handle_by_name("test_spi_link1.clk", NULL) == NULL ? "null" : "handle",
             it == NULL ? "null" : "handle", vpi_scan(it) == NULL ? "null" : "handle");
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
  register_cb(cbEndOfSimulation, on_end, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
