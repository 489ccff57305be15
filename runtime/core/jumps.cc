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
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "qon-ending.hh"
#include "qon-errors.hh"
#include "qon-interrupts.hh"
#include "qon-std_output.hh"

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

constexpr int fault_signals[] = {SIGSEGV, SIGFPE, SIGABRT, SIGILL, SIGBUS};
struct sigaction prev_fault_act[5];  // what qon_signal_setup found

// A stack overflow faults with no stack left to run the handler on: the handler runs on a
// stack of the thread's own, so the overflow still ends with a diagnostic. Its size lets the
// report of a fault symbolise the frames, on the run's thread and on a plug-in's.
constexpr size_t alt_stack_size = 256 * 1024;
// The lowest address the thread's stack may reach (the stack overflows when it grows below)
// and the address just above it.
thread_local uintptr_t stack_low = 0;
thread_local uintptr_t stack_high = 0;
// The kernel keeps a gap of this size below a stack that may grow (its default stack_guard_gap).
constexpr uintptr_t stack_guard_gap = 256 * 4096;

// A plug-in thread's alternate stack, given back when the thread ends.
struct alt_stack {
  void* base = nullptr;
  ~alt_stack() {
    if (base == nullptr)
      return;
    stack_t ss = {};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    free(base);
  }
};
thread_local alt_stack thread_alt_stack;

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

// Below the frames listed, a signal trampoline is the C library's, not a frame of the code: the
// frame of a plug-in's own handler is followed by the one its signal interrupted.
void drop_trampolines(backtrace_addrs* bt) {
  if (signal_restorer == nullptr)
    return;
  for (int i = bt->skip < 0 ? 0 : bt->skip; i < bt->size;) {
    if (bt->addrs[i] != signal_restorer) {
      ++i;
      continue;
    }
    for (int j = i; j + 1 < bt->size; ++j)
      bt->addrs[j] = bt->addrs[j + 1];
    --bt->size;
    const uint32_t below = bt->exact & ((1u << i) - 1);
    bt->exact = below | (i + 1 < 32 ? (bt->exact >> (i + 1)) << i : 0);
  }
}

// The code of the allocator's entry points, learnt at start-up: a fault that interrupted one of
// them (heap corruption caught by its checks, a wild pointer followed in its lists) may leave its
// lock held and its heap unusable, and the handler must not allocate then.
struct code_range {
  uintptr_t start = 0, end = 0;
};
code_range allocator_code[8];

void learn_allocator() {
  constexpr const char* names[] = {"malloc", "free", "calloc", "realloc", "reallocarray", "memalign",
                                   "posix_memalign", "aligned_alloc"};
  static_assert(std::size(names) == std::size(allocator_code));
  for (size_t i = 0; i < std::size(names); ++i) {
    void* fn = dlsym(RTLD_DEFAULT, names[i]);
    Dl_info info;
    void* entry = nullptr;
    if (fn != nullptr && dladdr1(fn, &info, &entry, RTLD_DL_SYMENT) != 0 && entry != nullptr &&
        info.dli_saddr != nullptr) {
      const auto* sym = static_cast<const ElfW(Sym)*>(entry);
      allocator_code[i].start = reinterpret_cast<uintptr_t>(info.dli_saddr);
      allocator_code[i].end = allocator_code[i].start + sym->st_size;
    }
  }
}

// True when a frame of bt lies in the allocator: the allocator's own code calls no other
// code, so the fault happened inside it.
bool in_allocator(const backtrace_addrs* bt) {
  for (int i = 0; i < bt->size; ++i) {
    const auto pc = reinterpret_cast<uintptr_t>(bt->addrs[i]);
    for (const code_range& r : allocator_code)
      if (pc > r.start && pc <= r.end)
        return true;
  }
  return false;
}

// The handler runs on a signal stack large enough for a report: the thread's own stack may have
// any size left (a plug-in's thread made with a small one).
bool on_report_stack() {
  stack_t cur = {};
  return sigaltstack(nullptr, &cur) == 0 && (cur.ss_flags & SS_ONSTACK) != 0 && cur.ss_size >= alt_stack_size;
}

// Another thread's listing goes where its line goes: the diagnostics stream's buffer is the run
// thread's, which goes on meanwhile.
void put_stderr(const char* text, size_t n) { qon::ending::put_raw(STDERR_FILENO, text, n); }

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

// At the exit, and on a plug-in's own thread, below the frames of the code that faulted come the
// C library's that called it (exit, the thread's start): the listing ends there, as it ends at
// the kernel in a run.
void end_at_libc_caller(backtrace_addrs* bt) {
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

}  // namespace

