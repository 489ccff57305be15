/* A VPI plug-in that disturbs the process the way +world=KIND says, in the routine +at=WHERE
 * names: "startup" (the start-up routine), "first" (an after-delay routine at 0 ns, in the first
 * cycle), "cb" (an after-delay routine at 12 ns, the default) or "end" (the end-of-simulation
 * routine). KIND: "abort", "trap" (an illegal instruction), "bus" (a read past the end of a
 * mapped empty file), "exit0", "exit3", "fork" (a child that just exits), "fork_exec" (a child
 * whose exec fails, then exit(1)), "fork_null" (a child that faults before its exec), "sigint",
 * "sigterm", "sigterm2" (twice), "sighup", "sigquit" (raised), and "thread_exit0",
 * "thread_exit3", "thread_abort", "thread_null", "thread_overflow" (a recursion without end, once
 * the thread has read the time): a thread of the plug-in's that does the rest of
 * the name while the routine waits for it, or, with +detach, 100 ms after the routine returned
 * (with +go=FIFO: once the FIFO's writer closed it; with +at=flush: once the run's thread waits
 * in a write to descriptor 1). "flush" is an end routine that fills the pipe on descriptor 1,
 * then prints "held line", which the final flush then cannot write until the pipe is read.
 * Each routine first prints a line, which must not be lost. +chatty=N prints one line every
 * 5 ns, N lines, then faults with "+world=null" or stops; +burst=N prints N lines from one
 * routine at 5 ns; +direct=N writes lines by turns to descriptor 1 itself and through
 * vpi_printf and printf (flushing stdout before its own write, as a C program that mixes
 * the two does), every 5 ns, N times. The VHPI entries do the same with "+vhpi_world=KIND". */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin.h"
#include "wait_thread.h"

static const char* kind = "";
static const char* where = "cb";
static int chatty = 0;
static int lines = 0;
static int burst = 0;
static int direct = 0;
static int detach = 0;
static const char* go = NULL;
static pid_t run_tid = 0;


/* Fills the pipe on descriptor 1 to the last byte, lines of shorter lengths at its end. */
static void fill_stdout_pipe(void) {
  char line[64];
  int flags = fcntl(1, F_GETFL);
  size_t len = sizeof line;
  memset(line, 'f', sizeof line);
  fcntl(1, F_SETFL, flags | O_NONBLOCK);
  while (len > 0) {
    line[len - 1] = '\n';
    if (write(1, line, len) != (ssize_t)len) {
      line[len - 1] = 'f';
      len /= 2;
    }
  }
  fcntl(1, F_SETFL, flags);
}

static void go_wrong(const char* in);

static void* in_thread(void* arg) {
  if (detach && strcmp(where, "flush") == 0) {
    wait_thread_in_call(run_tid, "1 0x1 ");
  } else if (detach && go != NULL) {
    char c;
    int fd = open(go, O_RDONLY);
    while (read(fd, &c, 1) > 0)
      ;
    close(fd);
  } else if (detach) {
    struct timespec t = {0, 100000000};
    nanosleep(&t, NULL);
  }
  go_wrong((const char*)arg);
  return NULL;
}

static volatile int sink;

/* The stack overflow is the point: the recursion never ends. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) static int recurse(int n) {
  volatile char frame[512];
  frame[n % 512] = (char)n;
  return recurse(n + 1) + frame[0];
}
#pragma GCC diagnostic pop

/* The null write and the trap must reach the run time's handlers, not the sanitizer's checks. */
__attribute__((no_sanitize("null", "address"))) static void go_wrong(const char* in) {
  if (strncmp(kind, "thread_", 7) == 0 && strcmp(in, "a thread") != 0) {
    pthread_t t;
    vpi_printf("world: %s in %s at %u ns\n", kind, in, now_ns());
    kind += 7;
    pthread_create(&t, NULL, in_thread, "a thread");
    if (detach)
      pthread_detach(t);
    else
      pthread_join(t, NULL);
    return;
  }
  if (strcmp(in, "a thread") != 0)
    vpi_printf("world: %s in %s at %u ns\n", kind, in, now_ns());
  if (strcmp(kind, "sigint") == 0)
    raise(SIGINT);
  if (strncmp(kind, "sigterm", 7) == 0)
    raise(SIGTERM);
  if (strcmp(kind, "sigterm2") == 0)
    raise(SIGTERM);
  if (strcmp(kind, "sighup") == 0)
    raise(SIGHUP);
  if (strcmp(kind, "sigquit") == 0)
    raise(SIGQUIT);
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
  if (strcmp(kind, "overflow") == 0) {
    (void)now_ns();
    sink = recurse(0);
  }
  if (strcmp(kind, "exit0") == 0)
    exit(0);
  if (strcmp(kind, "exit3") == 0)
    exit(3);
  if (strncmp(kind, "fork", 4) == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      if (strcmp(kind, "fork_null") == 0)
        *(volatile int*)NULL = 1;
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

static PLI_INT32 at_flush(p_cb_data d) {
  fill_stdout_pipe();
  vpi_printf("held line\n");
  if (*kind != 0)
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

static PLI_INT32 burst_at_5ns(p_cb_data d) {
  int i;
  for (i = 1; i <= burst; i++)
    vpi_printf("burst line %d\n", i);
  return 0;
}

static void write_line(const char* what) {
  char line[64];
  int n = snprintf(line, sizeof line, "%s at %u ns\n", what, now_ns());
  if (write(1, line, (size_t)n) != n)
    abort();
}

static PLI_INT32 direct_each_5ns(p_cb_data d) {
  write_line("direct");
  vpi_printf("vpi_printf at %u ns\n", now_ns());
  fflush(stdout);
  write_line("direct after");
  printf("printf at %u ns\n", now_ns());
  vpi_printf("vpi_printf after at %u ns\n", now_ns());
  if (--direct > 0)
    register_cb(cbAfterDelay, direct_each_5ns, NULL, 5);
  return 0;
}

static void startup(void) {
  kind = plusarg("world", kind);
  where = plusarg("at", where);
  chatty = atoi(plusarg("chatty", "0"));
  burst = atoi(plusarg("burst", "0"));
  direct = atoi(plusarg("direct", "0"));
  detach = plusarg("detach", NULL) != NULL;
  go = plusarg("go", go);
  run_tid = gettid();
  if (strcmp(where, "flush") == 0) {
    register_cb(cbEndOfSimulation, at_flush, NULL, 0);
    return;
  }
  if (burst > 0)
    register_cb(cbAfterDelay, burst_at_5ns, NULL, 5);
  if (direct > 0)
    register_cb(cbAfterDelay, direct_each_5ns, NULL, 5);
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
  else if (strcmp(where, "first") == 0)
    register_cb(cbAfterDelay, at_cb, NULL, 0);
  else
    register_cb(cbAfterDelay, at_cb, NULL, 12);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
