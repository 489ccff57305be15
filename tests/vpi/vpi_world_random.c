/* The plug-in side of the random edge world (tests/e2e/world_random.py): what a real client's
 * ordinary code does beside the run, and the ways it ends it, each by a plus-argument.
 *
 * +cb=N: a routine every N ns prints "cb K" (K from 1) through +cbio=vpi (vpi_printf), printf
 * or fwrite. +threads=M: M threads, each printing +tlines=L lines "tJ K" one every +tgap=US
 * microseconds through +tio=printf, fwrite or write (one write(1) per line). +timer=US: a
 * SIGALRM handler that counts, fired every US microseconds, installed with SA_RESTART when
 * +restart is given. +altstack: the start-up routine gives the run's thread a signal stack of
 * its own. +setvbuf=full|line|none|SIZE: the plug-in's own buffer for stdout (SIZE bytes, fully
 * buffered). +end=KIND +end_ns=T: the routine at T ns does "exitN", "abort", "fault" (a write
 * through a null pointer) or "block" (waits forever, as a client for a peer that never answers).
 * +thend=KIND +thend_ms=MS: a thread of the plug-in's does "exitN", "abort" or "fault" MS ms after
 * the start-up routine. +endcb=KIND: the end-of-simulation routine prints "endcb", then does
 * "exitN" or "block"; it first waits for the printing threads (at most 8), as a client does.
 * Each line the plug-in prints is whole, so that the test can count them. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "plugin.h"

static int cb_every, cb_count, nbr_threads, thread_lines, thread_gap_us, end_ns, thend_ms;
static const char* cbio = "vpi";
static const char* tio = "printf";
static const char* end_kind = "";
static const char* thend_kind = "";
static const char* endcb_kind = "";
static volatile sig_atomic_t alarms;
static s_vpi_time cb_delay, end_delay;
static pthread_t printers[8];

static void after_ns(s_vpi_time* delay, PLI_INT32 (*rtn)(p_cb_data), PLI_UINT32 ns);

static void on_alarm(int sig) {
  (void)sig;
  alarms++;
}

static void sleep_us(long us) {
  struct timespec t = {us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0)
    ;
}

static void block_forever(void) {
  for (;;)
    pause();
}

/* The fault must reach the run time's handler, not the sanitizer's check. */
__attribute__((no_sanitize("null", "address"))) static void end_by(const char* kind) {
  if (strncmp(kind, "exit", 4) == 0)
    exit(atoi(kind + 4));
  if (strcmp(kind, "abort") == 0)
    abort();
  if (strcmp(kind, "fault") == 0)
    *(volatile int*)NULL = 1;
  if (strcmp(kind, "block") == 0)
    block_forever();
}

static void print_line(const char* how, const char* line) {
  size_t n = strlen(line);
  if (strcmp(how, "vpi") == 0)
    vpi_printf("%s", line);
  else if (strcmp(how, "printf") == 0)
    printf("%s", line);
  else if (strcmp(how, "fwrite") == 0)
    fwrite(line, 1, n, stdout);
  else {
    /* One write per line; a signal may cut it short like any write. */
    size_t done = 0;
    while (done < n) {
      ssize_t w = write(1, line + done, n - done);
      if (w < 0)
        return;
      done += (size_t)w;
    }
  }
}

static void* printer(void* arg) {
  int j = (int)(long)arg, k;
  char line[64];
  for (k = 1; k <= thread_lines; k++) {
    snprintf(line, sizeof line, "t%d %d\n", j, k);
    print_line(tio, line);
    if (thread_gap_us > 0)
      sleep_us(thread_gap_us);
  }
  return NULL;
}

static void* ender(void* arg) {
  (void)arg;
  sleep_us(thend_ms * 1000L);
  end_by(thend_kind);
  return NULL;
}

