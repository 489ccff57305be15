// The long-jump guard. Nothing between a guard and a fatal error may own a frame with a
// non-trivial destructor: siglongjmp abandons those frames without clean-up.
#include "jumps.hh"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdlib>
#include <cstring>

#include "qon-errors.hh"
#include "qon-interrupts.hh"

namespace qon::jumps {
int32_t run_env_en = 0;     // 1 while a guarded call is active
int32_t foreign_depth = 0;  // foreign calls running under the active guard
}  // namespace qon::jumps

namespace {

using qon::jumps::foreign_depth;
using qon::jumps::run_env_en;

// AddressSanitizer intercepts backtrace(): its interceptor is one more frame on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr int32_t backtrace_extra_frames = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int32_t backtrace_extra_frames = 1;
#else
constexpr int32_t backtrace_extra_frames = 0;
#endif
#else
constexpr int32_t backtrace_extra_frames = 0;
#endif

volatile int32_t sjlj_val = 0;   // status carried by the non-local return
sigjmp_buf run_env;              // resumption point of the active guard
struct sigaction prev_sigsegv_act;
struct sigaction prev_sigfpe_act;
// Foreign code may also abort (a failed assert, an uncaught C++ exception, an embedded
// interpreter's fatal error), trap or fault on a mapping: these end a foreign call as a fault
// does. Elsewhere they keep the process's own action.
constexpr int foreign_signals[] = {SIGABRT, SIGILL, SIGBUS};
struct sigaction prev_foreign_act[3];

// A stack overflow in design code faults with no stack left to run the handler on: the
// handler runs on its own stack, so the overflow still ends with a diagnostic.
constexpr size_t alt_stack_size = 256 * 1024;
void* alt_stack = nullptr;
// The lowest address the run thread's stack may reach (the stack overflows when it grows below)
// and the address just above it.
uintptr_t stack_low = 0;
uintptr_t stack_high = 0;
// The kernel keeps a gap of this size below a stack that may grow (its default stack_guard_gap).
constexpr uintptr_t stack_guard_gap = 256 * 4096;

void install_alt_stack() {
  if (alt_stack == nullptr) {
    alt_stack = malloc(alt_stack_size);
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = alt_stack_size;
    ss.ss_flags = 0;
    sigaltstack(&ss, nullptr);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        stack_low = reinterpret_cast<uintptr_t>(addr);
        stack_high = stack_low + size;
      }
      pthread_attr_destroy(&attr);
    }
  }
}

// A fault just below the stack's limit, in the guard gap, is the stack overflowing.
bool is_stack_overflow(const void* fault_addr) {
  const auto a = reinterpret_cast<uintptr_t>(fault_addr);
  return stack_low > stack_guard_gap && a < stack_low + 4096 && a >= stack_low - stack_guard_gap;
}

// The return address of every signal handler that the C library installs: a frame that returns
// there is a handler's, and the frame after it is the one the signal interrupted.
void* signal_restorer = nullptr;

void learn_restorer(int sig) {
  struct sigaction cur = {};
  if (signal_restorer == nullptr && sigaction(sig, nullptr, &cur) == 0 && cur.sa_restorer != nullptr)
    signal_restorer = reinterpret_cast<void*>(cur.sa_restorer);
}

// A signal trampoline is no return address, nor is the frame it returns to.
void mark_signal_frames(backtrace_addrs* bt) {
  if (signal_restorer == nullptr)
    return;
  for (int i = 0; i < bt->size; ++i)
    if (bt->addrs[i] == signal_restorer) {
      bt->exact |= 1u << i;
      if (i + 1 < 32)
        bt->exact |= 1u << (i + 1);
    }
}

int in_code_segment(dl_phdr_info* info, size_t, void* data) {
  const auto pc = *static_cast<const uintptr_t*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0 && pc >= start && pc - start < ph.p_memsz)
      return 1;
  }
  return 0;
}

// True when pc lies in a mapped executable segment of the process's modules.
bool holds_code(const void* pc) {
  auto addr = reinterpret_cast<uintptr_t>(pc);
  return dl_iterate_phdr(in_code_segment, &addr) != 0;
}

