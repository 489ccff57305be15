/* A VPI plug-in that forces signals and ports of test_spi_link1 while the design is held in
 * reset, and reads them back from callbacks once the forces have been applied. */
#include <stddef.h>

#include "plugin.h"

/* on_start fills these handles before it registers any routine that uses them, so the routines
   take them without a null check. The m_ ones name objects under test_spi_link1.m. */
static vpiHandle din, m_din, m_en, en, miso, m_miso, state, m_state, dout, m_dout, m;

/* Reads the value twice, first as a binary string, then as an integer. The string is printed
   before the second get, because that get writes to the same union. */
static void show(const char* name, vpiHandle h) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  vpi_get_value(h, &v);
  vpi_printf("put: %u ns %s=%s", now_ns(), name, v.value.str != NULL ? v.value.str : "null");
  v.format = vpiIntVal;
  vpi_get_value(h, &v);
  vpi_printf(" (%d)\n", (int)v.value.integer);
}

static void put_str(vpiHandle h, const char* text, PLI_INT32 flags) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  v.value.str = (PLI_BYTE8*)text;
  vpi_put_value(h, &v, NULL, flags);
}

static void put_int(vpiHandle h, PLI_INT32 n, PLI_INT32 flags) {
  s_vpi_value v = {vpiIntVal, {NULL}};
  v.value.integer = n;
  vpi_put_value(h, &v, NULL, flags);
}

/* Reads after the forces of the current time have been applied. */
static void read_at_end(PLI_INT32 (*rtn)(p_cb_data)) {
  /* A zero delay asks for the read-only phase of the current time step, so rtn reads what this
     step's puts have settled to. It must not put values itself. */
  static s_vpi_time zero = {vpiSimTime, 0, 0, 0.0};
  s_cb_data cb = {cbReadOnlySynch, rtn, NULL, &zero, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

static PLI_INT32 read10(p_cb_data d) {
  show("din", din);
  show("m.din", m_din);
  show("state", state);
  show("m.state", m_state);
  show("miso", miso);
  return 0;
}

static PLI_INT32 at10(p_cb_data d) {
  /* din is forced on the testbench side and m.state on the instance side; read10 shows both names
     of each, and so whether a force is seen across the port. */
  put_str(din, "zz10", vpiNoDelay);
  put_int(m_state, 5, vpiNoDelay);
  put_str(miso, "1", vpiNoDelay);
  /* Not applied yet: the force waits for the update of this cycle. */
  show("din", din);
  read_at_end(read10);
  return 0;
}

static PLI_INT32 read20(p_cb_data d) {
  show("din", din);
  show("m.en", m_en);
  show("en", en);
  show("miso", miso);
  show("state", state);
  show("m.state", m_state);
  return 0;
}

static PLI_INT32 at20(p_cb_data d) {
  /* -1 has all its bits set. */
  put_int(din, -1, vpiForceFlag);
  put_str(m_en, "h", vpiForceFlag);
  /* Two characters for a one-bit signal. */
  put_str(miso, "00", vpiForceFlag);
  /* Binary 1100100 is 64 + 32 + 4 = 100, the number to compare with the integer show prints. */
  put_str(state, "1100100", vpiForceFlag);
  read_at_end(read20);
  return 0;
}

static PLI_INT32 read30(p_cb_data d) {
  show("din", din);
  return 0;
}

static PLI_INT32 at30(p_cb_data d) {
  static const PLI_INT32 formats[] = {vpiOctStrVal,   vpiDecStrVal, vpiHexStrVal,  vpiScalarVal, vpiRealVal,
                                      vpiStringVal,   vpiVectorVal, vpiStrengthVal, vpiTimeVal,  vpiObjTypeVal,
                                      0,              vpiSuppressVal, -1};
  static char keep[] = "keep";
  s_vpi_value v;
  s_vpi_time t = {vpiSimTime, 7, 7, 0.0};
  int i, refused = 0;

  /* A release reads no value: din goes back to its driver. */
  put_str(din, "u1", vpiReleaseFlag);
  /* A put served by mistake would force din again after the release, and read30 would show it. */
  for (i = 0; i < (int)(sizeof formats / sizeof formats[0]); i++) {
    v.format = formats[i];
    v.value.str = (PLI_BYTE8*)"1111";
    vpi_put_value(din, &v, NULL, vpiNoDelay);
  }
  for (i = 0; i < (int)(sizeof formats / sizeof formats[0]); i++) {
    v.format = formats[i];
    /* The value starts as a non-null pointer, so a null found afterwards was written by the call.
       With all 13 formats refused the line below reads "13 of 13". */
    v.value.str = keep;
    vpi_get_value(din, &v);
    /* No scalar value reads as one: a refused vpiScalarVal is vpiUndefined. */
    refused += v.format == formats[i] && (v.format == vpiScalarVal ? v.value.scalar == vpiUndefined : v.value.str == NULL);
  }
  vpi_printf("put: %u ns format kept, null value %d of %d\n", now_ns(), refused, (int)(sizeof formats / sizeof formats[0]));
  /* A module is not a port or a signal: the puts are refused. */
  put_str(m, "1", vpiNoDelay);
  put_int(m, 1, vpiNoDelay);
  v.format = vpiBinStrVal;
  /* "keep" in the output would mean that the call left the value untouched. */
  v.value.str = keep;
  vpi_get_value(m, &v);
  vpi_printf("put: module str %s", v.value.str == NULL ? "null" : v.value.str);
  v.format = vpiIntVal;
  vpi_get_value(m, &v);
  vpi_printf(" int %d\n", (int)v.value.integer);
  /* t starts as 7 7, so those numbers in the output would mean that the call wrote no time. In the
     units of after(), 30 ns is 0 30000000. */
  vpi_get_time(din, &t);
  vpi_printf("put: time with handle %u %u\n", t.high, t.low);
  read_at_end(read30);
  return 0;
}

static PLI_INT32 read40(p_cb_data d) {
  show("din", din);
  show("state", state);
  show("en", en);
  return 0;
}

static PLI_INT32 at40(p_cb_data d) {
  /* Two forces of one signal in one cycle: the later one stays. */
  put_int(din, 165, vpiNoDelay);
  /* 165 is 10100101 and this string is 64 + 8 + 2 + 1 = 75, so read40 can tell which force stayed. */
  put_str(din, "001001011", vpiNoDelay);
  put_int(state, -1, vpiNoDelay);
  put_str(m_en, "", vpiNoDelay);
  read_at_end(read40);
  return 0;
}

static PLI_INT32 read50(p_cb_data d) {
  show("din", din);
  show("miso", miso);
  return 0;
}

static PLI_INT32 at50(p_cb_data d) {
  /* The change this makes on miso runs on_miso, which forces din in turn; read50 therefore shows
     both signals. */
  put_str(m_miso, "x", vpiNoDelay);
  read_at_end(read50);
  return 0;
}

static PLI_INT32 read92(p_cb_data d) {
  show("m.dout", m_dout);
  show("dout", dout);
  return 0;
}

static PLI_INT32 at92(p_cb_data d) {
  /* Forces the port inside the instance; read92 also shows the testbench's dout. */
  put_str(m_dout, "zz10", vpiNoDelay);
  read_at_end(read92);
  return 0;
}

static PLI_INT32 at95(p_cb_data d) {
  vpi_printf("put: finish %d at %u ns\n", (int)vpi_control(vpiFinish, 0), now_ns());
  return 0;
}

static PLI_INT32 on_din(p_cb_data d) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  vpi_get_value(d->obj, &v);
  vpi_printf("put: din event at %u ns %s\n", now_ns(), v.value.str);
  return 0;
}

/* A put made after the update of a cycle takes effect in a further cycle at the same time. */
static PLI_INT32 on_miso(p_cb_data d) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  vpi_get_value(d->obj, &v);
  vpi_printf("put: miso event at %u ns %s\n", now_ns(), v.value.str);
  /* The put wrote a lower-case "x", but the value is compared as read back, in upper case. Only
     this value leads to a put, so the other changes of miso just print. */
  if (v.value.str[0] == 'X')
    put_int(din, 90, vpiNoDelay);
  return 0;
}

