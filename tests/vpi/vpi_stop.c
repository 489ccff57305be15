/* A VPI plug-in that ends the run from the callback named on the command line: +stop=REASON
 * asks vpiStop, +finish=REASON vpiFinish, once the time given by the reason's row is reached. */
#include <stddef.h>
#include <string.h>

#include "plugin.h"

static PLI_INT32 op;
static const char* reason_name;

static PLI_INT32 end_run(p_cb_data d) {
  vpi_printf("stop: %s at %u ns returns %d\n", reason_name, now_ns(), (int)vpi_control(op, 0));
  return 0;
}

/* clk changes every 5 ns: the first change from 20 ns on ends the run. */
static PLI_INT32 on_clk(p_cb_data d) {
  if (now_ns() >= 20 && op != 0) {
    end_run(d);
    op = 0;
  }
  return 0;
}

/* One-shot: registered again at each time step until 30 ns. */
static PLI_INT32 on_next_time(p_cb_data d) {
  if (now_ns() >= 30)
    return end_run(d);
  register_cb(cbNextSimTime, on_next_time, NULL, 0);
  return 0;
}

static const struct {
  const char* name;
  PLI_INT32 reason;
  PLI_UINT32 delay_ns;
} rows[] = {{"cbValueChange", cbValueChange, 0},       {"cbReadWriteSynch", cbReadWriteSynch, 25},
            {"cbReadOnlySynch", cbReadOnlySynch, 25}, {"cbNextSimTime", cbNextSimTime, 0},
            {"cbAfterDelay", cbAfterDelay, 35},       {"cbStartOfSimulation", cbStartOfSimulation, 0}};

static PLI_INT32 on_start(p_cb_data d) {
  int i;
  for (i = 0; i < (int)(sizeof rows / sizeof rows[0]); i++) {
    if (strcmp(rows[i].name, reason_name) != 0)
      continue;
    if (rows[i].reason == cbValueChange)
      register_cb(cbValueChange, on_clk, vpi_handle_by_name("test_spi_link1.clk", NULL), 0);
    else if (rows[i].reason == cbNextSimTime)
      register_cb(cbNextSimTime, on_next_time, NULL, 0);
    else if (rows[i].reason == cbStartOfSimulation)
      end_run(d);
    else
      register_cb(rows[i].reason, end_run, NULL, rows[i].delay_ns);
  }
  return 0;
}

static PLI_INT32 on_end(p_cb_data d) {
  vpi_printf("stop: end of simulation at %u ns\n", now_ns());
  return 0;
}

static void startup(void) {
  s_vpi_vlog_info info;
  int i;
  vpi_get_vlog_info(&info);
  for (i = 1; i < info.argc; i++) {
    if (strncmp(info.argv[i], "+stop=", 6) == 0) {
      op = vpiStop;
      reason_name = info.argv[i] + 6;
    } else if (strncmp(info.argv[i], "+finish=", 8) == 0) {
      op = vpiFinish;
      reason_name = info.argv[i] + 8;
    }
  }
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
  register_cb(cbEndOfSimulation, on_end, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
