/* A VPI plug-in that faults where the fault handler itself is at risk, in an after-delay routine
 * at 5 ns, the way +fault=KIND says: "heap" corrupts the header of a free chunk of the C
 * library's heap, so that its next allocation aborts inside malloc; "heap_threads" the same once
 * the process has had a second thread (the allocator then locks its arena, and holds the lock
 * as it aborts); "thread_heap" does it in a thread of the plug-in's; "thread" faults in a thread of the plug-in's that called the VPI first, while
 * the routine waits for it; "thread_overflow" overflows that thread's stack; "handler" installs
 * a SIGUSR1 handler of its own, raises the signal, and faults in the handler; "late_heap"
 * corrupts the heap and returns, so that the simulator's own allocations catch it later;
 * "static_heap" is "heap" with the allocation in a static function;
 * "altstack" gives the thread a signal stack of its own, of +altstack=KIB KiB, as an
 * interpreter's fault handler does, then faults. Each routine first prints a line, which must not
 * be lost. The expected frames are found by the @ markers. */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "plugin.h"

static const char* kind = "";
static const char* altstack_kib = "16";
static volatile int sink;
static int* volatile nowhere = NULL;
static void* volatile kept;  /* an allocation the compiler cannot leave out */

/* The corruption is the point: the header of a freed chunk gets a size no chunk can have. */
__attribute__((noinline, no_sanitize("address"))) void corrupt_heap(void) {
  /* Too large for the per-thread cache: freed, the chunk goes to the unsorted bin, which the
   * next allocation that no cache serves walks and checks. The second block keeps it from the
   * top chunk. */
  void* big = malloc(4000);
  /* Through a volatile pointer: a store to freed memory is otherwise left out. */
  volatile size_t* header = (volatile size_t*)((uintptr_t)big - sizeof(size_t));
  kept = malloc(32);
  free(big);
  *header = (size_t)1 << 60;
}

__attribute__((noinline)) void allocate_after(void) {
  kept = malloc(5000);
}

__attribute__((noinline, no_sanitize("null"))) void null_write(void) {
  *nowhere = 1; /* @thread-null */
}

/* The stack overflow is the point: the recursion never ends. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurse(int n) {
  volatile char frame[512];
  frame[n % 512] = (char)n;
  return recurse(n + 1) + frame[0]; /* @thread-overflow */
}
#pragma GCC diagnostic pop

static void* nothing(void* arg) { return arg; }

/* Not static, as the routine below. */
__attribute__((noinline)) void* in_thread(void* arg) {
  /* The thread's first call into the VPI gives it the simulator's signal stack. */
  (void)now_ns();
  if (strcmp(kind, "thread") == 0) {
    null_write(); /* @thread-call */
  } else if (strcmp(kind, "thread_heap") == 0) {
    corrupt_heap();
    allocate_after();
  } else {
    sink = recurse(0);
  }
  return arg;
}

__attribute__((noinline, no_sanitize("null"))) void on_usr1(int sig) {
  sink = *nowhere + sig; /* @handler-null */
}

/* Static: the listing of a fault inside malloc names it from the file's full symbol table. */
__attribute__((noinline)) static void allocate_static(void) {
  kept = malloc(5000);
}

PLI_INT32 at_5ns(p_cb_data d) {
  (void)d;
  vpi_printf("faults: %s at %u ns\n", kind, now_ns());
  if (strncmp(kind, "heap", 4) == 0) {
    if (strcmp(kind, "heap_threads") == 0) {
      pthread_t t;
      pthread_create(&t, NULL, nothing, NULL);
      pthread_join(t, NULL);
    }
    corrupt_heap();
    allocate_after();
  } else if (strncmp(kind, "thread", 6) == 0) {
    pthread_t t;
    pthread_create(&t, NULL, in_thread, NULL);
    pthread_join(t, NULL);
  } else if (strcmp(kind, "static_heap") == 0) {
    corrupt_heap();
    allocate_static();
  } else if (strcmp(kind, "late_heap") == 0) {
    corrupt_heap();
  } else if (strcmp(kind, "altstack") == 0) {
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_size = (size_t)atoi(altstack_kib) * 1024;
    ss.ss_sp = malloc(ss.ss_size);
    sigaltstack(&ss, NULL);
    null_write(); /* @altstack-call */
  } else if (strcmp(kind, "handler") == 0) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_usr1;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, NULL);
    raise(SIGUSR1); /* @handler-raise */
  }
  return 0;
}

static void startup(void) {
  kind = plusarg("fault", kind);
  altstack_kib = plusarg("altstack", altstack_kib);
  register_cb(cbAfterDelay, at_5ns, NULL, 5);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
