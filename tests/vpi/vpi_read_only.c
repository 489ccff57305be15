/* A VPI plug-in that tries to schedule work from a cbReadOnlySynch routine at 100 ns: a put, a
 * cbAfterDelay of 0 (both refused and recorded for vpi_chk_error), a cbReadWriteSynch and a
 * cbReadOnlySynch of 0 (run in the next time step). A chain of cbNextSimTime callbacks reports a
 * time step that does not come after the one before it; the read-only routines count their runs
 * at 100 ns. */
#include <stddef.h>

#include "plugin.h"

static long last_step = -1;
static int ro_at_100;

static void report(const char* what, int refused) {
  s_vpi_error_info info = {0, 0, "untouched", NULL, NULL, NULL, 0};
  PLI_INT32 status = vpi_chk_error(&info);
  vpi_printf("read only: %s %s, status %d, %s\n", what, refused ? "refused" : "accepted", (int)status,
             info.message);
}

static PLI_INT32 on_next_time(p_cb_data d) {
  PLI_UINT32 t = now_ns();
  if ((long)t <= last_step)
    vpi_printf("read only: next time step again at %u ns\n", t);
  last_step = t;
  register_cb(cbNextSimTime, on_next_time, NULL, 0);
  return 0;
}

static PLI_INT32 on_later(p_cb_data d) {
  vpi_printf("read only: %s of 0 at %u ns\n", d->reason == cbReadWriteSynch ? "cbReadWriteSynch" : "cbReadOnlySynch",
             now_ns());
  return 0;
}

static PLI_INT32 on_read_only(p_cb_data d) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  if (now_ns() == 100)
    ro_at_100++;
  if (ro_at_100 != 1)
    return 0;
  v.value.str = "1";
  vpi_put_value(vpi_handle_by_name("test_spi_link1.miso", NULL), &v, NULL, vpiForceFlag);
  report("put", 1);
  report("cbAfterDelay of 0", register_cb(cbAfterDelay, on_later, NULL, 0) == NULL);
  report("cbReadWriteSynch of 0", register_cb(cbReadWriteSynch, on_later, NULL, 0) == NULL);
  report("cbReadOnlySynch of 0", register_cb(cbReadOnlySynch, on_later, NULL, 0) == NULL);
  return 0;
}

static PLI_INT32 on_delay(p_cb_data d) {
  register_cb(cbReadOnlySynch, on_read_only, NULL, 0);
  return 0;
}

static PLI_INT32 on_end(p_cb_data d) {
  vpi_printf("read only: routines at 100 ns %d\n", ro_at_100);
  return 0;
}

static PLI_INT32 on_start(p_cb_data d) {
  register_cb(cbAfterDelay, on_delay, NULL, 100);
  register_cb(cbNextSimTime, on_next_time, NULL, 0);
  return 0;
}

static void startup(void) {
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
  register_cb(cbEndOfSimulation, on_end, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
