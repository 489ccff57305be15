/* What the world plug-ins share: a wait on one of the process's threads, by what /proc says it
   is doing. */
#ifndef ZELK_TEST_WAIT_THREAD_H
#define ZELK_TEST_WAIT_THREAD_H

#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

/* Waits until thread tid of this process is blocked in the system call that /proc shows as call
   ("0 0x0 ": a read of descriptor 0; "1 0x1 ": a write to descriptor 1). */
static inline void wait_thread_in_call(pid_t tid, const char* call) {
  char path[64], text[64];
  struct timespec t = {0, 1000000};
  snprintf(path, sizeof path, "/proc/self/task/%d/syscall", (int)tid);
  for (;;) {
    FILE* f = fopen(path, "r");
    int n = f != NULL && fgets(text, sizeof text, f) != NULL;
    if (f != NULL)
      fclose(f);
    if (n && strncmp(text, call, strlen(call)) == 0)
      return;
    nanosleep(&t, NULL);
  }
}

#endif
