#include "qon-writes.hh"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "qon-interrupts.hh"

namespace qon::writes {

bool put_all(int fd, const char* s, size_t n, int wait_ms, if_gone g) {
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
    s += w;
    n -= size_t(w);
  }
  return true;
}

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
