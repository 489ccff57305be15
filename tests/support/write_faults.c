/* Write faults below the run, for the random edge world (tests/e2e/world_random.py) only: a
 * preloaded shim over write and writev that, on chosen descriptors, makes writes short or fails
 * them with EINTR, EAGAIN or ENOSPC, as a slow pipe, a signal, a shared non-blocking pipe or a
 * full disk would. It is the test's world, not the run's: the run itself interposes nothing.
 *
 * WF_ON=T,T,...  each T a descriptor number or a part of the path the descriptor names
 *                (readlink of /proc/self/fd/N), such as "o.vcd", "wr3.txt" or ".fst-"
 * WF_FULL=T,...  those of them on a full disk
 * WF_RATES=short,eintr,eagain,enospc   per mille of the writes on a chosen descriptor, ENOSPC on
 *                the full ones only; it sticks, as a full disk does: every later write fails so
 * WF_SEED=N      the faults' own sequence
 * WF_LOG=PATH    one line "KIND TARGET" per first fault of a kind on a target, so that the
 *                oracle knows what was injected */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

enum { SHORT, EINTR_, EAGAIN_, ENOSPC_, KINDS };
static const char* kind_names[KINDS] = {"short", "eintr", "eagain", "enospc"};
static int rates[KINDS];
static char targets[512], full_targets[512];
static unsigned long long seed = 88172645463325252ull;
static int ready;
/* Per descriptor: 1 chosen, 2 not, 0 not looked at (3: chosen, on a full disk); the kinds already
   logged; ENOSPC stuck. */
static unsigned char chosen[1024], logged[1024], full[1024];
static char names[1024][512];
static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_writev)(int, const struct iovec*, int);

static void setup(void) {
  const char* v;
  real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  real_writev = (ssize_t(*)(int, const struct iovec*, int))dlsym(RTLD_NEXT, "writev");
  v = getenv("WF_ON");
  snprintf(targets, sizeof targets, "%s", v ? v : "");
  v = getenv("WF_FULL");
  snprintf(full_targets, sizeof full_targets, "%s", v ? v : "");
  v = getenv("WF_RATES");
  if (v != NULL)
    sscanf(v, "%d,%d,%d,%d", &rates[0], &rates[1], &rates[2], &rates[3]);
  v = getenv("WF_SEED");
  if (v != NULL)
    seed ^= strtoull(v, NULL, 10) * 0x9E3779B97F4A7C15ull;
  __atomic_store_n(&ready, 1, __ATOMIC_RELEASE);
}

static unsigned draw(void) {
  unsigned long long x = __atomic_load_n(&seed, __ATOMIC_RELAXED), y;
  do {
    y = x ^ (x << 13);
    y ^= y >> 7;
    y ^= y << 17;
  } while (!__atomic_compare_exchange_n(&seed, &x, y, 1, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
  return (unsigned)(y % 1000);
}

/* Whether the path of fd is one of the list's. */
static int in_list(const char* t, int fd, const char* path) {
  while (*t) {
    size_t len = strcspn(t, ",");
    char one[128];
    snprintf(one, sizeof one, "%.*s", (int)len, t);
    if (one[0] >= '0' && one[0] <= '9' ? atoi(one) == fd : strstr(path, one) != NULL)
      return 1;
    t += len + (t[len] == ',');
  }
  return 0;
}

/* Whether fd is a chosen one (1, or 3 on a full disk). Looked up at every write: a descriptor
   number is reused. */
static int is_chosen(int fd) {
  char link[64], path[512];
  ssize_t n;
  if (fd < 0 || fd >= 1024 || targets[0] == 0)
    return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = 0;
  if (strcmp(path, names[fd]) != 0) {
    snprintf(names[fd], sizeof names[fd], "%s", path);
    chosen[fd] = logged[fd] = full[fd] = 0;
  }
  if (chosen[fd] == 0)
    chosen[fd] = in_list(targets, fd, path) ? 1 + 2 * in_list(full_targets, fd, path) : 2;
  return chosen[fd] & 1 ? chosen[fd] : 0;
}

static void note(int fd, int kind) {
  const char* log = getenv("WF_LOG");
  char line[160];
  int f, len;
  if (logged[fd] & (1 << kind) || log == NULL)
    return;
  logged[fd] |= (unsigned char)(1 << kind);
  f = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (f < 0)
    return;
  len = snprintf(line, sizeof line, "%s %d %s\n", kind_names[kind], fd, names[fd]);
  if (real_write(f, line, (size_t)len) < 0)
    len = 0;
  close(f);
}

/* The fault for this write: -1 none, else a kind. */
static int fault(int fd, size_t n) {
  int k, which;
  unsigned x, sum = 0;
  if (!__atomic_load_n(&ready, __ATOMIC_ACQUIRE))
    setup();
  which = n == 0 ? 0 : is_chosen(fd);
  if (which == 0)
    return -1;
  if (full[fd])
    return ENOSPC_;
  x = draw();
  for (k = 0; k < KINDS; k++) {
    sum += (unsigned)rates[k];
    if (x < sum && (k != SHORT || n > 1) && (k != ENOSPC_ || which == 3)) {
      if (k == ENOSPC_)
        full[fd] = 1;
      note(fd, k);
      return k;
    }
  }
  return -1;
}

static ssize_t fail(int kind) {
  errno = kind == EINTR_ ? EINTR : kind == EAGAIN_ ? EAGAIN : ENOSPC;
  return -1;
}

ssize_t write(int fd, const void* buf, size_t n) {
  int k = fault(fd, n);
  if (k == SHORT)
    return real_write(fd, buf, 1 + draw() % (n - 1));
  if (k >= 0)
    return fail(k);
  return real_write(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int cnt) {
  size_t n = 0;
  int i, k;
  for (i = 0; i < cnt; i++)
    n += iov[i].iov_len;
  k = fault(fd, n);
  if (k == SHORT) {
    /* A short writev: the first piece, or part of it. */
    for (i = 0; i < cnt && iov[i].iov_len == 0; i++)
      ;
    return real_write(fd, iov[i].iov_base, iov[i].iov_len > 1 ? 1 + draw() % (iov[i].iov_len - 1) : 1);
  }
  if (k >= 0)
    return fail(k);
  return real_writev(fd, iov, cnt);
}
