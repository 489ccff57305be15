/* A VPI plug-in for the ends of a run. +fail=KIND in a routine at 12 ns: "abort", "term"
 * (raises SIGTERM, a stop request) or "exitN" (calls exit(N)). +end_exit=N: the
 * end-of-simulation routine calls exit(N), as a tool that writes its report and leaves.
 * +thread=KIND: a thread of the plug-in's calls exit(0) ("exit0"), exit(3) ("exit3"), abort()
 * ("abort") or writes through a null pointer ("null"), or the run's thread raises SIGQUIT
 * ("quit", with +when=made): with +when=read once the run's thread waits in a read of standard
 * input, with +when=made:FILE the moment FILE exists (the kernel's notice of each file made in
 * the working folder goes to the run's thread as a signal, taken at the end of the call that made
 * it: the notice of FILE holds the run's thread there, within the creation of an output made
 * after the start-up routines, and hands over to the plug-in's thread), else from a routine at
 * 12 ns that waits for it. +atexit=SIG: an exit handler that raises SIGQUIT ("quit") or sends the
 * process a second SIGTERM 1.5 s after the first ("term2"), as a signal that arrives while the
 * process ends.
 * +block=routine: the routine at 12 ns waits for good, as a co-simulation client whose peer
 * never answers; +block=end: the end-of-simulation routine does. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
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
static int made_pipe[2] = {-1, -1};  /* the run's thread, held, to the plug-in's thread */

/* On the run's thread, after each file made in the working folder: once it is FILE, the thread
   stays where it is for good while the plug-in's thread ends the process. */
static void on_made(int sig) {
  static volatile sig_atomic_t seen = 0;
  struct stat st;
  (void)sig;
  if (seen || stat(made_file, &st) != 0)
    return;
  seen = 1;
  if (strcmp(thread_kind, "quit") == 0)
    raise(SIGQUIT);
  if (write(made_pipe[1], "m", 1) != 1)
    abort();
  for (;;)
    pause();
}

/* The folder's notices of files made (dnotify), each a signal to the run's thread alone: the
   kernel sends it within the call that makes the file, and the thread takes it at the call's
   return or, where the call held signals off, once it lets them in again. */
static void notice_made_files(void) {
  struct sigaction sa;
  struct f_owner_ex owner = {F_OWNER_TID, run_tid};
  int dir;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_made;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, NULL);
  dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  /* The notice's owner after F_NOTIFY, which makes the whole process its owner. */
  if (pipe2(made_pipe, O_CLOEXEC) != 0 || dir < 0 || fcntl(dir, F_SETSIG, SIGWINCH) != 0 ||
      fcntl(dir, F_NOTIFY, DN_CREATE | DN_RENAME | DN_MULTISHOT) != 0 ||
      fcntl(dir, F_SETOWN_EX, &owner) != 0) {
    perror("end_world: folder notices");
    exit(70);
  }
}

/* The null write must reach the run time's handler, not the sanitizer's check. */
__attribute__((no_sanitize("null", "address"))) static void* in_thread(void* arg) {
  (void)arg;
  if (strcmp(when, "read") == 0)
    wait_thread_in_call(run_tid, "0 0x0 ");
  if (made_file != NULL) {
    char m;
    while (read(made_pipe[0], &m, 1) < 0 && errno == EINTR)
      ;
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
    notice_made_files();
  }
  if (*thread_kind != 0 && (strcmp(when, "read") == 0 || made_file != NULL)) {
    pthread_t t;
    pthread_create(&t, NULL, in_thread, NULL);
    pthread_detach(t);
  }
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
