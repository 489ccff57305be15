/* A VPI plug-in that writes to standard output beside the run, as +stdout=KIND says:
 *  - "handler": a SIGALRM handler (an interval timer of 50 us) writes "handler line" to
 *    descriptor 1 itself, while a routine every 5 ns prints long lines through printf; the end
 *    routine stops the timer and prints how many lines the handler wrote ("handler lines N").
 *  - "alarm": a SIGALRM handler installed without SA_RESTART (an interval timer of 1 ms) that
 *    does nothing, and a vpi_printf line every 1 us, so that blocked writes are interrupted.
 *  - "thread": a thread of the plug-in's prints 100,000 lines through printf; the run starts
 *    once it has printed 1,000.
 *  - "order": a routine every 5 ns, +order=N times, writes by turns through vpi_printf, its
 *    flush and descriptor 1 ("order a at T ns" to "order e at T ns").
 *  - "flood": a routine every 1 ns prints +burst=N lines (100 by default) "flood line T.K"
 *    through +via=vpi (vpi_printf, the default), printf or mcd (vpi_mcd_printf on descriptor 1);
 *    with +alarm, a SIGALRM handler installed without SA_RESTART fires every 100 us.
 *  - "ownbuf": at the start, setvbuf(stdout, own, _IOFBF, 65520), then "ownbuf line T" by
 *    printf every 1 ns.
 *  - "closed": at 5 ns, fclose(stdout), then plugin.log opened (on descriptor 1, the lowest
 *    free), "to the log" written to it and closed at the end. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "plugin.h"

static const char* kind = "";
static int order = 0;
static volatile sig_atomic_t handler_lines = 0;
static volatile int thread_lines = 0;

static void start_timer(long us) {
  struct itimerval it = {{0, us}, {0, us}};
  setitimer(ITIMER_REAL, &it, NULL);
}

static void on_alarm_write(int sig) {
  static const char line[] = "handler line\n";
  (void)sig;
  if (write(1, line, sizeof line - 1) == (ssize_t)(sizeof line - 1))
    ++handler_lines;
}

static void on_alarm_nothing(int sig) { (void)sig; }

static PLI_INT32 print_each_5ns(p_cb_data d) {
  int i;
  (void)d;
  for (i = 0; i < 20; i++)
    printf("printf line %u.%d %s\n", now_ns(), i,
           "................................................................................");
  register_cb(cbAfterDelay, print_each_5ns, NULL, 5);
  return 0;
}

static PLI_INT32 at_end(p_cb_data d) {
  (void)d;
  start_timer(0);
  printf("handler lines %d\n", (int)handler_lines);
  return 0;
}

static PLI_INT32 print_each_us(p_cb_data d) {
  (void)d;
  vpi_printf("alarm line at %u ns\n", now_ns());
  register_cb(cbAfterDelay, print_each_us, NULL, 1000);
  return 0;
}

static void* print_lines(void* arg) {
  int i;
  (void)arg;
  for (i = 1; i <= 100000; i++) {
    printf("thread line %d of the plug-in's own thread\n", i);
    __atomic_store_n(&thread_lines, i, __ATOMIC_RELEASE);
  }
  return NULL;
}

static PLI_INT32 order_each_5ns(p_cb_data d) {
  char line[64];
  struct iovec v;
  (void)d;
  vpi_printf("order a at %u ns\n", now_ns());
  fflush(stdout);
  dprintf(1, "order b at %u ns\n", now_ns());
  v.iov_base = line;
  v.iov_len = (size_t)snprintf(line, sizeof line, "order c at %u ns\n", now_ns());
  if (writev(1, &v, 1) != (ssize_t)v.iov_len)
    abort();
  printf("order d at %u ns\n", now_ns());
  fflush(stdout);
  v.iov_len = (size_t)snprintf(line, sizeof line, "order e at %u ns\n", now_ns());
  if (write(1, line, v.iov_len) != (ssize_t)v.iov_len)
    abort();
  if (--order > 0)
    register_cb(cbAfterDelay, order_each_5ns, NULL, 5);
  return 0;
}

static int burst = 100;
static const char* via = "vpi";
static char own_buffer[65520];
static int log_fd = -1;

static PLI_INT32 flood_each_ns(p_cb_data d) {
  int i;
  (void)d;
  for (i = 0; i < burst; i++) {
    if (strcmp(via, "printf") == 0)
      printf("flood line %u.%d\n", now_ns(), i);
    else if (strcmp(via, "mcd") == 0)
      vpi_mcd_printf(1, "flood line %u.%d\n", now_ns(), i);
    else
      vpi_printf("flood line %u.%d\n", now_ns(), i);
  }
  register_cb(cbAfterDelay, flood_each_ns, NULL, 1);
  return 0;
}

static PLI_INT32 ownbuf_each_ns(p_cb_data d) {
  (void)d;
  printf("ownbuf line %u\n", now_ns());
  register_cb(cbAfterDelay, ownbuf_each_ns, NULL, 1);
  return 0;
}

static PLI_INT32 close_at_5ns(p_cb_data d) {
  static const char line[] = "to the log\n";
  (void)d;
  fclose(stdout);
  log_fd = open("plugin.log", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (log_fd < 0 || write(log_fd, line, sizeof line - 1) != (ssize_t)(sizeof line - 1))
    abort();
  return 0;
}

static PLI_INT32 close_end(p_cb_data d) {
  (void)d;
  close(log_fd);
  return 0;
}

static void startup(void) {
  struct sigaction sa;
  kind = plusarg("stdout", kind);
  order = atoi(plusarg("order", "0"));
  memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  if (strcmp(kind, "handler") == 0) {
    sa.sa_handler = on_alarm_write;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, NULL);
    register_cb(cbAfterDelay, print_each_5ns, NULL, 5);
    register_cb(cbEndOfSimulation, at_end, NULL, 0);
    start_timer(50);
  } else if (strcmp(kind, "alarm") == 0) {
    sa.sa_handler = on_alarm_nothing;
    sigaction(SIGALRM, &sa, NULL);
    register_cb(cbAfterDelay, print_each_us, NULL, 1000);
    start_timer(1000);
  } else if (strcmp(kind, "thread") == 0) {
    pthread_t t;
    struct timespec ms = {0, 1000000};
    pthread_create(&t, NULL, print_lines, NULL);
    pthread_detach(t);
    while (__atomic_load_n(&thread_lines, __ATOMIC_ACQUIRE) < 1000)
      nanosleep(&ms, NULL);
  } else if (strcmp(kind, "order") == 0 && order > 0) {
    register_cb(cbAfterDelay, order_each_5ns, NULL, 5);
  } else if (strcmp(kind, "flood") == 0) {
    burst = atoi(plusarg("burst", "100"));
    via = plusarg("via", via);
    if (plusarg("alarm", NULL) != NULL) {
      sa.sa_handler = on_alarm_nothing;
      sigaction(SIGALRM, &sa, NULL);
      start_timer(100);
    }
    register_cb(cbAfterDelay, flood_each_ns, NULL, 1);
  } else if (strcmp(kind, "ownbuf") == 0) {
    setvbuf(stdout, own_buffer, _IOFBF, sizeof own_buffer);
    register_cb(cbAfterDelay, ownbuf_each_ns, NULL, 1);
  } else if (strcmp(kind, "closed") == 0) {
    register_cb(cbAfterDelay, close_at_5ns, NULL, 5);
    register_cb(cbEndOfSimulation, close_end, NULL, 0);
  }
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