bool exiting = false;  // the run is over: faults end the process from their handler

// At the exit, below the frames of the code that faulted come the C library's that called it:
// the listing ends there, as it ends at the kernel in a run.
void end_at_exit_machinery(backtrace_addrs* bt) {
  Dl_info libc = {}, frame = {};
  if (dladdr(reinterpret_cast<void*>(&exit), &libc) == 0)
    return;
  bool other = false;
  for (int i = bt->skip < 0 ? 0 : bt->skip; i < bt->size; ++i) {
    const bool in_libc = dladdr(bt->addrs[i], &frame) != 0 && frame.dli_fbase == libc.dli_fbase;
    if (!in_libc)
      other = true;
    else if (other) {
      bt->size = i;
      return;
    }
  }
}

// A handler acts for the run's own thread only: in a forked child the signal takes its default
// action (returning repeats a fault; abort and kill raise it again), and on another thread it
// ends the run from there, since no jump may cross to the guard's thread.
bool for_run_thread(int sig, siginfo_t* info) {
  if (!qon::interrupts::in_run_process()) {
    signal(sig, SIG_DFL);
    if (info->si_code <= 0)
      raise(sig);
    return false;
  }
  if (!qon::interrupts::in_run_thread())
    qon::interrupts::fault_in_other_thread(sig);
  return true;
}

}  // namespace

namespace qon::jumps {
void disarm() { run_env_en = 0; }
bool exit_faults_armed() { return exiting; }
void arm_exit_faults() {
  exiting = true;
  qon_signal_setup();
}
}  // namespace qon::jumps

extern "C" {

void qon_sigsegv_handler(int sig, siginfo_t* info, void* context) {
  if (!for_run_thread(sig, info))
    return;
  static backtrace_addrs bt;
  get_bt_from_ucontext(context, &bt);
  auto* uc = static_cast<ucontext_t*>(context);
  // Trap 4 is the x86 overflow trap.
  if (sig == SIGSEGV && uc->uc_mcontext.gregs[REG_TRAPNO] == 4)
    qon_overflow_error(&bt);
  if (is_stack_overflow(info->si_addr))
    qon_stack_overflow_error(&bt);
  qon_null_access_error(&bt);
}

void qon_overflow_handler(int sig, siginfo_t* info, void* context) {
  if (!for_run_thread(sig, info))
    return;
  static backtrace_addrs bt;
  get_bt_from_ucontext(context, &bt);
  qon_overflow_error(&bt);
}

void qon_foreign_fault_handler(int sig, siginfo_t* info, void* context) {
  if (!for_run_thread(sig, info))
    return;
  int i = sig == SIGABRT ? 0 : sig == SIGILL ? 1 : 2;
  // What runs once the run is over is the plug-ins' (their exit handlers and destructors).
  if (foreign_depth == 0 && !exiting) {
    // Not foreign code's: the previous action takes the signal again (abort raises it again,
    // a trap or a fault happens again).
    sigaction(sig, &prev_foreign_act[i], nullptr);
    return;
  }
  static backtrace_addrs bt;
  get_bt_from_ucontext(context, &bt);
  static constexpr const char* names[] = {"SIGABRT raised in foreign code", "SIGILL raised in foreign code",
                                          "SIGBUS raised in foreign code"};
  qon_foreign_fault_error(names[i], &bt);
}

void qon_signal_setup(void) {
  install_alt_stack();
  struct sigaction sa = {};
  sa.sa_sigaction = qon_sigsegv_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigaction(SIGSEGV, &sa, &prev_sigsegv_act);

  sa.sa_sigaction = qon_overflow_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigaction(SIGFPE, &sa, &prev_sigfpe_act);

  sa.sa_sigaction = qon_foreign_fault_handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < 3; ++i)
    sigaction(foreign_signals[i], &sa, &prev_foreign_act[i]);
  learn_restorer(SIGSEGV);
}

void qon_signal_restore(void) {
  sigaction(SIGSEGV, &prev_sigsegv_act, nullptr);
  sigaction(SIGFPE, &prev_sigfpe_act, nullptr);
  for (int i = 0; i < 3; ++i)
    sigaction(foreign_signals[i], &prev_foreign_act[i], nullptr);
}

