/* A VPI plug-in that forces the vectors and the enumeration signal of the vpi_vectors fixture
 * and puts to its generic. */
#include <stddef.h>

#include "plugin.h"

static vpiHandle v4, v40, c, g;

static void show(const char* name, vpiHandle h) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  vpi_get_value(h, &v);
  vpi_printf("vec: %u ns %s=%s", now_ns(), name, v.value.str != NULL ? v.value.str : "null");
  v.format = vpiIntVal;
  vpi_get_value(h, &v);
  vpi_printf(" (%d)\n", (int)v.value.integer);
}

static void put_str(vpiHandle h, const char* text) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  v.value.str = (PLI_BYTE8*)text;
  vpi_put_value(h, &v, NULL, 0);
}

static void put_int(vpiHandle h, PLI_INT32 n) {
  s_vpi_value v = {vpiIntVal, {NULL}};
  v.value.integer = n;
  vpi_put_value(h, &v, NULL, 0);
}

static PLI_INT32 read_all(p_cb_data d) {
  show("v4", v4);
  show("v40", v40);
  show("c", c);
  show("g", g);
  return 0;
}

static PLI_INT32 step(p_cb_data d) {
  static s_vpi_time zero = {vpiSimTime, 0, 0, 0.0};
  s_cb_data cb = {cbReadOnlySynch, read_all, NULL, &zero, NULL, 0, NULL};
  switch (now_ns()) {
    case 10:
      put_int(v4, 5);
      put_int(v40, -1);
      /* A generic is not a signal: the puts are refused and change nothing. */
      put_int(g, 7);
      put_str(g, "1");
      /* colour has no position 3, nor 258 or -254, whose low byte is 2. */
      put_int(c, 3);
      put_int(c, 258);
      put_int(c, -254);
      break;
    case 20:
      put_str(v4, "1");
      put_int(v40, 0);
      put_int(c, 2);
      break;
    case 30:
      put_str(v4, "zz10");
      put_str(v40, "1x0");
      put_str(c, "11");
      /* 256: the digits beyond the enumeration's 8 count too. */
      put_str(c, "100000000");
      break;
    case 40:
      put_str(v4, "u1");
      put_int(v40, (PLI_INT32)0x80000000u);
      put_str(c, "0");
      break;
    default:
      vpi_printf("vec: finish %d\n", (int)vpi_control(vpiFinish, 0));
      return 0;
  }
  vpi_register_cb(&cb);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  static s_vpi_time at[5] = {{vpiSimTime, 0, 10000000u, 0.0}, {vpiSimTime, 0, 20000000u, 0.0},
                             {vpiSimTime, 0, 30000000u, 0.0}, {vpiSimTime, 0, 40000000u, 0.0},
                             {vpiSimTime, 0, 45000000u, 0.0}};
  s_cb_data cb = {cbAfterDelay, step, NULL, NULL, NULL, 0, NULL};
  s_vpi_value v = {vpiIntVal, {NULL}};
  vpiHandle h;
  int i;
  v4 = vpi_handle_by_name("vecs.v4", NULL);
  v40 = vpi_handle_by_name("vecs.v40", NULL);
  c = vpi_handle_by_name("vecs.c", NULL);
  g = vpi_handle_by_name("vecs.g", NULL);
  h = vpi_handle(vpiLeftRange, v40);
  vpi_get_value(h, &v);
  vpi_printf("vec: types %d %d %d, v40 size %d left %d\n", (int)vpi_get(vpiType, v4), (int)vpi_get(vpiType, v40),
             (int)vpi_get(vpiType, g), (int)vpi_get(vpiSize, v40), (int)v.value.integer);
  vpi_free_object(h);
  /* vpi_get_str results share one buffer: one per call. */
  vpi_printf("vec: full names %s", vpi_get_str(vpiFullName, g));
  vpi_printf(" %s", vpi_get_str(vpiFullName, vpi_handle_by_name("vecs.k", NULL)));
  vpi_printf(" %s\n", vpi_get_str(vpiFullName, v4));
  read_all(d);
  for (i = 0; i < 5; i++) {
    cb.time = &at[i];
    vpi_register_cb(&cb);
  }
  return 0;
}

static void startup(void) {
  s_cb_data cb = {cbStartOfSimulation, on_start, NULL, NULL, NULL, 0, NULL};
  vpi_register_cb(&cb);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
