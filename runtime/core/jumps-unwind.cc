// The walk of a report's stack by the frame rules of its return addresses, each decoded once from
// its module's call-frame information (.eh_frame, found through .eh_frame_hdr) and kept: the
// unwinder of libgcc decodes every frame again, about 1,600 instructions each. Only the rules of
// the shape compilers give most functions are kept; a frame of any other shape (a signal
// trampoline's, a realigned stack's) leaves the whole stack to libgcc.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>

#include "jumps-internal.hh"

#if defined(__x86_64__) && defined(__linux__)

namespace qon::jumps {

namespace {

// DWARF register numbers of x86-64.
constexpr unsigned reg_rbp = 6;
constexpr unsigned reg_rsp = 7;
constexpr unsigned reg_ra = 16;  // the return address's column

// A kept rule, in one word: CFA = rsp or rbp + cfa_off; the return address at CFA + ra_off; rbp
// saved at CFA + rbp_off, or kept. Bit 0 is set in every kept rule (a zero word is none).
enum : uint64_t { RULE_SET = 1, RULE_CFA_RBP = 2, RULE_RBP_SAVED = 4, RULE_LAST = 8 };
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

// The rules decoded, by the address they were looked up for (a return address less one). A slot
// is written by one thread at a time (the one that holds filling) and read by any: the key is
// cleared before the rule changes and read again after it, so that a reader never takes a rule
// for another key.
constexpr size_t rule_slots = 512;
struct rule_slot {
  std::atomic<uint64_t> key;
  std::atomic<uint64_t> word;
};
rule_slot rules[rule_slots];
std::atomic<bool> filling{false};
// The modules unloaded when the rules were decoded: a module unloaded since may have left its
// addresses to another, and every rule is decoded again.
std::atomic<unsigned long long> rules_subs{0};

size_t rule_slot_of(uint64_t a) { return size_t((a * 0x9e3779b97f4a7c15ull) >> 55) % rule_slots; }

uint64_t known_rule(uint64_t a) {
  for (size_t i = rule_slot_of(a), n = 0; n < 8; ++n, i = (i + 1) % rule_slots) {
    const uint64_t k = rules[i].key.load(std::memory_order_acquire);
    if (k == 0)
      return 0;
    if (k != a)
      continue;
    const uint64_t w = rules[i].word.load(std::memory_order_acquire);
    std::atomic_thread_fence(std::memory_order_acquire);
    return rules[i].key.load(std::memory_order_relaxed) == a ? w : 0;
  }
  return 0;
}

void keep_rule(uint64_t a, uint64_t w) {
  if (filling.exchange(true, std::memory_order_acquire))
    return;
  for (size_t i = rule_slot_of(a), n = 0; n < 8; ++n, i = (i + 1) % rule_slots)
    if (rules[i].key.load(std::memory_order_relaxed) == 0) {
      rules[i].word.store(w, std::memory_order_release);
      rules[i].key.store(a, std::memory_order_release);
      break;
    }
  filling.store(false, std::memory_order_release);
}

// False when another walk fills the table now (another thread's, or the one a signal handler
// interrupted): the rules are then not to be used.
bool forget_rules() {
  if (filling.exchange(true, std::memory_order_acquire))
    return false;
  for (rule_slot& s : rules)
    s.key.store(0, std::memory_order_release);
  filling.store(false, std::memory_order_release);
  return true;
}

int read_subs(dl_phdr_info* info, size_t size, void* data) {
  if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
    *static_cast<unsigned long long*>(data) = info->dlpi_subs;
  return 1;
}

// Call-frame information, as compilers and assemblers write it in .eh_frame.
struct reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;

