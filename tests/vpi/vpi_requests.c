/* A VPI client written from IEEE 1364's text (its constants vpiReg, vpiMemory and vpiTimeUnit
 * included) that asks for what the layer does not serve, and checks that each such request is
 * refused once, recorded for vpi_chk_error, and changes nothing, while the requests it serves
 * take effect:
 *  - at the start: the error record of a call is its thread's own; value-change callbacks in
 *    formats the routine could not be handed are refused at registration (the clock changes
 *    every 5 ns: a notice at each change would be 8 of them);
 *  - each of the first two clk changes: the text handed to the routine stays its own after the
 *    routine reads another object;
 *  - 10 ns: puts after a delay of 20 ns in each delay mode are refused, one of delay 0 (as cocotb
 *    deposits) forces at once; a text with 'X', 'Z', 'U' or 'W' digits on the natural state is
 *    refused, a weak 'H' is a one;
 *  - 11 ns and 31 ns: what din and state read;
 *  - the end of the simulation: a callback registered and a put made there are refused. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "plugin.h"

static vpiHandle din, state, clk, m;

static void report(const char* what) {
  s_vpi_error_info info = {0, 0, "untouched", NULL, NULL, NULL, 0};
  PLI_INT32 status = vpi_chk_error(&info);
  vpi_printf("requests: %s: status %d, %s\n", what, (int)status, info.message);
}

static const char* text_of(vpiHandle h) {
  static s_vpi_value v;
  v.format = vpiBinStrVal;
  vpi_get_value(h, &v);
  return v.value.str;
}

static void* refuse_there(void* status) {
  vpi_get_vlog_info(NULL);
  *(PLI_INT32*)status = vpi_chk_error(NULL);
  return NULL;
}

static void* serve_there(void* status) {
  s_vpi_vlog_info info;
  vpi_get_vlog_info(&info);
  *(PLI_INT32*)status = vpi_chk_error(NULL);
  return NULL;
}

/* A call on another thread leaves this thread's record alone, and the reverse. */
static void threads(void) {
  s_vpi_vlog_info info;
  PLI_INT32 there = -1;
  pthread_t t;
  vpi_get_vlog_info(&info);
  pthread_create(&t, NULL, refuse_there, &there);
  pthread_join(t, NULL);
  vpi_printf("requests: refused on a thread: status there %d, here %d\n", (int)there, (int)vpi_chk_error(NULL));
  vpi_get_vlog_info(NULL);
  pthread_create(&t, NULL, serve_there, &there);
  pthread_join(t, NULL);
  vpi_printf("requests: served on a thread: status there %d, here %d\n", (int)there, (int)vpi_chk_error(NULL));
}

static int clk_calls;
static vpiHandle clk_cb;
static PLI_INT32 nop(p_cb_data d) { return 0; }

static PLI_INT32 on_clk(p_cb_data d) {
  const char* handed = d->value->value.str;
  const char* other = text_of(din);
  vpi_printf("requests: clk=%s at %u ns, din read %s\n", handed, now_ns(), other);
  if (++clk_calls == 2)
    vpi_remove_cb(clk_cb);
  return 0;
}

/* A value-change callback on obj with the value in format; reports what the registration gives. */
static vpiHandle watch(const char* what, vpiHandle obj, PLI_INT32 format, PLI_INT32 (*rtn)(p_cb_data)) {
  static s_vpi_time time = {vpiSimTime, 0, 0, 0.0};
  static s_vpi_value value;
  s_cb_data cb = {cbValueChange, rtn, obj, &time, &value, 0, NULL};
  vpiHandle h;
  value.format = format;
  h = vpi_register_cb(&cb);
  report(what);
  vpi_printf("requests: cbValueChange %s: %s\n", what, h != NULL ? "handle" : "null");
  return h;
}

