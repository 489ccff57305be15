/* A VPI plug-in that watches value changes on nets, ports and vectors of the testbench: calls in
 * registration order, a callback registered inside a routine (not called in the pass that
 * registered it), one removed by another routine of the same pass, one that removes itself, and
 * a signal forced and released so that it changes in two deltas of one time step, reported once
 * per change. The counts of the whole run are printed at its end. */
#include <stddef.h>

#include "plugin.h"

enum { A, B, C, D, E, F, G, N };
static const char* const names[N] = {"clk", "m.clk", "dout", "m.dout", "m.busy", "late clk", "miso"};
static vpiHandle cbs[N], objs[N];
static int calls[N];

static PLI_INT32 on_change(p_cb_data d);

static vpiHandle watch(int k) {
  s_vpi_time t = {vpiSimTime, 0, 0, 0.0};
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  s_cb_data cb = {cbValueChange, on_change, objs[k], &t, &v, 0, (PLI_BYTE8*)&names[k]};
  return cbs[k] = vpi_register_cb(&cb);
}

static void put_miso(const char* text, PLI_INT32 flags) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  v.value.str = (PLI_BYTE8*)text;
  vpi_put_value(objs[G], &v, NULL, flags);
}

static PLI_INT32 on_change(p_cb_data d) {
  int k = (int)((const char* const*)d->user_data - names);
  PLI_UINT32 t = d->time->low / 1000000u;
  calls[k]++;
  if (t <= 20 || (t >= 40 && t <= 45))
    vpi_printf("changes: %s=%s at %u ns\n", names[k], d->value->value.str, t);
  if (k == A && calls[A] == 2)
    vpi_printf("changes: registered %s\n", watch(F) != NULL ? "late clk" : "nothing");
  if (k == A && calls[A] == 3)
    vpi_printf("changes: removed m.clk %d\n", (int)vpi_remove_cb(cbs[B]));
  if (k == F && calls[F] == 2)
    vpi_printf("changes: late clk removes itself %d\n", (int)vpi_remove_cb(cbs[F]));
  if (k == A && t == 40)
    put_miso("1", vpiForceFlag);
  if (k == G && t == 40 && d->value->value.str[0] == '1')
    put_miso("", vpiReleaseFlag);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  objs[A] = vpi_handle_by_name("test_spi_link1.clk", NULL);
  objs[B] = vpi_handle_by_name("test_spi_link1.m.clk", NULL);
  objs[C] = vpi_handle_by_name("test_spi_link1.dout", NULL);
  objs[D] = vpi_handle_by_name("test_spi_link1.m.dout", NULL);
  objs[E] = vpi_handle_by_name("test_spi_link1.m.busy", NULL);
  objs[F] = objs[A];
  objs[G] = vpi_handle_by_name("test_spi_link1.miso", NULL);
  watch(A), watch(B), watch(C), watch(D), watch(E), watch(G);
  return 0;
}

static PLI_INT32 on_end(p_cb_data d) {
  int k;
  vpi_printf("changes: calls");
  for (k = 0; k < N; k++)
    vpi_printf(" %s %d", names[k], calls[k]);
  vpi_printf("\n");
  return 0;
}

static void startup(void) {
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
  register_cb(cbEndOfSimulation, on_end, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
