#include "qon-std_output.hh"

#include <poll.h>
#include <stdio_ext.h>
#include <wchar.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jumps.hh"
#include "qon-interrupts.hh"

namespace qon::std_output {

std::atomic<size_t> fill{0};
FILE* run_stream = nullptr;

namespace {

constexpr size_t capacity = size_t(1) << 16;
char buffer[capacity];  // the run's text, [0, fill) not yet written

// Who holds the buffer. The run's thread takes it around each change; a handler or a thread that
// ends the process takes it only when it is free, and another thread keeps it to the end.
enum : uint8_t { FREE, RUN, ENDING };
std::atomic<uint8_t> owner{FREE};
static_assert(std::atomic<uint8_t>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free);

FILE* c_library_stdout = nullptr;  // stdout as the C library made it, while init's replaces it
pthread_t run_thread;        // the thread whose text the buffer takes
bool forward_all = false;    // a forked child: every text goes to stdout
mode out_mode = mode::BLOCK;
bool write_failed = false;   // a write of the run's text failed
char c_stdout_buffer[1 << 16];  // stdout's: the C library sizes one of its own by the block size
FILE* c_stdout = nullptr;       // the stream over it that init made stdout
volatile sig_atomic_t c_writing = 0;  // stdout's write is under way: its pending text is in flight

// Writes s[0..n) to fd, again after a signal (with or without SA_RESTART) or a partial write,
// and waits for room on a descriptor set non-blocking. With wait_ms, each piece waits that long
// at most, so that a reader that no longer reads cannot hold a process that ends. Only write(2)
// and poll(2): a handler may call it.
bool put_all(int fd, const char* s, size_t n, int wait_ms) {
  while (n != 0) {
    if (wait_ms >= 0) {
      struct pollfd p = {fd, POLLOUT, 0};
      int r = ::poll(&p, 1, wait_ms);
      if (r < 0 && errno == EINTR)
        continue;
      if (r <= 0)
        return false;
    }
    ssize_t w = ::write(fd, s, wait_ms >= 0 && n > PIPE_BUF ? PIPE_BUF : n);
    if (w < 0 && errno == EINTR)
      continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_ms < 0) {
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (w <= 0)
      return false;
    s += w;
    n -= size_t(w);
  }
  return true;
}

// The end of the complete lines of buffer[0, n): 0 when there is none.
size_t lines_end(size_t n) {
  const void* nl = ::memrchr(buffer, '\n', n);
  return nl != nullptr ? size_t(static_cast<const char*>(nl) - buffer) + 1 : 0;
}

// The run's thread takes the buffer. Held by a thread that ends the process: that thread exits
// the process, and this one waits for it. Held by this thread already: a fault or a handler
// that came inside a change of it, which the guard abandons.
uint8_t take() {
  uint8_t prev = owner.exchange(RUN, std::memory_order_acquire);
  while (prev == ENDING) [[unlikely]] {
    owner.store(ENDING, std::memory_order_relaxed);
    struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
    prev = owner.exchange(RUN, std::memory_order_acquire);
  }
  return prev;
}
void give_back(uint8_t prev) { owner.store(prev, std::memory_order_release); }

// Writes buffer[0, end) and keeps the rest. stdout's text goes first, and its lock is held
// throughout, so that a plug-in's thread cannot put a buffer cut mid-line between the two.
void put_out(bool whole_lines) {
  flockfile(stdout);
  std::fflush(stdout);
  const uint8_t prev = take();
  const size_t n = fill.load(std::memory_order_relaxed);
  size_t end = whole_lines ? lines_end(n) : n;
  // A buffer full of one line goes out as it is.
  if (end == 0 && n == capacity)
    end = n;
  if (end != 0) {
    if (!put_all(STDOUT_FILENO, buffer, end, -1))
      write_failed = true;
    std::memmove(buffer, buffer + end, n - end);
    fill.store(n - end, std::memory_order_relaxed);
  }
  give_back(prev);
  funlockfile(stdout);
}

bool on_run_thread() { return !forward_all && pthread_equal(pthread_self(), run_thread) != 0; }

// The run's stream's write. The stream is unbuffered at the stdio level: each stdio call hands
// its bytes here at once and stdio holds nothing.
ssize_t run_write(void*, const char* s, size_t n) {
  put(s, n);
  return ssize_t(n);
}

// stdout's write: a failure is marked on stdout by the C library and reported at the end.
ssize_t c_stdout_write(void*, const char* s, size_t n) {
  c_writing = 1;
  const bool ok = put_all(STDOUT_FILENO, s, n, -1);
  c_writing = 0;
  return ok ? ssize_t(n) : -1;
}

// stdout's complete lines at an end at once. Its buffer is ours, and the C library keeps what
// it has not written from the buffer's start, as many bytes as __fpending says: no stdio call
// is made and none of the stream's fields is read. The stream's lock is only tried, so that a
// thread that holds it (or a write in flight) leaves that text out rather than waiting.
void put_c_stdout_lines(int wait_ms) {
  if (c_stdout == nullptr || stdout != c_stdout || c_writing != 0 || fwide(c_stdout, 0) > 0)
    return;
  if (ftrylockfile(c_stdout) != 0)
    return;
  const size_t n = __fpending(c_stdout);
  if (n <= sizeof c_stdout_buffer) {
    const void* nl = ::memrchr(c_stdout_buffer, '\n', n);
    if (nl != nullptr)
      put_all(STDOUT_FILENO, c_stdout_buffer, size_t(static_cast<const char*>(nl) - c_stdout_buffer) + 1, wait_ms);
  }
  // Another thread keeps it: the process ends, and the run's thread may be inside the stream.
  if (interrupts::in_run_thread())
    funlockfile(c_stdout);
}

}  // namespace

void put(const char* s, size_t n) {
  // While foreign code runs, the run's text (a trace line, a diagnostic of a VPI call) belongs
  // with the plug-in's, in its order; another thread never touches the buffer.
  if (jumps::in_foreign() || !on_run_thread()) [[unlikely]] {
    std::fwrite(s, 1, n, stdout);
    return;
  }
  while (n > capacity - fill.load(std::memory_order_relaxed)) [[unlikely]] {
    if (fill.load(std::memory_order_relaxed) != 0) {
      put_out(true);
      // A partial line that leaves too little room goes out too.
      if (n > capacity - fill.load(std::memory_order_relaxed))
        put_out(false);
      continue;
    }
    // Larger than the whole buffer: its whole lines go out directly.
    const size_t part = n - capacity + 1;
    flockfile(stdout);
    std::fflush(stdout);
    if (!put_all(STDOUT_FILENO, s, part, -1))
      write_failed = true;
    funlockfile(stdout);
    s += part;
    n -= part;
  }
  const uint8_t prev = take();
  const size_t f = fill.load(std::memory_order_relaxed);
  std::memcpy(buffer + f, s, n);
  fill.store(f + n, std::memory_order_relaxed);
  give_back(prev);
  if (out_mode != mode::BLOCK) [[unlikely]] {
    if (out_mode == mode::NONE)
      put_out(false);
    else if (std::memchr(s, '\n', n) != nullptr)
      put_out(true);
  }
}

void init() {
  if (run_stream != nullptr)
    return;
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  // stdout is an assignable variable of the C library: every printf, a plug-in's included,
  // reads it. The original stream stays open, empty, for descriptor 1 is not its to close.
  static const cookie_io_functions_t c_fns = {nullptr, c_stdout_write, nullptr, nullptr};
  std::fflush(stdout);
  if (FILE* c = fopencookie(nullptr, "w", c_fns); c != nullptr) {
    std::setvbuf(c, c_stdout_buffer, terminal ? _IOLBF : _IOFBF, sizeof c_stdout_buffer);
    c_library_stdout = stdout;
    c_stdout = c;
    stdout = c;
  }
  static const cookie_io_functions_t run_fns = {nullptr, run_write, nullptr, nullptr};
  run_thread = pthread_self();
  out_mode = terminal ? mode::LINE : mode::BLOCK;
  run_stream = fopencookie(nullptr, "w", run_fns);
  if (run_stream != nullptr)
    std::setvbuf(run_stream, nullptr, _IONBF, 0);
  // Registered before every other exit handler, so run after them: text printed after the end's
  // own flush (by a plug-in's exit handler) is not left in the buffer.
  static bool at_exit = false;
  if (!at_exit)
    std::atexit([] { flush(); });
  at_exit = true;
}

void reset() {
  if (run_stream == nullptr)
    return;
  flush();
  std::fclose(run_stream);
  run_stream = nullptr;
  if (c_library_stdout != nullptr) {
    FILE* c = stdout;
    stdout = c_library_stdout;
    c_library_stdout = nullptr;
    c_stdout = nullptr;
    std::fclose(c);
  }
  fill.store(0, std::memory_order_relaxed);
  owner.store(FREE, std::memory_order_relaxed);
  forward_all = false;
  write_failed = false;
  out_mode = mode::BLOCK;
}

void set_mode(mode m) {
  out_mode = m;
  if (run_stream != nullptr && fill.load(std::memory_order_relaxed) != 0 && m != mode::BLOCK)
    put_out(m == mode::LINE);
}

void set_unbuffered() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  set_mode(mode::NONE);
}