  uint8_t u8() {
    if (p >= end) {
      ok = false;
      return 0;
    }
    return *p++;
  }
  uint64_t fixed(size_t n) {
    if (size_t(end - p) < n) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    memcpy(&v, p, n);
    p += n;
    return v;
  }
  uint64_t uleb() {
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      const uint8_t b = u8();
      if (!ok || shift > 63)
        return ok = false, 0;
      v |= uint64_t(b & 0x7f) << shift;
      if ((b & 0x80) == 0)
        return v;
    }
  }
  int64_t sleb() {
    int64_t v = 0;
    unsigned shift = 0;
    uint8_t b;
    do {
      b = u8();
      if (!ok || shift > 63)
        return ok = false, 0;
      v |= int64_t(b & 0x7f) << shift;
      shift += 7;
    } while ((b & 0x80) != 0);
    if (shift < 64 && (b & 0x40) != 0)
      v |= -(int64_t(1) << shift);
    return v;
  }
  // A pointer in the encoding enc (DW_EH_PE_*): its format, then what it is relative to.
  uint64_t pointer(uint8_t enc, uint64_t datarel = 0) {
    const uint64_t here = uint64_t(p);
    uint64_t v;
    switch (enc & 0x0f) {
      case 0x00: v = fixed(8); break;
      case 0x01: v = uleb(); break;
      case 0x02: v = fixed(2); break;
      case 0x03: v = fixed(4); break;
      case 0x04: v = fixed(8); break;
      case 0x09: v = uint64_t(sleb()); break;
      case 0x0a: v = uint64_t(int64_t(int16_t(fixed(2)))); break;
      case 0x0b: v = uint64_t(int64_t(int32_t(fixed(4)))); break;
      case 0x0c: v = fixed(8); break;
      default: ok = false; return 0;
    }
    switch (enc & 0x70) {
      case 0x00: break;
      case 0x10: v += here; break;
      case 0x30:
        if (datarel == 0)
          ok = false;
        v += datarel;
        break;
      default: ok = false; return 0;
    }
    if ((enc & 0x80) != 0)
      ok = false;  // indirect: not needed for a frame's rule
    return v;
  }
};

// How a register is found in the caller, for the two that the walk follows.
enum how : uint8_t { KEPT, AT_OFFSET, UNDEFINED, OTHER };
struct frame_state {
  int64_t cfa_off = 0;
  uint64_t cfa_reg = 0;
  bool cfa_expr = false;
  how rbp = KEPT, ra = KEPT;
  int64_t rbp_off = 0, ra_off = 0;
};

struct cie_info {
  uint64_t code_align = 1;
  int64_t data_align = 1;
  uint8_t fde_enc = 0;
  bool augmented = false;
  const uint8_t* insns = nullptr;
  const uint8_t* end = nullptr;
};

bool read_cie(const uint8_t* at, const uint8_t* section_end, cie_info& cie) {
  reader r{at, section_end};
  const uint64_t len = r.fixed(4);
  if (!r.ok || len == 0 || len >= 0xfffffff0u || len > uint64_t(section_end - r.p))
    return false;
  r.end = r.p + len;
  if (r.fixed(4) != 0)
    return false;
  const uint8_t version = r.u8();
  if (version != 1 && version != 3)
    return false;
  const char* aug = reinterpret_cast<const char*>(r.p);
  while (r.ok && r.u8() != 0) {
  }
  cie.code_align = r.uleb();
  cie.data_align = r.sleb();
  const uint64_t ra_column = version == 1 ? r.u8() : r.uleb();
  if (!r.ok || ra_column != reg_ra)
    return false;
  if (aug[0] == 'z') {
    cie.augmented = true;
    const uint64_t aug_len = r.uleb();
    if (!r.ok || aug_len > uint64_t(r.end - r.p))
      return false;
    reader a{r.p, r.p + aug_len};
    for (const char* c = aug + 1; *c != '\0' && a.ok; ++c)
      switch (*c) {
        case 'R': cie.fde_enc = a.u8(); break;
        case 'L': a.u8(); break;
        case 'P': a.pointer(a.u8() & 0x0f); break;  // the personality: only skipped
        case 'S':  // a signal frame's
        default: return false;
      }
    if (!a.ok)
      return false;
    r.p += aug_len;
  } else if (aug[0] != '\0') {
    return false;
  }
  cie.insns = r.p;
  cie.end = r.end;
  return r.ok;
}