namespace qon::jumps {

thread_local bool thread_prepared = false;
void* run_alt_stack = nullptr;  // the run thread's signal stack, kept to the end of the process

void disarm() { run_env_en = 0; }

void prepare_this_thread() {
  thread_prepared = true;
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
    if (base == nullptr || sigaltstack(&ss, nullptr) != 0)
      free(base);
    else if (!interrupts::in_run_thread())
      thread_alt_stack.base = base;
    else
      run_alt_stack = base;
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

void (*fault_frames_printer)(const backtrace_addrs* bt, void (*write)(const char* text, size_t n), bool heap) =
    nullptr;

namespace {

thread_local bool reporting = false;  // the handler reports a fault on this thread
// The fault a plug-in's thread ends with, for the end function to list.
thread_local backtrace_addrs thread_fault_bt;
thread_local bool thread_fault_taken = false;  // thread_fault_bt holds it
thread_local bool thread_fault_heap = false;   // and the heap may be used to list it

const char* fault_message(int sig, const siginfo_t* info, const void* context) {
  if (sig == SIGFPE)
    return "overflow detected";
  if (sig == SIGSEGV) {
    // Trap 4 is the x86 overflow trap.
    if (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_TRAPNO] == 4)
      return "overflow detected";
    if (is_stack_overflow(info->si_addr))
      return "stack overflow";
    return "NULL access dereferenced";
  }
  return sig == SIGABRT ? "SIGABRT raised in foreign code"
         : sig == SIGILL ? "SIGILL raised in foreign code"
                         : "SIGBUS raised in foreign code";
}

}  // namespace

void on_fault(int sig, siginfo_t* info, void* context) {
  if (!interrupts::in_run_thread()) {
    // The end function ends another thread's fault: the frames are taken here for it, where
    // the handler has the stack a listing needs.
    thread_fault_taken = false;
    if (fault_frames_printer != nullptr && on_report_stack()) {
      get_bt_from_ucontext(context, &thread_fault_bt);
      thread_fault_heap = !in_allocator(&thread_fault_bt);
      thread_fault_taken = true;
    }
    return;
  }
  // What runs once the run is over is the plug-ins' (their exit handlers and destructors).
  // SIGABRT, SIGILL and SIGBUS outside foreign code are the run time's own: they keep their
  // default action, as every fault outside a guard does.
  const bool exiting = ending::current_phase() == ending::phase::EXITING;
  const bool foreign_signal = sig == SIGABRT || sig == SIGILL || sig == SIGBUS;
  if (!exiting && (run_env_en == 0 || (foreign_signal && foreign_depth == 0)))
    return;
  // A fault in the report of a fault (the symboliser's allocation on a heap the first one
  // broke): its line is out already, and what the report needs cannot be trusted.
  if (reporting)
    ending::end_now(ending::cause::FATAL_NO_HEAP, 1, sig);
  reporting = true;
  static backtrace_addrs bt;
  get_bt_from_ucontext(context, &bt);
  const char* msg = fault_message(sig, info, context);
  if (in_allocator(&bt)) {
    // The allocator may hold its lock and its heap is suspect: nothing from here on allocates,
    // neither the listing nor the end. The run cannot go on to its own end.
    std_output::flush();
    errors::error_s(msg);
    errors::newline_err();
    if (fault_frames_printer != nullptr)
      fault_frames_printer(&bt, nullptr, false);
    ending::end_now(ending::cause::FATAL_NO_HEAP, 1, sig);
  }
  qon_foreign_fault_error(msg, &bt);
}

void put_thread_fault_frames() {
  if (thread_fault_taken)
    fault_frames_printer(&thread_fault_bt, put_stderr, thread_fault_heap);
}

}  // namespace qon::jumps

extern "C" {

void qon_signal_setup(void) {
  qon::jumps::prepare_thread();
  struct sigaction sa = {};
  sa.sa_sigaction = qon::interrupts::on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < 5; ++i)
    sigaction(fault_signals[i], &sa, &prev_fault_act[i]);
  learn_restorer(SIGSEGV);
  learn_allocator();
}

void qon_signal_restore(void) {
  for (int i = 0; i < 5; ++i)
    sigaction(fault_signals[i], &prev_fault_act[i], nullptr);
}

int32_t __zelk_run_through_longjump(int32_t (*fn)(void)) {
  // Guards nest (a guarded call may call a routine it guards in turn): the outer guard's
  // resumption point waits in this frame and is back in force on return. The handlers are the
  // process's, installed once at start-up, so that a fault is caught the same way in and out of
  // guards and on every thread: a guard only gives them a point to resume.
  const int32_t outer_en = run_env_en;
  sigjmp_buf outer_env;
  memcpy(outer_env, run_env, sizeof(sigjmp_buf));
  // A jump out of a foreign call skips its leave: the depth is the one of this guard's caller.
  const int32_t outer_depth = foreign_depth;
  int32_t status;
  run_env_en = 1;
  sjlj_val = 0;
  // The signal mask is saved so that a jump out of a fault handler unblocks the signal again.
  if (sigsetjmp(run_env, 1) == 0) {
    status = fn();
  } else {
    status = sjlj_val;
    qon::jumps::reporting = false;
  }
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
    qon::ending::end_now(qon::ending::cause::FATAL, 1);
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
  drop_trampolines(bt);
  if (qon::ending::current_phase() == qon::ending::phase::EXITING || !qon::interrupts::in_run_thread())
    end_at_libc_caller(bt);
}

void qon_save_backtrace(backtrace_addrs* bt, uint32_t level) {
  bt->size = backtrace(bt->addrs, 32);
  bt->skip = int32_t(level + 1) + backtrace_extra_frames;
  bt->exact = 0;
  mark_signal_frames(bt);
  drop_trampolines(bt);
}
}
