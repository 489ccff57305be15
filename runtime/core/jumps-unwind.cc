// The walk of a report's stack by the frame rules of its return addresses, each read once from
// its module's call-frame information by libdw's reader and kept in one word: libgcc's unwinder
// decodes every frame again, about 1,600 instructions each. Only the rules of the shape compilers
// give most functions are kept; a frame of any other shape (a signal trampoline's, a realigned
// stack's) leaves the whole stack to libgcc.
#include <dlfcn.h>
#include <dwarf.h>
#include <fcntl.h>
#include <elfutils/libdwfl.h>
#include <link.h>
#include <unistd.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "jumps-internal.hh"
#include "jumps-modules.hh"
#include "jumps.hh"
#include "qon-interrupts.hh"

namespace qon::jumps::modules {

namespace {

// A module's separate debug information (a plug-in's .debug file), its descriptor close-on-exec.
int find_debuginfo(Dwfl_Module* mod, void** userdata, const char* modname, Dwarf_Addr base, const char* file_name,
                   const char* debuglink_file, GElf_Word debuglink_crc, char** debuginfo_file_name) {
  const int fd = dwfl_standard_find_debuginfo(mod, userdata, modname, base, file_name, debuglink_file, debuglink_crc,
                                              debuginfo_file_name);
  if (fd >= 0)
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  return fd;
}

const Dwfl_Callbacks module_callbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = find_debuginfo,
    .section_address = nullptr,
    .debuginfo_path = nullptr,
};

// One module of the loader's list: where it lies, its file (to know it is the same one when the
// list is read again), and its session once looked up. Read from the loader's list, not the
// process's maps: a module's file that a session maps to read it would be taken for a module
// loaded there.
struct loaded_module {
  uintptr_t bias;    // the loader's load address
  uintptr_t lo, hi;  // the span of its loaded segments
  std::string file;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime = {};
  Dwfl* dwfl = nullptr;
  Dwfl_Module* mod = nullptr;
  bool tried = false;  // the session was attempted
  bool listed = false;  // in the list read last
};

std::vector<loaded_module> loaded;
unsigned long long listed_adds = ~0ull, listed_subs = ~0ull;  // the loader's counts when read

// The holder's own address (one per thread), null when none holds the registry.
std::atomic<const void*> holder{nullptr};
thread_local char self;

struct counts {
  unsigned long long adds = 0, subs = 0;
};

int read_counts(dl_phdr_info* info, size_t size, void* data) {
  auto* c = static_cast<counts*>(data);
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) {
    c->adds = info->dlpi_adds;
    c->subs = info->dlpi_subs;
  }
  return 1;
}

void end_session(loaded_module& m) {
  if (m.dwfl == nullptr)
    return;
  if (on_release != nullptr && m.mod != nullptr)
    on_release(m.mod);
  dwfl_end(m.dwfl);
  m.dwfl = nullptr;
  m.mod = nullptr;
}

void file_identity(const std::string& file, dev_t& dev, ino_t& ino, timespec& mtime) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    dev = st.st_dev;
    ino = st.st_ino;
    mtime = st.st_mtim;
  }
}

int list_module(dl_phdr_info* info, size_t, void*) {
  // The executable has no name in the list; the kernel's vDSO has no file, and gets no session.
  const char* file = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "/proc/self/exe";
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD)
      continue;
    lo = std::min(lo, uintptr_t(info->dlpi_addr + ph.p_vaddr));
    hi = std::max(hi, uintptr_t(info->dlpi_addr + ph.p_vaddr + ph.p_memsz));
  }
  if (lo >= hi)
    return 0;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime = {};
  file_identity(file, dev, ino, mtime);
  // The same file at the same place is the same module: its session stays.
  for (loaded_module& m : loaded)
    if (!m.listed && m.bias == info->dlpi_addr && m.lo == lo && m.hi == hi && m.file == file && m.dev == dev &&
        m.ino == ino && m.mtime.tv_sec == mtime.tv_sec && m.mtime.tv_nsec == mtime.tv_nsec) {
      m.listed = true;
      return 0;
    }
  loaded_module& m = loaded.emplace_back();
  m.bias = info->dlpi_addr;
  m.lo = lo;
  m.hi = hi;
  m.file = file;
  m.dev = dev;
  m.ino = ino;
  m.mtime = mtime;
  m.listed = true;
  return 0;
}

// Reads the loader's list again when it changed: the modules gone are released.
void sync() {
  counts now;
  dl_iterate_phdr(read_counts, &now);
  if (now.adds == listed_adds && now.subs == listed_subs)
    return;
  for (loaded_module& m : loaded)
    m.listed = false;
  dl_iterate_phdr(list_module, nullptr);
  for (loaded_module& m : loaded)
    if (!m.listed)
      end_session(m);
  std::erase_if(loaded, [](const loaded_module& m) { return !m.listed; });
  listed_adds = now.adds;
  listed_subs = now.subs;
}