static PLI_INT32 on_start(p_cb_data d) {
  din = vpi_handle_by_name("test_spi_link1.din", NULL);
  state = vpi_handle_by_name("test_spi_link1.state", NULL);
  clk = vpi_handle_by_name("test_spi_link1.clk", NULL);
  m = vpi_handle_by_name("test_spi_link1.m", NULL);
  threads();
  vpi_printf("requests: vpiReg of m %s, vpiMemory of m %s\n", vpi_iterate(vpiReg, m) == NULL ? "null" : "an iterator",
             vpi_iterate(vpiMemory, m) == NULL ? "null" : "an iterator");
  vpi_printf("requests: vpiTimeUnit %d\n", (int)vpi_get(vpiTimeUnit, NULL));
  watch("in vpiHexStrVal on clk", clk, vpiHexStrVal, nop);
  watch("in vpiObjTypeVal on din", din, vpiObjTypeVal, nop);
  watch("in vpiVectorVal on din", din, vpiVectorVal, nop);
  watch("in vpiScalarVal on din", din, vpiScalarVal, nop);
  watch("in vpiSuppressVal on din", din, vpiSuppressVal, nop);
  clk_cb = watch("in vpiBinStrVal on clk", clk, vpiBinStrVal, on_clk);
  return 0;
}

static void put(const char* what, vpiHandle h, const char* text, PLI_INT32 flags, PLI_UINT32 delay_ns) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  s_vpi_time t = {vpiSimTime, 0, delay_ns * 1000000u, 0.0};
  v.value.str = (PLI_BYTE8*)text;
  vpi_put_value(h, &v, &t, flags);
  report(what);
}

static PLI_INT32 at_10(p_cb_data d) {
  put("inertial put after 20 ns", din, "11110000", vpiInertialDelay, 20);
  put("transport put after 20 ns", din, "11110000", vpiTransportDelay, 20);
  put("pure transport put after 20 ns", din, "11110000", vpiPureTransportDelay, 20);
  put("inertial put after 0 ns", din, "00001111", vpiInertialDelay, 0);
  put("put 101X on state", state, "101X", vpiForceFlag, 0);
  put("put 1Z0 on state", state, "1Z0", vpiForceFlag, 0);
  put("put U1 on state", state, "U1", vpiForceFlag, 0);
  put("put 1W on state", state, "1W", vpiForceFlag, 0);
  put("put 1H0 on state", state, "1H0", vpiForceFlag, 0);
  return 0;
}

static PLI_INT32 read_back(p_cb_data d) {
  s_vpi_value v = {vpiIntVal, {NULL}};
  vpi_get_value(state, &v);
  vpi_printf("requests: at %u ns din=%s state=%d\n", now_ns(), text_of(din), (int)v.value.integer);
  return 0;
}

static PLI_INT32 on_end(p_cb_data d) {
  s_cb_data cb = {cbAfterDelay, nop, NULL, NULL, NULL, 0, NULL};
  s_vpi_time t = {vpiSimTime, 0, 1000000u, 0.0};
  vpiHandle h;
  cb.time = &t;
  h = vpi_register_cb(&cb);
  report("cbAfterDelay at the end");
  vpi_printf("requests: end: cbAfterDelay %s\n", h != NULL ? "handle" : "null");
  cb.reason = cbEndOfSimulation;
  h = vpi_register_cb(&cb);
  report("cbEndOfSimulation at the end");
  vpi_printf("requests: end: cbEndOfSimulation %s\n", h != NULL ? "handle" : "null");
  put("put at the end", din, "11111111", vpiForceFlag, 0);
  vpi_printf("requests: end: din=%s\n", text_of(din));
  report("get at the end");
  return 0;
}

static void startup(void) {
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
  register_cb(cbAfterDelay, at_10, NULL, 10);
  register_cb(cbAfterDelay, read_back, NULL, 11);
  register_cb(cbAfterDelay, read_back, NULL, 31);
  register_cb(cbEndOfSimulation, on_end, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
