/* A VPI plug-in that ends the process the way +world=KIND says, in the routine +at=WHERE names:
 * "startup" (the start-up routine), "cb" (an after-delay routine at 12 ns, the default) or "end"
 * (the end-of-simulation routine). KIND: "abort", "trap" (an illegal instruction), "bus" (a read
 * past the end of a mapped empty file), "exit0", "exit3", "fork" (a child that just exits),
 * "fork_exec" (a child whose exec fails, then exit(1)). Each routine first prints a line, which
 * must not be lost. +chatty=N prints one line every 5 ns, N lines, then faults with "+world=null"
 * or stops. The VHPI entries do the same with "+vhpi_world=KIND". */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin.h"

static const char* kind = "";
static const char* where = "cb";
static int chatty = 0;
static int lines = 0;

/* The null write and the trap must reach the run time's handlers, not the sanitizer's checks. */
__attribute__((no_sanitize("null", "address"))) static void go_wrong(const char* in) {
  vpi_printf("world: %s in %s at %u ns\n", kind, in, now_ns());
  if (strcmp(kind, "abort") == 0)
    abort();
  if (strcmp(kind, "trap") == 0)
    __builtin_trap();
  if (strcmp(kind, "null") == 0)
    *(volatile int*)NULL = 1;
  if (strcmp(kind, "bus") == 0) {
    char name[] = "/tmp/vpi_world_XXXXXX";
    int fd = mkstemp(name);
    unlink(name);
    volatile char* p = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
    (void)p[0];
  }
  if (strcmp(kind, "exit0") == 0)
    exit(0);
  if (strcmp(kind, "exit3") == 0)
    exit(3);
  if (strncmp(kind, "fork", 4) == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      if (strcmp(kind, "fork_exec") == 0)
        execlp("/nonexistent/helper", "helper", (char*)NULL);
      exit(1);
    }
    waitpid(pid, NULL, 0);
  }
}

static PLI_INT32 at_cb(p_cb_data d) {
  go_wrong("a callback");
  return 0;
}

static PLI_INT32 at_end(p_cb_data d) {
  go_wrong("the end routine");
  return 0;
}

static PLI_INT32 each_5ns(p_cb_data d) {
  vpi_printf("chatty line %d at %u ns\n", ++lines, now_ns());
  if (lines < chatty)
    register_cb(cbAfterDelay, each_5ns, NULL, 5);
  else if (*kind != 0)
    go_wrong("a chatty callback");
  return 0;
}

static void startup(void) {
  s_vpi_vlog_info info;
  int i;
  vpi_get_vlog_info(&info);
  for (i = 1; i < info.argc; i++) {
    if (strncmp(info.argv[i], "+world=", 7) == 0)
      kind = info.argv[i] + 7;
    if (strncmp(info.argv[i], "+at=", 4) == 0)
      where = info.argv[i] + 4;
    if (strncmp(info.argv[i], "+chatty=", 8) == 0)
      chatty = atoi(info.argv[i] + 8);
  }
  if (chatty > 0) {
    register_cb(cbAfterDelay, each_5ns, NULL, 5);
    return;
  }
  if (*kind == 0)
    return;
  if (strcmp(where, "startup") == 0)
    go_wrong("the start-up routine");
  else if (strcmp(where, "end") == 0)
    register_cb(cbEndOfSimulation, at_end, NULL, 0);
  else
    register_cb(cbAfterDelay, at_cb, NULL, 12);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
