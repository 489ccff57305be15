// What the parts of jumps share among themselves: the guard, the signal stacks, the capture of
// call stacks and the fault handling.
#ifndef QON_JUMPS_INTERNAL_HH
#define QON_JUMPS_INTERNAL_HH

#include <signal.h>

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
// Calls work on the thread's own signal stack: where it is now, or on it after a switch when
// the handler runs on another (a plug-in's own signal stack, or the thread's stack). work may
// leave by a jump to the guard; when it returns, so does this.
void run_on_own_stack(void (*work)(int, siginfo_t*, void*), int sig, siginfo_t* info, void* context);

// Call stacks (jumps-frames.cc): learns the C library's signal trampoline from the handler of sig.
void learn_restorer(int sig);

// The walk of the calling thread's stack by kept frame rules (jumps-unwind.cc), from the frame
// whose registers at pc are sp and fp: frame is called with pc, then with each return address,
// until it returns true or the outermost frame. False when some frame is not of the shape kept
// (or the thread's stack is not known): frame may have been called, and the walk is to be made
// again by libgcc.
bool walk_by_rules(uintptr_t pc, uintptr_t sp, uintptr_t fp, bool (*frame)(void* pc, void* data), void* data);
// The walks of this thread that the kept rules took to their end (for the tests).
extern thread_local uint64_t walks_by_rules_done;

// Faults (jumps-faults.cc): the handler reports a fault on this thread; a guard that a fault
// resumes ends the report.
extern thread_local bool reporting;

}  // namespace qon::jumps

#endif
