// Call-stack capture: the frames of a report, and of a fault from its signal context, with the
// C library's signal trampolines and start-up frames left out.
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <ucontext.h>
#include <unwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "jumps-internal.hh"
#include "jumps.hh"

// libgcc's look-up of the call-frame information of an address (unwind-dw2-fde.h).
struct dwarf_eh_bases {
  void* tbase;
  void* dbase;
  void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);

namespace {

using qon::jumps::stack_high;
using qon::jumps::stack_low;

// The return address of every signal handler that the C library installs: a frame that returns
// there is a handler's, and the frame after it is the one the signal interrupted.
void* signal_restorer = nullptr;

// What a listing found each return address to be, for the capture of the next call stack: the
// walk of a report's stack stops where its listing will stop, at the run time's first frame
// below other code, rather than at the process's start. An address is one function's until its
// module is unloaded, so what it was once it stays till then.
qon::jumps::address_table<1024> frame_kinds;

qon::jumps::frame_kind known_kind(const void* pc) {
  return qon::jumps::frame_kind(frame_kinds.find(reinterpret_cast<uint64_t>(pc)));
}

// The walk of a report's stack: return addresses up to the frame where the listing will end, when
// the kinds of the frames on the way are known; up to 32 frames otherwise.
struct report_walk {
  backtrace_addrs* bt;
  int32_t skip;
  bool other = false;    // a frame of other code was met
  bool unknown = false;  // a frame of no known kind was met: the listing decides
  bool signal = false;   // a signal trampoline was met
};

// Takes the frame at pc; true when the walk ends there.
bool take_frame(void* pc, void* data) {
  auto* w = static_cast<report_walk*>(data);
  if (w->bt->size == 32)
    return true;
  const int32_t i = w->bt->size++;
  w->bt->addrs[i] = pc;
  w->signal = w->signal || (pc == signal_restorer && pc != nullptr);
  if (i < w->skip)
    return false;
  switch (known_kind(pc)) {
    case qon::jumps::frame_kind::UNKNOWN: w->unknown = true; break;
    case qon::jumps::frame_kind::OTHER: w->other = true; break;
    case qon::jumps::frame_kind::ENTRY: break;
    case qon::jumps::frame_kind::RUN_TIME:
      if (w->other && !w->unknown)
        return true;
      break;
  }
  return false;
}

// The walks of the thread's last report stacks, by the registers they began from: what each took,
// and the words of the stack it read.
struct walk_memo {
  bool valid = false;
  bool signal = false;
  uint32_t level = 0;
  uintptr_t sp = 0, fp = 0;
  unsigned long long subs = 0;
  uint64_t generation = 0;
  int32_t size = 0;
  void* addrs[32];
  qon::jumps::walk_reads reads;
  __attribute__((no_sanitize("address"))) bool same_reads() const {
    for (int32_t i = 0; i < reads.n; ++i)
      if (*reinterpret_cast<const uintptr_t*>(reads.addr[i]) != reads.value[i])
        return false;
    return true;
  }
};
thread_local walk_memo walk_memos[4];
thread_local bool walking = false;

walk_memo& memo_for(uintptr_t sp, uintptr_t fp, uint32_t level) {
  return walk_memos[((sp >> 4) ^ (fp >> 4) ^ level) % std::size(walk_memos)];
}

// libgcc's walk of a stack, each frame handed to take; the registers of the last one met are kept,
// for a walk on past it.
struct libgcc_walk {
  bool (*take)(void* pc, void* data);
  void* data;
  void* last_pc = nullptr;
  uintptr_t last_sp = 0, last_fp = 0;
  bool taken_all = false;  // take ended the walk
};

_Unwind_Reason_Code walk_frame(_Unwind_Context* ctx, void* data) {
  auto* w = static_cast<libgcc_walk*>(data);
  w->last_pc = reinterpret_cast<void*>(_Unwind_GetIP(ctx));
  w->last_sp = _Unwind_GetCFA(ctx);  // the caller's CFA: this frame's stack pointer
  w->last_fp = _Unwind_GetGR(ctx, 6);
  w->taken_all = w->take(w->last_pc, w->data);
  return w->taken_all ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// Where libgcc's walk stopped at a frame without call-frame information (code without unwind
// tables), the walk goes on by the frame pointer, as a debugger's does.
bool ends_without_cfi(const libgcc_walk& w) {
  if (w.taken_all || w.last_pc == nullptr)
    return false;
  _Unwind_Ptr ip = reinterpret_cast<_Unwind_Ptr>(w.last_pc);
  dwarf_eh_bases bases;
  return _Unwind_Find_FDE(reinterpret_cast<void*>(ip - 1), &bases) == nullptr;
}

void walk_with_libgcc(bool (*take)(void* pc, void* data), void* data, bool may_read) {
  libgcc_walk w{take, data};
  _Unwind_Backtrace(walk_frame, &w);
  if (ends_without_cfi(w))
    qon::jumps::walk_past_frame(w.last_sp, w.last_fp, may_read, take, data);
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

// The C library's code, learnt as the handlers are installed.
uintptr_t c_library_lo = 0, c_library_hi = 0;

int find_c_library(dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name != nullptr ? strrchr(info->dlpi_name, '/') : nullptr;
  name = name != nullptr ? name + 1 : info->dlpi_name;
  if (name == nullptr || strncmp(name, "libc.so", 7) != 0)
    return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X) != 0) {
      c_library_lo = info->dlpi_addr + ph.p_vaddr;
      c_library_hi = c_library_lo + ph.p_memsz;
    }
  }
  return 1;
}

