/* A VPI plug-in that tells, for each value format, whether a get and a put of a one-bit signal
 * (miso) are served or refused, and whether the registration of a system task and the opening
 * of a channel are: what the README's list of what the run does not do is held against. */
#include <stdio.h>

#include "plugin.h"

static const char* verdict(void) { return vpi_chk_error(NULL) == 0 ? "served" : "refused"; }

static PLI_INT32 on_start(p_cb_data d) {
  vpiHandle miso = vpi_handle_by_name("test_spi_link1.miso", NULL);
  s_vpi_systf_data task = {1 /* vpiSysTask */, 0, "$task", NULL, NULL, NULL, NULL};
  PLI_INT32 format;
  for (format = vpiBinStrVal; format <= vpiObjTypeVal; format++) {
    s_vpi_value v;
    v.format = format;
    v.value.str = (PLI_BYTE8*)"1";
    vpi_get_value(miso, &v);
    vpi_printf("formats: %d get %s", (int)format, verdict());
    v.format = format;
    if (format == vpiIntVal || format == vpiScalarVal)
      v.value.integer = 1;
    else
      v.value.str = (PLI_BYTE8*)"1";
    vpi_put_value(miso, &v, NULL, vpiNoDelay);
    vpi_printf(" put %s\n", verdict());
    vpi_put_value(miso, NULL, NULL, vpiReleaseFlag);
  }
  vpi_register_systf(&task);
  vpi_printf("formats: vpi_register_systf %s\n", verdict());
  vpi_mcd_open("formats.log");
  vpi_printf("formats: vpi_mcd_open %s\n", verdict());
  return 0;
}

static void startup(void) { register_cb(cbStartOfSimulation, on_start, NULL, 0); }

void (*vlog_startup_routines[])(void) = {startup, NULL};
