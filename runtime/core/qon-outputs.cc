#include "qon-outputs.hh"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "qon-errors.hh"
#include "qon-interrupts.hh"
#include "qon-writes.hh"

namespace qon::outputs {

namespace {

enum state : uint8_t {
  FREE,      // no output
  ADDED,     // registered, its file not made yet: nothing to remove
  CREATING,  // its file being made: the identity not known yet
  MADE,      // its file made (or standard output's): the fields below hold
};

// One output. The end at once reads a slot once its state is MADE, with no lock: the fields are
// written before the state is stored.
struct slot {
  std::atomic<uint8_t> st;    // the state
  abandon_proc abandon;       // the writer's procedure
  int stdout_fd;              // standard output's descriptor for a dump there, else -1
  off_t stdout_start;         // where the dump began on standard output's regular file, else -1
  std::span<const char* const> side;  // suffixes of the files a library makes beside it
  at_once_proc at_once;       // the writer's at-once procedure, or null
  writer_gate* gate;          // and its gate, or null
  bool by_name;               // removed by its name (a library replaces it under its name)
  file_id id;                 // else only while it is still this file
  pid_t creator;              // the thread that makes its file, while CREATING
  sigset_t mask_before;       // and that thread's mask before it held the end at once off
  char path[PATH_MAX];        // its name, links followed; empty when too long to keep
  char given[PATH_MAX];       // and as given, which names it when it cannot be ended whole
};
static_assert(std::atomic<uint8_t>::is_always_lock_free);

// One slot per writer that can hold an output open: VCD, zwf, FST, the written wave option
// file, the PSL report.
constexpr int max_outputs = 8;
slot slots[max_outputs];

// How long an end at once on another thread waits for a file being made: an open and an fstat,
// or the FST library's creation of its files.
constexpr long creation_wait_ms = 1000;

// Every signal that ends the process at once or asks for a stop: the faults stay, which only the
// code they interrupt raises.
void hold_off(sigset_t& before) { pthread_sigmask(SIG_BLOCK, &writes::asynchronous_signals(), &before); }

void begin(slot& s) {
  hold_off(s.mask_before);
  s.creator = ::gettid();
  s.st.store(CREATING, std::memory_order_release);
}

void end_creation(slot& s, state now) {
  s.st.store(now, std::memory_order_release);
  pthread_sigmask(SIG_SETMASK, &s.mask_before, nullptr);
}

// Removes path when it is a regular file: by its name alone, or while it is still id.
void remove_one(const char* path, bool by_name, const file_id& id, void (*removed)(const char*)) {
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
    return;
  if ((by_name || (id.regular && st.st_dev == id.dev && st.st_ino == id.ino)) && ::unlink(path) == 0 &&
      removed != nullptr)
    removed(path);
}

// A dump on standard output's regular file cut back to where the dump began, once.
bool cut_back(slot& s) {
  if (s.stdout_start < 0 || ::ftruncate(s.stdout_fd, s.stdout_start) != 0)
    return false;
  ::lseek(s.stdout_fd, s.stdout_start, SEEK_SET);
  s.stdout_start = -1;
  return true;
}

}  // namespace

file_id from_stat(const struct stat& st) { return {st.st_dev, st.st_ino, S_ISREG(st.st_mode)}; }

file_id identify(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0)
    return {0, 0, false};
  return from_stat(st);
}

void remove_created(const char* name, const file_id& id) {
  if (!id.regular)
    return;
  const std::string target = resolved(name);
  const file_id now = identify(target.c_str());
  if (now.regular && now.dev == id.dev && now.ino == id.ino)
    ::unlink(target.c_str());
}

int open_file(const char* name, int flags, mode_t mode) { return ::open(name, flags | O_CLOEXEC, mode); }

std::vector<std::string> link_chain(const char* name) {
  std::vector<std::string> chain{name};
  // As the system does, a chain of links ends after a bounded number of steps.
  for (int step = 0; step < 40; ++step) {
    const std::string& path = chain.back();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
      break;
    std::string link(buf, size_t(n));
    size_t slash = path.rfind('/');
    chain.push_back(link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link);
  }
  return chain;
}

std::string resolved(const char* name) { return link_chain(name).back(); }

output add(const char* name, abandon_proc abandon, int stdout_fd, std::span<const char* const> side,
           at_once_proc at_once, writer_gate* gate) {
  for (output o = 0; o < max_outputs; ++o) {
    slot& s = slots[o];
    if (s.st.load(std::memory_order_acquire) != FREE)
      continue;
    s.abandon = abandon;
    s.stdout_fd = stdout_fd;
    s.stdout_start = -1;
    s.side = side;
    s.at_once = at_once;
    s.gate = gate;
    s.by_name = false;
    s.id = {0, 0, false};
    s.creator = 0;
    s.path[0] = 0;
    s.given[0] = 0;
    if (stdout_fd >= 0) {
      // The dump writes standard output's file from here: a regular file is cut back to it when
      // the dump is given up (appended to, from its end).
      struct stat st;
      if (::fstat(stdout_fd, &st) == 0 && S_ISREG(st.st_mode))
        s.stdout_start = writes::write_position(stdout_fd, st);
      s.st.store(MADE, std::memory_order_release);
      return o;
    }
    const std::string path = resolved(name);
    if (path.size() < sizeof s.path)
      std::memcpy(s.path, path.c_str(), path.size() + 1);
    const size_t n = std::strlen(name);
    if (n < sizeof s.given)
      std::memcpy(s.given, name, n + 1);
    s.st.store(ADDED, std::memory_order_release);
    return o;
  }
  errors::internal_error("outputs.add");
}