static void after(PLI_UINT32 ns, PLI_INT32 (*rtn)(p_cb_data)) {
  /* One ns is 1000000 units, so 10 ns gives 10000000. With the high word at 0, ns can be at most
     4294 before the product wraps in 32 bits. */
  s_vpi_time t = {vpiSimTime, 0, ns * 1000000u, 0.0};
  s_cb_data cb = {cbAfterDelay, rtn, NULL, &t, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

static void watch(vpiHandle h, PLI_INT32 (*rtn)(p_cb_data)) {
  s_cb_data cb = {cbValueChange, rtn, h, NULL, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

/* The watches come after the first two reads and before the delays, so that they catch every later
   force. The delays count from the start of simulation, which makes at10 run at 10 ns. */
static PLI_INT32 on_start(p_cb_data d) {
  din = vpi_handle_by_name("test_spi_link1.din", NULL);
  m_din = vpi_handle_by_name("test_spi_link1.m.din", NULL);
  en = vpi_handle_by_name("test_spi_link1.en", NULL);
  m_en = vpi_handle_by_name("test_spi_link1.m.en", NULL);
  miso = vpi_handle_by_name("test_spi_link1.miso", NULL);
  m_miso = vpi_handle_by_name("test_spi_link1.m.miso", NULL);
  state = vpi_handle_by_name("test_spi_link1.state", NULL);
  m_state = vpi_handle_by_name("test_spi_link1.m.state", NULL);
  dout = vpi_handle_by_name("test_spi_link1.dout", NULL);
  m_dout = vpi_handle_by_name("test_spi_link1.m.dout", NULL);
  m = vpi_handle_by_name("test_spi_link1.m", NULL);
  show("din", din);
  show("state", state);
  watch(din, on_din);
  watch(miso, on_miso);
  after(10, at10);
  after(20, at20);
  after(30, at30);
  after(40, at40);
  after(50, at50);
  after(92, at92);
  after(95, at95);
  return 0;
}

/* Only registers on_start: names can be looked up once the design is built, not yet in a start-up
   routine. */
static void startup(void) {
  s_cb_data cb = {cbStartOfSimulation, on_start, NULL, NULL, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
