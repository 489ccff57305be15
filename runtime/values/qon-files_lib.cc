#include "qon-files_lib.hh"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "jumps.hh"
#include "qon-ending.hh"
#include "qon-errors.hh"
#include "qon-interrupts.hh"
#include "qon-files.hh"
#include "qon-options.hh"
#include "qon-std_output.hh"
#include "qon-writes.hh"

namespace qon::files_lib {

static_assert(sizeof(sig_header) - 1 == sig_header_length);

namespace {

// --- The design's text when the process ends ---
// However the process ends, the design's files keep what the design wrote to them. A stream's
// lock may be held by the code a handler interrupted, which the handler must not wait for: each
// stdio call the run's thread makes on a file the design writes marks the file's entry busy for
// its length, and a change of the table itself marks the table. An end at once on the run's
// thread flushes every stream of the table when nothing is busy, and otherwise is made right
// after the call. Another thread's end first makes the run's thread stop at its next call (or at
// the end of the one it is in), then flushes every stream that is not busy.
std::atomic<bool> closing{false};        // another thread's end is flushing the streams
volatile sig_atomic_t deferred_sig = 0;  // the end at once waits for the end of the call
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic_ref<int32_t>::is_always_lock_free);

[[noreturn]] void park() {
  for (;;)
    ::pause();
}

// An end that is flushing the streams finds the entry free once this thread parks: its text is
// flushed, not skipped as a call under way.
void call_begins(std::atomic_ref<int32_t> busy) {
  busy.store(1);
  if (closing.load()) [[unlikely]] {
    busy.store(0);
    park();
  }
}

void call_ends(std::atomic_ref<int32_t> busy) {
  busy.store(0);
  if (closing.load()) [[unlikely]]
    park();
  if (deferred_sig != 0) [[unlikely]] {
    const int sig = deferred_sig;
    deferred_sig = 0;
    ending::end_now(ending::cause::AT_ONCE, 0, sig);
  }
}

int32_t table_word = 0;  // busy while the table grows or shrinks

// A stdio call on the stream of entry index, or a change of the table (no index).
class in_call {
 public:
  explicit in_call(int32_t index) : busy(files::files_table[index].busy) { call_begins(busy); }
  in_call() : busy(table_word) { call_begins(busy); }
  ~in_call() { call_ends(busy); }
  in_call(const in_call&) = delete;
  in_call& operator=(const in_call&) = delete;

