/* A VPI plug-in whose text meets the run's writes at their edges, as +writes=KIND says:
 *  - "eintr": a SIGALRM handler installed without SA_RESTART (as Python's signal module installs
 *    its handlers) fires every 3 ms, and a routine prints one line every 5 ns, "line N" (N from 1), through
 *    +via=vpi (vpi_printf, the default) or mcd (vpi_mcd_printf on standard output); with
 *    +ownbuf, stdout has a 64 KiB buffer of the plug-in's own.
 *  - "progress": at 5 ns, "progress 50%" through vpi_printf, with no line end.
 *  - "closed": at 5 ns, fclose(stdout), then "after the close T" through vpi_printf and
 *    vpi_mcd_printf at 5 ns and 10 ns, each checking the count they return. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "plugin.h"

static const char* via = "vpi";
static char own_buffer[1 << 16];

static void on_alarm(int sig) { (void)sig; }

static PLI_INT32 line_each_5ns(p_cb_data d) {
  static int count = 0;
  (void)d;
  ++count;
  if (strcmp(via, "mcd") == 0)
    vpi_mcd_printf(1, "line %d\n", count);
  else
    vpi_printf("line %d\n", count);
  register_cb(cbAfterDelay, line_each_5ns, NULL, 5);
  return 0;
}

static PLI_INT32 progress_at_5ns(p_cb_data d) {
  (void)d;
  vpi_printf("progress 50%%");
  return 0;
}

static PLI_INT32 after_close(p_cb_data d) {
  char want[64];
  int n;
  (void)d;
  n = snprintf(want, sizeof want, "after the close %u\n", now_ns());
  if (vpi_printf("after the close %u\n", now_ns()) != n || vpi_mcd_printf(1, "after the close %u\n", now_ns()) != n)
    abort();
  if (now_ns() < 10)
    register_cb(cbAfterDelay, after_close, NULL, 5);
  return 0;
}

static PLI_INT32 close_at_5ns(p_cb_data d) {
  fclose(stdout);
  return after_close(d);
}

static void startup(void) {
  const char* kind = plusarg("writes", "");
  if (strcmp(kind, "eintr") == 0) {
    struct sigaction sa;
    struct itimerval it = {{0, 3000}, {0, 3000}};
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_alarm;
    sigaction(SIGALRM, &sa, NULL);
    via = plusarg("via", via);
    if (plusarg("ownbuf", NULL) != NULL)
      setvbuf(stdout, own_buffer, _IOFBF, sizeof own_buffer);
    register_cb(cbAfterDelay, line_each_5ns, NULL, 5);
    setitimer(ITIMER_REAL, &it, NULL);
  } else if (strcmp(kind, "progress") == 0) {
    register_cb(cbAfterDelay, progress_at_5ns, NULL, 5);
  } else if (strcmp(kind, "closed") == 0) {
    register_cb(cbAfterDelay, close_at_5ns, NULL, 5);
  }
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
