/* What the test plug-ins share: the simulation time in nanoseconds and a callback registration
   with a delay. The design's time unit is the femtosecond. */
#ifndef ZELK_TEST_PLUGIN_H
#define ZELK_TEST_PLUGIN_H

#include <stddef.h>
#include <string.h>

#include "zelk-vpi_user.h"

static inline PLI_UINT32 now_ns(void) {
  s_vpi_time t = {vpiSimTime, 0, 0, 0.0};
  vpi_get_time(NULL, &t);
  return t.low / 1000000u;
}

/* The delay record is static: the simulator may keep pointing at it until the callback runs. */
static inline vpiHandle register_cb(PLI_INT32 reason, PLI_INT32 (*rtn)(p_cb_data), vpiHandle obj,
                                    PLI_UINT32 delay_ns) {
  static s_vpi_time delay;
  s_cb_data cb = {reason, rtn, obj, &delay, NULL, 0, NULL};
  delay.type = vpiSimTime;
  delay.high = 0;
  delay.low = delay_ns * 1000000u;
  return vpi_register_cb(&cb);
}

/* The value of the run's argument +NAME=VALUE ("" for a bare +NAME), the last one given, or
   otherwise when there is none. */
static inline const char* plusarg(const char* name, const char* otherwise) {
  s_vpi_vlog_info info;
  const char* value = otherwise;
  size_t n = strlen(name);
  int i;
  vpi_get_vlog_info(&info);
  for (i = 1; i < info.argc; i++) {
    const char* a = info.argv[i];
    if (a[0] == '+' && strncmp(a + 1, name, n) == 0 && (a[n + 1] == '=' || a[n + 1] == '\0'))
      value = a[n + 1] == '=' ? a + n + 2 : "";
  }
  return value;
}

#endif
