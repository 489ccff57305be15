/* A VPI plug-in for the calls a C client may make that once got a silent answer: each call of
 * the table is made after a refused call, so that its row shows what the call itself left in
 * vpi_chk_error (its own notice, or nothing), never the refusal before it. Then one-bit nets
 * written in vpiScalarVal and read back, and the comparisons of designated objects. */
#include <stdio.h>
#include <string.h>

#include "plugin.h"

static vpiHandle clk, din, miso, en, m;
static char result[64];

static PLI_INT32 nop(p_cb_data d) { return 0; }

static void report(const char* name) {
  s_vpi_error_info info = {0, 0, "untouched", NULL, NULL, NULL, 0};
  PLI_INT32 status = vpi_chk_error(&info);
  vpi_printf("answers: %s = %s, status %d, %s\n", name, result, (int)status, info.message);
}
static void as_int(long v) { snprintf(result, sizeof result, "%ld", v); }
static void as_ptr(const void* p) { snprintf(result, sizeof result, "%s", p == NULL ? "null" : "handle"); }

/* A refusal first, whose notice a call that does not clear the record would leave behind. */
static void stale_refusal(void) { vpi_get(9999, clk); }

static vpiHandle register_at(PLI_INT32 reason, p_vpi_time time) {
  s_cb_data cb = {reason, nop, NULL, time, NULL, 0, NULL};
  return vpi_register_cb(&cb);
}

static void put(vpiHandle h, PLI_INT32 format, PLI_INT32 integer, const char* str, PLI_INT32 flags) {
  s_vpi_value v;
  v.format = format;
  if (format == vpiBinStrVal)
    v.value.str = (PLI_BYTE8*)str;
  else if (format == vpiScalarVal)
    v.value.scalar = integer;
  else
    v.value.integer = integer;
  as_ptr(vpi_put_value(h, &v, NULL, flags));
}

static const char* bin(vpiHandle h) {
  static s_vpi_value v;
  v.format = vpiBinStrVal;
  vpi_get_value(h, &v);
  return v.value.str != NULL ? v.value.str : "null";
}

/* The calls of the table, by row number; each leaves its result in result. */
static void call(int row) {
  s_vpi_time suppressed = {vpiSuppressTime, 0, 0, 0.0};
  s_vpi_vlog_info info;
  switch (row) {
    case 0: as_ptr(vpi_get_str(vpiName, NULL)); break;
    case 1: as_ptr(vpi_scan(NULL)); break;
    case 2: as_ptr(vpi_scan(din)); break;
    case 3: as_int(vpi_remove_cb(NULL)); break;
    case 4: as_int(vpi_get(vpiSize, NULL)); break;
    case 5: as_ptr(vpi_put_value(din, NULL, NULL, vpiNoDelay)); break;
    case 6: put(m, vpiIntVal, 1, NULL, vpiNoDelay); break;
    case 7: as_int(vpi_control(9999, 0)); break;
    case 8: as_int(vpi_free_object(NULL)); break;
    case 9: as_int((long)vpi_mcd_open("answers.log")); break;
    case 10: as_int((long)vpi_mcd_close(1)); break;
    case 11: as_ptr(vpi_mcd_name(1)); break;
    case 12: put(din, vpiBinStrVal, 0, "1q", vpiNoDelay); break;
    case 13: put(din, vpiBinStrVal, 0, "101010101", vpiNoDelay); break;
    case 14: put(din, vpiIntVal, 300, NULL, vpiNoDelay); break;
    case 15: put(din, vpiIntVal, 1, NULL, 99); break;
    case 16: put(din, vpiScalarVal, vpi1, NULL, vpiNoDelay); break;
    case 17: put(en, vpiScalarVal, 9, NULL, vpiNoDelay); break;
    case 18: as_ptr(register_at(cbAfterDelay, NULL)); break;
    case 19: as_ptr(register_at(cbReadWriteSynch, NULL)); break;
    case 20: as_ptr(register_at(cbReadOnlySynch, NULL)); break;
    case 21: as_ptr(register_at(cbAfterDelay, &suppressed)); break;
    case 22: as_ptr(vpi_handle(vpiScope, clk)); break;
    case 23: as_int(vpi_mcd_printf(3, "answers: to channels 1 and 2\n")); break;
    case 24: as_int(vpi_mcd_flush(3)); break;
    case 25: as_int(vpi_get_vlog_info(NULL)); break;
    case 26: vpi_get_time(NULL, NULL); as_int(0); break;
    /* Served calls: the record of the refusal before them is cleared. */
    case 27: as_int(vpi_get_vlog_info(&info)); break;
    case 28: as_ptr(vpi_handle(vpiScope, m)); break;
    case 29: as_int(vpi_mcd_printf(1, "answers: to channel 1\n")); break;
    case 30: as_int(vpi_get(vpiSize, din)); break;
    default: result[0] = '\0'; break;
  }
}

