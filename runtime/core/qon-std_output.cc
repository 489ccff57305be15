#include "qon-std_output.hh"

#include <stdio_ext.h>
#include <wchar.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "jumps.hh"
#include "qon-ending.hh"
#include "qon-interrupts.hh"
#include "qon-processes.hh"
#include "qon-writes.hh"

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

pthread_t run_thread;        // the thread whose text the buffer takes
bool forward_all = false;    // a forked child: every text goes to stdout
mode out_mode = mode::BLOCK;
bool write_failed = false;   // a write of the run's text failed
bool out_on_err = false;     // descriptor 1 was moved to standard error's file (join_err)

// stdout's buffer, given to it by setvbuf as any program may give one. A plug-in may give it
// another (its own setvbuf, a freopen), of any size: which buffer holds stdout's text is told by
// where a byte put through stdout lands (probe), never by the size alone.
char c_stdout_buffer[(size_t(1) << 16) - 16];
std::atomic<bool> c_ours{false};  // the last probe found c_stdout_buffer to be stdout's
// Where the run's text goes: descriptor 1, which a plug-in's freopen or dup2 moves with its own
// text, unless a plug-in closed stdout: descriptor 1 is then whatever it opens next, and the run
// goes on writing standard output's file as it was (start_copy, a copy of descriptor 1).
std::atomic<int> out_fd{STDOUT_FILENO};
int start_copy = -1;
bool gone_noted = false;  // a reader gone was found after a plug-in's own write failed
struct stat start_out = {};  // descriptor 1's file at start-up
bool start_out_known = false;
volatile sig_atomic_t c_writing = 0;  // stdout's text is being written by put_c_stdout or flush_c_stdout
// A line's wait for stdout's lock found it still held once an end at once took the run's text.
std::atomic<bool> line_lock_given_up{false};

// The run's text printed on another thread, in a forked child or while foreign code runs, held
// until its line ends so that the line reaches stdout in one call under stdout's lock.
struct line_part {
  size_t n;
  char text[4096];
};
thread_local line_part thread_part = {};
thread_local line_part err_part = {};  // the piece of a line the thread put on standard error

using writes::lines_end;
using writes::put_all;

// Descriptor 1 is still on the file it had at start-up (not standard error's, where a dump on
// standard output moved the run's text).
bool on_start_file() {
  struct stat st;
  return start_out_known && ::fstat(out_fd.load(std::memory_order_relaxed), &st) == 0 &&
         st.st_dev == start_out.st_dev && st.st_ino == start_out.st_ino;
}

// A write to standard output failed with err. Its reader gone, the run stops at the end of the
// time step as the one write's rule says; standard error's file (the run's text while a dump
// owns standard output) is not standard output, and losing lines there changes nothing.
void write_failure(int err) {
  if (err == EPIPE && on_start_file())
    interrupts::request_stop_for_write();
}

// The one write of the run's text to standard output; the rule for a reader gone is
// write_failure's.
bool put_out_fd(const char* s, size_t n, int wait_ms = -1) {
  return put_all(out_fd.load(std::memory_order_relaxed), s, n, wait_ms, writes::if_gone::IGNORE);
}

// The last byte the run wrote to standard output is a plug-in's, inside a line ("progress 50%"):
// the run's own text starts a line of its own after it.
bool plugin_line_open = false;

// The run's text, or stdout's the run writes out for it (plugin), to standard output: a failure
// is the run's to report, and stops the run when the reader is gone. The text is given up.
bool put_text(const char* s, size_t n, bool plugin = false) {
  if (n == 0)
    return true;
  if (!plugin && plugin_line_open) {
    plugin_line_open = false;
    put_text("\n", 1);
  }
  if (!put_out_fd(s, n)) {
    write_failed = true;
    write_failure(errno);
    return false;
  }
  plugin_line_open = plugin && s[n - 1] != '\n';
  return true;
}

