#include "qon-writes.hh"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "qon-interrupts.hh"

namespace qon::writes {

namespace {
std::atomic<int32_t> under_way{0};   // calls of put_all not yet returned, on every thread
std::atomic<uint32_t> pieces{0};     // pieces written so far, on every thread
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

bool put_pieces(int fd, const char* s, size_t n, int wait_ms, if_gone g);
}  // namespace

bool put_all(int fd, const char* s, size_t n, int wait_ms, if_gone g) {
  under_way.fetch_add(1, std::memory_order_relaxed);
  const bool ok = put_pieces(fd, s, n, wait_ms, g);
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

bool put_pieces(int fd, const char* s, size_t n, int wait_ms, if_gone g) {
  while (n != 0) {
    if (wait_ms >= 0) {
      struct pollfd p = {fd, POLLOUT, 0};
      const int r = ::poll(&p, 1, wait_ms);
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        return false;
    }
    const ssize_t w = ::write(fd, s, wait_ms >= 0 && n > PIPE_BUF ? PIPE_BUF : n);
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

void put_raw(int fd, const char* s, size_t n) { put_all(fd, s, n, -1, if_gone::IGNORE); }

namespace {

int descriptor(void* cookie) { return int(reinterpret_cast<intptr_t>(cookie)); }

ssize_t stream_write(void* cookie, const char* buf, size_t n) {
  return put_all(descriptor(cookie), buf, n) ? ssize_t(n) : -1;
}

int stream_seek(void* cookie, off64_t* pos, int whence) {
  const off64_t at = ::lseek64(descriptor(cookie), *pos, whence);
  if (at < 0)
    return -1;
  *pos = at;
  return 0;
}

int stream_close(void* cookie) { return ::close(descriptor(cookie)); }

}  // namespace

FILE* stream_over(int fd) {
  const cookie_io_functions_t io = {nullptr, stream_write, stream_seek, stream_close};
  return ::fopencookie(reinterpret_cast<void*>(intptr_t(fd)), "w", io);
}

}  // namespace qon::writes