// Runs the call-frame instructions [p, end) from loc up to the rule for target; initial is the
// CIE's state, for the restore instructions. False on an instruction the walk cannot follow.
bool run_insns(const uint8_t* p, const uint8_t* end, const cie_info& cie, frame_state& s, const frame_state* initial,
               uint64_t loc, uint64_t target) {
  frame_state stack[8];
  int depth = 0;
  reader r{p, end};
  auto set_offset = [&](uint64_t reg, int64_t off) {
    if (reg == reg_rbp)
      s.rbp = AT_OFFSET, s.rbp_off = off;
    else if (reg == reg_ra)
      s.ra = AT_OFFSET, s.ra_off = off;
  };
  auto set_how = [&](uint64_t reg, how h) {
    if (reg == reg_rbp)
      s.rbp = h;
    else if (reg == reg_ra)
      s.ra = h;
  };
  auto restore = [&](uint64_t reg) {
    const frame_state base = initial != nullptr ? *initial : frame_state{};
    if (reg == reg_rbp)
      s.rbp = base.rbp, s.rbp_off = base.rbp_off;
    else if (reg == reg_ra)
      s.ra = base.ra, s.ra_off = base.ra_off;
  };
  auto advance = [&](uint64_t delta) {
    loc += delta * cie.code_align;
    return loc <= target;
  };
  while (r.ok && r.p < r.end) {
    const uint8_t op = r.u8();
    switch (op & 0xc0) {
      case 0x40:
        if (!advance(op & 0x3f))
          return true;
        continue;
      case 0x80: set_offset(op & 0x3f, int64_t(r.uleb()) * cie.data_align); continue;
      case 0xc0: restore(op & 0x3f); continue;
    }
    switch (op) {
      case 0x00: break;  // nop
      case 0x01: {       // set_loc
        const uint64_t to = r.pointer(cie.fde_enc);
        if (!r.ok)
          return false;
        if (to > target)
          return true;
        loc = to;
        break;
      }
      case 0x02:
        if (!advance(r.fixed(1)))
          return r.ok;
        break;
      case 0x03:
        if (!advance(r.fixed(2)))
          return r.ok;
        break;
      case 0x04:
        if (!advance(r.fixed(4)))
          return r.ok;
        break;
      case 0x05: {  // offset_extended
        const uint64_t reg = r.uleb();
        set_offset(reg, int64_t(r.uleb()) * cie.data_align);
        break;
      }
      case 0x06: restore(r.uleb()); break;
      case 0x07: set_how(r.uleb(), UNDEFINED); break;
      case 0x08: set_how(r.uleb(), KEPT); break;
      case 0x09:  // register: the caller's value in another register
        set_how(r.uleb(), OTHER);
        r.uleb();
        break;
      case 0x0a:
        if (depth == int(std::size(stack)))
          return false;
        stack[depth++] = s;
        break;
      case 0x0b:
        if (depth == 0)
          return false;
        s = stack[--depth];
        break;
      case 0x0c:
        s.cfa_reg = r.uleb();
        s.cfa_off = int64_t(r.uleb());
        s.cfa_expr = false;
        break;
      case 0x0d:
        s.cfa_reg = r.uleb();
        s.cfa_expr = false;
        break;
      case 0x0e: s.cfa_off = int64_t(r.uleb()); break;
      case 0x0f:  // def_cfa_expression
        s.cfa_expr = true;
        r.p += r.uleb();
        break;
      case 0x10: {  // expression
        set_how(r.uleb(), OTHER);
        r.p += r.uleb();
        break;
      }
      case 0x11: {  // offset_extended_sf
        const uint64_t reg = r.uleb();
        set_offset(reg, r.sleb() * cie.data_align);
        break;
      }
      case 0x12:
        s.cfa_reg = r.uleb();
        s.cfa_off = r.sleb() * cie.data_align;
        s.cfa_expr = false;
        break;
      case 0x13: s.cfa_off = r.sleb() * cie.data_align; break;
      case 0x14:  // val_offset
        set_how(r.uleb(), OTHER);
        r.uleb();
        break;
      case 0x15:  // val_offset_sf
        set_how(r.uleb(), OTHER);
        r.sleb();
        break;
      case 0x16:  // val_expression
        set_how(r.uleb(), OTHER);
        r.p += r.uleb();
        break;
      case 0x2e: r.uleb(); break;  // GNU_args_size
      case 0x2f: {                 // GNU_negative_offset_extended
        const uint64_t reg = r.uleb();
        set_offset(reg, -int64_t(r.uleb()) * cie.data_align);
        break;
      }
      default: return false;
    }
    if (r.p > r.end)
      return false;
  }
  return r.ok;
}