// stdout still writes descriptor 1, byte-oriented, with a buffer of the size init gave it: the
// buffer may be c_stdout_buffer, which the C library then fills from its start, its text
// c_stdout_buffer[0, __fpending). Public calls only.
bool c_buffer_may_be_ours() {
  return run_stream != nullptr && __fbufsize(stdout) == sizeof c_stdout_buffer && fileno(stdout) == STDOUT_FILENO &&
         fwide(stdout, 0) <= 0 && __fpending(stdout) <= sizeof c_stdout_buffer;
}

// Under stdout's lock, its text n bytes long: puts p through stdout after it and tells whether
// it landed in c_stdout_buffer[n], made to differ from p first, so that only the C library's
// write into that very buffer makes them equal. A line end is no probe on a stream by lines: the
// C library would write it out itself.
bool probe(char p, size_t n) {
  c_stdout_buffer[n] = char(~p);
  const bool ours = std::fputc(static_cast<unsigned char>(p), stdout) != EOF && __fpending(stdout) == n + 1 &&
                    c_stdout_buffer[n] == p;
  c_ours.store(ours, std::memory_order_relaxed);
  return ours;
}
bool can_probe(char p, size_t n) { return n + 1 < sizeof c_stdout_buffer && (p != '\n' || __flbf(stdout) == 0); }

// The C library writes stdout's buffer (one not the run's own, or one the run could not tell), by
// write(): a plug-in's handler installed without SA_RESTART is held off this thread meanwhile,
// since the C library gives its text up on EINTR. The run's own handlers restart the write or
// end the process; a held signal comes when the write is done.
template <class Write>
bool c_library_writes(Write write) {
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    struct sigaction sa;
    if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &sa) != 0 || (sa.sa_flags & SA_RESTART) != 0)
      continue;
    if ((sa.sa_flags & SA_SIGINFO) != 0 ? sa.sa_sigaction != interrupts::on_signal
                                        : sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN)
      sigaddset(&held, sig);
  }
  // An end at once must find stdout's text either written or held, never both: the C library
  // empties its buffer only once its write returned. A regular file's write waits for nothing,
  // so every asynchronous signal is held off it too; another file's may wait for its reader, and
  // its text is then in flight: the end at once leaves it (lost, never written twice).
  struct stat st;
  const bool file = ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
  if (file)
    held = writes::asynchronous_signals();
  const bool masked = pthread_sigmask(SIG_BLOCK, &held, &before) == 0;
  c_writing = file ? 0 : 1;
  plugin_line_open = false;  // the C library's last byte is not the run's to know
  const bool ok = write();
  const int err = errno;
  c_writing = 0;
  if (masked)
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (!ok)
    write_failure(err);
  return ok;
}
bool flush_c_stdout() {
  return c_library_writes([] { return std::fflush(stdout) == 0; });
}

// Under stdout's lock: its text goes out before next[0, k), the text that follows it, by the
// run's one write when the buffer is the one init gave it, else by the C library. The first byte
// of next is the probe: kept in a plug-in's buffer, which writes it, dropped from the run's own.
// Returns the bytes of next written.
size_t put_c_stdout(const char* next, size_t k) {
  const int fd = ::fileno(stdout);
  out_fd.store(fd >= 0 || start_copy < 0 ? STDOUT_FILENO : start_copy, std::memory_order_relaxed);
  if (fd < 0)
    return 0;  // closed by a plug-in: it holds nothing
  if (!c_buffer_may_be_ours()) {
    c_ours.store(false, std::memory_order_relaxed);
    if (__fpending(stdout) != 0)
      flush_c_stdout();
    return 0;
  }
  const size_t n = __fpending(stdout);
  size_t took = 0;
  bool ours;
  if (k != 0 && can_probe(next[0], n)) {
    ours = probe(next[0], n);
    took = 1;
  } else if (n == 0 && can_probe(0, n)) {
    // Nothing held: a probe byte, dropped again, keeps the verdict fresh for the ends at once.
    ours = probe(0, 0);
    __fpurge(stdout);
    return 0;
  } else {
    // No byte to tell by: a plug-in may have given stdout a buffer of the same size since the
    // last probe, which the run's own write would read as its own (NUL bytes, its text lost).
    flush_c_stdout();
    return 0;
  }
  if (!ours) {
    flush_c_stdout();
    return took;
  }
  // The probe byte in the run's own buffer is dropped with it: next goes out whole from where it
  // is, in one write, so that a plug-in thread's own write(1) cannot land after its first byte.
  c_writing = 1;
  // The text is given up with the buffer: the failure is the run's to report.
  put_text(c_stdout_buffer, n, true);
  __fpurge(stdout);
  c_writing = 0;
  return 0;
}

