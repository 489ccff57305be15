/* Checked input and output for the FST writer library. The library ignores the result of its
 * writes, seeks and maps, so a full disk or a file-size limit leaves a broken file that it
 * reports as written. The library is compiled with this header included first: its stdio and
 * mapping calls go through the wrappers below, which record any failure, keep its temporary
 * files out of a possibly small /tmp and never hand it a mapping that would fault. */
#ifndef ZELK_FSTIO_H
#define ZELK_FSTIO_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set by the first failed call; cleared when a writer is created. */
extern volatile int zelk_fst_io_failed;
/* The directory of the library's temporary files (TMPDIR when set, else the output's). */
void zelk_fst_io_set_tmpdir(const char* dir);
void zelk_fst_io_reset(void);
/* That directory. */
const char* zelk_fst_io_tmpdir(void);
/* Whether a file can be made in dir now (nothing is left there). */
int zelk_fst_io_dir_usable(const char* dir);
/* A pointer that a failure also clears, at once when one already happened: the writer's context
 * as its time steps feed it, so that a step tests one pointer. Null for none; reset drops it. */
void zelk_fst_io_clear_on_failure(void** p);

FILE* zelk_fst_tmpfile(void);
size_t zelk_fst_fwrite(const void* buf, size_t size, size_t count, FILE* f);
/* Its parts out of line: a write of more than 16 bytes, and a failure of a small one. */
size_t zelk_fst_fwrite_large(const void* buf, size_t size, size_t count, FILE* f);
size_t zelk_fst_small_write_failed(size_t written, size_t size);
/* The library writes each time change as a few bytes: those go into the stream's buffer byte
 * by byte through putc_unlocked, which stays in line while the buffer has room, as the general
 * path of fwrite costs several times more than the bytes themselves; the buffer is written out,
 * and checked, by the calls that flush it. In line in the library, whose time changes then
 * make no call while the buffer has room. The library writes from one thread only. */
static inline __attribute__((always_inline)) size_t zelk_fst_fwrite_in_line(const void* buf, size_t size,
                                                                           size_t count, FILE* f) {
  const size_t len = size * count;
  if (__builtin_expect(size != 0 && size <= 16 && count <= 16 && len <= 16, 1)) {
    const unsigned char* p = (const unsigned char*)buf;
    for (size_t i = 0; i < len; ++i)
      if (__builtin_expect(putc_unlocked(p[i], f) == EOF, 0))
        return zelk_fst_small_write_failed(i, size);
    return count;
  }
  return zelk_fst_fwrite_large(buf, size, count, f);
}
size_t zelk_fst_fread(void* buf, size_t size, size_t count, FILE* f);
int zelk_fst_fputc(int c, FILE* f);
int zelk_fst_fprintf(FILE* f, const char* format, ...);
int zelk_fst_fflush(FILE* f);
int zelk_fst_fclose(FILE* f);
int zelk_fst_fseeko(FILE* f, off_t offset, int whence);
off_t zelk_fst_ftello(FILE* f);
int zelk_fst_ftruncate(int fd, off_t length);
int zelk_fst_rename(const char* from, const char* to);
void zelk_fst_perror(const char* s);
void* zelk_fst_mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset);
int zelk_fst_munmap(void* addr, size_t len);
/* zlib's compress2, whatever the level asked: the packer of repeats below, else zlib's
 * fastest level. */
int zelk_fst_compress2(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                       unsigned long source_len, int level);
/* A zlib stream of source in dest, of room *dest_len: one block of deflate's fixed codes,
 * its matches found first at the distance of the last one. Z_OK and the stream's length in
 * *dest_len, or Z_BUF_ERROR when it would not fit. */
int zelk_fst_deflate_repeats(unsigned char* dest, unsigned long* dest_len, const unsigned char* source,
                             unsigned long source_len);
/* zlib's Adler-32 of n bytes, from its start value. */
uint32_t zelk_fst_adler32(const unsigned char* p, size_t n);
/* The library's own opens, close-on-exec: no child a plug-in starts holds its files. */
FILE* zelk_fst_fopen(const char* name, const char* mode);
int zelk_fst_dup(int fd);
/* The write that the packed hierarchy goes through: the run's own loop, which takes an
 * interrupted write up again (zlib's gzwrite gives up on one EINTR). */
void zelk_fst_io_set_write(int (*write_all)(int fd, const void* buf, size_t n));
/* A gzip stream written to fd through that write ("w" modes, the level its digit); a reading
 * mode is zlib's gzFile. */
void* zelk_fst_gzdopen(int fd, const char* mode);
int zelk_fst_gzwrite(void* file, const void* buf, unsigned len);
int zelk_fst_gzclose(void* file);

#ifdef __cplusplus
}
#endif

#ifdef ZELK_FSTIO_ROUTE
/* Only in the library: its own headers come after this one, so the names are replaced in its
 * code and nowhere else. */
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>
/* The library copies each value change's few bytes with a memcpy of a length it reads at run
 * time, a call that costs more than the bytes: up to eight are copied in line. */
static inline __attribute__((always_inline)) void* zelk_fst_memcpy(void* dest, const void* src, size_t n) {
  if (__builtin_constant_p(n) || n > 8)
    return memcpy(dest, src, n);
  unsigned char* d = (unsigned char*)dest;
  const unsigned char* s = (const unsigned char*)src;
  switch (n) {
    case 8: d[7] = s[7]; /* fall through */
    case 7: d[6] = s[6]; /* fall through */
    case 6: d[5] = s[5]; /* fall through */
    case 5: d[4] = s[4]; /* fall through */
    case 4: d[3] = s[3]; /* fall through */
    case 3: d[2] = s[2]; /* fall through */
    case 2: d[1] = s[1]; /* fall through */
    case 1: d[0] = s[0]; /* fall through */
    default: break;
  }
  return dest;
}
#define memcpy(dest, src, n) zelk_fst_memcpy((dest), (src), (n))
#define tmpfile zelk_fst_tmpfile
#define fwrite zelk_fst_fwrite_in_line
#define fread zelk_fst_fread
#define fputc zelk_fst_fputc
#define fprintf zelk_fst_fprintf
#define fflush zelk_fst_fflush
#define fclose zelk_fst_fclose
#define fseeko zelk_fst_fseeko
#define ftello zelk_fst_ftello
#define ftruncate zelk_fst_ftruncate
#define rename zelk_fst_rename
#define perror zelk_fst_perror
#define mmap zelk_fst_mmap
#define munmap zelk_fst_munmap
#define compress2 zelk_fst_compress2
#define fopen zelk_fst_fopen
#define dup zelk_fst_dup
#define gzdopen(fd, mode) ((gzFile)zelk_fst_gzdopen((fd), (mode)))
#define gzwrite(f, b, n) zelk_fst_gzwrite((f), (b), (n))
#define gzclose(f) zelk_fst_gzclose((f))
#endif

#endif