#ifndef DLFO_STRUCT_HAS_EH_DBASE
struct module_search {
  uint64_t pc;
  const uint8_t* eh_frame_hdr = nullptr;
};

int find_module(dl_phdr_info* info, size_t, void* data) {
  auto* m = static_cast<module_search*>(data);
  bool holds = false;
  const ElfW(Phdr)* hdr = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    const uint64_t start = info->dlpi_addr + ph.p_vaddr;
    if (ph.p_type == PT_LOAD && m->pc >= start && m->pc - start < ph.p_memsz)
      holds = true;
    else if (ph.p_type == PT_GNU_EH_FRAME)
      hdr = &ph;
  }
  if (!holds)
    return 0;
  if (hdr != nullptr)
    m->eh_frame_hdr = reinterpret_cast<const uint8_t*>(info->dlpi_addr + hdr->p_vaddr);
  return 1;
}
#endif

// The .eh_frame_hdr of the module that holds target, null when none does.
const uint8_t* eh_frame_hdr_of(uint64_t target) {
#ifdef DLFO_STRUCT_HAS_EH_DBASE
  // Without the loader's lock, as libgcc finds it: a walk may run in a signal handler.
  dl_find_object found;
  if (_dl_find_object(reinterpret_cast<void*>(target), &found) != 0)
    return nullptr;
  return static_cast<const uint8_t*>(found.dlfo_eh_frame);
#else
  module_search m{target};
  dl_iterate_phdr(find_module, &m);
  return m.eh_frame_hdr;
#endif
}

// The rule for the code at target, decoded; zero when it has another shape or none is found.
uint64_t decode_rule(uint64_t target) {
  const uint8_t* hdr = eh_frame_hdr_of(target);
  if (hdr == nullptr || hdr[0] != 1)
    return 0;
  reader r{hdr + 4, hdr + 4 + 16};
  r.pointer(hdr[1], uint64_t(hdr));
  if (hdr[2] == 0xff || hdr[3] != 0x3b)  // a sorted table of 32-bit offsets from the header
    return 0;
  const uint64_t count = r.pointer(hdr[2], uint64_t(hdr));
  if (!r.ok || count == 0)
    return 0;
  const auto* table = reinterpret_cast<const int32_t*>(r.p);
  // The last entry that starts at or before target.
  uint64_t lo = 0, hi = count;
  while (hi - lo > 1) {
    const uint64_t mid = (lo + hi) / 2;
    if (uint64_t(hdr) + int64_t(table[2 * mid]) <= target)
      lo = mid;
    else
      hi = mid;
  }
  if (uint64_t(hdr) + int64_t(table[2 * lo]) > target)
    return 0;
  const uint8_t* fde = hdr + table[2 * lo + 1];
  // The section's end is unknown: each entry carries its length, and a CIE lies before its FDEs.
  reader f{fde, fde + 8};
  const uint64_t len = f.fixed(4);
  if (!f.ok || len == 0 || len >= 0xfffffff0u)
    return 0;
  const uint8_t* fde_end = f.p + len;
  f.end = fde_end;
  const uint8_t* cie_field = f.p;
  const uint64_t cie_off = f.fixed(4);
  if (!f.ok || cie_off == 0 || cie_off > uint64_t(cie_field))
    return 0;
  cie_info cie;
  if (!read_cie(cie_field - cie_off, cie_field, cie))
    return 0;
  const uint64_t begin = f.pointer(cie.fde_enc);
  const uint64_t range = f.pointer(cie.fde_enc & 0x0f);
  if (!f.ok || target < begin || target - begin >= range)
    return 0;
  if (cie.augmented) {
    const uint64_t aug_len = f.uleb();
    if (!f.ok || aug_len > uint64_t(fde_end - f.p))
      return 0;
    f.p += aug_len;
  }
  frame_state initial;
  if (!run_insns(cie.insns, cie.end, cie, initial, nullptr, 0, ~uint64_t(0)))
    return 0;
  frame_state s = initial;
  if (!run_insns(f.p, fde_end, cie, s, &initial, begin, target))
    return 0;
  rule res{};
  res.flags = RULE_SET;
  if (s.ra == UNDEFINED) {
    res.flags |= RULE_LAST;
    return pack(res);
  }
  if (s.cfa_expr || (s.cfa_reg != reg_rsp && s.cfa_reg != reg_rbp) || s.ra != AT_OFFSET ||
      (s.rbp != KEPT && s.rbp != AT_OFFSET))
    return 0;
  if (s.cfa_off < -(1 << 23) || s.cfa_off >= (1 << 23) || s.ra_off != int16_t(s.ra_off) ||
      s.rbp_off != int16_t(s.rbp_off))
    return 0;
  res.cfa_off = int32_t(s.cfa_off);
  res.ra_off = int16_t(s.ra_off);
  res.rbp_off = int16_t(s.rbp_off);
  if (s.cfa_reg == reg_rbp)
    res.flags |= RULE_CFA_RBP;
  if (s.rbp == AT_OFFSET)
    res.flags |= RULE_RBP_SAVED;
  return pack(res);
}

