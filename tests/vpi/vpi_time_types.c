/* A VPI plug-in that asks for times in types this layer does not serve: a value-change callback
 * and a delay with vpiScaledRealTime, a callback with an unknown time type, and vpi_get_time in
 * vpiScaledRealTime. Each is refused and recorded for vpi_chk_error; no record comes back with
 * a zero real time. The start and end reasons, which read no time, are taken with a zeroed record
 * and with one in vpiScaledRealTime. */
#include <stddef.h>

#include "plugin.h"

static PLI_INT32 never(p_cb_data d) {
  vpi_printf("time types: called at %u ns\n", now_ns());
  return 0;
}

static void report(const char* what, int refused) {
  s_vpi_error_info info = {0, 0, "untouched", NULL, NULL, NULL, 0};
  PLI_INT32 status = vpi_chk_error(&info);
  vpi_printf("time types: %s %s, status %d, %s\n", what, refused ? "refused" : "accepted", (int)status,
             info.message);
}

static PLI_INT32 on_start(p_cb_data d) {
  s_vpi_time t = {vpiScaledRealTime, 0, 0, 0.0};
  s_vpi_time odd = {99, 0, 0, 0.0};
  s_vpi_time delay = {vpiScaledRealTime, 0, 0, 5.0};
  s_vpi_time now = {vpiScaledRealTime, 7, 7, 2.5};
  vpiHandle clk = vpi_handle_by_name("test_spi_link1.clk", NULL);
  s_cb_data cb = {cbValueChange, never, clk, &t, NULL, 0, NULL};
  report("value change in vpiScaledRealTime", vpi_register_cb(&cb) == NULL);
  cb.time = &odd;
  report("value change in time type 99", vpi_register_cb(&cb) == NULL);
  cb.reason = cbAfterDelay;
  cb.obj = NULL;
  cb.time = &delay;
  report("delay in vpiScaledRealTime", vpi_register_cb(&cb) == NULL);
  vpi_get_time(NULL, &now);
  report(now.high == 7 && now.low == 7 && now.real == 2.5 ? "vpi_get_time, record untouched," : "vpi_get_time",
         1);
  cb.reason = cbValueChange;
  cb.obj = clk;
  t.type = vpiSimTime;
  cb.time = &t;
  report("value change in vpiSimTime", vpi_register_cb(&cb) == NULL);
  return 0;
}

static PLI_INT32 untimed(p_cb_data d) {
  vpi_printf("time types: %s ran\n", (const char*)d->user_data);
  return 0;
}

static void startup(void) {
  static s_vpi_time zeroed, scaled = {vpiScaledRealTime, 0, 0, 0.0};
  static const struct { PLI_INT32 reason; const char* name; } untimed_reasons[] = {
      {cbEndOfCompile, "end of compile"}, {cbStartOfSimulation, "start"}, {cbEndOfSimulation, "end"}};
  int i, k;
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
  for (i = 0; i < 3; i++)
    for (k = 0; k < 2; k++) {
      s_cb_data cb = {untimed_reasons[i].reason, untimed, NULL, k == 0 ? &zeroed : &scaled, NULL, 0,
                      (PLI_BYTE8*)untimed_reasons[i].name};
      if (vpi_register_cb(&cb) == NULL)
        vpi_printf("time types: %s refused\n", untimed_reasons[i].name);
    }
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