// The run's thread takes the buffer. Held by a thread that ends the process: that thread exits
// the process, and this one waits for it. Held by this thread already: a fault or a handler
// that came inside a change of it, which the guard abandons.
uint8_t take() {
  uint8_t prev = owner.exchange(RUN, std::memory_order_acquire);
  if (prev == ENDING) [[unlikely]] {
    owner.store(ENDING, std::memory_order_relaxed);
    for (;;)
      ::pause();
  }
  return prev;
}
void give_back(uint8_t prev) { owner.store(prev, std::memory_order_release); }

// Under stdout's lock: its text, then s[0, n).
void put_after_c_stdout(const char* s, size_t n) {
  const size_t took = put_c_stdout(s, n);
  put_text(s + took, n - took);
}

// Writes buffer[0, end) and keeps the rest. stdout's text goes first, and its lock is held
// throughout, so that a plug-in's thread cannot put a buffer cut mid-line between the two.
void put_out(bool whole_lines) {
  flockfile(stdout);
  const uint8_t prev = take();
  const size_t n = fill.load(std::memory_order_relaxed);
  size_t end = whole_lines ? lines_end(buffer, n) : n;
  // A buffer full of one line goes out as it is.
  if (end == 0 && n == capacity)
    end = n;
  put_after_c_stdout(buffer, end);
  if (end != 0) {
    std::memmove(buffer, buffer + end, n - end);
    fill.store(n - end, std::memory_order_relaxed);
  }
  give_back(prev);
  funlockfile(stdout);
}

// Hands s[0, n) out by whole lines, the piece of a line kept in p for the rest of it; all: the
// piece too. A piece goes out joined to the rest of its line where p has room, so that a line
// mostly goes in one call; a line longer than that room goes out in pieces.
template <class Out>
void by_lines(line_part& p, const char* s, size_t n, bool all, Out out) {
  do {
    size_t end = all ? n : lines_end(s, n);
    if (end == 0 && !all) {
      if (n <= sizeof p.text - p.n) {
        std::memcpy(p.text + p.n, s, n);
        p.n += n;
        return;
      }
      end = n;
    }
    if (p.n != 0 && end <= sizeof p.text - p.n) {
      std::memcpy(p.text + p.n, s, end);
      out(p.text, p.n + end);
    } else {
      if (p.n != 0)
        out(p.text, p.n);
      out(s, end);
    }
    p.n = 0;
    s += end;
    n -= end;
  } while (n != 0);
}

// The run's text on another thread or while foreign code runs: each line to stdout in one call
// under its lock, in order with the plug-in's text there; all: stdout flushed too.
// A stdout the plug-in closed holds nothing: the lines go on to standard output's file.
void put_elsewhere(const char* s, size_t n, bool all) {
  flockfile(stdout);
  const bool closed = ::fileno(stdout) < 0;
  if (closed)
    put_c_stdout(nullptr, 0);
  by_lines(thread_part, s, n, all, [closed](const char* t, size_t k) {
    if (closed)
      put_text(t, k);
    else if (std::fwrite(t, 1, k, stdout) != k)
      write_failure(errno);
  });
  if (!closed && all && std::fflush(stdout) != 0)
    write_failure(errno);
  funlockfile(stdout);
}

// A dump moved stdout to standard error's file: a plug-in's own full buffer, written out inside a
// line there, would have the run's line glued to its piece.
void put_raw_err(const char* t, size_t k) {
  if (out_on_err && jumps::foreign_ran != 0) [[unlikely]]
    writes::put_own_line(STDERR_FILENO, t, k);
  else
    writes::put_raw(STDERR_FILENO, t, k);
}