uint64_t rule_for(uint64_t target) {
  if (const uint64_t w = known_rule(target))
    return w;
  const uint64_t w = decode_rule(target);
  if (w != 0)
    keep_rule(target, w);
  return w;
}

// The walk from the frame whose registers at pc are sp and fp; every frame after it is reached by
// its return address. Reads only the thread's stack [low, high), which other frames' locals
// share: not for the address sanitizer's eyes.
__attribute__((no_sanitize("address"))) bool follow_rules(uintptr_t pc, uintptr_t sp, uintptr_t fp, uintptr_t low,
                                                          uintptr_t high, bool (*frame)(void* pc, void* data),
                                                          void* data) {
  for (uint64_t target = pc;; target = pc - 1) {
    if (frame(reinterpret_cast<void*>(pc), data))
      return true;
    const uint64_t w = rule_for(target);
    if (w == 0)
      return false;
    const rule r = unpack(w);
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
      fp = *reinterpret_cast<const uintptr_t*>(fp_at);
    pc = *reinterpret_cast<const uintptr_t*>(ra_at);
    sp = cfa;
    if (pc == 0) {
      frame(nullptr, data);
      return true;
    }
  }
}

}  // namespace

thread_local uint64_t walks_by_rules_done = 0;

bool walk_by_rules(uintptr_t pc, uintptr_t sp, uintptr_t fp, bool (*frame)(void* pc, void* data), void* data) {
  const uintptr_t low = stack_low, high = stack_high;
  if (low == 0 || sp < low || sp >= high)
    return false;
  unsigned long long subs = 0;
  dl_iterate_phdr(read_subs, &subs);
  if (subs != rules_subs.load(std::memory_order_relaxed)) {
    if (!forget_rules())
      return false;
    rules_subs.store(subs, std::memory_order_relaxed);
  }
  if (!follow_rules(pc, sp, fp, low, high, frame, data))
    return false;
  ++walks_by_rules_done;
  return true;
}

}  // namespace qon::jumps

#else

namespace qon::jumps {
thread_local uint64_t walks_by_rules_done = 0;
bool walk_by_rules(uintptr_t, uintptr_t, uintptr_t, bool (*)(void*, void*), void*) { return false; }
}  // namespace qon::jumps

#endif
