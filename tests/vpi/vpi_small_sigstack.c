/* A VPI plug-in that gives a thread a signal stack of its own of +kib=KIB KiB (4 by default,
 * which sigaltstack accepts; "tight": 1 KiB above the kernel's signal frame, the smallest size
 * this processor's frame leaves room in, as AT_MINSIGSTKSZ says), then faults,
 * in an after-delay routine at 5 ns (+where=routine) or in a thread of the plug-in's that called
 * the VPI first (+where=thread). The routine first prints a line, which must not be lost. The
 * expected frames are found by the @ markers. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <string.h>

#include "plugin.h"

static const char* where = "routine";
static const char* kib = "4";
static int* volatile nowhere = NULL;

/* An inaccessible page lies below the stack: a handler that overruns it faults there at once,
 * rather than writing over whatever lies below. */
static void small_signal_stack(void) {
  const size_t page = 4096;
  stack_t ss;
  char* base;
  memset(&ss, 0, sizeof ss);
  ss.ss_size = strcmp(kib, "tight") == 0 ? (size_t)getauxval(AT_MINSIGSTKSZ) + 1024 : (size_t)atoi(kib) * 1024;
  base = mmap(NULL, page + ss.ss_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED || mprotect(base, page, PROT_NONE) != 0)
    base = NULL;
  ss.ss_sp = base == NULL ? NULL : base + page;
  if (ss.ss_sp == NULL || sigaltstack(&ss, NULL) != 0) {
    vpi_printf("small_sigstack: no signal stack of %s KiB\n", kib);
    exit(3);
  }
}

__attribute__((noinline, no_sanitize("null"))) void small_null_write(void) {
  *nowhere = 1; /* @null */
}

/* Not static, as the routine below. */
__attribute__((noinline)) void* small_in_thread(void* arg) {
  /* The thread's first call into the VPI gives it the simulator's signal stack. */
  (void)now_ns();
  small_signal_stack();
  small_null_write(); /* @thread-call */
  return arg;
}

PLI_INT32 small_at_5ns(p_cb_data d) {
  (void)d;
  vpi_printf("small_sigstack: %s at %u ns\n", where, now_ns());
  if (strcmp(where, "thread") == 0) {
    pthread_t t;
    pthread_create(&t, NULL, small_in_thread, NULL);
    pthread_join(t, NULL);
  } else {
    small_signal_stack();
    small_null_write(); /* @routine-call */
  }
  return 0;
}

static void startup(void) {
  where = plusarg("where", where);
  kib = plusarg("kib", kib);
  register_cb(cbAfterDelay, small_at_5ns, NULL, 5);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