bool flush() {
  if (run_stream == nullptr || !on_run_thread() || jumps::in_foreign()) {
    std::fflush(stdout);
  } else {
    put_out(false);
  }
  return !write_failed && std::ferror(stdout) == 0;
}

bool failed() { return write_failed || std::ferror(stdout) != 0; }

void put_lines_at_once() {
  if (run_stream == nullptr || forward_all)
    return;
  uint8_t expected = FREE;
  int wait_ms = -1;
  if (interrupts::in_run_thread()) {
    // The interrupted code was changing the buffer or writing it (to a pipe that blocks,
    // perhaps half done): what it holds cannot be told apart.
    if (!owner.compare_exchange_strong(expected, ENDING, std::memory_order_acquire))
      return;
  } else {
    int tries = 0;
    while (!owner.compare_exchange_strong(expected, ENDING, std::memory_order_acquire)) {
      if (++tries == 100)
        return;
      expected = FREE;
      struct timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
  }
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode))
    wait_ms = 200;
  // A plug-in's text held in stdout came before the run's text held here.
  put_c_stdout_lines(wait_ms);
  const size_t n = fill.load(std::memory_order_relaxed);
  const size_t end = lines_end(n);
  if (end != 0 && put_all(STDOUT_FILENO, buffer, end, wait_ms)) {
    std::memmove(buffer, buffer + end, n - end);
    fill.store(n - end, std::memory_order_relaxed);
  }
  // Another thread keeps the run's thread out until the process ends; this one was not in it.
  if (interrupts::in_run_thread())
    owner.store(FREE, std::memory_order_release);
}

void forget_in_child() {
  fill.store(0, std::memory_order_relaxed);
  owner.store(FREE, std::memory_order_relaxed);
  forward_all = true;
}

}  // namespace qon::std_output
