#include "qon-writes.hh"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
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
#include "qon-std_output.hh"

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

// What a descriptor is, which decides a write's pieces: a pipe's end at a line end; a file's are
// held off an end at once only for a stream that keeps its lines (keep_lines). Looked up once per
// descriptor and kept: a stream's own, standard output's and standard error's.
enum class kind : unsigned char { OTHER = 1, FILE, PIPE };
// Per descriptor: a pipe's capacity (a multiple of 4) or'ed with its kind, 0 until looked up.
std::atomic<uint32_t> kinds[64];
// The room the pipe of the run's last write had after it, which its reader only makes larger
// (another descriptor of the run's on the same pipe writes first, and counts anew).
std::atomic<int> room_fd{-1};
std::atomic<uint32_t> room_left{0};
static_assert(std::atomic<kind>::is_always_lock_free);
constexpr int at_once_wait_ms = 200;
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

void forget_kind(int fd) {
  if (fd >= 0 && fd < 64) {
    kinds[fd].store(0, std::memory_order_relaxed);
    room_fd.store(-1, std::memory_order_relaxed);
  }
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

// The piece of s[0, n) a pipe takes at once, room bytes free in it: whole, or ended at its last
// line end within the room, so that a reader that stops taking is left at a line end; a line
// longer than a page goes in pieces of the room. 0: it waits for more room.
size_t pipe_piece(const char* s, size_t n, size_t room) {
  if (n <= room)
    return n;
  const size_t end = lines_end(s, room);
  return end != 0 ? end : room >= PIPE_BUF ? room : 0;
}

// The bytes a pipe of capacity cap takes now without waiting, in whole free pages: its pages less
// those its unread bytes hold (one more for a page read in part). Only this thread writes it as
// a rule: another writer's text taking the room first is waited for by the write as usual.
size_t pipe_room(int fd, size_t cap) {
  int queued = 0;
  if (::ioctl(fd, FIONREAD, &queued) != 0 || queued < 0)
    return 0;
  const size_t used = queued == 0 ? 0 : (size_t(queued) + PIPE_BUF - 1) / PIPE_BUF * PIPE_BUF + PIPE_BUF;
  return cap > used ? cap - used : 0;
}

kind kind_of(int fd, size_t* capacity = nullptr) {
  uint32_t v = fd >= 0 && fd < 64 ? kinds[fd].load(std::memory_order_relaxed) : 0;
  if (v == 0) {
    struct stat st;
    kind k = kind::OTHER;
    if (::fstat(fd, &st) == 0)
      k = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) ? kind::FILE : S_ISFIFO(st.st_mode) ? kind::PIPE : kind::OTHER;
    const int cap = k == kind::PIPE ? ::fcntl(fd, F_GETPIPE_SZ) : 0;
    v = (cap > 0 ? uint32_t(cap) & ~3u : PIPE_BUF) | uint32_t(k);
    if (fd >= 0 && fd < 64)
      kinds[fd].store(v, std::memory_order_relaxed);
  }
  if (capacity != nullptr)
    *capacity = v & ~3u;
  return kind(v & 3u);
}

// The bound of a wait for room: the caller's (an end at once's writes), else none while no stop
// is asked (a reader that lags is waited for). Once one is, the run's thread waits on: its
// deadline tells a blocked run from one on its way and ends the first at once. Another thread,
// which no deadline watches, waits the bound of the writes at an end at once and gives up.
int wait_bound(int wait_ms) {
  if (wait_ms >= 0)
    return wait_ms;
  return interrupts::received() != 0 && !interrupts::in_run_thread() ? at_once_wait_ms : -1;
}

// One write. What an end at once on this thread knows of it: done is exact between writes; a
// write in flight may or may not be out, and is left alone. No signal is held off it: a pipe's
// piece ends at a line end either way (it is written whole or not at all), and so does every
// write of a stream that keeps its lines.
ssize_t write_piece(int fd, const char* s, size_t n, write_record* r) {
  write_record inner = {};  // a put_all inside another's (a handler's): no end at once reads it
  r = r != nullptr ? r : &inner;
  r->in_flight = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const ssize_t w = ::write(fd, s, n);
  if (w > 0)
    r->done += size_t(w);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  r->in_flight = 0;
  return w;
}

