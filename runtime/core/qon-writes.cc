#include "qon-writes.hh"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qon-astdio.hh"
#include "qon-interrupts.hh"

namespace qon::writes {

namespace {
std::atomic<int32_t> under_way{0};   // calls of put_all not yet returned, on every thread
std::atomic<uint32_t> pieces{0};     // pieces written so far, on every thread
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

// The outermost put_all of a thread, where an end at once on that thread reads how far it got.
// done is exact whenever in_flight is clear: a write whose outcome a handler cannot know (it
// came inside the call, or before its count was added) is one in flight.
struct write_record {
  int fd;
  const char* s;
  size_t n;
  size_t done;
  volatile sig_atomic_t in_flight;
  volatile sig_atomic_t active;
};
thread_local write_record record = {};
thread_local int depth = 0;

bool put_pieces(int fd, const char* s, size_t n, int wait_ms, if_gone g, write_record* r);
}  // namespace

bool put_all(int fd, const char* s, size_t n, int wait_ms, if_gone g) {
  under_way.fetch_add(1, std::memory_order_relaxed);
  write_record* r = nullptr;
  if (depth++ == 0) {
    record.fd = fd;
    record.s = s;
    record.n = n;
    record.done = 0;
    record.in_flight = 0;
    std::atomic_signal_fence(std::memory_order_release);
    record.active = 1;
    r = &record;
  }
  const bool ok = put_pieces(fd, s, n, wait_ms, g, r);
  if (r != nullptr)
    record.active = 0;
  --depth;
  under_way.fetch_sub(1, std::memory_order_relaxed);
  return ok;
}

progress writes_progress(uint32_t& seen) {
  const uint32_t now = pieces.load(std::memory_order_relaxed);
  const bool moved = now != seen;
  seen = now;
  if (under_way.load(std::memory_order_relaxed) == 0)
    return progress::NONE;
  return moved ? progress::MOVING : progress::STALLED;
}

namespace {

// The piece of s[0, n) a pipe takes at once: whole or not at all, up to PIPE_BUF bytes, ended at
// a line end where it has one, so that a reader that stops taking is left at a line end.
size_t pipe_piece(const char* s, size_t n) {
  if (n <= PIPE_BUF)
    return n;
  const size_t end = lines_end(s, PIPE_BUF);
  return end != 0 ? end : PIPE_BUF;
}

// How a write to a descriptor can be made exact for an end at once: a file's write never waits
// for a reader, and a pipe's of PIPE_BUF bytes at most, once poll found room, waits for nothing
// (it is whole or not at all): each is made with the signals held, its count added before they
// come. Another descriptor (a terminal, a socket) may wait in its write: it is made as it is, in
// flight meanwhile.
enum class kind : unsigned char { OTHER, FILE, PIPE };
kind kind_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return kind::OTHER;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))
    return kind::FILE;
  return S_ISFIFO(st.st_mode) ? kind::PIPE : kind::OTHER;
}

ssize_t write_piece(int fd, const char* s, size_t n, kind k, write_record* r) {
  if (r == nullptr)
    return ::write(fd, s, n);
  ssize_t w;
  if (k == kind::OTHER) {
    r->in_flight = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    w = ::write(fd, s, n);
    if (w > 0)
      r->done += size_t(w);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    r->in_flight = 0;
    return w;
  }
  sigset_t before;
  const bool masked = pthread_sigmask(SIG_BLOCK, &asynchronous_signals(), &before) == 0;
  w = ::write(fd, s, n);
  const int err = errno;
  if (w > 0)
    r->done += size_t(w);
  if (masked)
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = err;
  return w;
}

bool put_pieces(int fd, const char* s, size_t n, int wait_ms, if_gone g, write_record* r) {
  const kind k = kind_of(fd);
  const bool by_poll = wait_ms >= 0 || k == kind::PIPE;
  while (n != 0) {
    if (by_poll) {
      struct pollfd p = {fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, wait_ms);
      if (ready < 0 && errno == EINTR)
        continue;
      if (ready <= 0)
        return false;
    }
    size_t want = n;
    if (k == kind::PIPE)
      want = pipe_piece(s, n);
    else if (by_poll && want > PIPE_BUF)
      want = PIPE_BUF;
    else if (k == kind::FILE && want > (size_t(1) << 20))
      want = size_t(1) << 20;  // the signals are held no longer than a piece takes
    const ssize_t w = write_piece(fd, s, want, k, r);
    if (w < 0 && errno == EINTR)
      continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ms < 0) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR)
        return false;
      continue;
    }
    if (w < 0) {
      // Nobody reads what the run would go on writing.
      if (errno == EPIPE && g == if_gone::STOP)
        interrupts::request_stop_for_write();
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    pieces.fetch_add(1, std::memory_order_relaxed);
    s += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

namespace {
// Made before main: a handler's first write takes no guard's lock.
const sigset_t asynchronous = [] {
  sigset_t s;
  sigfillset(&s);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
    sigdelset(&s, sig);
  return s;
}();
}  // namespace

const sigset_t& asynchronous_signals() { return asynchronous; }

void put_raw(int fd, const char* s, size_t n) { put_all(fd, s, n, -1, if_gone::IGNORE); }

off_t write_position(int fd, const struct stat& st) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0)
    return -1;
  return (flags & O_APPEND) != 0 ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
}