bool in_c_library(const void* pc) {
  const auto addr = reinterpret_cast<uintptr_t>(pc);
  return c_library_lo == 0 || (addr >= c_library_lo && addr < c_library_hi);
}

// True when pc lies in a mapped executable segment of the process's modules.
bool holds_code(const void* pc) {
  auto addr = reinterpret_cast<uintptr_t>(pc);
  return dl_iterate_phdr(in_code_segment, &addr) != 0;
}

}  // namespace

namespace qon::jumps {

namespace {
std::atomic<uint64_t> kinds_generation{0};
}  // namespace

void note_frame_kind(const void* pc, frame_kind kind) {
  if (frame_kinds.keep(reinterpret_cast<uint64_t>(pc), uint64_t(kind)))
    kinds_generation.fetch_add(1, std::memory_order_release);
}

bool forget_frame_kinds() {
  kinds_generation.fetch_add(1, std::memory_order_release);
  return frame_kinds.clear();
}

uint64_t frame_kinds_generation() { return kinds_generation.load(std::memory_order_acquire); }

void learn_restorer(int sig) {
  if (c_library_lo == 0)
    dl_iterate_phdr(find_c_library, nullptr);
  struct sigaction cur = {};
  if (signal_restorer == nullptr && sigaction(sig, nullptr, &cur) == 0 && cur.sa_restorer != nullptr)
    signal_restorer = reinterpret_cast<void*>(cur.sa_restorer);
}

}  // namespace qon::jumps

extern "C" {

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
  // The frames up to the signal trampoline are the handler's own, several when it switched
  // stacks: they are left out before the 32 are kept.
  struct fault_walk {
    void* frames[64];
    int n = 0;
    bool in_c_library = false;  // a frame lies in the C library: its allocator may hold the heap
  } fw;
  auto take = [](void* at, void* data) {
    auto* f = static_cast<fault_walk*>(data);
    if (f->n == 64)
      return true;
    f->frames[f->n++] = at;
    f->in_c_library = f->in_c_library || in_c_library(at);
    return false;
  };
  libgcc_walk lw{take, &fw};
  _Unwind_Backtrace(walk_frame, &lw);
  // Past a frame without call-frame information the rules are read only where the heap is sure.
  if (ends_without_cfi(lw))
    qon::jumps::walk_past_frame(lw.last_sp, lw.last_fp, !fw.in_c_library, take, &fw);
  // As the C library's backtrace, without the outermost frame's address of none.
  int n = fw.n;
  if (n > 1 && fw.frames[n - 1] == nullptr)
    --n;
  void* const* frames = fw.frames;
  int first = 0;
  for (int i = 0; i < n; ++i)
    if (frames[i] == signal_restorer) {
      first = i + 1;
      break;
    }
  bt->size = n - first < 32 ? n - first : 32;
  memcpy(bt->addrs, frames + first, sizeof(void*) * size_t(bt->size));
  bt->skip = 0;
  bt->exact = first > 0 ? 1u : 0u;  // the frame the signal interrupted
  mark_signal_frames(bt);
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
}

void qon_save_backtrace(backtrace_addrs* bt, uint32_t level) {
  // The first frame is this function's own, as level counts it.
  bt->size = 0;
  report_walk w{bt, int32_t(level + 1)};
  bool walked = false;
#if defined(__x86_64__) && defined(__linux__)
  uintptr_t pc, sp, fp;
  asm volatile("leaq 0f(%%rip), %0\n0:\n\tmovq %%rsp, %1\n\tmovq %%rbp, %2" : "=r"(pc), "=r"(sp), "=r"(fp));
  unsigned long long subs = 0;
  if (qon::jumps::prepare_walk(sp, subs)) {
    // A report at a repeated site walks the same stack again: when each word the last walk from
    // the same registers read is still what it was, so are the frames, and they are taken as
    // they were. A handler's report during a walk of the thread's walks afresh.
    const uint64_t generation = qon::jumps::frame_kinds_generation();
    if (!walking) {
      walking = true;
      walk_memo& m = memo_for(sp, fp, level);
      if (m.valid && m.sp == sp && m.fp == fp && m.level == level && m.subs == subs &&
          m.generation == generation && m.same_reads()) {
        bt->size = m.size;
        memcpy(bt->addrs, m.addrs, sizeof(void*) * size_t(m.size));
        w.signal = m.signal;
        walked = true;
      } else {
        m.valid = false;
        m.reads.n = 0;
        m.reads.full = false;
        walked = qon::jumps::follow_walk(pc, sp, fp, take_frame, &w, &m.reads);
        if (walked && !m.reads.full) {
          m.sp = sp;
          m.fp = fp;
          m.level = level;
          m.subs = subs;
          m.generation = generation;
          m.size = bt->size;
          memcpy(m.addrs, bt->addrs, sizeof(void*) * size_t(bt->size));
          m.signal = w.signal;
          m.valid = true;
        }
      }
      walking = false;
    } else {
      walked = qon::jumps::follow_walk(pc, sp, fp, take_frame, &w, nullptr);
    }
  }
#endif
  if (!walked) {
    bt->size = 0;
    w = report_walk{bt, int32_t(level + 1)};
    walk_with_libgcc(take_frame, &w, true);
  }
  bt->skip = int32_t(level + 1);
  bt->exact = 0;
  if (w.signal) {
    mark_signal_frames(bt);
    drop_trampolines(bt);
  }
}
}
