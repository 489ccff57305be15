/* Preloaded into a run: counts the bytes asked of the C heap (malloc, calloc, realloc) and the
 * peak of the bytes held, and writes both to the file that ZELK_ALLOC_COUNT names at exit. The
 * e2e tests compare runs on inputs of different sizes with it, without timing them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* (*real_malloc)(size_t);
static void* (*real_calloc)(size_t, size_t);
static void* (*real_realloc)(void*, size_t);
static void (*real_free)(void*);
static unsigned long long asked, held, peak;
/* dlsym may itself allocate before the real functions are known. */
static char early[4096];
static size_t early_used;

static void init(void) {
  if (real_malloc != NULL)
    return;
  real_calloc = (void* (*)(size_t, size_t))dlsym(RTLD_NEXT, "calloc");
  real_malloc = (void* (*)(size_t))dlsym(RTLD_NEXT, "malloc");
  real_realloc = (void* (*)(void*, size_t))dlsym(RTLD_NEXT, "realloc");
  real_free = (void (*)(void*))dlsym(RTLD_NEXT, "free");
}

static int is_early(void* p) { return (char*)p >= early && (char*)p < early + sizeof(early); }

static void* count(void* p, size_t size) {
  if (p != NULL) {
    asked += size;
    held += malloc_usable_size(p);
    if (held > peak)
      peak = held;
  }
  return p;
}

void* malloc(size_t size) {
  init();
  return count(real_malloc(size), size);
}

void* calloc(size_t n, size_t size) {
  if (real_calloc == NULL) {
    void* p = early + early_used;
    early_used += (n * size + 15) & ~(size_t)15;
    return p;
  }
  init();
  return count(real_calloc(n, size), n * size);
}

void* realloc(void* p, size_t size) {
  init();
  if (is_early(p))
    return NULL;
  size_t before = p != NULL ? malloc_usable_size(p) : 0;
  void* q = real_realloc(p, size);
  if (q != NULL || size == 0)
    held -= before;
  return count(q, size);
}

void free(void* p) {
  if (p == NULL || is_early(p))
    return;
  init();
  held -= malloc_usable_size(p);
  real_free(p);
}

__attribute__((destructor)) static void report(void) {
  const char* name = getenv("ZELK_ALLOC_COUNT");
  if (name == NULL)
    return;
  FILE* f = fopen(name, "w");
  if (f == NULL)
    return;
  fprintf(f, "%llu %llu\n", asked, peak);
  fclose(f);
}
