/* The checked calls of the FST writer library (see fst_io.h). Compiled with the library, not
 * with this header's routing, so the names below are the C library's own. */
#include "fst_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

volatile int zelk_fst_io_failed = 0;
static char* tmp_dir = NULL;
static void** cleared_on_failure = NULL;

static void failed(void) {
  zelk_fst_io_failed = 1;
  if (cleared_on_failure != NULL)
    *cleared_on_failure = NULL;
}

void zelk_fst_io_set_tmpdir(const char* dir) {
  free(tmp_dir);
  tmp_dir = dir != NULL ? strdup(dir) : NULL;
}

void zelk_fst_io_reset(void) {
  zelk_fst_io_failed = 0;
  cleared_on_failure = NULL;
}

void zelk_fst_io_clear_on_failure(void** p) {
  cleared_on_failure = p;
  if (p != NULL && zelk_fst_io_failed)
    *p = NULL;
}

/* An unnamed file in dir: created, then unlinked at once. */
static FILE* unnamed_file(const char* dir) {
  size_t n = strlen(dir);
  char* name = malloc(n + sizeof "/.fst-XXXXXX");
  FILE* f = NULL;
  if (name != NULL) {
    memcpy(name, dir, n);
    strcpy(name + n, "/.fst-XXXXXX");
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) {
      unlink(name);
      f = fdopen(fd, "w+b");
      if (f == NULL)
        close(fd);
    }
    free(name);
  }
  return f;
}

FILE* zelk_fst_tmpfile(void) {
  FILE* f = unnamed_file(zelk_fst_io_tmpdir());
  if (f == NULL)
    failed();
  return f;
}

const char* zelk_fst_io_tmpdir(void) { return tmp_dir != NULL && tmp_dir[0] != 0 ? tmp_dir : "."; }

int zelk_fst_io_dir_usable(const char* dir) {
  FILE* f = unnamed_file(dir);
  if (f == NULL)
    return 0;
  fclose(f);
  return 1;
}

size_t zelk_fst_small_write_failed(size_t written, size_t size) {
  failed();
  return written / size;
}

size_t zelk_fst_fwrite_large(const void* buf, size_t size, size_t count, FILE* f) {
  size_t n = fwrite(buf, size, count, f);
  if (n != count && size != 0)
    failed();
  return n;
}

size_t zelk_fst_fwrite(const void* buf, size_t size, size_t count, FILE* f) {
  return zelk_fst_fwrite_in_line(buf, size, count, f);
}

/* The library packs each block's time table at zlib's highest level, which costs more than
 * all the block's value changes: a time table is a few distinct steps repeated, which the
 * packer of repeats takes at about a byte an instruction. What it cannot make smaller than
 * the room given goes to zlib's fastest level. Either changes the packed bytes only, not what
 * a reader unpacks. */
int zelk_fst_compress2(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                       unsigned long source_len, int level) {
  (void)level;
  const unsigned long room = *dest_len;
  if (zelk_fst_deflate_repeats(dest, dest_len, source, source_len) == Z_OK)
    return Z_OK;
  *dest_len = room;
  return compress2(dest, dest_len, source, source_len, Z_BEST_SPEED);
}

/* The library reads back only what it wrote: a short read is data lost on the way out. */
size_t zelk_fst_fread(void* buf, size_t size, size_t count, FILE* f) {
  size_t n = fread(buf, size, count, f);
  if (n != count && size != 0)
    failed();
  return n;
}

int zelk_fst_fputc(int c, FILE* f) {
  int r = fputc(c, f);
  if (r == EOF)
    failed();
  return r;
}

/* The library's messages on standard error are about failures already recorded here and
 * reported as one write failure: they are not printed. */
int zelk_fst_fprintf(FILE* f, const char* format, ...) {
  if (f == stderr)
    return 0;
  va_list ap;
  va_start(ap, format);
  int r = vfprintf(f, format, ap);
  va_end(ap);
  if (r < 0)
    failed();
  return r;
}

void zelk_fst_perror(const char* s) { (void)s; }

int zelk_fst_fflush(FILE* f) {
  int r = fflush(f);
  if (r != 0 || (f != NULL && ferror(f)))
    failed();
  return r;
}

int zelk_fst_fclose(FILE* f) {
  int err = ferror(f);
  int r = fclose(f);
  if (r != 0 || err)
    failed();
  return r;
}

int zelk_fst_fseeko(FILE* f, off_t offset, int whence) {
  int r = fseeko(f, offset, whence);
  if (r != 0)
    failed();
  return r;
}

off_t zelk_fst_ftello(FILE* f) {
  off_t r = ftello(f);
  if (r < 0)
    failed();
  return r;
}

int zelk_fst_ftruncate(int fd, off_t length) {
  int r = ftruncate(fd, length);
  if (r != 0)
    failed();
  return r;
}