bool on_run_thread() { return !forward_all && pthread_equal(pthread_self(), run_thread) != 0; }

// The run's stream's write. The stream is unbuffered at the stdio level: each stdio call hands
// its bytes here at once and stdio holds nothing.
ssize_t run_write(void*, const char* s, size_t n) {
  put(s, n);
  return ssize_t(n);
}

// stdout's complete lines at an end at once, read from the buffer init gave it (no stdio call
// but the lock's try). The lock is only tried, so that a thread that holds it leaves that text
// out rather than waiting.
void put_c_stdout_lines(int wait_ms) {
  if (c_writing != 0 || ftrylockfile(stdout) != 0)
    return;
  // stdout's lock is recursive: on the run's thread the try succeeds inside a plug-in's own
  // printf too. The C library writes the buffer out when it is full (vpi_printf never lets it
  // fill), or by lines each line as it ends (a terminal, standard error's file once a dump took
  // standard output), and until that write is over the buffer still holds the text: it would go
  // out twice. Such a buffer holds no complete line otherwise.
  const bool c_library_writing = interrupts::in_run_thread() && jumps::in_foreign() &&
                                 (__fpending(stdout) == sizeof c_stdout_buffer || __flbf(stdout) != 0);
  if (!c_library_writing && c_buffer_may_be_ours() && c_ours.load(std::memory_order_relaxed)) {
    const size_t end = lines_end(c_stdout_buffer, __fpending(stdout));
    if (end != 0 && !put_out_fd(c_stdout_buffer, end, wait_ms))
      write_failed = true;
  }
  // Another thread keeps it: the process ends, and the run's thread may be inside the stream.
  if (interrupts::in_run_thread())
    funlockfile(stdout);
}

}  // namespace

void put(const char* s, size_t n) {
  // While foreign code runs, the run's text (a trace line, a diagnostic of a VPI call) belongs
  // with the plug-in's, in its order.
  if (jumps::in_foreign() || !on_run_thread()) [[unlikely]] {
    put_elsewhere(s, n, false);
    return;
  }
  // A piece of a line left by foreign code goes before the text that follows it.
  if (thread_part.n != 0) [[unlikely]] {
    const size_t k = thread_part.n;
    thread_part.n = 0;
    put(thread_part.text, k);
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
    put_after_c_stdout(s, part);
    funlockfile(stdout);
    s += part;
    n -= part;
  }
  const uint8_t prev = take();
  const size_t f = fill.load(std::memory_order_relaxed);
  std::memcpy(buffer + f, s, n);
  fill.store(f + n, std::memory_order_relaxed);
  give_back(prev);
  // Unbuffered as on a terminal: each line once complete, in one write, so that another writer's
  // text never lands inside it (a piece a write of its own would let it).
  if (out_mode != mode::BLOCK && std::memchr(s, '\n', n) != nullptr) [[unlikely]]
    put_out(true);
}

void keep_start_copy() {
  if (start_copy >= 0)
    ::close(start_copy);
  start_copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  // Descriptor 1 moved: its kind is looked up anew, as the copy's. A plug-in's own later move of
  // it (dup2, freopen) keeps the kind found first, which shapes the pieces, not what they hold.
  writes::forget_kind(start_copy);
  writes::forget_kind(STDOUT_FILENO);
  out_fd.store(STDOUT_FILENO, std::memory_order_relaxed);
}

void init() {
  if (run_stream != nullptr)
    return;
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  // What any program may do to its stdout before its first output: a buffer of its own.
  std::setvbuf(stdout, c_stdout_buffer, terminal ? _IOLBF : _IOFBF, sizeof c_stdout_buffer);
  start_out_known = ::fstat(STDOUT_FILENO, &start_out) == 0;
  c_ours.store(true, std::memory_order_relaxed);
  keep_start_copy();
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
  owner.store(FREE, std::memory_order_relaxed);  // an end at once the test made keeps it no longer
  flush();
  std::fclose(run_stream);
  run_stream = nullptr;
  start_out_known = false;
  fill.store(0, std::memory_order_relaxed);
  owner.store(FREE, std::memory_order_relaxed);
  forward_all = false;
  write_failed = false;
  out_on_err = false;
  gone_noted = false;
  line_lock_given_up.store(false, std::memory_order_relaxed);
  out_mode = mode::BLOCK;
}

