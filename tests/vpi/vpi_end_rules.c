/* A VPI plug-in for the rules of a run's end, driven by the shell through files in the working
 * directory. +work=routine: the routine at 12 ns makes the file "working", then computes for
 * +secs=S seconds of its thread's CPU time (2 by default) and says "end_rules: worked";
 * +work=end: the end-of-simulation routine does the same, then writes its results to results.txt
 * (as a test framework writes its report). +block=routine or +block=end: that routine makes the
 * file "blocked" and waits for good, as a co-simulation client whose peer never answers.
 * +thread=exitN: a thread of the plug-in's calls exit(N) once the file "go" exists (+thread=inexitN:
 * the thread first asks the simulator's version, as a client's thread that talks to it).
 * +exit=N: the routine at 12 ns calls exit(N). +atexit=exitN: an exit handler that calls exit(N). +altstack=KIB: the run's thread gets a
 * signal stack of KIB KiB with an inaccessible page below it, as an interpreter's fault handler
 * gives one; +timer=US: a timer of the plug-in's every US microseconds whose handler runs on that
 * stack. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "plugin.h"

static const char* work = "";
static const char* block = "";
static const char* thread_kind = "";
static const char* at_exit = "";
static const char* exit_at_12 = "";
static double secs = 2;
static volatile sig_atomic_t ticks = 0;

static void make(const char* path) {
  FILE* f = fopen(path, "w");
  if (f != NULL)
    fclose(f);
}

/* Work on the CPU: a loaded machine makes it take longer, never shorter. */
static void compute(void) {
  struct timespec t;
  volatile unsigned long x = 0;
  double start;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  start = t.tv_sec + t.tv_nsec / 1e9;
  make("working");
  do {
    for (int i = 0; i < 100000; i++)
      x += (unsigned long)i;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  } while (t.tv_sec + t.tv_nsec / 1e9 - start < secs);
  vpi_printf("end_rules: worked\n");
}

static void wait_for_good(void) {
  make("blocked");
  for (;;)
    pause();
}

static PLI_INT32 at_12ns(p_cb_data d) {
  (void)d;
  vpi_printf("end_rules: at %u ns\n", now_ns());
  if (strcmp(work, "routine") == 0)
    compute();
  if (strcmp(block, "routine") == 0)
    wait_for_good();
  if (*exit_at_12 != 0)
    exit(atoi(exit_at_12));
  return 0;
}

static PLI_INT32 at_end(p_cb_data d) {
  (void)d;
  if (strcmp(work, "end") == 0) {
    FILE* f;
    compute();
    f = fopen("results.txt", "w");
    if (f != NULL) {
      fputs("results\n", f);
      fclose(f);
    }
  }
  if (strcmp(block, "end") == 0)
    wait_for_good();
  return 0;
}

static void* in_thread(void* arg) {
  struct stat st;
  struct timespec t = {0, 1000000};
  (void)arg;
  if (strncmp(thread_kind, "in", 2) == 0) {
    s_vpi_vlog_info info;
    vpi_get_vlog_info(&info);
    thread_kind += 2;
  }
  while (stat("go", &st) != 0)
    nanosleep(&t, NULL);
  exit(atoi(thread_kind + 4));
  return NULL;
}

static void on_exit_call(void) { exit(atoi(at_exit + 4)); }

static void small_signal_stack(size_t kib) {
  const size_t page = 4096;
  stack_t ss;
  char* base = mmap(NULL, page + kib * 1024, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  memset(&ss, 0, sizeof ss);
  if (base == MAP_FAILED || mprotect(base, page, PROT_NONE) != 0) {
    vpi_printf("end_rules: no signal stack\n");
    exit(3);
  }
  ss.ss_sp = base + page;
  ss.ss_size = kib * 1024;
  if (sigaltstack(&ss, NULL) != 0) {
    vpi_printf("end_rules: no signal stack\n");
    exit(3);
  }
}

static void on_tick(int sig) {
  (void)sig;
  ticks = ticks + 1;
}

static void start_timer(long us) {
  struct sigaction sa;
  struct sigevent ev;
  timer_t timer;
  struct itimerspec every;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_tick;
  sa.sa_flags = SA_RESTART | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, NULL);
  memset(&ev, 0, sizeof ev);
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGWINCH;
  ev._sigev_un._tid = gettid();
  every.it_interval.tv_sec = every.it_value.tv_sec = 0;
  every.it_interval.tv_nsec = every.it_value.tv_nsec = us * 1000;
  timer_create(CLOCK_MONOTONIC, &ev, &timer);
  timer_settime(timer, 0, &every, NULL);
}

static void startup(void) {
  const char* stack_kib = plusarg("altstack", "");
  const char* timer_us = plusarg("timer", "");
  work = plusarg("work", work);
  block = plusarg("block", block);
  thread_kind = plusarg("thread", thread_kind);
  at_exit = plusarg("atexit", at_exit);
  exit_at_12 = plusarg("exit", exit_at_12);
  secs = atof(plusarg("secs", "2"));
  if (*stack_kib != 0)
    small_signal_stack((size_t)atoi(stack_kib));
  if (*timer_us != 0)
    start_timer(atol(timer_us));
  if (*at_exit != 0)
    atexit(on_exit_call);
  if (strcmp(work, "routine") == 0 || strcmp(block, "routine") == 0 || *exit_at_12 != 0)
    register_cb(cbAfterDelay, at_12ns, NULL, 12);
  if (strcmp(work, "end") == 0 || strcmp(block, "end") == 0)
    register_cb(cbEndOfSimulation, at_end, NULL, 0);
  if (*thread_kind != 0) {
    pthread_t t;
    pthread_create(&t, NULL, in_thread, NULL);
    pthread_detach(t);
  }
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