bool ends_inside_line(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  const off_t at = write_position(fd, st);
  if (at <= 0)
    return false;
  // Mostly open for writing alone: its last byte is read through a descriptor of our own.
  char path[40] = "/proc/self/fd/";
  size_t k = std::strlen(path);
  char digits[20];
  for (int i = astdio::to_chars_i64(digits, fd); i < 20; ++i)
    path[k++] = digits[i];
  path[k] = 0;
  const int rd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (rd < 0)
    return false;
  char last = '\n';
  const bool cut = ::pread(rd, &last, 1, at - 1) == 1 && last != '\n';
  ::close(rd);
  return cut;
}

void put_own_line(int fd, const char* s, size_t n) {
  // The line end alone, with no copy: a handler may run on a small signal stack.
  if (n != 0 && ends_inside_line(fd))
    put_raw(fd, "\n", 1);
  put_raw(fd, s, n);
}

size_t lines_end(const char* s, size_t n) {
  const void* nl = ::memrchr(s, '\n', n);
  return nl != nullptr ? size_t(static_cast<const char*>(nl) - s) + 1 : 0;
}

namespace {

// A stream of stream_over. Its buffer, once keep_lines gave it one, holds the text not yet
// written in buf[0, __fpending): the C library fills a write stream's buffer from its start.
struct stream_state {
  int fd;
  FILE* f = nullptr;
  char* buf = nullptr;
  size_t size = 0;
  volatile sig_atomic_t writing = 0;  // the C library is in its write
  // Its last write was buf[0, written), its last byte made NUL since: the C library empties the
  // buffer only once the write returned, and until then __fpending still counts that text.
  // The text formats hold no NUL byte.
  size_t written = 0;
  // Over a pipe, the text given but not yet written, pend[0, pend_n): what follows the last
  // piece of PIPE_BUF bytes or so ending at a line end waits for the next write, so that every
  // piece ends at a line end and takes a pipe's page of its own nearly whole.
  char* pend = nullptr;
  size_t pend_n = 0;
};
// Every stream of stream_over, the run's thread's. Never destroyed: a stream still open when the
// process exits (a dump an error gave up) keeps its state to the C library's own last flush.
std::vector<stream_state*>& streams = *new std::vector<stream_state*>;
constexpr int max_kept = 8;
std::atomic<stream_state*> kept[max_kept];  // those of keep_lines, read by an end at once
static_assert(std::atomic<stream_state*>::is_always_lock_free);
constexpr size_t kept_size = 8192;  // the C library's own size for such a stream
constexpr size_t pend_size = kept_size + PIPE_BUF;

stream_state* state_of(void* cookie) { return static_cast<stream_state*>(cookie); }

// s[0, n) after the pending text, written up to its last piece that ends at a line end, or
// whole when it ends at one (a flush of whole lines, a trace's line, goes out at once).
bool put_joined(stream_state& st, const char* s, size_t n) {
  do {
    const size_t take = std::min(n, pend_size - st.pend_n);
    std::memcpy(st.pend + st.pend_n, s, take);
    st.pend_n += take;
    s += take;
    n -= take;
    size_t cut = 0;  // put_pieces cuts the same pieces
    while (st.pend_n - cut > PIPE_BUF)
      cut += pipe_piece(st.pend + cut, st.pend_n - cut);
    if (n == 0 && st.pend_n != 0 && st.pend[st.pend_n - 1] == '\n')
      cut = st.pend_n;
    if (cut == 0)
      continue;
    if (!put_all(st.fd, st.pend, cut)) {
      st.pend_n = 0;  // the output failed: what is left would only fail again at the close
      return false;
    }
    std::memmove(st.pend, st.pend + cut, st.pend_n - cut);
    st.pend_n -= cut;
  } while (n != 0);
  return true;
}

ssize_t stream_write(void* cookie, const char* buf, size_t n) {
  stream_state& st = *state_of(cookie);
  st.writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool ok = st.pend != nullptr ? put_joined(st, buf, n) : put_all(st.fd, buf, n);
  if (ok && n != 0 && st.buf != nullptr && buf == st.buf) {
    st.buf[n - 1] = '\0';
    st.written = n;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  st.writing = 0;
  return ok ? ssize_t(n) : -1;
}

int stream_seek(void* cookie, off64_t* pos, int whence) {
  const off64_t at = ::lseek64(state_of(cookie)->fd, *pos, whence);
  if (at < 0)
    return -1;
  *pos = at;
  return 0;
}

int stream_close(void* cookie) {
  stream_state* st = state_of(cookie);
  // Written before the stream leaves the kept ones: an end at once meanwhile finishes the write.
  st->writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool ok = st->pend_n == 0 || put_all(st->fd, st->pend, st->pend_n);
  const int err = errno;
  for (std::atomic<stream_state*>& k : kept) {
    stream_state* mine = st;
    k.compare_exchange_strong(mine, nullptr);
  }
  std::erase(streams, st);
  int r = ::close(st->fd);
  if (!ok) {
    errno = err;
    r = -1;
  }
  // The C library leaves the buffer once the stream is closed, before fclose returns.
  delete[] st->buf;
  delete[] st->pend;
  delete st;
  return r;
}

// The interrupted put_all of this thread, up to the last line end of its text: what came before
// it is out, so the output ends there at a line end. Left alone while a piece is in flight,
// which may or may not be out.
void finish_interrupted(int wait_ms) {
  if (record.active == 0 || record.in_flight != 0 || depth == 0)
    return;
  record.active = 0;
  const size_t end = lines_end(record.s, record.n);
  if (record.done < end)
    put_all(record.fd, record.s + record.done, end - record.done, wait_ms, if_gone::IGNORE);
}

}  // namespace

FILE* stream_over(int fd) {
  const cookie_io_functions_t io = {nullptr, stream_write, stream_seek, stream_close};
  stream_state* st = new stream_state{fd};
  FILE* f = ::fopencookie(st, "w", io);
  if (f == nullptr) {
    delete st;
    return nullptr;
  }
  st->f = f;
  streams.push_back(st);
  return f;
}

void keep_lines(FILE* f) {
  for (stream_state* st : streams)
    if (st->f == f && st->buf == nullptr) {
      // Fully buffered as before, of the same size: the writers' putc_unlocked stays a store.
      char* buf = new char[kept_size];
      if (std::setvbuf(f, buf, _IOFBF, kept_size) != 0) {
        delete[] buf;
        return;
      }
      st->buf = buf;
      st->size = kept_size;
      for (std::atomic<stream_state*>& k : kept) {
        stream_state* none = nullptr;
        if (k.compare_exchange_strong(none, st)) {
          if (kind_of(st->fd) == kind::PIPE)
            st->pend = new char[pend_size];
          return;
        }
      }
      return;
    }
}

void lines_at_once(int wait_ms) {
  finish_interrupted(wait_ms);
  // Another thread goes on writing them meanwhile.
  if (!interrupts::in_run_thread())
    return;
  for (std::atomic<stream_state*>& k : kept) {
    stream_state* st = k.load(std::memory_order_acquire);
    // A stream in its write: that write was the interrupted one.
    if (st == nullptr || st->writing != 0)
      continue;
    size_t held = __fpending(st->f);
    // Held no longer: the C library's buffer is given, only not yet emptied.
    if (held > st->size || (held != 0 && held == st->written && st->buf[held - 1] == '\0'))
      held = 0;
    // Given once: a second end at once would write it again.
    k.store(nullptr, std::memory_order_relaxed);
    const char* s = st->buf;
    size_t end = lines_end(st->buf, held);
    if (st->pend_n != 0) {
      // The pending text goes first, joined to the buffer's lines so the pieces end at line ends.
      if (end != 0)
        std::memcpy(st->pend + st->pend_n, st->buf, end);
      end = end != 0 ? st->pend_n + end : lines_end(st->pend, st->pend_n);
      s = st->pend;
    }
    if (end != 0)
      put_all(st->fd, s, end, wait_ms, if_gone::IGNORE);
  }
}

}  // namespace qon::writes