 private:
  std::atomic_ref<int32_t> busy;
};

bool table_changing() { return std::atomic_ref<int32_t>(table_word).load() != 0; }

bool entry_busy(int32_t i) { return std::atomic_ref<int32_t>(files::files_table[i].busy).load() != 0; }

bool any_busy() {
  if (table_changing())
    return true;
  for (int32_t i = files::files_table.first; i <= files::files_table.last(); i++)
    if (entry_busy(i))
      return true;
  return false;
}

bool name_is(const zelk_std_string* name, const char* s) {
  size_t n = std::strlen(s);
  return name->bounds->length == n && std::memcmp(name->base, s, n) == 0;
}

bool is_directory(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file the design writes, as fopen's "w" or "a" makes it, written through the run's one write.
// starts_empty: an empty regular file, which append mode starts with the header.
FILE* open_for_writing(const char* name, char kind, bool& starts_empty, int& fd) {
  fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC | (kind == 'w' ? O_TRUNC : O_APPEND), 0666);
  if (fd < 0)
    return nullptr;
  struct stat st;
  starts_empty = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  FILE* f = writes::stream_over(fd);
  if (f == nullptr)
    ::close(fd);
  return f;
}

// A header that does not read back is no file of this type: the caller gets a status. Append
// mode writes the header when it starts the file, so that the file reads back like one written.
bool check_or_write_signature(int32_t index, FILE* f, char kind, const char* sig, bool starts_empty) {
  size_t n = std::strlen(sig);
  if (kind == 'r') {
    char buf[sig_header_length];
    if (std::fread(buf, sig_header_length, 1, f) != 1 || std::memcmp(buf, sig_header, sig_header_length) != 0)
      return false;
    for (size_t i = 0; i < n; i++)
      if (std::getc(f) != static_cast<unsigned char>(sig[i]))
        return false;
    return true;
  }
  if (kind == 'w' || starts_empty) {
    in_call c(index);
    return std::fwrite(sig_header, sig_header_length, 1, f) == 1 && (n == 0 || std::fwrite(sig, n, 1, f) == 1);
  }
  return true;
}

// Standard output cannot carry a diagnostic about itself: once it has failed, diagnostics go to
// standard error.
void divert_diagnostics_if_broken() {
  if (errors::get_error_stream() == std_output::stream() && std_output::failed())
    errors::set_error_stream(stderr);
}

// One report for one cause: standard output is one stream whatever the entries opened on it.
bool stdout_reported = false;
// Some write did not reach its file: the run cannot end as a success, even an expected failure.
bool write_lost = false;

void put_cannot(const char* what, const char* name) {
  divert_diagnostics_if_broken();
  errors::error_s(what);
  errors::diag_c(name);
}

// Writes out what the stream holds; false when written data may be lost. Standard output holds
// the run's text in a buffer of its own, which stdio knows nothing of.
bool flush_stream(FILE* f) {
  if (f == __zelk_get_stdout())
    return std_output::flush();
  return std::fflush(f) == 0 && !std::ferror(f);
}

// Flushes and, unless it is a standard stream, closes the stream of entry index, which is then
// closed; false when written data may be lost.
bool close_stream(int32_t index) {
  FILE* f = files::get_file_stream(index);
  const char kind = files::get_kind(index);
  in_call c(index);
  bool written = kind == 'r' || flush_stream(f);
  // No end flushes it once it is being closed.
  files::set_file_stream(index, nullptr, ' ');
  if (f != __zelk_get_stdin() && f != __zelk_get_stdout() && std::fclose(f) != 0 && kind != 'r')
    written = false;
  return written;
}

const char* name_of(int32_t index) {
  const char* n = files::get_file_name(index);
  return n != nullptr ? n : "";
}

// Writes a report of its own once per stream; the second cause of one failure stays silent.
bool claim_report(int32_t index, FILE* f) {
  write_lost = true;
  errors::lost_data = true;
  if (f == __zelk_get_stdout()) {
    if (stdout_reported)
      return false;
    stdout_reported = true;
  }
  if (files::files_table[index].write_reported)
    return false;
  files::files_table[index].write_reported = true;
  return true;
}

}  // namespace

FILE* get_file(int32_t index) {
  if (!files::check_file_index(index)) [[unlikely]]
    errors::internal_error("get_file: bad file index");
  return files::get_file_stream(index);
}

void check_file_mode(int32_t index, bool is_text) {
  if (files::is_text_file(index) != is_text) [[unlikely]]
    errors::internal_error("check_file_mode: bad file mode");
}

uint8_t file_open(int32_t index, uint8_t mode, const zelk_std_string* name) {
  if (files::get_file_stream(index) != nullptr)
    return status_error;
  char kind;
  switch (mode) {
    case 0: kind = 'r'; break;
    case 1: kind = 'w'; break;
    case 2: kind = 'a'; break;
    default: errors::internal_error("file_open: bad open mode");
  }
  FILE* f;
  bool starts_empty = false;
  int fd = -1;
  if (name_is(name, "STD_INPUT")) {
    if (mode != 0)
      return mode_error;
    f = __zelk_get_stdin();
  } else if (name_is(name, "STD_OUTPUT")) {
    if (mode != 1)
      return mode_error;
    f = __zelk_get_stdout();
  } else {
    uint32_t len = name->bounds->length;
    char* cname = static_cast<char*>(std::malloc(size_t(len) + 1));
    std::memcpy(cname, name->base, len);
    cname[len] = 0;
    const char fmode[4] = {kind, files::is_text_file(index) ? 'e' : 'b', files::is_text_file(index) ? '\0' : 'e', '\0'};
    {
      in_call c(index);
      f = kind == 'r' ? std::fopen(cname, fmode) : open_for_writing(cname, kind, starts_empty, fd);
    }
    std::free(cname);
    if (f == nullptr)
      return name_error;
    // The C library opens a directory for reading, and every read of it then fails.
    if (kind == 'r' && is_directory(f)) {
      std::fclose(f);
      return name_error;
    }
    if (mode != 0 && options::unbuffered_writes)
      std::setbuf(f, nullptr);
  }
  files::set_file_stream(index, f, kind);
  files::files_table[index].fd = fd;
  files::set_file_name(index, static_cast<const char*>(name->base), name->bounds->length);
  if (const char* sig = files::get_file_signature(index); sig != nullptr && !check_or_write_signature(index, f, kind, sig, starts_empty)) {
    if (kind != 'r')
      write_failure(index, f);
    if (f != __zelk_get_stdin())
      std::fclose(f);
    files::set_file_stream(index, nullptr, ' ');
    files::set_file_name(index, nullptr, 0);
    return name_error;
  }
  return open_ok;
}

