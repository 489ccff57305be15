// qon.outputs: the one registry of the outputs the run creates, which the end (qon.ending) alone
// reads, for every way the process ends. An output registers once, before its file exists, and
// withdraws once, when its writer has completed it or given it up. Until then an end on the run's
// thread (an exit before the writers' finish, a fatal error outside the simulation) runs the
// output's abandon procedure, and an end at once (a signal handler, another thread's exit or
// fault) runs the writer's at-once procedure, which ends a dump whole up to its last complete
// time step where it can; what it cannot end is removed, each only while it is the regular file
// the run created, never a device, a pipe, a FIFO or a file that replaced it, and named. The creation of a file is held off an end at
// once on the creating thread, and another thread's end waits for it, so that no file the run
// made is ever outside the registry.
#ifndef QON_OUTPUTS_HH
#define QON_OUTPUTS_HH

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qon::outputs {

// The file an output was created as: only that regular file is ever removed.
struct file_id {
  dev_t dev;     // device of the file
  ino_t ino;     // its inode
  bool regular;  // a regular file, which may be removed
};

// The identity of the file st describes.
file_id from_stat(const struct stat& st);
// The identity of the file name names now.
file_id identify(const char* name);

// Removes name (its links followed) when it is still the regular file id: a link is never
// removed, the file written through it is.
void remove_created(const char* name, const file_id& id);

// The one open of every file the run writes: open(2) with close-on-exec, so that no child a
// plug-in starts holds an output (a FIFO's reader then sees its end when the run's is).
int open_file(const char* name, int flags, mode_t mode = 0666);

// The names a name leads to, itself first, as its symbolic links are followed.
std::vector<std::string> link_chain(const char* name);
// The last of them: what a writer creates and, when it cannot complete it, removes.
std::string resolved(const char* name);

// The writer's procedure that gives up an output it has not completed: it removes the file, or
// ends a dump on standard output as a valid one. Called on the run's thread.
using abandon_proc = void (*)();

// The writer's own work on its output, which an end at once must find done or not begun. The
// writer enters it around each of its calls (a time step's: a store and a load, no fence); once
// the end took the output, it enters no more.
class writer_gate {
 public:
  bool enter() {
    busy_.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (ended_.load(std::memory_order_relaxed)) [[unlikely]] {
      busy_.store(false, std::memory_order_relaxed);
      return false;
    }
    return true;
  }
  void leave() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    busy_.store(false, std::memory_order_release);
  }
  void reset() {
    busy_.store(false, std::memory_order_relaxed);
    ended_.store(false, std::memory_order_relaxed);
  }

  // How the end at once found the writer.
  enum found : uint8_t {
    OUTSIDE,      // outside its work: its state is whole and is the end's now
    INTERRUPTED,  // inside, under the end on the same thread: its state is as far as it got
    ELSEWHERE,    // inside, on another thread that goes on
    TAKEN,        // an end took it already (an end at once within an end at once)
  };
  // The end's claim, waiting a bounded time for a writer on another thread.
  found claim();

 private:
  std::atomic<bool> busy_{false};   // the writer's, inside its work
  std::atomic<bool> ended_{false};  // the end's, the output taken
};
static_assert(std::atomic<bool>::is_always_lock_free);

// What a writer's at-once procedure made of its output.
enum class kept : uint8_t {
  WHOLE,       // ended as a valid dump up to its last complete time step
  REMOVE,      // not valid: removed (a regular file the run created) or named
  INCOMPLETE,  // not valid and not removable (a pipe, standard output): named
};
// Async-signal-safe, it allocates nothing and takes no lock.
using at_once_proc = kept (*)(writer_gate::found how);

// A registered output: its slot, NONE when there is none.
using output = int32_t;
constexpr output NONE = -1;

// Registers an output that the run creates as name (its links followed) and abandon gives up.
// stdout_fd: the descriptor of standard output's file for a dump on standard output (no end
// removes it), else -1. side: the suffixes of files a library makes beside the output, under
// names of their own, which an end at once removes by name (a static array).
// at_once and gate, when given, are the writer's at-once procedure and its gate.
output add(const char* name, abandon_proc abandon, int stdout_fd = -1, std::span<const char* const> side = {},
           at_once_proc at_once = nullptr, writer_gate* gate = nullptr);

// Creates o's file as open(name, flags | O_CREAT, 0666) does, the end at once held off this
// thread from the open to the record of the file's identity; the open of a FIFO that waits for
// its reader is made outside (nothing to remove then). The descriptor, or -1 with errno set: o
// is then withdrawn.
int create(output& o, const char* name, int flags);

// For files a library creates: begin_create(o) before its call, end_create(o, made) after. The
// end at once is held off this thread meanwhile and, once made, removes o's files by their names
// (the library replaces them under their names); not made, o has no file to remove.
void begin_create(output o);
void end_create(output o, bool made);

// The identity of o's file as created, for the writer's own removal.
file_id id_of(output o);

// Withdraws o (NONE afterwards): its writer completed it or gave it up.
void withdraw(output& o);

// --- The end alone ---

// On the run's thread, the process ending before the writers' finish: the abandon procedures of
// the registered outputs, the latest first, and each withdrawn. A dump on standard output that
// is a regular file is then cut back to where the dump began: the run leaves nothing of it.
void abandon_all();

// From a signal handler or another thread: each registered output's at-once procedure ends it;
// the files of one that has none, or that it could not end, are removed, calling removed, when
// given, with each path removed, and a dump on standard output that is a regular file is cut
// back to where the dump began (removed then gets "STD_OUTPUT"); one that can be neither ended
// nor removed (a FIFO, a pipe) is given to incomplete. No allocation, no lock; a file being
// created on another thread is waited for, a bounded time.
void remove_at_once(void (*removed)(const char* path) = nullptr, void (*incomplete)(const char* path) = nullptr);

// The state as at start-up (the unit tests).
void reset();

}  // namespace qon::outputs

#endif