int create(output& o, const char* name, int flags) {
  slot& s = slots[o];
  for (;;) {
    // Held off from the open to the record: a file this thread made is never left unknown.
    begin(s);
    int fd = open_file(name, flags | O_CREAT | O_NONBLOCK);
    if (fd >= 0) {
      struct stat st;
      s.id = ::fstat(fd, &st) == 0 ? from_stat(st) : file_id{0, 0, false};
      end_creation(s, MADE);
      const int fl = ::fcntl(fd, F_GETFL);
      if ((flags & O_NONBLOCK) == 0 && fl >= 0 && (fl & O_NONBLOCK) != 0)
        ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
      return fd;
    }
    const int err = errno;
    end_creation(s, ADDED);
    if (err == ENXIO) {
      // A FIFO waiting for its reader: opened outside, where a stop request may come. Nothing
      // the run did not create is ever removed; one that went meanwhile is created again.
      fd = open_file(name, flags & ~(O_CREAT | O_EXCL));
      if (fd >= 0) {
        s.id = {0, 0, false};
        s.st.store(MADE, std::memory_order_release);
        return fd;
      }
      if (errno == ENOENT || errno == EINTR)
        continue;
    } else if (err == EINTR) {
      continue;
    } else {
      errno = err;
    }
    const int failure = errno;
    withdraw(o);
    errno = failure;
    return -1;
  }
}

void begin_create(output o) { begin(slots[o]); }

void end_create(output o, bool made) {
  slots[o].by_name = true;
  end_creation(slots[o], made ? MADE : ADDED);
}

file_id id_of(output o) { return o == NONE ? file_id{0, 0, false} : slots[o].id; }

void withdraw(output& o) {
  if (o == NONE)
    return;
  slots[o].st.store(FREE, std::memory_order_release);
  o = NONE;
}

// Later outputs first: an output opened later may depend on one opened before.
void abandon_all() {
  for (int i = max_outputs - 1; i >= 0; --i) {
    slot& s = slots[i];
    if (s.st.load(std::memory_order_acquire) == FREE)
      continue;
    if (s.abandon != nullptr)
      s.abandon();
    // A dump on standard output given up leaves nothing: on a regular file, whatever it wrote
    // there is cut (a pipe or a terminal keeps the dump as the writer ended it).
    cut_back(s);
    s.st.store(FREE, std::memory_order_release);
  }
}

writer_gate::found writer_gate::claim() {
  if (ended_.exchange(true, std::memory_order_seq_cst))
    return TAKEN;
  // On the writer's thread the writer's flag is exact.
  if (interrupts::in_run_thread())
    return busy_.load(std::memory_order_relaxed) ? INTERRUPTED : OUTSIDE;
  // On another, the writer may have found the output not taken an instant ago, its flag not yet
  // seen here: once a millisecond is over it is, and the writer is waited for as long as its work
  // is short (a write a reader holds up is not).
  const struct timespec ms = {0, 1000000};
  for (long waited = 0; waited <= creation_wait_ms / 4; ++waited) {
    ::nanosleep(&ms, nullptr);
    if (!busy_.load(std::memory_order_acquire))
      return OUTSIDE;
  }
  return ELSEWHERE;
}

void remove_at_once(void (*removed)(const char* path), void (*incomplete)(const char* path)) {
  for (slot& s : slots) {
    uint8_t st = s.st.load(std::memory_order_acquire);
    // A file another thread is making: its identity comes within the creation, held short.
    if (st == CREATING && s.creator != ::gettid()) {
      const struct timespec ms = {0, 1000000};
      for (long waited = 0; st == CREATING && waited < creation_wait_ms; ++waited) {
        ::nanosleep(&ms, nullptr);
        st = s.st.load(std::memory_order_acquire);
      }
    }
    if (st != MADE)
      continue;
    if (s.at_once != nullptr) {
      const writer_gate::found how = s.gate != nullptr ? s.gate->claim() : writer_gate::OUTSIDE;
      if (how == writer_gate::TAKEN)
        continue;
      const kept k = s.at_once(how);
      if (k != kept::REMOVE) {
        // Ended, or named once: a second end at once finds it withdrawn.
        s.st.store(FREE, std::memory_order_release);
        if (k == kept::INCOMPLETE && incomplete != nullptr)
          incomplete(s.stdout_fd >= 0 ? "STD_OUTPUT" : s.given);
        continue;
      }
    }
    if (s.stdout_fd >= 0) {
      // A dump on standard output cannot be taken back from a pipe or a terminal; a regular file
      // is cut back to where the dump began, once, and named as every removed output is.
      if (cut_back(s) && removed != nullptr)
        removed("STD_OUTPUT");
      continue;
    }
    if (s.path[0] == 0)
      continue;
    remove_one(s.path, s.by_name, s.id, removed);
    const size_t n = std::strlen(s.path);
    for (const char* suffix : s.side) {
      char side[PATH_MAX + 16];
      const size_t k = std::strlen(suffix);
      if (n + k >= sizeof side)
        continue;
      std::memcpy(side, s.path, n);
      std::memcpy(side + n, suffix, k + 1);
      remove_one(side, true, {0, 0, false}, removed);
    }
  }
}

void reset() {
  for (slot& s : slots)
    s.st.store(FREE, std::memory_order_relaxed);
}

}  // namespace qon::outputs