void error_open(const zelk_std_string* name) {
  backtrace_addrs bt;
  qon_save_backtrace(&bt, 2);
  errors::error_s("cannot open file \"");
  errors::diag_c(name);
  errors::diag_c("\"");
  errors_exec::error_e_call_stack(&bt);
}

size_t write_bytes(int32_t index, FILE* f, const void* p, size_t n) {
  in_call c(index);
  return std::fwrite(p, n, 1, f);
}

int flush_bytes(int32_t index, FILE* f) {
  in_call c(index);
  return std::fflush(f);
}

void write_failure(int32_t index, FILE* f) {
  if (claim_report(index, f))
    put_cannot("cannot write ", name_of(index));
  errors::error_e();
}

void read_failure(int32_t index) {
  put_cannot("cannot read ", name_of(index));
  errors::error_e();
}

bool flush_at_exit() {
  bool ok = true;
  // Standard output first: when it is broken, the other reports go to standard error.
  if (!std_output::flush()) {
    ok = false;
    if (!stdout_reported) {
      stdout_reported = true;
      errors::lost_data = true;
      put_cannot("cannot write ", "STD_OUTPUT");
      errors::newline_err();
    }
  }
  for (int32_t i = files::files_table.first; i <= files::files_table.last(); i++) {
    FILE* f = files::get_file_stream(i);
    if (f == nullptr || f == __zelk_get_stdin() || f == __zelk_get_stdout())
      continue;
    const bool written = close_stream(i);
    if (!written && claim_report(i, f)) {
      put_cannot("cannot write ", name_of(i));
      errors::newline_err();
      ok = false;
    }
    files::set_file_name(i, nullptr, 0);
  }
  // The reports themselves must reach their stream.
  FILE* diag = errors::get_error_stream();
  if (!flush_stream(diag) && diag == std_output::stream())
    ok = false;
  if (write_lost)
    ok = false;
  if (!ok)
    errors::exit_status = 1;
  return ok;
}

bool flush_at_once(int sig, void (*lost)(const char* name)) {
  if (interrupts::in_run_thread()) {
    // In a stdio call on one of them: the end waits for its return while the run is on its way.
    // In foreign code, which may hold their locks (fflush(NULL)), they keep what they wrote out.
    if (any_busy() && !interrupts::blocked()) {
      deferred_sig = sig;
      interrupts::watch(sig);
      return false;
    }
    if (jumps::in_foreign())
      return true;
  } else {
    closing.store(true);
    // The run's thread leaves its stdio call within that time, unless the file blocks: the
    // others are flushed all the same.
    for (int i = 0; i < 200 && any_busy(); ++i) {
      struct timespec ms = {0, 1000000};
      nanosleep(&ms, nullptr);
    }
  }
  if (table_changing())
    return true;
  for (int32_t i = files::files_table.first; i <= files::files_table.last(); i++) {
    FILE* f = files::get_file_stream(i);
    if (f == nullptr || files::get_kind(i) == 'r' || f == __zelk_get_stdout())
      continue;
    // A call that never returned (a write into a FIFO whose reader stopped taking) holds the
    // stream: the file keeps what reached it. Text held for a reader that takes nothing within
    // the wait is not waited for either.
    const int fd = files::files_table[i].fd;
    struct stat st;
    struct pollfd room = {fd, POLLOUT, 0};
    const bool waits = fd >= 0 && __fpending(f) != 0 && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) &&
                       ::poll(&room, 1, 200) != 1;
    if ((entry_busy(i) || waits || std::fflush(f) != 0) && !files::files_table[i].write_reported) {
      files::files_table[i].write_reported = true;
      errors::lost_data = true;
      lost(name_of(i));
    }
  }
  return true;
}

// A report written on standard output itself was lost with it, and is made again at the end.
void note_stdout_reported() {
  if (errors::get_error_stream() != std_output::stream())
    stdout_reported = true;
}