int32_t __zelk_run_through_longjump(int32_t (*fn)(void)) {
  // Guards nest (a guarded call may call a routine it guards in turn): the outer guard's
  // resumption point and saved handlers wait in this frame and are back in force on return.
  const int32_t outer_en = run_env_en;
  sigjmp_buf outer_env;
  memcpy(outer_env, run_env, sizeof(sigjmp_buf));
  const struct sigaction outer_sigsegv_act = prev_sigsegv_act;
  const struct sigaction outer_sigfpe_act = prev_sigfpe_act;
  struct sigaction outer_foreign_act[3];
  memcpy(outer_foreign_act, prev_foreign_act, sizeof prev_foreign_act);
  // A jump out of a foreign call skips its leave: the depth is the one of this guard's caller.
  const int32_t outer_depth = foreign_depth;
  int32_t status;
  run_env_en = 1;
  qon_signal_setup();
  sjlj_val = 0;
  // The signal mask is saved so that a jump out of a fault handler unblocks the signal again.
  if (sigsetjmp(run_env, 1) == 0)
    status = fn();
  else
    status = sjlj_val;
  qon_signal_restore();
  prev_sigsegv_act = outer_sigsegv_act;
  prev_sigfpe_act = outer_sigfpe_act;
  memcpy(prev_foreign_act, outer_foreign_act, sizeof prev_foreign_act);
  foreign_depth = outer_depth;
  memcpy(run_env, outer_env, sizeof(sigjmp_buf));
  run_env_en = outer_en;
  return status;
}

void __zelk_maybe_return_via_longjump(int32_t status) {
  if (run_env_en == 0)
    return;
  // The guard belongs to the run's thread: a fatal error that another thread reaches (a
  // plug-in's thread calling in) cannot return there.
  if (!qon::interrupts::in_run_thread())
    qon::interrupts::end_from_other_thread(":error: a fatal error in another thread ended the run", 1);
  sjlj_val = status;
  siglongjmp(run_env, 1);
}

void get_bt_from_ucontext(void* context, backtrace_addrs* bt) {
  auto* uc = static_cast<ucontext_t*>(context);
  greg_t* regs = uc->uc_mcontext.gregs;
  void* pc = reinterpret_cast<void*>(regs[REG_RIP]);
  bool interrupted = true;
  // A call through a null or wild pointer faults where there is no code, and no unwinder goes
  // past such a frame. The call left its return address on top of the stack: the context is made
  // the caller's right after the call, which the unwinder then reads through the signal frame.
  // The handler never returns to it.
  const auto sp = uintptr_t(regs[REG_RSP]);
  if (!holds_code(pc) && sp >= stack_low && sp + sizeof(void*) <= stack_high) {
    void* ret = *reinterpret_cast<void**>(sp);
    if (holds_code(ret)) {
      regs[REG_RIP] = reinterpret_cast<greg_t>(ret);
      regs[REG_RSP] += greg_t(sizeof(void*));
      pc = ret;
      interrupted = false;
    }
  }
  bt->size = backtrace(bt->addrs, 32);
  bt->skip = 0;
  bt->exact = 0;
  mark_signal_frames(bt);
  // The frames up to the signal trampoline are the handler's own.
  for (int i = 0; i < bt->size; ++i)
    if (bt->addrs[i] == signal_restorer) {
      bt->skip = i + 1;
      break;
    }
  for (int i = 0; i < bt->size; ++i)
    if (bt->addrs[i] == pc) {
      bt->skip = i;
      if (!interrupted)
        bt->exact &= ~(1u << i);
      else
        bt->exact |= 1u << i;
      break;
    }
  if (exiting)
    end_at_exit_machinery(bt);
}

void qon_save_backtrace(backtrace_addrs* bt, uint32_t level) {
  bt->size = backtrace(bt->addrs, 32);
  bt->skip = int32_t(level + 1) + backtrace_extra_frames;
  bt->exact = 0;
  mark_signal_frames(bt);
}
}
