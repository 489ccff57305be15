// What the parts of jumps share among themselves: the guard, the signal stacks, the capture of
// call stacks and the fault handling.
#ifndef QON_JUMPS_INTERNAL_HH
#define QON_JUMPS_INTERNAL_HH

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qon::jumps {

// Signal stacks (jumps-stacks.cc).
// The lowest address the thread's stack may reach (the stack overflows when it grows below)
// and the address just above it.
extern thread_local uintptr_t stack_low;
extern thread_local uintptr_t stack_high;
// A fault just below the stack's limit, in the guard gap, is the stack overflowing.
bool is_stack_overflow(const void* fault_addr);
// The handler runs on a signal stack large enough for a report.
bool on_report_stack();
// The thread was given a signal stack of its own.
bool has_own_stack();
// A jump to the guard from work that run_on_own_stack switched stacks for: the sanitizer's record
// of the stack the thread runs on follows it (nothing in other builds).
void leave_switched_stack();  // before the jump
void land_after_jump();       // where the guard resumes

// A fixed table of non-zero words by non-zero address, for what the walks learn of return
// addresses (frame rules, frame kinds). Read by any thread, in a signal handler too; written by
// one at a time: a writer that finds it taken, or the address's few slots full, keeps nothing.
// A slot's key is written after its word and read again after it, so that a reader never takes
// a word for another key.
template <size_t Slots>
class address_table {
 public:
  uint64_t find(uint64_t key) const {
    for (size_t i = first_slot(key), n = 0; n < probes; ++n, i = (i + 1) % Slots) {
      const uint64_t k = slots_[i].key.load(std::memory_order_acquire);
      if (k == 0)
        return 0;
      if (k != key)
        continue;
      const uint64_t w = slots_[i].word.load(std::memory_order_acquire);
      std::atomic_thread_fence(std::memory_order_acquire);
      return slots_[i].key.load(std::memory_order_relaxed) == key ? w : 0;
    }
    return 0;
  }
  // True when the key was added now.
  bool keep(uint64_t key, uint64_t word) {
    if (key == 0 || word == 0 || writing_.exchange(true, std::memory_order_acquire))
      return false;
    bool added = false;
    for (size_t i = first_slot(key), n = 0; n < probes; ++n, i = (i + 1) % Slots) {
      const uint64_t k = slots_[i].key.load(std::memory_order_relaxed);
      if (k == key)
        break;
      if (k == 0) {
        slots_[i].word.store(word, std::memory_order_release);
        slots_[i].key.store(key, std::memory_order_release);
        added = true;
        break;
      }
    }
    writing_.store(false, std::memory_order_release);
    return added;
  }
  // False when another writer holds the table now: nothing is forgotten.
  bool clear() {
    if (writing_.exchange(true, std::memory_order_acquire))
      return false;
    for (slot& s : slots_)
      s.key.store(0, std::memory_order_release);
    writing_.store(false, std::memory_order_release);
    return true;
  }

 private:
  static constexpr size_t probes = 8;
  static size_t first_slot(uint64_t key) { return size_t((key * 0x9e3779b97f4a7c15ull) >> 40) % Slots; }
  struct slot {
    std::atomic<uint64_t> key;
    std::atomic<uint64_t> word;
  };
  slot slots_[Slots] = {};
  std::atomic<bool> writing_{false};
};

// Call stacks (jumps-frames.cc): forgets what the listings found the return addresses to be (a
// module was unloaded: another may lie where it lay); false when a listing notes one now.
bool forget_frame_kinds();
// Learns the C library's signal trampoline from the handler of sig.
void learn_restorer(int sig);

// The walk of the calling thread's stack by kept frame rules (jumps-unwind.cc), from the frame
// whose registers at pc are sp and fp: frame is called with pc, then with each return address,
// until it returns true or the outermost frame. False when some frame is not of the shape kept
// (or the thread's stack is not known): frame may have been called, and the walk is to be made
// again by libgcc.
bool walk_by_rules(uintptr_t pc, uintptr_t sp, uintptr_t fp, bool (*frame)(void* pc, void* data), void* data);
// The same in two steps, for a caller that knows the walk from an earlier one. prepare_walk:
// false when the walk cannot be made (the thread's stack is not known, another thread forgets
// the rules now); subs: the loader's count of unloaded modules it read, the rules and the frames'
// kinds forgotten when it changed. follow_walk then walks; reads, when not null, gets each word
// of the stack the walk read, by its address.
struct walk_reads {
  int32_t n = 0;
  bool full = false;  // more words than it holds
  uintptr_t addr[40];
  uintptr_t value[40];
};
bool prepare_walk(uintptr_t sp, unsigned long long& subs);
bool follow_walk(uintptr_t pc, uintptr_t sp, uintptr_t fp, bool (*frame)(void* pc, void* data), void* data,
                 walk_reads* reads);
// Changes each time a frame's kind is learnt or they are forgotten.
uint64_t frame_kinds_generation();
// The walk on past a frame that has no call-frame information, of registers sp and fp: frame
// is called with its caller's return address (by the frame pointer's chain), then with each one
// after it as above. may_read: rules not kept yet may be read, which allocates. False when the
// chain is not plausible or a frame on the way is of no shape kept: the frames taken stay.
bool walk_past_frame(uintptr_t sp, uintptr_t fp, bool may_read, bool (*frame)(void* pc, void* data), void* data);

// Faults (jumps-faults.cc): the handler reports a fault on this thread; a guard that a fault
// resumes ends the report.
extern thread_local bool reporting;

}  // namespace qon::jumps

#endif