bool claim_stdout_report() {
  if (stdout_reported)
    return false;
  stdout_reported = true;
  errors::lost_data = true;
  return true;
}

void reset() {
  for (int32_t i = files::files_table.first; i <= files::files_table.last(); i++)
    files::set_file_name(i, nullptr, 0);
  closing.store(false);
  deferred_sig = 0;
  stdout_reported = false;
  write_lost = false;
  errors::lost_data = false;
}

}  // namespace qon::files_lib

// ---------------------------------------------------------------------------------------------
// Entry points for compiled code
// ---------------------------------------------------------------------------------------------

namespace {

uint8_t open_checked(int32_t index, uint8_t mode, const zelk_std_string* name, bool is_text) {
  using namespace qon::files_lib;
  get_file(index);
  check_file_mode(index, is_text);
  return file_open(index, mode, name);
}

}  // namespace

extern "C" {

int32_t __zelk_text_file_elaborate(void) { return qon::files_lib::create_file(true, nullptr); }

int32_t __zelk_file_elaborate(const char* signature) { return qon::files_lib::create_file(false, signature); }

void __zelk_text_file_open(int32_t index, uint8_t mode, const zelk_std_string* name) {
  if (open_checked(index, mode, name, true) != qon::files_lib::open_ok)
    qon::files_lib::error_open(name);
}

void __zelk_file_open(int32_t index, uint8_t mode, const zelk_std_string* name) {
  if (open_checked(index, mode, name, false) != qon::files_lib::open_ok)
    qon::files_lib::error_open(name);
}

uint8_t __zelk_text_file_open_status(int32_t index, uint8_t mode, const zelk_std_string* name) {
  return open_checked(index, mode, name, true);
}

uint8_t __zelk_file_open_status(int32_t index, uint8_t mode, const zelk_std_string* name) {
  return open_checked(index, mode, name, false);
}
}

// ---------------------------------------------------------------------------------------------
// Closing, reading and writing
// ---------------------------------------------------------------------------------------------

namespace qon::files_lib {

// The messages name the VHDL operation, so the two innermost frames (this check and the entry
// point) are left out of the call stack.
void check_read(int32_t index, bool is_text) {
  get_file(index);
  check_file_mode(index, is_text);
  if (!files::is_open(index)) [[unlikely]]
    errors_exec::error_call_stack("read called on a non-open file", 2);
  if (files::get_kind(index) != 'r') [[unlikely]]
    errors_exec::error_call_stack("read called on a write-only file", 2);
}

void check_write(int32_t index, bool is_text) {
  get_file(index);
  check_file_mode(index, is_text);
  if (!files::is_open(index)) [[unlikely]]
    errors_exec::error_call_stack("write called on a non-open file", 2);
  if (files::get_kind(index) == 'r') [[unlikely]]
    errors_exec::error_call_stack("write called on a read-only file", 2);
}

// The standard streams are borrowed: closing them would silence the run's own reports.
void file_close(int32_t index, bool is_text) {
  FILE* f = get_file(index);
  check_file_mode(index, is_text);
  if (f == nullptr)
    return;
  const bool written = close_stream(index);
  if (!written) [[unlikely]]
    write_failure(index, f);
  files::set_file_name(index, nullptr, 0);
}

int32_t create_file(bool is_text, const char* signature) {
  in_call c;
  return files::create_file(is_text, ' ', signature);
}

void destroy_file(bool is_text, int32_t index) {
  if (get_file(index) != nullptr) [[unlikely]]
    errors::internal_error("destroy_file");
  check_file_mode(index, is_text);
  in_call c;
  files::destroy_file(index);
}

}  // namespace qon::files_lib

