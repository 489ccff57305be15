/* A VPI plug-in that reads one-bit signals in vpiScalarVal: busy through a value-change routine
 * registered with that format, and miso forced through each std_ulogic value from 10 ns, one per
 * nanosecond, read back in the read-only phase of its step. A vector and a module have no scalar
 * value: their gets are refused and give no scalar. */
#include "plugin.h"

static vpiHandle busy, miso, dout, m;
static const char forced[] = "01ZXLHUW-";
static int next;

static void report(const char* what, vpiHandle h) {
  s_vpi_value v = {vpiScalarVal, {0}};
  s_vpi_error_info info = {0, 0, "untouched", NULL, NULL, NULL, 0};
  PLI_INT32 status;
  vpi_get_value(h, &v);
  status = vpi_chk_error(&info);
  vpi_printf("scalar: %s %d, status %d, %s\n", what, (int)v.value.scalar, (int)status, info.message);
}

static PLI_INT32 on_busy(p_cb_data d) {
  vpi_printf("scalar: busy=%d at %u ns, %s\n", (int)d->value->value.scalar, now_ns(),
             d->value->format == vpiScalarVal ? "vpiScalarVal" : "other");
  return 0;
}

static PLI_INT32 force_next(p_cb_data d);

static PLI_INT32 release(p_cb_data d) {
  s_vpi_value v = {vpiBinStrVal, {0}};
  vpi_put_value(miso, &v, NULL, vpiReleaseFlag);
  return 0;
}

static PLI_INT32 read_back(p_cb_data d) {
  char what[16] = "miso 'x'";
  what[6] = forced[next];
  report(what, miso);
  register_cb(cbAfterDelay, forced[++next] != '\0' ? force_next : release, NULL, 1);
  return 0;
}

static PLI_INT32 force_next(p_cb_data d) {
  char text[2] = {forced[next], '\0'};
  s_vpi_value v;
  v.format = vpiBinStrVal;
  v.value.str = text;
  vpi_put_value(miso, &v, NULL, vpiForceFlag);
  register_cb(cbReadOnlySynch, read_back, NULL, 0);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  static s_vpi_value format = {vpiScalarVal, {0}};
  static s_vpi_time suppressed = {vpiSuppressTime, 0, 0, 0.0};
  s_cb_data cb = {cbValueChange, on_busy, NULL, &suppressed, &format, 0, NULL};
  busy = vpi_handle_by_name("test_spi_link1.busy", NULL);
  miso = vpi_handle_by_name("test_spi_link1.miso", NULL);
  dout = vpi_handle_by_name("test_spi_link1.dout", NULL);
  m = vpi_handle_by_name("test_spi_link1.m", NULL);
  cb.obj = busy;
  vpi_register_cb(&cb);
  report("dout", dout);
  report("m", m);
  register_cb(cbAfterDelay, force_next, NULL, 10);
  return 0;
}

static void startup(void) { register_cb(cbStartOfSimulation, on_start, NULL, 0); }

void (*vlog_startup_routines[])(void) = {startup, NULL};
