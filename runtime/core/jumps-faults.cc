// The fault handling of the process's one signal handler: its installation, the allocator's
// code ranges, and what a fault reports on the run's thread and on a plug-in's.
#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <iterator>

#include "jumps-internal.hh"
#include "jumps.hh"
#include "qon-ending.hh"
#include "qon-errors.hh"
#include "qon-writes.hh"
#include "qon-interrupts.hh"
#include "qon-std_output.hh"

namespace {

constexpr int fault_signals[] = {SIGSEGV, SIGFPE, SIGABRT, SIGILL, SIGBUS};
struct sigaction prev_fault_act[5];  // what qon_signal_setup found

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

// Another thread's listing goes where its line goes: the diagnostics stream's buffer is the run
// thread's, which goes on meanwhile.
void put_stderr(const char* text, size_t n) { qon::writes::put_own_line(STDERR_FILENO, text, n); }

}  // namespace

namespace qon::jumps {

void (*fault_frames_printer)(const backtrace_addrs* bt, void (*write)(const char* text, size_t n), bool heap) =
    nullptr;

thread_local bool reporting = false;

namespace {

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
  if (sig == SIGBUS && foreign_depth == 0)
    return "SIGBUS raised in the design";
  return sig == SIGABRT ? "SIGABRT raised in foreign code"
         : sig == SIGILL ? "SIGILL raised in foreign code"
                         : "SIGBUS raised in foreign code";
}

}  // namespace

namespace {

// The capture may make a call through a null pointer the caller's frame: a fault that keeps its
// default action must fault again where it was.
struct saved_regs {
  greg_t pc, sp;
};
saved_regs interrupted_at;
backtrace_addrs run_fault_bt;  // the run thread's fault

// The run thread's fault.
void report_fault(int sig, siginfo_t* info, void* context) {
  // A fault in the report of another one: the first one's frames are kept.
  if (!reporting) {
    const greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    interrupted_at = {regs[REG_RIP], regs[REG_RSP]};
    get_bt_from_ucontext(context, &run_fault_bt);
  }
  // A heap that foreign code broke is mostly caught later, by the run time's own allocations
  // (closing the dumps at the end): it is reported wherever the allocator's checks catch it.
  const bool heap_broken = in_allocator(&run_fault_bt);
  // What runs once the run is over is the plug-ins' (their exit handlers and destructors).
  // SIGABRT and SIGILL outside foreign code are the run time's own: they keep their default
  // action, as every fault outside a guard does. A SIGBUS the hardware raised under the guard is
  // the design's fault (an access past the end of a file it mapped), as its SIGSEGV is.
  const bool exiting = ending::current_phase() == ending::phase::EXITING;
  const bool foreign_signal = sig == SIGABRT || sig == SIGILL || (sig == SIGBUS && info->si_code <= 0);
  if (!heap_broken && !exiting && (run_env_en == 0 || (foreign_signal && foreign_depth == 0))) {
    greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    regs[REG_RIP] = interrupted_at.pc;
    regs[REG_RSP] = interrupted_at.sp;
    return;
  }
  // A fault in the report of a fault (the symboliser's allocation on a heap the first one
  // broke): its line is out already, and what the report needs cannot be trusted.
  if (reporting)
    ending::end_now(ending::cause::FATAL_NO_HEAP, 1, sig);
  reporting = true;
  const char* msg = fault_message(sig, info, context);
  if (heap_broken) {
    // The allocator may hold its lock and its heap is suspect: nothing from here on allocates,
    // neither the listing nor the end. The run cannot go on to its own end.
    std_output::flush();
    errors::error_s(msg);
    errors::newline_err();
    if (fault_frames_printer != nullptr)
      fault_frames_printer(&run_fault_bt, nullptr, false);
    ending::end_now(ending::cause::FATAL_NO_HEAP, 1, sig);
  }
  qon_foreign_fault_error(msg, &run_fault_bt);
}

// Another thread's fault ends the process from here, its frames listed by the end function,
// where the handler has the stack a listing needs.
void end_thread_fault(int sig, siginfo_t*, void* context) {
  thread_fault_taken = false;
  if (fault_frames_printer != nullptr && (on_report_stack() || has_own_stack())) {
    get_bt_from_ucontext(context, &thread_fault_bt);
    thread_fault_heap = !in_allocator(&thread_fault_bt);
    thread_fault_taken = true;
  }
  ending::end(ending::cause::FAULT, 1, sig);
}

}  // namespace

void on_fault(int sig, siginfo_t* info, void* context) {
  // A plug-in may have given the thread a signal stack of its own (an interpreter's fault handler
  // does), of a few KiB that the kernel's signal frame mostly fills: the frames are taken, and
  // the fault reported, on the thread's own signal stack. The unwinder goes back through the
  // switch to the signal frame.
  run_on_own_stack(interrupts::in_run_thread() ? report_fault : end_thread_fault, sig, info, context);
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
  qon::jumps::learn_restorer(SIGSEGV);
  learn_allocator();
  // The handler's first calls, made before it leaves a plug-in's signal stack of a few KiB, go
  // through the executable's procedure linkage table: the loader's lazy binding of one takes
  // more than a KiB of stack there, so each is bound now.
  volatile int bound_errno = errno;
  (void)bound_errno;
  (void)getpid();
  (void)gettid();
}

void qon_signal_restore(void) {
  for (int i = 0; i < 5; ++i)
    sigaction(fault_signals[i], &prev_fault_act[i], nullptr);
}
}
