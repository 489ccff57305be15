/* A VPI plug-in that uses the C library's stdout as any C program does, as +stdio=KIND says:
 *  - "fd": at the start of the simulation, fileno(stdout) is descriptor 1 (isatty, fstat, dup
 *    and dup2 on it as on descriptor 1 itself: "fd checks ok", else the first that failed), then
 *    "fd a" by vpi_printf, its flush, "fd b" written to fileno(stdout), "fd c" by printf.
 *  - "freopen": at 5 ns, "before the reopen" by vpi_printf, then stdout reopened on the file
 *    plugin.log and "to the log" printed; the end routine prints "at the end".
 *  - "child": at the start, system("yes | head -1"), whose yes must end quietly by SIGPIPE, and a
 *    forked child that reports the disposition of SIGPIPE it started with ("child SIGPIPE
 *    default", else "child SIGPIPE changed").
 *  - "thread": a thread prints "thread line N ok" through printf while a routine every 1 ns asks
 *    for the time and registers the next one (with --vpi-trace, the run's trace lines come
 *    between); the end routine stops the thread and prints "thread lines N". */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "plugin.h"

static const char* kind = "";
static pthread_t printer;
static volatile int thread_lines = 0;
static volatile int thread_stop = 0;

static const char* fd_checks(void) {
  struct stat a, b;
  int d;
  if (fileno(stdout) != 1)
    return "fileno";
  if (isatty(fileno(stdout)) != isatty(1))
    return "isatty";
  if (fstat(fileno(stdout), &a) != 0 || fstat(1, &b) != 0 || a.st_ino != b.st_ino || a.st_dev != b.st_dev)
    return "fstat";
  d = dup(fileno(stdout));
  if (d < 0)
    return "dup";
  if (dup2(d, fileno(stdout)) != 1)
    return "dup2";
  close(d);
  return NULL;
}

static PLI_INT32 fd_start(p_cb_data cb) {
  const char* bad = fd_checks();
  (void)cb;
  if (bad == NULL)
    vpi_printf("fd checks ok\n");
  else
    vpi_printf("fd check failed: %s\n", bad);
  vpi_printf("fd a\n");
  fflush(stdout);
  if (write(fileno(stdout), "fd b\n", 5) != 5)
    vpi_printf("fd b not written\n");
  printf("fd c\n");
  return 0;
}

static PLI_INT32 reopen_at_5ns(p_cb_data cb) {
  (void)cb;
  vpi_printf("before the reopen\n");
  if (freopen("plugin.log", "w", stdout) == NULL) {
    perror("freopen");
    return 0;
  }
  printf("to the log\n");
  return 0;
}

static PLI_INT32 reopen_end(p_cb_data cb) {
  (void)cb;
  printf("at the end\n");
  return 0;
}

static PLI_INT32 child_start(p_cb_data cb) {
  struct sigaction sa;
  int status = 0;
  pid_t pid;
  (void)cb;
  fflush(stdout);
  if (system("yes | head -1") != 0)
    vpi_printf("system failed\n");
  fflush(stdout);
  pid = fork();
  if (pid == 0) {
    sigaction(SIGPIPE, NULL, &sa);
    _exit((sa.sa_flags & SA_SIGINFO) == 0 && sa.sa_handler == SIG_DFL ? 0 : 1);
  }
  waitpid(pid, &status, 0);
  vpi_printf("child SIGPIPE %s\n", WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "default" : "changed");
  return 0;
}

static void* print_lines(void* arg) {
  int i;
  (void)arg;
  for (i = 1; !__atomic_load_n(&thread_stop, __ATOMIC_ACQUIRE); i++) {
    printf("thread line %d ok\n", i);
    __atomic_store_n(&thread_lines, i, __ATOMIC_RELEASE);
  }
  return NULL;
}

static PLI_INT32 each_ns(p_cb_data cb) {
  (void)cb;
  (void)now_ns();
  register_cb(cbAfterDelay, each_ns, NULL, 1);
  return 0;
}

static PLI_INT32 thread_end(p_cb_data cb) {
  (void)cb;
  __atomic_store_n(&thread_stop, 1, __ATOMIC_RELEASE);
  pthread_join(printer, NULL);
  vpi_printf("thread lines %d\n", __atomic_load_n(&thread_lines, __ATOMIC_ACQUIRE));
  return 0;
}

static void startup(void) {
  kind = plusarg("stdio", kind);
  if (strcmp(kind, "fd") == 0) {
    register_cb(cbStartOfSimulation, fd_start, NULL, 0);
  } else if (strcmp(kind, "freopen") == 0) {
    register_cb(cbAfterDelay, reopen_at_5ns, NULL, 5);
    register_cb(cbEndOfSimulation, reopen_end, NULL, 0);
  } else if (strcmp(kind, "child") == 0) {
    register_cb(cbStartOfSimulation, child_start, NULL, 0);
  } else if (strcmp(kind, "thread") == 0) {
    struct timespec ms = {0, 1000000};
    pthread_create(&printer, NULL, print_lines, NULL);
    while (__atomic_load_n(&thread_lines, __ATOMIC_ACQUIRE) < 100)
      nanosleep(&ms, NULL);
    register_cb(cbAfterDelay, each_ns, NULL, 1);
    register_cb(cbEndOfSimulation, thread_end, NULL, 0);
  }
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
