// jumps: the long-jump guard (jumps.cc), the fault handling of the process's one signal handler
// (jumps-faults.cc), signal stacks (jumps-stacks.cc) and call-stack capture (jumps-frames.cc).
#ifndef QON_JUMPS_HH
#define QON_JUMPS_HH

#include <signal.h>

#include <cstddef>
#include <cstdint>

struct backtrace_addrs {
  int32_t size;       // number of captured frames
  int32_t skip;       // innermost frames to skip
  uint32_t exact;     // bit i: addrs[i] is an interrupted instruction (a fault, or the frame a
                      // signal handler interrupted), looked up where it is, not as a return address
  void* addrs[32];    // return addresses, innermost first
};

extern "C" {
int32_t __zelk_run_through_longjump(int32_t (*fn)(void));
void __zelk_maybe_return_via_longjump(int32_t status);
// The process's handler for the fault signals (SIGSEGV, SIGFPE, SIGABRT, SIGILL, SIGBUS),
// installed once at start-up; restore puts back what setup found (the unit tests).
void qon_signal_setup(void);
void qon_signal_restore(void);
void get_bt_from_ucontext(void* context, backtrace_addrs* bt);
void qon_save_backtrace(backtrace_addrs* bt, uint32_t level);
}

namespace qon::jumps {
// The number of modules unloaded, as the last walk of a report's stack on the run's thread read
// it; all ones before the first.
unsigned long long unloaded_at_last_walk();

// In line: each callback of a client passes here.
extern int32_t run_env_en;     // 1 while a guarded call is active
extern int32_t foreign_depth;  // foreign calls running under the active guard
extern int32_t foreign_ran;    // 1 once foreign code ran: a plug-in's stdio may share our files
inline bool guard_active() { return run_env_en != 0; }
// Around a call into foreign code: SIGABRT, SIGILL and SIGBUS raised while one runs end it as a
// fault does. The guard that a fault resumes restores the depth of its own caller.
inline void enter_foreign() {
  ++foreign_depth;
  foreign_ran = 1;
}
inline void leave_foreign() { --foreign_depth; }
inline bool in_foreign() { return foreign_depth != 0; }
// The process is exiting from inside a guarded call: a fatal error from now on ends it.
void disarm();

// What the handler needs on the calling thread: a stack of its own, so that a stack overflow
// still ends with a diagnostic, and the bounds of the thread's stack. The run's thread gets it
// at start-up; a plug-in's own thread at its first call into the VPI or VHPI.
extern thread_local bool thread_prepared;
void prepare_this_thread();
inline void prepare_thread() {
  if (!thread_prepared) [[unlikely]]
    prepare_this_thread();
}

// Calls work on the thread's own signal stack: where it is now, or on it after a switch when
// the handler runs on another (a plug-in's own signal stack, or the thread's stack). work may
// leave by a jump to the guard; when it returns, so does this.
void run_on_own_stack(void (*work)(int, siginfo_t*, void*), int sig, siginfo_t* info, void* context);
// A fault, from the handler. On the run's thread: the design's or foreign code's fatal error,
// which does not return. Returns when nothing reports it (the run time's own fault outside a
// guard, an abort of the run time itself): the fault then takes its default action. On another
// thread: takes the frames that put_thread_fault_frames lists, and returns.
void on_fault(int sig, siginfo_t* info, void* context);
// Lists on standard error the frames of the fault this thread ends with, when they could be
// taken: the handler ran on a signal stack large enough (the thread called in before).
void put_thread_fault_frames();
// What a listing found a return address to be: the run time's, one of its entry points, or
// other code. The capture of a report's call stack stops where the listing will.
enum class frame_kind : uint8_t { UNKNOWN, RUN_TIME, ENTRY, OTHER };
void note_frame_kind(const void* pc, frame_kind kind);
// The listing of a fault's frames (the backtrace module's), each line handed to write, or to the
// diagnostics stream when write is null; heap: false where the listing must not allocate.
extern void (*fault_frames_printer)(const backtrace_addrs* bt, void (*write)(const char* text, size_t n), bool heap);
}  // namespace qon::jumps

#endif