/* The packed copy replaces the output only when everything before it was written. */
int zelk_fst_rename(const char* from, const char* to) {
  if (zelk_fst_io_failed) {
    unlink(from);
    errno = EIO;
    return -1;
  }
  int r = rename(from, to);
  if (r != 0)
    failed();
  return r;
}

/* A mapping past the end of a file left short faults when touched: such a file, or a mapping
 * that fails, gets anonymous memory instead, so the library goes on without faulting and the
 * failure is recorded. */
void* zelk_fst_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
  struct stat st;
  if (len == 0) {
    /* An empty table (no variable, no time): nothing is read from it. */
  } else if (fstat(fd, &st) != 0 || st.st_size < offset || (size_t)(st.st_size - offset) < len) {
    failed();
  } else {
    void* p = mmap(addr, len, prot, flags, fd, offset);
    if (p != MAP_FAILED)
      return p;
    failed();
  }
  return mmap(NULL, len == 0 ? 1 : len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

int zelk_fst_munmap(void* addr, size_t len) { return munmap(addr, len == 0 ? 1 : len); }

FILE* zelk_fst_fopen(const char* name, const char* mode) {
  char m[8];
  size_t n = strlen(mode);
  if (n + 2 > sizeof m)
    return fopen(name, mode);
  memcpy(m, mode, n);
  m[n] = 'e';
  m[n + 1] = 0;
  return fopen(name, m);
}

int zelk_fst_dup(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

static int (*run_write)(int, const void*, size_t) = NULL;

void zelk_fst_io_set_write(int (*write_all)(int fd, const void* buf, size_t n)) { run_write = write_all; }

/* A gzip stream of the library's: its descriptor, zlib's state and the packed bytes not yet
 * written. The library has at most one open at a time. */
struct packer {
  int fd;
  int ok;
  z_stream zs;
  unsigned char out[1 << 15];
};
static struct packer* packers[4];

static struct packer** packer_slot(void* file) {
  for (size_t i = 0; i < sizeof packers / sizeof packers[0]; ++i)
    if (file != NULL && packers[i] == file)
      return &packers[i];
  return NULL;
}

static int write_out(struct packer* p, size_t n) {
  if (n != 0 && p->ok && (run_write != NULL ? run_write(p->fd, p->out, n) : write(p->fd, p->out, n) == (ssize_t)n) == 0)
    p->ok = 0;
  return p->ok;
}

/* Packs what zs holds with flush and writes out what comes out. */
static int pack(struct packer* p, int flush) {
  for (;;) {
    p->zs.next_out = p->out;
    p->zs.avail_out = sizeof p->out;
    const int r = deflate(&p->zs, flush);
    if (r == Z_STREAM_ERROR || !write_out(p, sizeof p->out - p->zs.avail_out))
      return 0;
    if (flush == Z_FINISH ? r == Z_STREAM_END : p->zs.avail_out != 0)
      return 1;
  }
}

void* zelk_fst_gzdopen(int fd, const char* mode) {
  if (mode[0] != 'w') {
    gzFile z = gzdopen(fd, mode);
    if (z == NULL)
      failed();
    return z;
  }
  struct packer** slot = packer_slot(NULL);
  for (size_t i = 0; slot == NULL && i < sizeof packers / sizeof packers[0]; ++i)
    if (packers[i] == NULL)
      slot = &packers[i];
  struct packer* p = slot != NULL ? calloc(1, sizeof *p) : NULL;
  int level = Z_DEFAULT_COMPRESSION;
  for (const char* m = mode; *m != 0; ++m)
    if (*m >= '0' && *m <= '9')
      level = *m - '0';
  /* Window bits 15 + 16: a gzip wrapper, as gzdopen writes. */
  if (p == NULL || deflateInit2(&p->zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    free(p);
    failed();
    return NULL;
  }
  p->fd = fd;
  p->ok = 1;
  *slot = p;
  return p;
}

int zelk_fst_gzwrite(void* file, const void* buf, unsigned len) {
  struct packer** slot = packer_slot(file);
  if (slot == NULL) {
    int r = gzwrite((gzFile)file, buf, len);
    if (len != 0 && r != (int)len)
      failed();
    return r;
  }
  struct packer* p = *slot;
  p->zs.next_in = (Bytef*)buf;
  p->zs.avail_in = len;
  if (len != 0 && !pack(p, Z_NO_FLUSH)) {
    failed();
    return 0;
  }
  return (int)len;
}

int zelk_fst_gzclose(void* file) {
  struct packer** slot = packer_slot(file);
  if (slot == NULL) {
    int r = gzclose((gzFile)file);
    if (r != Z_OK)
      failed();
    return r;
  }
  struct packer* p = *slot;
  *slot = NULL;
  int ok = pack(p, Z_FINISH);
  deflateEnd(&p->zs);
  if (close(p->fd) != 0)
    ok = 0;
  free(p);
  if (!ok)
    failed();
  return ok ? Z_OK : Z_ERRNO;
}
