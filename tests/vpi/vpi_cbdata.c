/* A VPI plug-in that uses callbacks the way co-simulation clients do: the time and value records
 * of a registration live on the stack of the registering routine, and every routine reads the
 * time and the value from the record it is handed. It also removes a callback twice from its own
 * routine, forces and releases miso in one routine, and touches a handle after the run from an
 * atexit handler. */
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

static vpiHandle clk, busy, miso, once, kept;
static int clk_calls, clk_wrong;

static PLI_UINT32 ns_of(const s_vpi_time* t) { return t->low / 1000000u; }

static const char* bin_value(vpiHandle h) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  vpi_get_value(h, &v);
  return v.value.str;
}

static vpiHandle watch(vpiHandle obj, PLI_INT32 (*rtn)(p_cb_data), PLI_INT32 time_type, PLI_INT32 format,
                       int with_time) {
  s_vpi_time t = {time_type, 0, 0, 0.0};
  s_vpi_value v = {format, {NULL}};
  s_cb_data cb = {cbValueChange, rtn, obj, with_time ? &t : NULL, &v, 0, NULL};
  return vpi_register_cb(&cb);
}

static void at(PLI_UINT32 delay_ns, PLI_INT32 (*rtn)(p_cb_data)) {
  s_vpi_time t = {vpiSimTime, 0, delay_ns * 1000000u, 0.0};
  s_cb_data cb = {cbAfterDelay, rtn, NULL, &t, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

static void put_miso(const char* text, PLI_INT32 flags) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  v.value.str = (PLI_BYTE8*)text;
  vpi_put_value(miso, &v, NULL, flags);
}

/* Every call checks its record against what the simulator reports. */
static PLI_INT32 on_clk(p_cb_data d) {
  s_vpi_time now = {vpiSimTime, 0, 0, 0.0};
  s_vpi_value v = {vpiIntVal, {NULL}};
  vpi_get_time(NULL, &now);
  vpi_get_value(clk, &v);
  if (d->time == NULL || d->time->type != vpiSimTime || d->time->low != now.low || d->time->high != now.high ||
      d->value == NULL || d->value->format != vpiIntVal || d->value->value.integer != v.value.integer ||
      d->obj != clk)
    clk_wrong++;
  if (++clk_calls <= 2)
    vpi_printf("cbdata: clk=%d at %u ns\n", (int)d->value->value.integer, ns_of(d->time));
  return 0;
}

static PLI_INT32 on_busy(p_cb_data d) {
  vpi_printf("cbdata: busy=%s at %u ns, time %s\n", d->value->value.str, now_ns(),
             d->time->type == vpiSuppressTime ? "suppressed" : "given");
  return 0;
}

static PLI_INT32 on_miso(p_cb_data d) {
  vpi_printf("cbdata: miso=%s at %u ns, time %s, value %s\n", bin_value(miso), now_ns(),
             d->time == NULL ? "null" : "given", d->value->format == vpiSuppressVal ? "suppressed" : "given");
  return 0;
}

/* The second removal finds the callback removed already. */
static PLI_INT32 remove_twice(p_cb_data d) {
  PLI_INT32 first = vpi_remove_cb(once);
  PLI_INT32 second = vpi_remove_cb(once);
  vpi_printf("cbdata: removed in its routine %d then %d at %u ns\n", (int)first, (int)second, ns_of(d->time));
  return 0;
}

/* A release after a force in the same routine wins; so does a force after a release. */
static PLI_INT32 force_release(p_cb_data d) {
  vpi_printf("cbdata: force and release at %u ns\n", ns_of(d->time));
  put_miso("1", vpiForceFlag);
  put_miso("1", vpiReleaseFlag);
  return 0;
}

static PLI_INT32 force(p_cb_data d) {
  put_miso("1", vpiForceFlag);
  return 0;
}

static PLI_INT32 force_again_release(p_cb_data d) {
  put_miso("1", vpiForceFlag);
  put_miso("0", vpiReleaseFlag);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  vpi_printf("cbdata: start, time %u ns\n", ns_of(d->time));
  clk = vpi_handle_by_name("test_spi_link1.clk", NULL);
  busy = vpi_handle_by_name("test_spi_link1.busy", NULL);
  miso = vpi_handle_by_name("test_spi_link1.miso", NULL);
  watch(clk, on_clk, vpiSimTime, vpiIntVal, 1);
  watch(busy, on_busy, vpiSuppressTime, vpiBinStrVal, 1);
  watch(miso, on_miso, vpiSimTime, vpiSuppressVal, 0);
  once = watch(clk, remove_twice, vpiSimTime, vpiSuppressVal, 1);
  at(50, force_release);
  at(60, force);
  at(65, force_again_release);
  return 0;
}

static void after_exit(void) {
  PLI_INT32 type = vpi_get(vpiType, kept);
  vpi_printf("cbdata: after exit type %d, %s\n", (int)type, vpi_chk_error(NULL) == vpiError ? "stale" : "no error");
}

static PLI_INT32 on_end(p_cb_data d) {
  vpi_printf("cbdata: end, time %u ns, clk calls wrong %d\n", ns_of(d->time), clk_wrong);
  vpi_printf("cbdata: removed after its end %d\n", (int)vpi_remove_cb(once));
  kept = clk;
  atexit(after_exit);
  return 0;
}

static void startup(void) {
  s_vpi_time t = {vpiSimTime, 7, 7, 0.0};
  s_cb_data cb = {cbStartOfSimulation, on_start, NULL, &t, NULL, 0, NULL};
  vpi_register_cb(&cb);
  cb.reason = cbEndOfSimulation;
  cb.cb_rtn = on_end;
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
