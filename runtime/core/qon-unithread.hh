// qon.unithread: the thread layer, run on the calling thread, and its per-thread state.
#ifndef QON_UNITHREAD_HH
#define QON_UNITHREAD_HH

#include <cstdint>

namespace qon::processes {
struct process_type;
}
namespace qon::stack2 {
struct stack2_type;
}

namespace qon::unithread {

// The process whose body runs, or the elaboration pseudo-process during elaboration; null until
// that one is set. Nothing resets it after a run.
extern processes::process_type* current_process __attribute__((visibility("hidden")));  // hidden: see signal_active_chain
// Shared by every sensitized process and by elaboration code.
extern stack2::stack2_type* common_stack2;

inline processes::process_type* get_current_process() { return current_process; }
inline stack2::stack2_type* get_common_stack2() { return common_stack2; }

// Package initialisation at start-up (from qon_init): creates the common stack.
void init_package();

// Start and end of the layer; nothing to do with one thread.
void init();
void finish();

// Calls the worker once on the calling thread.
void run_parallel(void (*worker)());

// The places a multi-threaded layer would make atomic; plain reads and writes here.
template <typename T>
inline T* atomic_insert(T** head, T* el) {
  T* prev = *head;
  *head = el;
  return prev;
}
inline int32_t atomic_inc(int32_t* counter) { return (*counter)++; }

}  // namespace qon::unithread

#endif
