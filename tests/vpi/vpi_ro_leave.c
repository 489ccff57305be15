/* A VPI plug-in whose cbReadOnlySynch routine at 10 ns leaves the way +leave=HOW says: "exit"
 * calls exit(0), "abort" aborts, "null" writes through a null pointer, "finish" asks for the
 * finish and returns. Its end-of-simulation routine then forces miso and reports what
 * vpi_chk_error says of the put: the end of the run is no read-only phase, however the last
 * routine was left. */
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

static const char* how = "";

__attribute__((no_sanitize("null"))) static PLI_INT32 on_read_only(p_cb_data d) {
  vpi_printf("ro_leave: read-only at %u ns, %s\n", now_ns(), how);
  if (strcmp(how, "exit") == 0)
    exit(0);
  if (strcmp(how, "abort") == 0)
    abort();
  if (strcmp(how, "null") == 0)
    *(volatile int*)d->user_data = 1;
  vpi_control(vpiFinish, 0);
  return 0;
}

static PLI_INT32 on_delay(p_cb_data d) {
  register_cb(cbReadOnlySynch, on_read_only, NULL, 0);
  return 0;
}

static PLI_INT32 on_end(p_cb_data d) {
  s_vpi_value v = {vpiBinStrVal, {NULL}};
  s_vpi_error_info info = {0};
  PLI_INT32 status;
  v.value.str = "1";
  vpi_put_value(vpi_handle_by_name("test_spi_link1.miso", NULL), &v, NULL, vpiForceFlag);
  status = vpi_chk_error(&info);
  vpi_printf("ro_leave: end put status %d, %s\n", (int)status, status != 0 ? info.message : "accepted");
  return 0;
}

static void startup(void) {
  how = plusarg("leave", how);
  register_cb(cbAfterDelay, on_delay, NULL, 10);
  register_cb(cbEndOfSimulation, on_end, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
