/* A VPI plug-in that walks test_spi_link1, reads values from callbacks and ends the run. */
#include <stddef.h>

#include "plugin.h"

typedef void (*zelk_thunk_fn)(void);
/* The table is defined outside this plug-in. startup expects slot 17 to hold vpi_get and slot 5 to
   be null, and prints "missing" if either differs. */
extern const zelk_thunk_fn* VPI_THUNK;

static vpiHandle dout, busy;
/* Counts the calls of on_busy, so that the third one, and no other, removes the callback. */
static int busy_changes;

/* Prints each net as name:number, the number being its direction when with_dir is nonzero and its
   size otherwise. The loop runs the iterator to its null end, and each net handle is freed once
   printed. */
static void print_nets(const char* title, vpiHandle scope, int with_dir) {
  vpiHandle it = vpi_iterate(vpiNet, scope);
  vpiHandle n;
  vpi_printf("walk: %s", title);
  while ((n = vpi_scan(it)) != NULL) {
    vpi_printf(" %s:%d", vpi_get_str(vpiName, n), (int)vpi_get(with_dir ? vpiDirection : vpiSize, n));
    vpi_free_object(n);
  }
  vpi_printf("\n");
}

static PLI_INT32 on_rw_synch(p_cb_data d) {
  vpi_printf("walk: rw synch at %u ns\n", now_ns());
  return 0;
}

/* Reads dout twice at one time, as a bit string and then as an integer. The string is printed
   before the second read, because v.value is a union and the integer overwrites the pointer. */
static PLI_INT32 on_dout(p_cb_data d) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  /* Simulation time counts in femtoseconds here: 5000000 is 5 ns, so a call at 370 ns asks for
     on_rw_synch at 375 ns. */
  s_vpi_time delay = {vpiSimTime, 0, 5000000u, 0.0};
  s_cb_data rw = {cbReadWriteSynch, on_rw_synch, NULL, &delay, NULL, 0, NULL};
  vpi_get_value(dout, &v);
  vpi_printf("walk: at %u ns dout=%s", now_ns(), v.value.str);
  v.format = vpiIntVal;
  vpi_get_value(dout, &v);
  vpi_printf(" (%d) user=%s\n", (int)v.value.integer, d->user_data);
  vpi_register_cb(&rw);
  return 0;
}

static PLI_INT32 on_busy(p_cb_data d) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  vpi_get_value(d->obj, &v);
  vpi_printf("walk: busy=%s at %u ns\n", v.value.str, now_ns());
  /* user_data holds the address of on_start's busy_cb, not the handle itself, hence the cast and
     the dereference. */
  if (++busy_changes == 3)
    vpi_printf("walk: remove %d\n", (int)vpi_remove_cb(*(vpiHandle*)d->user_data));
  return 0;
}

static PLI_INT32 on_finish(p_cb_data d) {
  vpi_printf("walk: finish %d at %u ns\n", (int)vpi_control(vpiFinish, 0), now_ns());
  return 0;
}

static PLI_INT32 on_end_of_compile(p_cb_data d) {
  vpi_printf("walk: end of compile\n");
  return 0;
}

static PLI_INT32 on_end_of_simulation(p_cb_data d) {
  vpi_printf("walk: end of simulation\n");
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  /* Static because on_busy reads it through user_data long after on_start has returned. */
  static vpiHandle busy_cb;
  static s_vpi_time at370 = {vpiSimTime, 0, 370000000u, 0.0};
  static s_vpi_time at450 = {vpiSimTime, 0, 450000000u, 0.0};
  static s_vpi_time now = {vpiSimTime, 0, 0, 0.0};
  vpiHandle it = vpi_iterate(vpiModule, NULL);
  vpiHandle top = vpi_scan(it);
  vpiHandle m, h;
  s_vpi_value v = {vpiIntVal, {NULL}};
  s_cb_data cb = {cbAfterDelay, on_dout, NULL, &at370, NULL, 0, "u370"};

  vpi_printf("walk: top %s, next %s\n", vpi_get_str(vpiFullName, top), vpi_scan(it) == NULL ? "null" : "handle");
  print_nets("nets", top, 0);
  it = vpi_iterate(vpiInternalScope, top);
  m = vpi_scan(it);
  /* vpi_get_str results share one buffer: one per call. */
  vpi_printf("walk: scope %s", vpi_get_str(vpiName, m));
  vpi_printf(" %s type %d, next %s\n", vpi_get_str(vpiFullName, m), (int)vpi_get(vpiType, m),
             vpi_scan(it) == NULL ? "null" : "handle");
  it = vpi_iterate(vpiPort, m);
  vpi_printf("walk: ports %s\n", vpi_scan(it) == NULL ? "none" : "some");
  print_nets("directions", m, 1);

  dout = vpi_handle_by_name("test_spi_link1.m.dout", NULL);
  /* A range bound is an object of its own, so its number is read with vpi_get_value, in the
     vpiIntVal format set in v above. */
  h = vpi_handle(vpiLeftRange, dout);
  vpi_get_value(h, &v);
  vpi_printf("walk: dout type %d size %d vector %d left %d", (int)vpi_get(vpiType, dout), (int)vpi_get(vpiSize, dout),
             (int)vpi_get(vpiVector, dout), (int)v.value.integer);
  vpi_free_object(h);
  h = vpi_handle(vpiRightRange, dout);
  vpi_get_value(h, &v);
  vpi_printf(" right %d\n", (int)v.value.integer);
  vpi_printf("walk: upper %s, top alone %s, trailing dot %s, precision %d\n",
             vpi_handle_by_name("TEST_SPI_LINK1.M.DOUT", NULL) != NULL ? "found" : "null",
             vpi_handle_by_name("test_spi_link1", NULL) != NULL ? "found" : "null",
             vpi_get_str(vpiName, vpi_handle_by_name("test_spi_link1.m.", NULL)),
             (int)vpi_get(vpiTimePrecision, NULL));

  vpi_register_cb(&cb);
  busy = vpi_handle_by_name("test_spi_link1.busy", NULL);
  cb.reason = cbValueChange;
  cb.cb_rtn = on_busy;
  cb.obj = busy;
  cb.time = NULL;
  /* The handle does not exist yet, so its address is passed; the next line fills it in, well
     before the third change needs it. */
  cb.user_data = (PLI_BYTE8*)&busy_cb;
  busy_cb = vpi_register_cb(&cb);
  /* user_data still points at busy_cb in the two registrations that follow, which is harmless as
     on_finish and on_rw_synch do not read it. */
  cb.reason = cbAfterDelay;
  cb.cb_rtn = on_finish;
  cb.obj = NULL;
  cb.time = &at450;
  vpi_register_cb(&cb);
  cb.reason = cbReadWriteSynch;
  cb.cb_rtn = on_rw_synch;
  /* A zero delay asks for the read-write synch of the current time step, unlike the one on_dout
     requests 5 ns ahead. */
  cb.time = &now;
  vpi_register_cb(&cb);
  return 0;
}

static void startup(void) {
  s_cb_data cb = {cbStartOfSimulation, on_start, NULL, NULL, NULL, 0, NULL};
  vpi_printf("walk: startup, table %s\n",
             VPI_THUNK != NULL && VPI_THUNK[17] == (zelk_thunk_fn)vpi_get && VPI_THUNK[5] == NULL ? "ok" : "missing");
  vpi_register_cb(&cb);
  cb.reason = cbEndOfCompile;
  cb.cb_rtn = on_end_of_compile;
  vpi_register_cb(&cb);
  cb.reason = cbEndOfSimulation;
  cb.cb_rtn = on_end_of_simulation;
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
