/* A VPI plug-in that makes, at 10 ns, each call the layer refuses with a notice, and reports what
 * vpi_chk_error says after it; a refused vpi_get_value also reports what the record holds (it
 * was filled with stale values first). A served call last: it clears the record. */
#include <string.h>

#include "plugin.h"

static vpiHandle din, state, m, stale;
static char stale_text[] = "stale";

static void report(const char* name) {
  s_vpi_error_info info = {0, 0, "untouched", NULL, NULL, NULL, 0};
  PLI_INT32 status = vpi_chk_error(&info);
  vpi_printf("refusal: %s: status %d level %d, %s\n", name, (int)status, (int)info.level, info.message);
}

static void put(vpiHandle h, PLI_INT32 format, PLI_INT32 integer, const char* str) {
  s_vpi_value v;
  v.format = format;
  if (format == vpiIntVal)
    v.value.integer = integer;
  else
    v.value.str = (PLI_BYTE8*)str;
  vpi_put_value(h, &v, NULL, vpiForceFlag);
}

/* Gets in a format, the record holding a stale text pointer; what the record holds after. */
static void get(const char* name, vpiHandle h, PLI_INT32 format) {
  s_vpi_value v;
  v.format = format;
  v.value.str = stale_text;
  vpi_get_value(h, &v);
  report(name);
  if (format == vpiIntVal)
    vpi_printf("refusal: %s: integer %d\n", name, (int)v.value.integer);
  else
    vpi_printf("refusal: %s: %s\n", name, v.value.str == NULL ? "null" : v.value.str == stale_text ? "stale" : "text");
}

static PLI_INT32 nop(p_cb_data d) { return 0; }

/* Refusals of calls that name no object, or one that cannot serve them; vpi_printf clears the
 * record as any other call. */
static PLI_INT32 more_refusals(void) {
  s_vpi_value v = {vpiIntVal, {0}};
  s_cb_data cb = {cbValueChange, nop, NULL, NULL, NULL, 0, NULL};
  vpiHandle it;
  PLI_INT32 size;
  vpi_get_value(NULL, &v);
  report("get of null");
  vpi_put_value(NULL, &v, NULL, vpiNoDelay);
  report("put on null");
  vpi_register_cb(NULL);
  report("register null");
  vpi_register_cb(&cb);
  report("cbValueChange on null");
  cb.obj = m;
  vpi_register_cb(&cb);
  report("cbValueChange on m");
  vpi_iterate(9999, m);
  report("iterate 9999 of m");
  /* A client probes the standard types a scope may hold: none of them is a refusal. */
  vpi_printf("refusal: iterate vpiReg of m: %s\n", vpi_iterate(vpiReg, m) == NULL ? "null" : "an iterator");
  report("iterate vpiReg of m");
  vpi_handle(9999, din);
  report("handle 9999 of din");
  get("get vpiBinStrVal of m", m, vpiBinStrVal);
  size = vpi_get(vpiSize, m);
  report("vpi_get vpiSize of m");
  vpi_printf("refusal: vpi_get vpiSize of m: %d\n", (int)size);
  vpi_get_value(NULL, &v);
  vpi_printf("refusal: printed\n");
  report("vpi_printf after a refusal");
  it = vpi_iterate(vpiInstance, NULL);
  vpi_printf("refusal: top instance %s\n", vpi_get_str(vpiName, vpi_scan(it)));
  return 0;
}

static PLI_INT32 at10(p_cb_data d) {
  s_cb_data cb = {2, nop, NULL, NULL, NULL, 0, NULL};
  s_vpi_time scaled = {vpiScaledRealTime, 0, 0, 1.0};
  s_vpi_time t = {vpiSimTime, 0, 0, 0.0};
  put(state, vpiIntVal, -5, NULL);
  report("put vpiIntVal -5 on state");
  put(din, vpiHexStrVal, 0, "f");
  report("put vpiHexStrVal on din");
  get("get vpiHexStrVal of din", din, vpiHexStrVal);
  get("get format 99 of din", din, 99);
  get("get vpiIntVal of m", m, vpiIntVal);
  get("get of a stale handle", stale, vpiBinStrVal);
  vpi_register_cb(&cb);
  report("reason 2");
  cb.reason = cbAfterDelay;
  cb.time = &scaled;
  vpi_register_cb(&cb);
  report("cbAfterDelay in vpiScaledRealTime");
  vpi_get(vpiDefName, din);
  report("vpi_get vpiDefName");
  vpi_get_str(vpiSize, din);
  report("vpi_get_str vpiSize");
  vpi_get_time(din, &t);
  report("vpi_get_time of din");
  get("get vpiBinStrVal of din", din, vpiBinStrVal);
  return more_refusals();
}

static PLI_INT32 on_start(p_cb_data d) {
  din = vpi_handle_by_name("test_spi_link1.din", NULL);
  state = vpi_handle_by_name("test_spi_link1.state", NULL);
  m = vpi_handle_by_name("test_spi_link1.m", NULL);
  /* A removed read-write synch is freed at once: its handle is stale from then on. */
  stale = register_cb(cbReadWriteSynch, nop, NULL, 5);
  vpi_remove_cb(stale);
  register_cb(cbAfterDelay, at10, NULL, 10);
  return 0;
}

static void startup(void) { register_cb(cbStartOfSimulation, on_start, NULL, 0); }

void (*vlog_startup_routines[])(void) = {startup, NULL};
