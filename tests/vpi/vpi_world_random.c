/* The plug-in side of the random edge world (tests/e2e/world_random.py): what a real client's
 * ordinary code does beside the run, and the ways it ends it, each by a plus-argument.
 *
 * +cb=N: a routine every N ns prints "cb K" (K from 1) through +cbio=vpi (vpi_printf), mcd
 * (vpi_mcd_printf to standard output), printf or fwrite. +threads=M: M threads, each printing +tlines=L lines "tJ K" one every +tgap=US
 * microseconds through +tio=printf, fwrite or write (one write(1) per line). +timer=US: a
 * SIGALRM handler that counts, fired every US microseconds, installed with SA_RESTART when
 * +restart is given. +altstack: the start-up routine gives the run's thread a signal stack of
 * its own. +setvbuf=full|line|none|SIZE: the plug-in's own buffer for stdout (SIZE bytes, fully
 * buffered). +end=KIND +end_ns=T: the routine at T ns does "exitN", "abort", "fault" (a write
 * through a null pointer) or "block" (waits forever, as a client for a peer that never answers).
 * +thend=KIND +thend_ms=MS: a thread of the plug-in's does "exitN", "abort" or "fault" MS ms after
 * the start-up routine. +endcb=KIND: the end-of-simulation routine prints "endcb", then does
 * "exitN", "block" or "burnMS" (computes MS ms, then writes results.txt, as a client writes its
 * results file); it first waits for the printing threads (at most 8), as a client does. With
 * +endthread=KIND (+endthread_ms=MS) a block there starts a thread that does KIND (as +thend)
 * while the end routine blocks. +burn_ns=T +burn_ms=MS: the routine at T ns computes for MS ms.
 * Each of these writes a mark file first (burning, endcb_burning, endcb_blocked), so that the
 * test sends its request while the routine works or blocks. +altstack=SIZE: that stack of SIZE
 * bytes. +child=fork|spawn|system +child_ns=T: the routine at T ns starts a helper (sleep 4,
 * its standard streams on /dev/null) that outlives the run, its pid in child.pid. +atexit=N: an
 * exit handler that calls exit(N).
 * Each line the plug-in prints is whole, so that the test can count them. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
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
static int burn_ns, burn_ms, child_ns, atexit_status;
static const char* endthread_kind = "";
static int endthread_ms;
static const char* child_kind = "";
static s_vpi_time burn_delay, child_delay;
extern char** environ;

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

static void mark(const char* name) {
  int fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0)
    close(fd);
}

/* Work, as a routine that computes: the thread's own CPU time, MS ms of it. */
static void burn(long ms) {
  struct timespec t0, t;
  volatile unsigned long spin = 0;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  do {
    int i;
    for (i = 0; i < 100000; i++)
      spin++;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  } while ((t.tv_sec - t0.tv_sec) * 1000L + (t.tv_nsec - t0.tv_nsec) / 1000000L < ms);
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
  if (strncmp(kind, "burn", 4) == 0) {
    FILE* f;
    mark("endcb_burning");
    burn(atol(kind + 4));
    f = fopen("results.txt", "we");
    if (f != NULL) {
      fputs("results whole\n", f);
      fclose(f);
    }
  }
}

static void print_line(const char* how, const char* line) {
  size_t n = strlen(line);
  if (strcmp(how, "vpi") == 0)
    vpi_printf("%s", line);
  else if (strcmp(how, "mcd") == 0)
    vpi_mcd_printf(1, "%s", line);
  else if (strcmp(how, "printf") == 0)
    printf("%s", line);
  else if (strcmp(how, "fwrite") == 0)
    fwrite(line, 1, n, stdout);
  else {
    /* One write per line; a signal may cut it short like any write. */
    size_t done = 0;
    while (done < n) {
      ssize_t w = write(1, line + done, n - done);
      if (w < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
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

static void* end_thread(void* arg) {
  (void)arg;
  sleep_us(endthread_ms * 1000L);
  end_by(endthread_kind);
  return NULL;
}

static PLI_INT32 at_burn_ns(p_cb_data d) {
  (void)d;
  mark("burning");
  burn(burn_ms);
  return 0;
}

static void write_pid(long pid) {
  FILE* f = fopen("child.pid.tmp", "we");
  if (f != NULL) {
    fprintf(f, "%ld\n", pid);
    fclose(f);
    rename("child.pid.tmp", "child.pid");
  }
}

/* A helper that outlives the run, its standard streams on /dev/null: whatever else it holds it
 * inherited from the run. */
static PLI_INT32 at_child_ns(p_cb_data d) {
  char* argv[] = {"sleep", "4", NULL};
  (void)d;
  if (strcmp(child_kind, "fork") == 0) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp("sleep", argv);
      _exit(127);
    }
    write_pid(pid);
  } else if (strcmp(child_kind, "spawn") == 0) {
    posix_spawn_file_actions_t fa;
    pid_t pid;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "sleep", &fa, NULL, argv, environ) == 0)
      write_pid(pid);
    posix_spawn_file_actions_destroy(&fa);
  } else {
    if (system("sleep 4 </dev/null >/dev/null 2>&1 & echo $! >child.pid.tmp; mv child.pid.tmp child.pid") != 0)
      vpi_printf("system failed\n");
  }
  return 0;
}

static void exit_again(void) {
  exit(atexit_status);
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
  if (strcmp(endcb_kind, "block") == 0) {
    mark("endcb_blocked");
    if (*endthread_kind != 0) {
      pthread_t t;
      pthread_create(&t, NULL, end_thread, NULL);
    }
  }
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
  endthread_kind = plusarg("endthread", endthread_kind);
  endthread_ms = atoi(plusarg("endthread_ms", "0"));
  burn_ns = atoi(plusarg("burn_ns", "0"));
  burn_ms = atoi(plusarg("burn_ms", "0"));
  child_kind = plusarg("child", child_kind);
  child_ns = atoi(plusarg("child_ns", "0"));

  v = plusarg("altstack", NULL);
  if (v != NULL) {
    static char stack[65536];
    size_t size = *v != 0 ? (size_t)atol(v) : sizeof stack;
    stack_t ss = {.ss_sp = stack, .ss_size = size < sizeof stack ? size : sizeof stack, .ss_flags = 0};
    sigaltstack(&ss, NULL);
  }
  v = plusarg("atexit", NULL);
  if (v != NULL) {
    atexit_status = atoi(v);
    atexit(exit_again);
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
  if (burn_ms > 0)
    after_ns(&burn_delay, at_burn_ns, (PLI_UINT32)burn_ns);
  if (*child_kind != 0)
    after_ns(&child_delay, at_child_ns, (PLI_UINT32)child_ns);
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