static const char* const rows[] = {
    "vpi_get_str vpiName of null", "vpi_scan of null", "vpi_scan of a net", "vpi_remove_cb of null",
    "vpi_get vpiSize of null", "vpi_put_value without a value", "vpi_put_value on a module",
    "vpi_control 9999", "vpi_free_object of null", "vpi_mcd_open", "vpi_mcd_close 1", "vpi_mcd_name 1",
    "put vpiBinStrVal 1q on din", "put 9 bits on din", "put vpiIntVal 300 on din", "put flags 99",
    "put vpiScalarVal on din", "put vpiScalarVal 9 on en", "cbAfterDelay without a time",
    "cbReadWriteSynch without a time", "cbReadOnlySynch without a time", "cbAfterDelay in vpiSuppressTime",
    "vpi_handle vpiScope of clk", "vpi_mcd_printf 3", "vpi_mcd_flush 3", "vpi_get_vlog_info of null",
    "vpi_get_time without a record", "vpi_get_vlog_info", "vpi_handle vpiScope of m", "vpi_mcd_printf 1",
    "vpi_get vpiSize of din"};

/* One-bit nets written in vpiScalarVal: each value is read back once the update applied it. */
static const PLI_INT32 scalars[] = {vpi0, vpi1, vpiZ, vpiX, vpiH, vpiL};
static const char* const scalar_names[] = {"vpi0", "vpi1", "vpiZ", "vpiX", "vpiH", "vpiL"};
static int next_scalar = 0;
static PLI_INT32 put_scalar(p_cb_data d);

static PLI_INT32 read_scalar(p_cb_data d) {
  /* The refused puts of the table wrote nothing. */
  if (next_scalar == 0) {
    vpi_printf("answers: din %s", bin(din));
    vpi_printf(" en %s\n", bin(en));
  }
  vpi_printf("answers: miso %s reads %s at %u ns\n", scalar_names[next_scalar], bin(miso), now_ns());
  if (++next_scalar < (int)(sizeof scalars / sizeof scalars[0]))
    register_cb(cbAfterDelay, put_scalar, NULL, 1);
  else
    put(miso, vpiIntVal, 0, NULL, vpiReleaseFlag);
  return 0;
}

static PLI_INT32 put_scalar(p_cb_data d) {
  put(miso, vpiScalarVal, scalars[next_scalar], NULL, vpiNoDelay);
  report("put vpiScalarVal on miso");
  register_cb(cbReadWriteSynch, read_scalar, NULL, 0);
  return 0;
}

static PLI_INT32 at10(p_cb_data d) {
  vpiHandle a, b, scope;
  size_t i;
  for (i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    stale_refusal();
    call((int)i);
    report(rows[i]);
  }
  scope = vpi_handle(vpiScope, m);
  vpi_printf("answers: compare scope of m with m %d\n", (int)vpi_compare_objects(scope, m));
  a = vpi_iterate(vpiNet, m);
  b = vpi_iterate(vpiNet, m);
  vpi_printf("answers: compare two iterators %d, an iterator with itself %d\n", (int)vpi_compare_objects(a, b),
             (int)vpi_compare_objects(a, a));
  vpi_printf("answers: compare left range of din with din %d\n",
             (int)vpi_compare_objects(vpi_handle(vpiLeftRange, din), din));
  register_cb(cbAfterDelay, put_scalar, NULL, 5);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  clk = vpi_handle_by_name("test_spi_link1.clk", NULL);
  din = vpi_handle_by_name("test_spi_link1.din", NULL);
  miso = vpi_handle_by_name("test_spi_link1.miso", NULL);
  en = vpi_handle_by_name("test_spi_link1.en", NULL);
  m = vpi_handle_by_name("test_spi_link1.m", NULL);
  register_cb(cbAfterDelay, at10, NULL, 10);
  return 0;
}

/* Before elaboration there is no design to look up: the look-ups say so. */
static void startup(void) {
  as_ptr(vpi_handle_by_name("test_spi_link1.clk", NULL));
  report("vpi_handle_by_name before elaboration");
  as_ptr(vpi_iterate(vpiModule, NULL));
  report("vpi_iterate vpiModule before elaboration");
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