void release_at_exit() {
  if (acquire(false)) {
    release_all();
    release();
  }
}

}  // namespace

void (*on_release)(Dwfl_Module* mod) = nullptr;

bool acquire(bool wait) {
  const void* expected = nullptr;
  while (!holder.compare_exchange_weak(expected, &self, std::memory_order_acquire)) {
    if (expected == &self || !wait)
      return false;
    expected = nullptr;
    sched_yield();
  }
  return true;
}

void release() { holder.store(nullptr, std::memory_order_release); }

unsigned long long unloads() {
  counts now;
  dl_iterate_phdr(read_counts, &now);
  return now.subs;
}

Dwfl_Module* module_at(uintptr_t addr) {
  sync();
  for (loaded_module& m : loaded) {
    if (addr < m.lo || addr >= m.hi)
      continue;
    if (!m.tried) {
      m.tried = true;
      static bool release_registered = false;
      if (!release_registered)
        release_registered = atexit(release_at_exit) == 0;
      m.dwfl = dwfl_begin(&module_callbacks);
      // The file is opened here, close-on-exec; the session owns the descriptor.
      const int fd = m.dwfl != nullptr ? ::open(m.file.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      if (m.dwfl != nullptr && fd < 0) {
        dwfl_end(m.dwfl);
        m.dwfl = nullptr;
      }
      if (m.dwfl != nullptr) {
        dwfl_report_begin(m.dwfl);
        m.mod = dwfl_report_elf(m.dwfl, m.file.c_str(), m.file.c_str(), fd, m.bias, true);
        if (m.mod == nullptr)
          ::close(fd);  // a module it refused leaves the descriptor to its caller
        if (dwfl_report_end(m.dwfl, nullptr, nullptr) != 0)
          m.mod = nullptr;
        if (m.mod == nullptr) {
          dwfl_end(m.dwfl);
          m.dwfl = nullptr;
        }
      }
    }
    return m.mod;
  }
  return nullptr;
}

size_t live_sessions() {
  size_t n = 0;
  for (const loaded_module& m : loaded)
    n += m.dwfl != nullptr;
  return n;
}

void release_all() {
  for (loaded_module& m : loaded)
    end_session(m);
  loaded.clear();
  listed_adds = listed_subs = ~0ull;
}

}  // namespace qon::jumps::modules

#if defined(__x86_64__) && defined(__linux__)

