// jumps: the long-jump guard, the fault handlers and call-stack capture.
#ifndef QON_JUMPS_HH
#define QON_JUMPS_HH

#include <signal.h>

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
void qon_signal_setup(void);
void qon_signal_restore(void);
void get_bt_from_ucontext(void* context, backtrace_addrs* bt);
void qon_save_backtrace(backtrace_addrs* bt, uint32_t level);
void qon_foreign_fault_handler(int sig, siginfo_t* info, void* context);
}

namespace qon::jumps {
// In line: each callback of a client passes here.
extern int32_t run_env_en;     // 1 while a guarded call is active
extern int32_t foreign_depth;  // foreign calls running under the active guard
inline bool guard_active() { return run_env_en != 0; }
// Around a call into foreign code: SIGABRT, SIGILL and SIGBUS raised while one runs end it as a
// fault does. The guard that a fault resumes restores the depth of its own caller.
inline void enter_foreign() { ++foreign_depth; }
inline void leave_foreign() { --foreign_depth; }
inline bool in_foreign() { return foreign_depth != 0; }
// The process is exiting from inside a guarded call: a fatal error from now on ends it.
void disarm();
// The run is over and the process exits: a fault in what runs now (a plug-in's atexit handler
// or destructor) is reported as one in a routine, then ends the process with status 1.
void arm_exit_faults();
bool exit_faults_armed();
}

#endif
