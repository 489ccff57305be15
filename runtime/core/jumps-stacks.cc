// Signal stacks: each thread that may fault gets a stack of its own for the handler, and the
// bounds of its own stack, by which a stack overflow is told from other faults.
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "jumps-internal.hh"
#include "jumps.hh"
#include "qon-ending.hh"
#include "qon-interrupts.hh"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define QON_ASAN 1
#endif

namespace qon::jumps {

thread_local uintptr_t stack_low = 0;
thread_local uintptr_t stack_high = 0;

namespace {

// A stack overflow faults with no stack left to run the handler on: the handler runs on a
// stack of the thread's own, so the overflow still ends with a diagnostic. Its size lets the
// report of a fault symbolise the frames, on the run's thread and on a plug-in's.
constexpr size_t alt_stack_size = 256 * 1024;
// The kernel keeps a gap of this size below a stack that may grow (its default stack_guard_gap).
constexpr uintptr_t stack_guard_gap = 256 * 4096;

// The signal stack this thread was given, null when it kept one it had.
thread_local char* own_stack = nullptr;

// A plug-in thread's alternate stack, given back when the thread ends.
struct alt_stack {
  void* base = nullptr;
  ~alt_stack() {
    if (base == nullptr)
      return;
    own_stack = nullptr;
    stack_t ss = {};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    free(base);
  }
};
thread_local alt_stack thread_alt_stack;

bool on_own_stack() {
  char here;
  const auto sp = reinterpret_cast<uintptr_t>(&here), base = reinterpret_cast<uintptr_t>(own_stack);
  return own_stack != nullptr && sp >= base && sp < base + alt_stack_size;
}

// The call that runs on the thread's own signal stack.
struct stack_call {
  void (*work)(int, siginfo_t*, void*);
  int sig;
  siginfo_t* info;
  void* context;
};
thread_local stack_call pending;

#ifdef QON_ASAN
// The sanitizer is told of each change of stack, so that the frames a jump abandons are cleared
// on the stack they lie on.
thread_local void* asan_fake = nullptr;              // the thread stack's fake frames, while away
thread_local const void* asan_from_bottom = nullptr;  // the stack the switch left
thread_local size_t asan_from_size = 0;
thread_local bool asan_switched = false;  // on the own stack after a switch
thread_local bool asan_jumped = false;    // a jump to the guard left it
#endif

void run_pending() {
#ifdef QON_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &asan_from_bottom, &asan_from_size);
  asan_switched = true;
#endif
  pending.work(pending.sig, pending.info, pending.context);
#ifdef QON_ASAN
  asan_switched = false;
  __sanitizer_start_switch_fiber(nullptr, asan_from_bottom, asan_from_size);
#endif
}

}  // namespace

// Calls fn with the stack pointer at top, and returns on the caller's stack. A frame of its own
// whose frame pointer is the caller's stack: an unwinder that starts on the new stack goes on
// through it to the frames of the old one, down to the signal frame of a fault.
extern "C" void qon_call_on_stack(void (*fn)(), void* top);
asm(R"(
  .text
  .p2align 4
  .globl qon_call_on_stack
  .hidden qon_call_on_stack
  .type qon_call_on_stack, @function
qon_call_on_stack:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq %rsi, %rsp
  callq *%rdi
  movq %rbp, %rsp
  popq %rbp
  .cfi_def_cfa %rsp, 8
  ret
  .cfi_endproc
  .size qon_call_on_stack, .-qon_call_on_stack
)");

bool is_stack_overflow(const void* fault_addr) {
  const auto a = reinterpret_cast<uintptr_t>(fault_addr);
  return stack_low > stack_guard_gap && a < stack_low + 4096 && a >= stack_low - stack_guard_gap;
}

// The thread's own stack may have any size left (a plug-in's thread made with a small one).
bool on_report_stack() {
  if (on_own_stack())
    return true;
  stack_t cur = {};
  return sigaltstack(nullptr, &cur) == 0 && (cur.ss_flags & SS_ONSTACK) != 0 && cur.ss_size >= alt_stack_size;
}

bool has_own_stack() { return own_stack != nullptr; }

void run_on_own_stack(void (*work)(int, siginfo_t*, void*), int sig, siginfo_t* info, void* context) {
  // On its own stack already, the handler of a fault in the report of another one stays there:
  // the first report's frames are below.
  if (own_stack == nullptr || on_own_stack()) {
    work(sig, info, context);
    return;
  }
  pending = {work, sig, info, context};
  // The top of the stack, aligned for a call.
#ifdef QON_ASAN
  __sanitizer_start_switch_fiber(&asan_fake, own_stack, alt_stack_size);
#endif
  qon_call_on_stack(run_pending, own_stack + (alt_stack_size & ~size_t(15)));
#ifdef QON_ASAN
  __sanitizer_finish_switch_fiber(asan_fake, nullptr, nullptr);
#endif
}

void leave_switched_stack() {
#ifdef QON_ASAN
  if (!asan_switched)
    return;
  asan_switched = false;
  asan_jumped = true;
  __sanitizer_start_switch_fiber(nullptr, asan_from_bottom, asan_from_size);
#endif
}

void land_after_jump() {
#ifdef QON_ASAN
  if (!asan_jumped)
    return;
  asan_jumped = false;
  __sanitizer_finish_switch_fiber(asan_fake, nullptr, nullptr);
  // The frames the jump abandoned lie below this one, on the thread's stack.
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (stack_low != 0 && stack_low < here)
    __asan_unpoison_memory_region(reinterpret_cast<void*>(stack_low), here - stack_low);
#endif
}

thread_local bool thread_prepared = false;
void* run_alt_stack = nullptr;  // the run thread's signal stack, kept to the end of the process

void prepare_this_thread() {
  thread_prepared = true;
  ending::watch_exit();
  const size_t size = alt_stack_size;
  stack_t old = {};
  // A stack set up before (a sanitizer's own, of a few pages) is too small for the handler, which
  // symbolises the frames of a report: it is replaced, unless the thread runs on it now.
  if (sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_ONSTACK) == 0 &&
      ((old.ss_flags & SS_DISABLE) != 0 || old.ss_size < size)) {
    void* base = malloc(size);
    stack_t ss = {};
    ss.ss_sp = base;
    ss.ss_size = size;
    // The run's thread keeps its stack to the end: exit ends the threads' storage before it
    // runs the plug-ins' exit handlers, whose faults are still reported.
    if (base == nullptr || sigaltstack(&ss, nullptr) != 0) {
      free(base);
    } else {
      own_stack = static_cast<char*>(base);
      if (!interrupts::in_run_thread())
        thread_alt_stack.base = base;
      else
        run_alt_stack = base;
    }
  }
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t stack_size = 0;
    if (pthread_attr_getstack(&attr, &addr, &stack_size) == 0) {
      stack_low = reinterpret_cast<uintptr_t>(addr);
      stack_high = stack_low + stack_size;
    }
    pthread_attr_destroy(&attr);
  }
  // The first backtrace loads the unwinder, which a handler cannot do.
  static std::atomic<bool> unwinder_loaded{false};
  if (!unwinder_loaded.exchange(true)) {
    void* frames[2];
    backtrace(frames, 2);
  }
}

}  // namespace qon::jumps