namespace qon::jumps {

namespace {

// DWARF register numbers of x86-64.
constexpr unsigned reg_rbp = 6;
constexpr unsigned reg_rsp = 7;
constexpr unsigned reg_ra = 16;  // the return address's column

// A kept rule, in one word: CFA = rsp or rbp + cfa_off; the return address at CFA + ra_off; rbp
// saved at CFA + rbp_off, or kept. Bit 0 is set in every kept rule (a zero word is none).
// RULE_NO_CFI: the module has no call-frame information for the code (hand-written assembly, a
// unit built without unwind tables).
enum : uint64_t { RULE_SET = 1, RULE_CFA_RBP = 2, RULE_RBP_SAVED = 4, RULE_LAST = 8, RULE_NO_CFI = 16 };
struct rule {
  int32_t cfa_off;
  int16_t ra_off;
  int16_t rbp_off;
  uint8_t flags;
};

uint64_t pack(const rule& r) {
  return uint64_t(uint32_t(r.cfa_off) & 0xffffff) << 40 | uint64_t(uint16_t(r.ra_off)) << 24 |
         uint64_t(uint16_t(r.rbp_off)) << 8 | r.flags;
}

rule unpack(uint64_t w) {
  rule r;
  r.cfa_off = int32_t(uint32_t(w >> 40) << 8) >> 8;
  r.ra_off = int16_t(uint16_t(w >> 24));
  r.rbp_off = int16_t(uint16_t(w >> 8));
  r.flags = uint8_t(w);
  return r;
}

// The rules read, by the address they were looked up for (a return address less one).
address_table<512> rules;
// The modules unloaded when the rules were read: a module unloaded since may have left its
// addresses to another, and every rule is read again.
std::atomic<unsigned long long> rules_subs{0};

Dwfl_Module* module_at(uint64_t target) { return modules::module_at(uintptr_t(target)); }

// The register and offset of an expression reg + offset, false for any other.
bool register_plus(const Dwarf_Op* ops, size_t nops, unsigned& reg, int64_t& off) {
  if (nops != 1)
    return false;
  if (ops[0].atom == DW_OP_bregx) {
    reg = unsigned(ops[0].number);
    off = int64_t(ops[0].number2);
    return true;
  }
  if (ops[0].atom >= DW_OP_breg0 && ops[0].atom <= DW_OP_breg31) {
    reg = unsigned(ops[0].atom - DW_OP_breg0);
    off = int64_t(ops[0].number);
    return true;
  }
  return false;
}

// Where the caller's value of a register is: saved at CFA + off (true), kept (true, kept set),
// undefined (true, undefined set), or another rule (false).
bool saved_at(Dwarf_Frame* frame, unsigned reg, int64_t& off, bool& kept, bool& undefined) {
  Dwarf_Op mem[3];
  Dwarf_Op* ops = nullptr;
  size_t nops = 0;
  kept = undefined = false;
  off = 0;
  if (dwarf_frame_register(frame, int(reg), mem, &ops, &nops) != 0)
    return false;
  if (nops == 0) {
    (ops == nullptr ? kept : undefined) = true;
    return true;
  }
  if (ops[0].atom != DW_OP_call_frame_cfa)
    return false;
  if (nops == 1)
    return true;
  if (nops == 2 && ops[1].atom == DW_OP_plus_uconst) {
    off = int64_t(ops[1].number);
    return true;
  }
  return false;
}

// The rule for the code at target, read by libdw; zero when it has another shape or none is
// found.
uint64_t read_rule(uint64_t target) {
  Dwfl_Module* mod = module_at(target);
  if (mod == nullptr)
    return 0;
  Dwarf_Addr bias = 0;
  Dwarf_CFI* cfi = dwfl_module_eh_cfi(mod, &bias);
  Dwarf_Frame* frame = nullptr;
  if (cfi == nullptr || dwarf_cfi_addrframe(cfi, target - bias, &frame) != 0)
    return RULE_SET | RULE_NO_CFI;
  uint64_t res = 0;
  bool signal = false;
  Dwarf_Op* cfa_ops = nullptr;
  size_t cfa_nops = 0;
  unsigned cfa_reg = 0;
  int64_t cfa_off = 0, ra_off = 0, rbp_off = 0;
  bool ra_kept, ra_undefined, rbp_kept, rbp_undefined;
  dwarf_frame_info(frame, nullptr, nullptr, &signal);
  if (!signal && saved_at(frame, reg_ra, ra_off, ra_kept, ra_undefined)) {
    rule r{};
    r.flags = RULE_SET;
    if (ra_undefined) {
      r.flags |= RULE_LAST;
      res = pack(r);
    } else if (!ra_kept && dwarf_frame_cfa(frame, &cfa_ops, &cfa_nops) == 0 &&
               register_plus(cfa_ops, cfa_nops, cfa_reg, cfa_off) && (cfa_reg == reg_rsp || cfa_reg == reg_rbp) &&
               saved_at(frame, reg_rbp, rbp_off, rbp_kept, rbp_undefined) && !rbp_undefined &&
               cfa_off >= -(1 << 23) && cfa_off < (1 << 23) && ra_off == int16_t(ra_off) &&
               rbp_off == int16_t(rbp_off)) {
      r.cfa_off = int32_t(cfa_off);
      r.ra_off = int16_t(ra_off);
      r.rbp_off = int16_t(rbp_off);
      if (cfa_reg == reg_rbp)
        r.flags |= RULE_CFA_RBP;
      if (!rbp_kept)
        r.flags |= RULE_RBP_SAVED;
      res = pack(r);
    }
  }
  free(frame);
  return res;
}

uint64_t rule_for(uint64_t target, bool may_read) {
  if (const uint64_t w = rules.find(target))
    return w;
  if (!may_read)
    return 0;
  // Another thread reads the modules now, or this one did when a signal handler interrupted it:
  // libdw's reader is not to be entered twice.
  if (!modules::acquire(false))
    return 0;
  const uint64_t w = read_rule(target);
  modules::release();
  if (w != 0)
    rules.keep(target, w);
  return w;
}

// The walk from the frame whose registers at pc are sp and fp; every frame after it is reached by
// its return address. Reads only the thread's stack [low, high), which other frames' locals
// share: not for the address sanitizer's eyes.
// The caller of a frame without call-frame information, as a debugger finds it: by the frame
// pointer's chain, the saved frame pointer at fp and the return address above it, where that is
// plausible (fp within the stack, above the frame's stack pointer). False when it is not.
// A word of the stack read by a walk, noted where reads asks.
__attribute__((no_sanitize("address"))) inline uintptr_t stack_word(uintptr_t at, walk_reads* reads) {
  const uintptr_t v = *reinterpret_cast<const uintptr_t*>(at);
  if (reads != nullptr) {
    if (reads->n == int32_t(std::size(reads->addr))) {
      reads->full = true;
    } else {
      reads->addr[reads->n] = at;
      reads->value[reads->n++] = v;
    }
  }
  return v;
}

bool frame_pointer_step(uintptr_t& pc, uintptr_t& sp, uintptr_t& fp, uintptr_t low, uintptr_t high,
                        walk_reads* reads) {
  if (fp < sp || fp < low || fp % sizeof(void*) != 0 || fp > high - 2 * sizeof(void*))
    return false;
  const uintptr_t ra = stack_word(fp + sizeof(void*), reads);
  if (ra == 0)
    return false;
  pc = ra;
  sp = fp + 2 * sizeof(void*);
  fp = stack_word(fp, reads);
  return true;
}

bool follow_rules(uintptr_t pc, uintptr_t sp, uintptr_t fp, uintptr_t low, uintptr_t high, bool may_read,
                  bool (*frame)(void* pc, void* data), void* data, walk_reads* reads = nullptr) {
  for (uint64_t target = pc;; target = pc - 1) {
    if (frame(reinterpret_cast<void*>(pc), data))
      return true;
    const uint64_t w = rule_for(target, may_read);
    if (w == 0)
      return false;
    const rule r = unpack(w);
    if ((r.flags & RULE_NO_CFI) != 0) {
      if (!frame_pointer_step(pc, sp, fp, low, high, reads))
        return false;
      continue;
    }
    // As in libgcc's walk, the outermost frame is followed by one of no address, the last.
    if ((r.flags & RULE_LAST) != 0) {
      frame(nullptr, data);
      return true;
    }
    const uintptr_t cfa = ((r.flags & RULE_CFA_RBP) != 0 ? fp : sp) + uintptr_t(intptr_t(r.cfa_off));
    const uintptr_t ra_at = cfa + uintptr_t(intptr_t(r.ra_off));
    const uintptr_t fp_at = cfa + uintptr_t(intptr_t(r.rbp_off));
    const bool fp_saved = (r.flags & RULE_RBP_SAVED) != 0;
    if (cfa <= sp || ra_at < low || ra_at > high - sizeof(void*) ||
        (fp_saved && (fp_at < low || fp_at > high - sizeof(void*))))
      return false;
    if (fp_saved)
      fp = stack_word(fp_at, reads);
    pc = stack_word(ra_at, reads);
    sp = cfa;
    if (pc == 0) {
      frame(nullptr, data);
      return true;
    }
  }
}

}  // namespace

namespace {
unsigned long long last_walk_subs = ~0ull;
}  // namespace

unsigned long long unloaded_at_last_walk() { return last_walk_subs; }

bool prepare_walk(uintptr_t sp, unsigned long long& subs) {
  const uintptr_t low = stack_low, high = stack_high;
  if (low == 0 || sp < low || sp >= high)
    return false;
  subs = modules::unloads();
  if (interrupts::in_run_thread())
    last_walk_subs = subs;
  if (subs != rules_subs.load(std::memory_order_relaxed)) {
    // Another walk reads rules now: this one is left to libgcc.
    if (!modules::acquire(false))
      return false;
    const bool forgotten = rules.clear() && forget_frame_kinds();
    modules::release();
    if (!forgotten)
      return false;
    rules_subs.store(subs, std::memory_order_relaxed);
  }
  return true;
}

bool follow_walk(uintptr_t pc, uintptr_t sp, uintptr_t fp, bool (*frame)(void* pc, void* data), void* data,
                 walk_reads* reads) {
  return follow_rules(pc, sp, fp, stack_low, stack_high, true, frame, data, reads);
}

bool walk_by_rules(uintptr_t pc, uintptr_t sp, uintptr_t fp, bool (*frame)(void* pc, void* data), void* data) {
  unsigned long long subs = 0;
  return prepare_walk(sp, subs) && follow_walk(pc, sp, fp, frame, data, nullptr);
}

bool walk_past_frame(uintptr_t sp, uintptr_t fp, bool may_read, bool (*frame)(void* pc, void* data), void* data) {
  const uintptr_t low = stack_low, high = stack_high;
  uintptr_t pc = 0;
  if (low == 0 || sp < low || sp >= high || !frame_pointer_step(pc, sp, fp, low, high, nullptr))
    return false;
  return follow_rules(pc, sp, fp, low, high, may_read, frame, data);
}

}  // namespace qon::jumps

#else

namespace qon::jumps {
unsigned long long unloaded_at_last_walk() { return ~0ull; }
bool walk_by_rules(uintptr_t, uintptr_t, uintptr_t, bool (*)(void*, void*), void*) { return false; }
bool prepare_walk(uintptr_t, unsigned long long&) { return false; }
bool follow_walk(uintptr_t, uintptr_t, uintptr_t, bool (*)(void*, void*), void*, walk_reads*) { return false; }
bool walk_past_frame(uintptr_t, uintptr_t, bool, bool (*)(void*, void*), void*) { return false; }
}  // namespace qon::jumps

#endif
