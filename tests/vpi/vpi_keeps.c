/* A VPI plug-in for what an end at once leaves. +hang: the routine at 12 ns waits for good, as a
 * co-simulation client whose peer never answers, the run's pid written to "hung" (the moment for
 * the test's signal); +hang=exit0: a thread of the plug-in's calls exit(0) from there while the
 * routine waits for it. +hang=end, +hang=end_exit0: the same in the end-of-simulation routine,
 * the simulation over. +spawn: a routine at 1 ns, once the outputs are open, starts a child
 * that outlives the run ("sleep 30", its pid written to "child.pid"), as a plug-in's helper
 * does. */
#define _GNU_SOURCE
#include <pthread.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "plugin.h"

extern char** environ;

static const char* hang = NULL;

static void note(const char* file, long v) {
  FILE* f = fopen(file, "w");
  if (f != NULL) {
    fprintf(f, "%ld\n", v);
    fclose(f);
  }
}

static void* exit_thread(void* arg) {
  (void)arg;
  exit(0);
}

static PLI_INT32 at_12ns(p_cb_data d) {
  (void)d;
  if (strcmp(hang, "exit0") == 0 || strcmp(hang, "end_exit0") == 0) {
    pthread_t t;
    pthread_create(&t, NULL, exit_thread, NULL);
    pthread_join(t, NULL);
  }
  note("hung", getpid());
  for (;;)
    pause();
  return 0;
}

static PLI_INT32 at_1ns(p_cb_data d) {
  char* argv[] = {"sleep", "30", NULL};
  pid_t child;
  (void)d;
  if (posix_spawnp(&child, "sleep", NULL, NULL, argv, environ) == 0)
    note("child.pid", child);
  return 0;
}

/* A delay record of its own for each: the simulator may point at it until the routine runs. */
static void after(PLI_INT32 (*rtn)(p_cb_data), s_vpi_time* delay, PLI_UINT32 ns) {
  s_cb_data cb = {cbAfterDelay, rtn, NULL, delay, NULL, 0, NULL};
  delay->type = vpiSimTime;
  delay->high = 0;
  delay->low = ns * 1000000u;
  vpi_register_cb(&cb);
}

static void startup(void) {
  static s_vpi_time at_1, at_12;
  hang = plusarg("hang", NULL);
  if (hang != NULL && strncmp(hang, "end", 3) == 0) {
    s_cb_data cb = {cbEndOfSimulation, at_12ns, NULL, NULL, NULL, 0, NULL};
    vpi_register_cb(&cb);
  } else if (hang != NULL) {
    after(at_12ns, &at_12, 12);
  }
  if (plusarg("spawn", NULL) != NULL)
    after(at_1ns, &at_1, 1);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