void set_mode(mode m) {
  out_mode = m;
  if (run_stream != nullptr && fill.load(std::memory_order_relaxed) != 0 && m != mode::BLOCK)
    put_out(true);
}

void set_unbuffered() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  set_mode(mode::NONE);
}

void join_err() { out_on_err = true; }

bool hold_for_line(int fd) {
  struct stat line_file, out_file;
  if (::fstat(fd, &line_file) != 0 || !S_ISREG(line_file.st_mode) || ::fstat(STDOUT_FILENO, &out_file) != 0 ||
      line_file.st_dev != out_file.st_dev || line_file.st_ino != out_file.st_ino)
    return false;
  // Tried, not waited for in the C library: the wait must see an end at once come meanwhile.
  struct timespec ending_seen = {-1, 0};
  while (ftrylockfile(stdout) != 0) {
    // Bounded as a write's wait for room is on another thread once a stop is asked.
    if (owner.load(std::memory_order_relaxed) == ENDING ||
        (interrupts::received() != 0 && !interrupts::in_run_thread())) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (ending_seen.tv_sec < 0)
        ending_seen = now;
      const int64_t waited_ms = (now.tv_sec - ending_seen.tv_sec) * 1000 + (now.tv_nsec - ending_seen.tv_nsec) / 1000000;
      if (line_lock_given_up.load(std::memory_order_relaxed) || waited_ms >= 200) {
        line_lock_given_up.store(true, std::memory_order_relaxed);
        return false;
      }
    }
    struct timespec t = {0, 100000};
    nanosleep(&t, nullptr);
  }
  return true;
}

void put_err(const char* s, size_t n) {
  // stdout writes standard error's file too (a dump took standard output): the text a plug-in
  // left in stdout's buffer (its own, which the run does not write out line by line) came before
  // this, and the lock stays held over the lines, so that no piece of that buffer lands between.
  // Another thread's text and foreign code's are in no order with the run's.
  if (out_on_err && n != 0 && on_run_thread() && !jumps::in_foreign()) [[unlikely]] {
    flockfile(stdout);
    if (__fpending(stdout) != 0)
      put_c_stdout(nullptr, 0);
    by_lines(err_part, s, n, false, put_raw_err);
    funlockfile(stdout);
    return;
  }
  by_lines(err_part, s, n, false, put_raw_err);
}

bool flush() {
  if (err_part.n != 0) [[unlikely]]
    by_lines(err_part, "", 0, true, put_raw_err);
  if (run_stream == nullptr || !on_run_thread() || jumps::in_foreign()) {
    put_elsewhere("", 0, true);
  } else {
    if (thread_part.n != 0) [[unlikely]]
      put("", 0);
    put_out(false);
  }
  return !write_failed && std::ferror(stdout) == 0;
}

bool failed() { return write_failed || std::ferror(stdout) != 0; }
// The run's own writes, or the C library's for a plug-in's text (its error flag, read without the
// lock: an end at once may ask from a handler).
bool text_lost() { return write_failed || ferror_unlocked(stdout) != 0; }

void note_plugin_write_failed() {
  // The C library's own write of a plug-in's text failed (its flag stays, for the end's report):
  // when its reader is gone, the run stops as on its own write's EPIPE.
  if (gone_noted || run_stream == nullptr || ::fileno(stdout) != STDOUT_FILENO)
    return;
  struct pollfd p = {STDOUT_FILENO, POLLOUT, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0 && on_start_file()) {
    gone_noted = true;
    interrupts::request_stop_for_write();
  }
}

