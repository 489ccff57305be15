/* A VPI plug-in whose value-change callbacks watch objects that change in one delta, the
 * callbacks of one object registered before and after those of another (en and its port m.en
 * around din; sclk_ref around busy_ref): each update calls them in registration order, whatever
 * the order in which it met their signals. Each call from 195 ns to 205 ns prints its label. */
#include "plugin.h"

enum { N = 6 };
static const char* const labels[N] = {"en", "din", "m.en", "sclk_ref", "busy_ref", "sclk_ref again"};
static const char* const names[N] = {"test_spi_link1.en",       "test_spi_link1.din",
                                     "test_spi_link1.m.en",     "test_spi_link1.sclk_ref",
                                     "test_spi_link1.busy_ref", "test_spi_link1.sclk_ref"};

static PLI_INT32 on_change(p_cb_data d) {
  PLI_UINT32 t = now_ns();
  if (t >= 195 && t <= 205)
    vpi_printf("order %u %s=%s\n", t, d->user_data, d->value->value.str);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  int k;
  for (k = 0; k < N; k++) {
    s_vpi_value v = {vpiBinStrVal, {NULL}};
    s_cb_data cb = {cbValueChange, on_change, vpi_handle_by_name((PLI_BYTE8*)names[k], NULL), NULL, &v, 0,
                    (PLI_BYTE8*)labels[k]};
    if (vpi_register_cb(&cb) == NULL)
      vpi_printf("order: %s not watched\n", labels[k]);
  }
  return 0;
}

static void startup(void) { register_cb(cbStartOfSimulation, on_start, NULL, 0); }

void (*vlog_startup_routines[])(void) = {startup, NULL};