static PLI_INT32 each_cb(p_cb_data d) {
  char line[64];
  (void)d;
  snprintf(line, sizeof line, "cb %d\n", ++cb_count);
  print_line(cbio, line);
  after_ns(&cb_delay, each_cb, (PLI_UINT32)cb_every);
  return 0;
}

static PLI_INT32 at_end_ns(p_cb_data d) {
  (void)d;
  end_by(end_kind);
  return 0;
}

/* As a client does, the end routine waits for its printing threads before it reports. */
static PLI_INT32 at_end_of_simulation(p_cb_data d) {
  int i;
  (void)d;
  for (i = 0; i < nbr_threads && i < 8; i++)
    pthread_join(printers[i], NULL);
  if (*endcb_kind == 0)
    return 0;
  vpi_printf("endcb\n");
  end_by(endcb_kind);
  return 0;
}

/* A delay record of each routine's own: the simulator may keep pointing at it until the routine
 * runs. */
static void after_ns(s_vpi_time* delay, PLI_INT32 (*rtn)(p_cb_data), PLI_UINT32 ns) {
  s_cb_data cb = {cbAfterDelay, rtn, NULL, delay, NULL, 0, NULL};
  delay->type = vpiSimTime;
  delay->high = 0;
  delay->low = ns * 1000000u;
  vpi_register_cb(&cb);
}

static void startup(void) {
  const char* v;
  int i;
  cb_every = atoi(plusarg("cb", "0"));
  cbio = plusarg("cbio", cbio);
  nbr_threads = atoi(plusarg("threads", "0"));
  thread_lines = atoi(plusarg("tlines", "100"));
  thread_gap_us = atoi(plusarg("tgap", "0"));
  tio = plusarg("tio", tio);
  end_kind = plusarg("end", end_kind);
  end_ns = atoi(plusarg("end_ns", "0"));
  thend_kind = plusarg("thend", thend_kind);
  thend_ms = atoi(plusarg("thend_ms", "0"));
  endcb_kind = plusarg("endcb", endcb_kind);

  if (plusarg("altstack", NULL) != NULL) {
    static char stack[65536];
    stack_t ss = {.ss_sp = stack, .ss_size = sizeof stack, .ss_flags = 0};
    sigaltstack(&ss, NULL);
  }
  v = plusarg("setvbuf", NULL);
  if (v != NULL) {
    if (strcmp(v, "line") == 0)
      setvbuf(stdout, NULL, _IOLBF, 0);
    else if (strcmp(v, "none") == 0)
      setvbuf(stdout, NULL, _IONBF, 0);
    else {
      size_t size = strcmp(v, "full") == 0 ? 8192 : (size_t)atol(v);
      setvbuf(stdout, malloc(size), _IOFBF, size);
    }
  }
  v = plusarg("timer", NULL);
  if (v != NULL) {
    struct sigaction sa;
    struct itimerval it;
    long us = atol(v);
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_alarm;
    sa.sa_flags = plusarg("restart", NULL) != NULL ? SA_RESTART : 0;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, NULL);
    it.it_interval.tv_sec = it.it_value.tv_sec = us / 1000000;
    it.it_interval.tv_usec = it.it_value.tv_usec = us % 1000000;
    setitimer(ITIMER_REAL, &it, NULL);
  }
  if (cb_every > 0)
    after_ns(&cb_delay, each_cb, (PLI_UINT32)cb_every);
  if (*end_kind != 0)
    after_ns(&end_delay, at_end_ns, (PLI_UINT32)end_ns);
  if (*endcb_kind != 0 || nbr_threads > 0)
    register_cb(cbEndOfSimulation, at_end_of_simulation, NULL, 0);
  for (i = 0; i < nbr_threads && i < 8; i++)
    pthread_create(&printers[i], NULL, printer, (void*)(long)(i + 1));
  if (*thend_kind != 0) {
    pthread_t t;
    pthread_create(&t, NULL, ender, NULL);
    pthread_detach(t);
  }
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