int print_for_plugin(const char* format, va_list ap) {
  char local[1024];
  va_list aq;
  va_copy(aq, ap);
  const int len = std::vsnprintf(local, sizeof local, format, aq);
  va_end(aq);
  if (len < 0)
    return len;
  char* text = local;
  if (size_t(len) >= sizeof local) {
    text = static_cast<char*>(std::malloc(size_t(len) + 1));
    if (text == nullptr)
      return -1;
    std::vsnprintf(text, size_t(len) + 1, format, ap);
  }
  size_t n = size_t(len), took = 0;
  int result = len;
  flockfile(stdout);
  if (::fileno(stdout) < 0) {
    // Closed by the plug-in: the text goes on where the run's goes, standard output's file.
    put_c_stdout(nullptr, 0);
    took = n;
    if (!put_text(text, n, true))
      result = -1;
  } else if (n != 0 && c_buffer_may_be_ours()) {
    // Text the C library would write out itself (its buffer full, or full to its last byte,
    // which the next one would find full; a line end on a stream by lines) goes out by the run's
    // one write: stdout's text first, then the text's complete lines, or all of it when longer
    // than half the buffer. The rest stays buffered.
    const bool lines = __flbf(stdout) != 0 && std::memchr(text, '\n', n) != nullptr;
    if (lines || __fpending(stdout) + n + 1 >= sizeof c_stdout_buffer) {
      took = put_c_stdout(text, n);
      if (c_ours.load(std::memory_order_relaxed) && __fpending(stdout) == 0) {
        const size_t end = n - took > sizeof c_stdout_buffer / 2 ? n : lines ? took + lines_end(text + took, n - took) : took;
        if (end != took && !put_text(text + took, end - took, true))
          result = -1;
        took = end;
      }
    }
  }
  if (n != took) {
    // A buffer not the run's: the C library writes it out when the text fills it or ends a line
    // on a stream by lines, with the plug-in's handlers that would cut its write held off.
    const bool ours = c_buffer_may_be_ours() && c_ours.load(std::memory_order_relaxed);
    const bool c_writes = !ours && (__fpending(stdout) + n - took >= __fbufsize(stdout) ||
                                    (__flbf(stdout) != 0 && std::memchr(text + took, '\n', n - took) != nullptr));
    // Holding nothing (unbuffered: --unbuffered), it would write the text alone: the run does.
    const bool alone = c_writes && __fpending(stdout) == 0 && ::fileno(stdout) == STDOUT_FILENO && fwide(stdout, 0) <= 0;
    const auto put = [&] { return fwrite_unlocked(text + took, 1, n - took, stdout) == n - took; };
    if (alone ? !(put_c_stdout(nullptr, 0), put_text(text + took, n - took, true)) : !(c_writes ? c_library_writes(put) : put()))
      result = -1;
  }
  funlockfile(stdout);
  if (text != local)
    std::free(text);
  return result;
}

void put_lines_at_once() {
  // A write of this thread's that the end interrupted comes first: the rest came after it. A
  // reader that takes nothing holds each piece that long at most.
  writes::lines_at_once(200);
  if (run_stream == nullptr || forward_all)
    return;
  uint8_t expected = FREE;
  int wait_ms = -1;
  if (interrupts::in_run_thread()) {
    // The interrupted code was changing the buffer or writing it (its write finished above up
    // to the last line end): what it holds cannot be told apart.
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
  const size_t end = lines_end(buffer, n);
  if (end != 0 && put_out_fd(buffer, end, wait_ms)) {
    std::memmove(buffer, buffer + end, n - end);
    fill.store(n - end, std::memory_order_relaxed);
  } else if (end != 0) {
    write_failed = true;
  }
  // Another thread keeps the run's thread out until the process ends; this one was not in it.
  if (interrupts::in_run_thread())
    owner.store(FREE, std::memory_order_release);
}

void forget_in_child() {
  thread_part.n = 0;
  fill.store(0, std::memory_order_relaxed);
  owner.store(FREE, std::memory_order_relaxed);
  forward_all = true;
}

}  // namespace qon::std_output