extern "C" {

void __zelk_text_file_close(int32_t index) { qon::files_lib::file_close(index, true); }
void __zelk_file_close(int32_t index) { qon::files_lib::file_close(index, false); }
void __zelk_text_file_finalize(int32_t index) { qon::files_lib::destroy_file(true, index); }
void __zelk_file_finalize(int32_t index) { qon::files_lib::destroy_file(false, index); }

void __zelk_text_write(int32_t index, const zelk_std_string* str) {
  qon::files_lib::check_write(index, true);
  uint32_t n = str->bounds->length;
  if (n == 0)
    return;
  FILE* f = qon::files::get_file_stream(index);
  // OUTPUT's writes are checked when the run's text is written out.
  if (f == qon::std_output::run_stream) {
    qon::std_output::put(static_cast<const char*>(str->base), n);
    return;
  }
  if (qon::files_lib::write_bytes(index, f, str->base, n) != 1) [[unlikely]]
    qon::files_lib::write_failure(index, f);
}

// A null array's elements are transfers of 0 bytes: they move nothing.
void __zelk_write_scalar(int32_t index, const void* ptr, uint32_t len) {
  qon::files_lib::check_write(index, false);
  FILE* f = qon::files::get_file_stream(index);
  if (len == 0)
    return;
  if (qon::files_lib::write_bytes(index, f, ptr, len) != 1) [[unlikely]]
    qon::files_lib::write_failure(index, f);
}

void __zelk_read_scalar(int32_t index, void* ptr, uint32_t len) {
  qon::files_lib::check_read(index, false);
  FILE* f = qon::files::get_file_stream(index);
  if (len != 0 && std::fread(ptr, len, 1, f) != 1) [[unlikely]] {
    if (std::ferror(f))
      qon::files_lib::read_failure(index);
    qon::errors::error("read_scalar failed");
  }
}

// The whole line is consumed; only what fits is stored, and the full length is returned.
uint32_t __zelk_text_read_length(int32_t index, const zelk_std_string* str) {
  qon::files_lib::check_read(index, true);
  FILE* f = qon::files::get_file_stream(index);
  auto* buf = static_cast<char*>(const_cast<void*>(str->base));
  uint32_t max = str->bounds->length;
  for (uint32_t i = 0;; i++) {
    int c = std::getc(f);
    if (c == EOF) [[unlikely]] {
      if (std::ferror(f))
        qon::files_lib::read_failure(index);
      qon::errors_exec::error_call_stack("read: end of file reached", 1);
    }
    if (i < max)
      buf[i] = char(c);
    if (c == '\n')
      return i + 1;
  }
}

// CR LF and a lone CR both arrive as one LF, so that text files from any system read alike. A
// read error is no end of file: it ends the run.
int32_t std__textio__untruncated_text_read(int32_t index, const zelk_std_string* str, int32_t* len) {
  qon::files_lib::check_read(index, true);
  FILE* f = qon::files::get_file_stream(index);
  auto* buf = static_cast<char*>(const_cast<void*>(str->base));
  int32_t max = int32_t(str->bounds->length);
  int32_t n = 0;
  while (n < max) {
    int c = std::getc(f);
    if (c == EOF) {
      if (std::ferror(f)) [[unlikely]]
        qon::files_lib::read_failure(index);
      break;
    }
    if (c == '\r') {
      int next = std::getc(f);
      if (next != EOF && next != '\n' && next != 0)
        std::ungetc(next, f);
      else if (next == EOF && std::ferror(f)) [[unlikely]]
        qon::files_lib::read_failure(index);
      c = '\n';
    }
    buf[n++] = char(c);
    if (c == '\n')
      break;
  }
  *len = n;
  return n;
}

bool __zelk_file_endfile(int32_t index) {
  FILE* f = qon::files_lib::get_file(index);
  if (f == nullptr) [[unlikely]]
    qon::errors_exec::error_call_stack("endfile with a non-opened file", 1);
  if (qon::files::get_kind(index) != 'r')
    return true;
  if (std::feof(f))
    return true;
  int c = std::getc(f);
  if (c == EOF) {
    if (std::ferror(f)) [[unlikely]]
      qon::files_lib::read_failure(index);
    return true;
  }
  if (std::ungetc(c, f) != c) [[unlikely]]
    qon::errors::error("internal error: ungetc");
  return false;
}

void __zelk_file_flush(int32_t index) {
  FILE* f = qon::files_lib::get_file(index);
  if (f == nullptr) [[unlikely]]
    qon::errors_exec::error_call_stack("flush called on a non-open file", 1);
  if (qon::files::get_kind(index) == 'r') [[unlikely]]
    qon::errors_exec::error_call_stack("flush called on a read-only file", 1);
  int flushed;
  if (f == __zelk_get_stdout()) {
    flushed = qon::std_output::flush() ? 0 : EOF;
  } else {
    flushed = qon::files_lib::flush_bytes(index, f);
  }
  if (flushed != 0) [[unlikely]]
    qon::files_lib::write_failure(index, f);
}
}