// Waits for room on fd: false when the bound passed or poll failed.
bool wait_room(int fd, int wait_ms) {
  for (;;) {
    struct pollfd p = {fd, POLLOUT, 0};
    const int bound = wait_bound(wait_ms);
    const int ready = ::poll(&p, 1, bound);
    if (ready > 0)
      return true;
    if (ready == 0) {
      errno = EAGAIN;
      return false;
    }
    if (errno != EINTR)
      return false;
  }
}

// A pipe's pieces are written when it has room for them, which its unread bytes tell: the write
// then waits for nothing, and an end at once that comes meanwhile finds the piece out or not
// begun; a full pipe is waited for in poll, where no write is in flight. Another descriptor that
// may wait (a terminal, a socket) is written as it is, except in a bounded wait.
bool put_pieces(int fd, const char* s, size_t n, int wait_ms, if_gone g, write_record* r) {
  size_t cap = 0;
  const kind k = kind_of(fd, &cap);
  // A bounded write counts anew: a plug-in's own write may have taken the room meanwhile.
  size_t room = wait_ms < 0 && room_fd.load(std::memory_order_relaxed) == fd ? room_left.load(std::memory_order_relaxed) : 0;
  while (n != 0) {
    size_t want = n;
    if (k == kind::PIPE) {
      want = pipe_piece(s, n, room);
      if (want == 0) {
        room = pipe_room(fd, cap);
        want = pipe_piece(s, n, room);
      }
      if (want == 0) {
        if (!wait_room(fd, wait_ms))
          return false;
        room = std::max(pipe_room(fd, cap), size_t(PIPE_BUF));  // poll found a page free at least
        continue;
      }
    } else if (k == kind::OTHER && wait_bound(wait_ms) >= 0 && !wait_room(fd, wait_ms)) {
      return false;
    }
    const ssize_t w = write_piece(fd, s, want, r);
    // A write takes a page of its own for what does not fit the last one's rest: the room left is
    // counted in whole pages, so that it never exceeds what the next writes find.
    room = w > 0 && size_t(w) == want ? room - std::min(room, (want + PIPE_BUF - 1) / PIPE_BUF * PIPE_BUF) : 0;
    if (w < 0 && errno == EINTR)
      continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Another writer on the same non-blocking pipe may take the room poll found: wait again.
      if (!wait_room(fd, wait_ms))
        return false;
      if (k == kind::PIPE)
        room = std::max(pipe_room(fd, cap), size_t(PIPE_BUF));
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
  if (k == kind::PIPE) {
    room_left.store(uint32_t(room), std::memory_order_relaxed);
    room_fd.store(fd, std::memory_order_relaxed);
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
  if (n == 0)
    return;
  // The check and the line under stdout's lock where stdout writes the same file: a plug-in's
  // buffer that the C library writes out between the two would have the line glued to its piece.
  const bool held = std_output::hold_for_line(fd);
  // The line end alone, with no copy: a handler may run on a small signal stack.
  if (ends_inside_line(fd))
    put_raw(fd, "\n", 1);
  put_raw(fd, s, n);
  if (held)
    funlockfile(stdout);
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
  // Once it keeps its lines, the text given but not yet written, pend[0, pend_n): what follows
  // the last line end waits for the next write, so that every write ends at a line end.
  char* pend = nullptr;
  size_t pend_n = 0;
  size_t pend_cap = 0;
  // A write failed: the output ends there, and what comes after is given up, so that its reader
  // gets a cut rather than text with a hole in it.
  bool failed = false;
};
// Every stream of stream_over, the run's thread's. Never destroyed: a stream still open when the
// process exits (a dump an error gave up) keeps its state to the C library's own last flush.
std::vector<stream_state*>& streams = *new std::vector<stream_state*>;
constexpr int max_kept = 8;
std::atomic<stream_state*> kept[max_kept];  // those of keep_lines, read by an end at once
static_assert(std::atomic<stream_state*>::is_always_lock_free);
constexpr size_t kept_size = 8192;  // the C library's own size for such a stream

stream_state* state_of(void* cookie) { return static_cast<stream_state*>(cookie); }

// s[0, n) after the pending text, written up to its last line end in one write (over a pipe, up
// to its last piece that ends at one), or whole when it ends at one (a flush of whole lines, a
// trace's line, goes out at once). The pending text grows to hold what the C library hands over
// at once (a long text it writes past its buffer), and keeps room for that buffer after it.
bool put_joined(stream_state& st, const char* s, size_t n) {
  if (st.pend_n + n + st.size > st.pend_cap) {
    const size_t cap = st.pend_n + n + st.size;
    char* grown = new char[cap];
    std::memcpy(grown, st.pend, st.pend_n);
    delete[] st.pend;
    st.pend = grown;
    st.pend_cap = cap;
  }
  std::memcpy(st.pend + st.pend_n, s, n);
  st.pend_n += n;
  size_t cut = lines_end(st.pend, st.pend_n);
  if (st.pend_n != 0 && (st.pend[st.pend_n - 1] == '\n' || (cut == 0 && st.pend_n >= st.size + PIPE_BUF)))
    cut = st.pend_n;  // whole lines, or a line longer than a buffer, which goes out as it is
  if (cut == 0)
    return true;
  if (!put_all(st.fd, st.pend, cut)) {
    st.pend_n = 0;  // the output failed: what is left would only fail again at the close
    return false;
  }
  std::memmove(st.pend, st.pend + cut, st.pend_n - cut);
  st.pend_n -= cut;
  return true;
}

ssize_t stream_write(void* cookie, const char* buf, size_t n) {
  stream_state& st = *state_of(cookie);
  st.writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool ok = !st.failed && (st.pend != nullptr ? put_joined(st, buf, n) : put_all(st.fd, buf, n));
  st.failed = !ok;
  if (ok && n != 0 && st.buf != nullptr && buf == st.buf) {
    st.buf[n - 1] = '\0';
    st.written = n;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  st.writing = 0;
  // The C library reads a count, of which -1 would be a huge one.
  return ok ? ssize_t(n) : 0;
}

int stream_seek(void* cookie, off64_t* pos, int whence) {
  stream_state& st = *state_of(cookie);
  // The pending text lies before the new position, or counts in the one asked for (ftell).
  const bool tell = whence == SEEK_CUR && *pos == 0;
  if (!tell && st.pend_n != 0) {
    if (st.failed || !put_all(st.fd, st.pend, st.pend_n))
      return -1;
    st.pend_n = 0;
  }
  const off64_t at = ::lseek64(st.fd, *pos, whence);
  if (at < 0)
    return -1;
  *pos = tell ? at + off64_t(st.pend_n) : at;
  return 0;
}

int stream_close(void* cookie) {
  stream_state* st = state_of(cookie);
  // Written before the stream leaves the kept ones: an end at once meanwhile finishes the write.
  st->writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool ok = !st->failed && (st->pend_n == 0 || put_all(st->fd, st->pend, st->pend_n));
  const int err = errno;
  for (std::atomic<stream_state*>& k : kept) {
    stream_state* mine = st;
    k.compare_exchange_strong(mine, nullptr);
  }
  std::erase(streams, st);
  int r = ::close(st->fd);
  forget_kind(st->fd);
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
  forget_kind(fd);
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
      // Fully buffered as before, of the same size, or of a pipe's capacity (pieces of its
      // size): the writers' putc_unlocked stays a store.
      size_t cap = kept_size;
      if (kind_of(st->fd, &cap) != kind::PIPE || cap < kept_size || cap > (size_t(1) << 20))
        cap = kept_size;
      char* buf = new char[cap];
      if (std::setvbuf(f, buf, _IOFBF, cap) != 0) {
        delete[] buf;
        return;
      }
      st->buf = buf;
      st->size = cap;
      for (std::atomic<stream_state*>& k : kept) {
        stream_state* none = nullptr;
        if (k.compare_exchange_strong(none, st)) {
          st->pend_cap = 2 * st->size + PIPE_BUF;
          st->pend = new char[st->pend_cap];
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
