/* A VPI plug-in for the ends of a run. +fail=KIND in a routine at 12 ns: "abort", "term"
 * (raises SIGTERM, a stop request) or "exitN" (calls exit(N)). +end_exit=N: the
 * end-of-simulation routine calls exit(N), as a tool that writes its report and leaves.
 * +thread=KIND: a thread of the plug-in's calls exit(0) ("exit0"), exit(3) ("exit3"), abort()
 * ("abort") or writes through a null pointer ("null"), or the run's thread raises SIGQUIT
 * ("quit", with +when=made): with +when=read once the run's thread waits in a read of standard
 * input, with +when=made:FILE the moment FILE exists (a timer's signal every 5 us holds the run's
 * thread, in the handler of the first one after FILE appeared, where it was: within the creation
 * of an output made after the start-up routines), else from a routine at 12 ns that waits for
 * it. +atexit=SIG: an exit handler that raises SIGQUIT ("quit") or sends the process a second
 * SIGTERM 1.5 s after the first ("term2"), as a signal that arrives while the process ends.
 * +block=routine: the routine at 12 ns waits for good, as a co-simulation client whose peer
 * never answers; +block=end: the end-of-simulation routine does. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "plugin.h"
#include "wait_thread.h"

static const char* fail = "";
static const char* end_exit = NULL;
static const char* thread_kind = "";
static const char* when = "";
static const char* at_exit_sig = "";
static const char* block = "";
static pid_t run_tid = 0;
static const char* made_file = NULL;  /* +when=made:FILE */
static volatile sig_atomic_t seen_made = 0;
static timer_t made_timer;

/* On the run's thread, every few microseconds: once the file exists, it stays where it is while
   the plug-in's thread ends the process. */
static void on_winch(int sig) {
  struct stat st;
  struct timespec t = {2, 0};
  const struct itimerspec off = {{0, 0}, {0, 0}};
  (void)sig;
  if (seen_made || stat(made_file, &st) != 0)
    return;
  timer_settime(made_timer, 0, &off, NULL);
  seen_made = 1;
  if (strcmp(thread_kind, "quit") == 0)
    raise(SIGQUIT);
  while (nanosleep(&t, &t) != 0)
    ;
}

/* A timer's stream of signals to the run's thread: the first that comes after the file
   appeared is taken at the return of the call that made it. */
static void start_made_timer(void) {
  struct sigaction sa;
  struct sigevent ev;
  const struct itimerspec every = {{0, 5000}, {0, 5000}};
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_winch;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, NULL);
  memset(&ev, 0, sizeof ev);
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = SIGWINCH;
  ev._sigev_un._tid = run_tid;
  timer_create(CLOCK_MONOTONIC, &ev, &made_timer);
  timer_settime(made_timer, 0, &every, NULL);
}

/* The null write must reach the run time's handler, not the sanitizer's check. */
__attribute__((no_sanitize("null", "address"))) static void* in_thread(void* arg) {
  (void)arg;
  if (strcmp(when, "read") == 0)
    wait_thread_in_call(run_tid, "0 0x0 ");
  if (made_file != NULL) {
    struct timespec t = {0, 100000};
    while (!seen_made)
      nanosleep(&t, NULL);
  }
  if (strcmp(thread_kind, "exit0") == 0)
    exit(0);
  if (strcmp(thread_kind, "exit3") == 0)
    exit(3);
  if (strcmp(thread_kind, "abort") == 0)
    abort();
  if (strcmp(thread_kind, "null") == 0)
    *(volatile int*)NULL = 1;
  return NULL;
}

/* Waits as a client blocked on its peer's socket does: the signals it takes resume the wait. */
static void wait_for_good(void) {
  for (;;)
    pause();
}

static PLI_INT32 at_12ns(p_cb_data d) {
  (void)d;
  vpi_printf("end_world: at %u ns\n", now_ns());
  if (strcmp(block, "routine") == 0)
    wait_for_good();
  if (strcmp(fail, "abort") == 0)
    abort();
  if (strcmp(fail, "term") == 0)
    raise(SIGTERM);
  if (strncmp(fail, "exit", 4) == 0)
    exit(atoi(fail + 4));
  if (*thread_kind != 0 && *when == 0) {
    pthread_t t;
    pthread_create(&t, NULL, in_thread, NULL);
    pthread_join(t, NULL);
  }
  return 0;
}

static PLI_INT32 at_end(p_cb_data d) {
  (void)d;
  vpi_printf("end_world: end routine\n");
  if (strcmp(block, "end") == 0)
    wait_for_good();
  exit(atoi(end_exit));
  return 0;
}

static void on_exit_signal(void) {
  if (strcmp(at_exit_sig, "quit") == 0)
    raise(SIGQUIT);
  if (strcmp(at_exit_sig, "term2") == 0) {
    /* After the grace period of a repeated request: a second request, which ends at once. */
    struct timespec t = {1, 500000000};
    kill(getpid(), SIGTERM);
    nanosleep(&t, NULL);
    kill(getpid(), SIGTERM);
  }
}

static void startup(void) {
  fail = plusarg("fail", fail);
  end_exit = plusarg("end_exit", end_exit);
  thread_kind = plusarg("thread", thread_kind);
  when = plusarg("when", when);
  at_exit_sig = plusarg("atexit", at_exit_sig);
  block = plusarg("block", block);
  if (strcmp(block, "end") == 0 && end_exit == NULL)
    end_exit = "0";
  run_tid = gettid();
  if (*at_exit_sig != 0)
    atexit(on_exit_signal);
  if (end_exit != NULL)
    register_cb(cbEndOfSimulation, at_end, NULL, 0);
  if (*fail != 0 || strcmp(block, "routine") == 0 || (*thread_kind != 0 && *when == 0))
    register_cb(cbAfterDelay, at_12ns, NULL, 12);
  if (strncmp(when, "made:", 5) == 0) {
    made_file = when + 5;
    start_made_timer();
  }
  if (*thread_kind != 0 && (strcmp(when, "read") == 0 || made_file != NULL)) {
    pthread_t t;
    pthread_create(&t, NULL, in_thread, NULL);
    pthread_detach(t);
  }
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
