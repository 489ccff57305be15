#include "qon-backtraces.hh"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "qon-astdio.hh"
#include "qon-errors.hh"
#include "qon-interrupts.hh"
#include "jumps-modules.hh"
#include "qon-libbacktrace.hh"

namespace qon::backtraces {

bool flag_address = false;

namespace {

constexpr char hex[] = "0123456789abcdef";

// Two-letter operator code, then the VHDL symbol padded with blanks to four characters.
constexpr char op_assoc[19][7] = {
    "Eq=   ", "Ne/=  ", "Lt<   ", "Le<=  ", "Gt>   ", "Ge>=  ", "Pl+   ", "Mi-   ", "Mu*   ", "Di/   ",
    "Ex**  ", "Cc&   ", "Cd??  ", "Qe?=  ", "Qi?/= ", "QL?<  ", "Ql?<= ", "QG?>  ", "Qg?>= ",
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A text of fixed room, for the listings that may not allocate: what does not fit is cut.
struct fixed_text {
  char* text;
  size_t room;
  size_t n = 0;
  fixed_text& operator+=(char c) { return append(&c, 1); }
  fixed_text& operator+=(const char* s) { return append(s, strlen(s)); }
  fixed_text& append(const char* s, size_t k) {
    k = std::min(k, room - n);
    memcpy(text + n, s, k);
    n += k;
    return *this;
  }
};

// The operator of code c1 c2 appended to out: its symbol between double quotes, or "OP" and the
// code when no entry matches. Out is a std::string, or a fixed_text where nothing may allocate.
template <class Out>
void append_op(char c1, char c2, Out& out) {
  for (const char* op : op_assoc)
    if (op[0] == c1 && op[1] == c2) {
      out += '"';
      for (const char* p = op + 2; *p != ' ' && *p != '\0'; ++p)
        out += *p;
      out += '"';
      return;
    }
  out += "OP";
  out += c1;
  out += c2;
}

// The VHDL-like form of the link name s[0 .. len - 1] appended to out: "__" separates names,
// "__ARCH__" opens the architecture name, "OPxx" is an operator and "O<digits>" an overload number.
template <class Out>
void demangle_part(const char* s, size_t len, Out& out) {
  bool arch_open = false;
  size_t i = 0;
  while (i < len) {
    if (len - i >= 8 && memcmp(s + i, "__ARCH__", 8) == 0) {
      out += '(';
      arch_open = true;
      i += 8;
    } else if (len - i >= 2 && s[i] == '_' && s[i + 1] == '_') {
      if (arch_open) {
        out += ')';
        arch_open = false;
      }
      out += '.';
      i += 2;
    } else if (s[i] == 'O') {
      if (len - i >= 4 && s[i + 1] == 'P') {
        append_op(s[i + 2], s[i + 3], out);
        i += 4;
      } else {
        ++i;
        while (i < len && is_digit(s[i]))
          ++i;
      }
    } else {
      out += s[i];
      ++i;
    }
  }
  if (arch_open)
    out += ')';
}

// The length of a demangled name without its parameter list and the qualifiers after it.
size_t without_parameters(const char* name) {
  size_t len = strlen(name);
  for (std::string_view q : {" const", " volatile", " &&", " &"})
    while (len > q.size() && std::string_view(name + len - q.size(), q.size()) == q)
      len -= q.size();
  if (len == 0 || name[len - 1] != ')')
    return strlen(name);
  int depth = 0;
  for (size_t i = len; i-- > 0;) {
    if (name[i] == ')')
      ++depth;
    else if (name[i] == '(' && --depth == 0)
      return i;
  }
  return strlen(name);
}

// A C++ symbol has no VHDL form: it is written as a debugger shows it, scopes and name without
// parameters, as the debug information names the same function.
bool append_cxx_name(const char* symbol, std::string& out) {
  if (symbol[0] != '_' || symbol[1] != 'Z')
    return false;
  int status = 0;
  char* name = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
  if (status != 0 || name == nullptr)
    return false;
  out.append(name, without_parameters(name));
  free(name);
  return true;
}

}  // namespace

bool is_eq(const char* cstr, std::string_view str) {
  for (char c : str) {
    if (*cstr != c)
      return false;
    ++cstr;
  }
  return *cstr == '\0';
}

const char* file_basename(const char* name) {
  const char* last = nullptr;
  for (const char* p = name; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\')
      last = p;
  if (last == nullptr || last[1] == '\0')
    return name;
  return last + 1;
}

std::array<char, 16> address_image(uint64_t addr) {
  std::array<char, 16> res;
  for (int i = 15; i >= 0; --i) {
    res[size_t(i)] = hex[addr & 15];
    addr >>= 4;
  }
  return res;
}

void demangle_op_err(char c1, char c2) {
  std::string op;
  append_op(c1, c2, op);
  errors::diag_c(op);
}

bool is_link_name(const char* symbol) {
  if (symbol[0] < 'a' || symbol[0] > 'z')
    return false;
  bool separated = false;
  for (const char* p = symbol; *p != '\0'; ++p) {
    char c = *p;
    bool lower = (c >= 'a' && c <= 'z') || is_digit(c) || c == '_';
    if (!lower && !(c >= 'A' && c <= 'Z'))
      return false;
    if (!separated) {
      if (!lower)
        return false;  // the library name is lower case
      separated = c == '_' && p[1] == '_' && p[2] != '\0';
    }
  }
  return separated;
}

namespace {

// The VHDL-like form of symbol appended to out. A C++ name is demangled only into a std::string:
// the demangler allocates.
template <class Out>
void demangle(const char* symbol, Out& out) {
  if (is_eq(symbol, "__zelk_ELABORATE")) {
    out += "Elaboration of design";
    return;
  }
  if constexpr (std::is_same_v<Out, std::string>)
    if (append_cxx_name(symbol, out))
      return;
  // Names of other code (C, foreign libraries) have no VHDL form.
  if (!is_link_name(symbol)) {
    out += symbol;
    return;
  }
  size_t len = strlen(symbol);
  size_t last_sep = len;  // start of the last "__", len when none
  for (size_t i = 0; i + 1 < len; ++i)
    if (symbol[i] == '_' && symbol[i + 1] == '_')
      last_sep = i;
  if (last_sep < len && is_eq(symbol + last_sep, "__ELAB")) {
    out += "elaboration of ";
    len = last_sep;
  } else if (last_sep < len && is_eq(symbol + last_sep, "__PROC")) {
    out += "process ";
    len = last_sep;
  }
  demangle_part(symbol, len, out);
}

// The demangled form of each name met, by the name's address: a symboliser's names stay as they
// are for the process's life, and a report in a loop lists the same frames each time.
std::unordered_map<const char*, std::string> demangled;

const std::string& demangled_name(const char* symbol) {
  auto [it, added] = demangled.try_emplace(symbol);
  if (added)
    demangle(symbol, it->second);
  return it->second;
}

}  // namespace

void demangle_err(const char* symbol) {
  std::string text;
  demangle(symbol, text);
  errors::diag_c(text);
}

bool is_run_time(const char* symbol) {
  if (strncmp(symbol, "qon::", 5) == 0)
    return true;
  // Mangled names of namespace qon: _ZN3qon..., with cv-qualifiers of a member function after
  // the N (_ZNK3qon...), or as the scope of a local entity such as a lambda (_ZZN3qon...).
  if (symbol[0] != '_' || symbol[1] != 'Z')
    return false;
  const char* p = symbol + 2;
  if (*p == 'Z')
    ++p;
  if (*p != 'N')
    return false;
  ++p;
  while (*p == 'r' || *p == 'V' || *p == 'K' || *p == 'R' || *p == 'O')
    ++p;
  return strncmp(p, "3qon", 4) == 0;
}

bool is_entry_point(const char* symbol) {
  if (is_eq(symbol, "zelk_main"))
    return true;
  return strncmp(symbol, "__zelk_", 7) == 0 && !is_eq(symbol, "__zelk_ELABORATE");
}

namespace {

// The run time's modules: the executable, and the library plug-ins link against, which holds
// the pointers to the run time's function tables. Known by load address, learnt where the heap
// may be used and kept for the listings that may not use it.
struct module_kind {
  const void* base;
  bool run_time;
};
module_kind modules[64];
std::atomic<int> nbr_modules{0};

const void* executable_base() {
  static const void* base = [] {
    Dl_info own;
    return dladdr(reinterpret_cast<void*>(&put_frames), &own) != 0 ? own.dli_fbase : nullptr;
  }();
  return base;
}

// Whether the module at base, a file of path fname, is the run time's; heap: it may be opened
// to be asked. Null when unknown.
const bool* known_kind(const void* base) {
  const int n = nbr_modules.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (modules[i].base == base)
      return &modules[i].run_time;
  return nullptr;
}

bool defines_in_module(void* lib, const void* base, const char* name) {
  Dl_info at;
  void* sym = dlsym(lib, name);
  return sym != nullptr && dladdr(sym, &at) != 0 && at.dli_fbase == base;
}

bool run_time_module(const void* base, const char* fname, bool heap) {
  if (base == nullptr)
    return false;
  if (base == executable_base())
    return true;
  if (const bool* k = known_kind(base))
    return *k;
  if (!heap || fname == nullptr || fname[0] == '\0')
    return false;
  void* lib = dlopen(fname, RTLD_LAZY | RTLD_NOLOAD);
  const bool run_time =
      lib != nullptr && (defines_in_module(lib, base, "VPI_THUNK") || defines_in_module(lib, base, "VHPI_THUNK"));
  if (lib != nullptr)
    dlclose(lib);
  const int n = nbr_modules.load(std::memory_order_relaxed);
  if (n < int(std::size(modules))) {
    modules[n] = {base, run_time};
    nbr_modules.store(n + 1, std::memory_order_release);
  }
  return run_time;
}

int learn_module(dl_phdr_info* info, size_t, void*) {
  Dl_info at;
  if (info->dlpi_phnum != 0 && dladdr(reinterpret_cast<void*>(info->dlpi_addr + info->dlpi_phdr[0].p_vaddr), &at) != 0)
    run_time_module(at.dli_fbase, at.dli_fname, true);
  return 0;
}

}  // namespace

void learn_modules() { dl_iterate_phdr(learn_module, nullptr); }

namespace {

// The functions the run time's modules export for plug-ins: the VPI and the VHPI. An executable
// linked with -rdynamic exports the design's functions too, which are no entry points.
bool is_interface_function(const char* symbol) {
  return symbol != nullptr && (strncmp(symbol, "vpi_", 4) == 0 || strncasecmp(symbol, "vhpi_", 5) == 0) &&
         !is_link_name(symbol);
}

}  // namespace

// The one answer to "is this frame the run time's?": by the module the address lies in, and in
// the run time's modules by the function: an exported function of the VPI or the VHPI is an
// entry point; a frame without a name (a stripped executable) is the run time's.
void classify(uintptr_t pc, frame_levels& levels, bool heap) {
  Dl_info info;
  void* entry = nullptr;
  levels.in_run_time = false;
  levels.entry_point = false;
  levels.in_c_library = false;
  if (dladdr1(reinterpret_cast<void*>(pc), &info, &entry, RTLD_DL_SYMENT) == 0)
    return;
  static const void* const libc_base = [] {
    Dl_info at = {};
    return dladdr(reinterpret_cast<void*>(&exit), &at) != 0 ? at.dli_fbase : nullptr;
  }();
  levels.in_c_library = info.dli_fbase == libc_base || info.dli_fbase == reinterpret_cast<const void*>(getauxval(AT_BASE));
  if (!run_time_module(info.dli_fbase, info.dli_fname, heap))
    return;
  levels.in_run_time = true;
  const auto* sym = static_cast<const ElfW(Sym)*>(entry);
  if (sym != nullptr && info.dli_saddr != nullptr && pc >= uintptr_t(info.dli_saddr) &&
      pc < uintptr_t(info.dli_saddr) + sym->st_size && is_interface_function(info.dli_sname))
    levels.entry_point = true;
}

// The inline levels of a frame a listing reads: at least the function's own, at most the most kept.
namespace {
int32_t listed_levels(const frame_levels& levels) {
  return levels.count < 1 ? 1 : levels.count > max_inline_levels ? max_inline_levels : levels.count;
}
}  // namespace

bool run_time_frame(const frame_levels& levels) {
  if (!levels.in_run_time)
    return false;
  const int32_t count = listed_levels(levels);
  const frame_location& fn = levels.level[count - 1];
  if (fn.subprg == nullptr)
    return fn.filename == nullptr;
  return levels.entry_point || is_run_time(fn.subprg) || is_entry_point(fn.subprg);
}

bool entry_frame(const frame_levels& levels) {
  if (!levels.in_run_time)
    return false;
  const int32_t count = listed_levels(levels);
  const char* function = levels.level[count - 1].subprg;
  return levels.entry_point || (function != nullptr && is_entry_point(function));
}

namespace {

// One frame line, built where a handler may build it: on the stack, without allocating. A name
// too long for it is cut.
struct frame_line {
  char text[2048];
  size_t n = 0;
  frame_line& operator<<(std::string_view s) {
    const size_t k = std::min(s.size(), sizeof text - 1 - n);
    memcpy(text + n, s.data(), k);
    n += k;
    return *this;
  }
  frame_line& operator<<(int32_t v) {
    char digits[20];
    const int p = astdio::to_chars_i64(digits, v);
    return *this << std::string_view(digits + p, size_t(20 - p));
  }
  template <class Write>
  void put(Write&& write) {
    text[n++] = '\n';
    write(text, n);
    n = 0;
  }
};

void diag_line(const char* text, size_t n) {
  errors::diag_c(std::string_view(text, n - 1));
  errors::newline_err();
}

constexpr std::string_view unknown_caller = "  from: [unknown caller]\n";
constexpr std::string_view cut_short = "  from: [callers beyond the 32 frames captured]\n";

// The lines of a frame of other code, one per inline level, each handed to write; unknown: an
// unknown level was met since the last line written, kept from frame to frame.
template <class Write>
void put_levels(const frame_levels& levels, int32_t count, uintptr_t addr, bool demangle, bool& unknown,
                Write&& write) {
  frame_line out;
  for (int32_t k = 0; k < count; ++k) {
    const frame_location& loc = levels.level[k];
    bool has_pos = loc.filename != nullptr && loc.line != 0;
    if (loc.subprg == nullptr && !has_pos) {
      unknown = true;
      continue;
    }
    if (unknown) {
      write(unknown_caller.data(), unknown_caller.size());
      unknown = false;
    }
    out << "  from:";
    if (flag_address) {
      std::array<char, 16> image = address_image(addr);
      out << " 0x" << std::string_view(image.data(), image.size());
    }
    if (loc.subprg != nullptr) {
      out << " ";
      if (demangle) {
        out << std::string_view(demangled_name(loc.subprg));
      } else {
        // The design's names as everywhere else, without the heap; other names as they are.
        fixed_text name{out.text + out.n, sizeof out.text - 1 - out.n};
        backtraces::demangle(loc.subprg, name);
        out.n += name.n;
      }
    }
    if (has_pos)
      out << " at " << file_basename(loc.filename) << ":" << loc.line;
    out.put(write);
  }
}

// What one address is to a listing, and its lines when it is other code's: the same for the
// same address every time, so built once. Only for the symboliser that keeps its answers.
enum class frame_role : uint8_t { MAIN, RUN_TIME, ENTRY, OTHER, C_LIBRARY };
struct listed_frame {
  frame_role role;     // whose frame it is, for where the listing ends
  bool address_shown;  // the lines carry the address (--backtrace-addr)
  bool unknown_first;  // the lines begin with the unknown caller of an unknown first level
  bool unknown_after;  // an unknown level follows the last line, or there is no line
  std::string text;    // the lines, each with its line feed
};
// By address; the exact addresses (a fault's, an interrupted one's) have the top bit set.
std::unordered_map<uint64_t, listed_frame> listed;

frame_role role_of(const frame_levels& levels, int32_t count) {
  // The function the code lies in says whose frame it is; the run time's inlined helpers
  // belong to it.
  const char* function = levels.in_run_time ? levels.level[count - 1].subprg : nullptr;
  // The process's entry and its start (a stripped executable's frames below main are those).
  if (function != nullptr && (is_eq(function, "main") || is_eq(function, "_start")))
    return frame_role::MAIN;
  if (run_time_frame(levels))
    return entry_frame(levels) ? frame_role::ENTRY : frame_role::RUN_TIME;
  return levels.in_c_library ? frame_role::C_LIBRARY : frame_role::OTHER;
}

const listed_frame& listed_at(uintptr_t addr, bool return_address) {
  const uint64_t key = uint64_t(addr) | (return_address ? 0 : uint64_t(1) << 63);
  auto [it, added] = listed.try_emplace(key);
  listed_frame& f = it->second;
  if (!added && f.address_shown == flag_address)
    return f;
  const frame_levels levels = gcc::symbolizer(addr, return_address);
  const int32_t count = listed_levels(levels);
  f.role = role_of(levels, count);
  f.address_shown = flag_address;
  f.text.clear();
  f.unknown_after = false;
  if (f.role == frame_role::OTHER || f.role == frame_role::C_LIBRARY)
    put_levels(levels, count, addr, true, f.unknown_after, [&](const char* t, size_t n) { f.text.append(t, n); });
  const frame_location& first = levels.level[0];
  f.unknown_first = !f.text.empty() && first.subprg == nullptr && (first.filename == nullptr || first.line == 0);
  return f;
}

}  // namespace

namespace {

// The listing of a whole stack, as a report at a repeated site captures it again and again: its
// lines in one piece, by the stack's return addresses, which a direct-mapped table holds.
struct listed_stack {
  uint64_t hash = 0;
  int32_t size = -1;  // of the capture; -1 when the slot is empty
  int32_t first = 0;
  uint32_t exact = 0;
  bool address_shown = false;
  void* addrs[32];
  std::string text;
};
listed_stack listed_stacks[64];

uint64_t stack_hash(const backtrace_addrs* bt, int32_t first, int32_t size) {
  uint64_t h = uint64_t(size) * 0x9e3779b97f4a7c15ull ^ uint64_t(first) ^ uint64_t(bt->exact) << 32;
  for (int32_t i = first; i < size; ++i)
    h = (h ^ reinterpret_cast<uintptr_t>(bt->addrs[i])) * 0x100000001b3ull;
  return h ^ h >> 29;
}

void forget_stacks() {
  for (listed_stack& s : listed_stacks) {
    s.size = -1;
    s.text.clear();
  }
}

// The listing's lines; kept: by the symboliser that keeps its answers, each line added to sink.
void list_frames(const backtrace_addrs* bt, symbolizer_fn symbolize, line_writer write, bool demangle, bool kept,
                 std::string* sink);

}  // namespace

void put_frames(const backtrace_addrs* bt, symbolizer_fn symbolize, line_writer write, bool demangle) {
  // The count the walk read is the run's thread's: another thread's listing reads it again.
  if (symbolize == gcc::symbolizer)
    gcc::forget_unloaded(write == nullptr && interrupts::in_run_thread() && jumps::unloaded_at_last_walk() != ~0ull);
  // The symboliser that keeps its answers gives the same lines for the same address every time:
  // those of a report's listing on the diagnostics stream are kept, each frame's and each whole
  // stack's (a fault's listing, to another writer, comes once).
  const bool kept = write == nullptr && symbolize == gcc::symbolizer && demangle && gcc::keeps_answers();
  if (!kept) {
    list_frames(bt, symbolize, write == nullptr ? diag_line : write, demangle, false, nullptr);
    return;
  }
  const int32_t size = bt->size > 32 ? 32 : bt->size;
  const int32_t first = bt->skip < 0 ? 0 : std::min(bt->skip, size);
  const uint64_t hash = stack_hash(bt, first, size);
  listed_stack& slot = listed_stacks[hash % std::size(listed_stacks)];
  if (slot.hash != hash || slot.size != size || slot.first != first || slot.exact != bt->exact ||
      slot.address_shown != flag_address ||
      memcmp(slot.addrs + first, bt->addrs + first, sizeof(void*) * size_t(size - first)) != 0) {
    slot.size = -1;
    slot.text.clear();
    list_frames(bt, symbolize, diag_line, demangle, true, &slot.text);
    slot.hash = hash;
    slot.size = size;
    slot.first = first;
    slot.exact = bt->exact;
    slot.address_shown = flag_address;
    memcpy(slot.addrs + first, bt->addrs + first, sizeof(void*) * size_t(size - first));
  }
  if (!slot.text.empty())
    errors::diag_c(slot.text);  // in one piece
}

namespace {

void list_frames(const backtrace_addrs* bt, symbolizer_fn symbolize, line_writer write, bool demangle, bool kept,
                 std::string* sink) {
  if (kept)
    write = nullptr;  // every line goes to sink
  auto put = [&](std::string_view line) {
    if (sink != nullptr)
      sink->append(line);
    else
      write(line.data(), line.size());
  };
  const int32_t size = bt->size > 32 ? 32 : bt->size;
  const int32_t first = bt->skip < 0 ? 0 : bt->skip;
  // What the frame at i is, with its lines when they are kept.
  struct role_at {
    frame_role role;
    const listed_frame* f;
    frame_levels levels;
    int32_t count;
  };
  auto frame_at = [&](int32_t i) {
    const auto addr = reinterpret_cast<uintptr_t>(bt->addrs[i]);
    const bool return_address = (bt->exact >> i & 1u) == 0;
    role_at r;  // the levels are filled only where they are read
    r.f = nullptr;
    r.count = 0;
    if (kept) {
      r.f = &listed_at(addr, return_address);
      r.role = r.f->role;
    } else {
      r.levels = symbolize(addr, return_address);
      r.count = listed_levels(r.levels);
      r.role = role_of(r.levels, r.count);
    }
    return r;
  };
  // The capture holds the outermost frame: it has room left, or ends at the frame of no address.
  const bool whole = size < 32 || bt->addrs[size - 1] == nullptr;
  // The C library's frames from i outwards start the process or the thread, or run the exit
  // handlers the run time's exit called: the run's own frames end there. Between frames of other
  // code (a callback through the C library) they are listed.
  auto starts_the_run = [&](int32_t i) {
    for (int32_t j = i + 1; j < size; ++j) {
      const frame_role r = frame_at(j).role;
      if (r == frame_role::C_LIBRARY || bt->addrs[j] == nullptr)
        continue;
      return r != frame_role::OTHER;
    }
    return whole;
  };
  bool unknown = false;  // unknown frames met since the last written line
  bool listing = false;  // a frame of other code was met: the run time's own frames end the list
  for (int32_t i = first; i < size; ++i) {
    // What a return address is, for the walk of the next stack; a faulting instruction is no
    // return address.
    const bool return_address = (bt->exact >> i & 1u) == 0;
    role_at r = frame_at(i);
    // Below the first frame of other code, the run time is the kernel that ran it; above it, the
    // helpers of the failed entry point, inlined or not. The process's entry: an error of the
    // run time's own has no frame of other code above it.
    if (r.role == frame_role::MAIN) {
      if (return_address)
        jumps::note_frame_kind(bt->addrs[i], jumps::frame_kind::RUN_TIME);
      return;
    }
    if (r.role == frame_role::RUN_TIME || r.role == frame_role::ENTRY) {
      const bool entry = r.role == frame_role::ENTRY;
      if (return_address)
        jumps::note_frame_kind(bt->addrs[i], entry ? jumps::frame_kind::ENTRY : jumps::frame_kind::RUN_TIME);
      if (listing && !entry)
        return;
      continue;
    }
    if (r.role == frame_role::C_LIBRARY && starts_the_run(i))
      return;
    if (return_address)
      jumps::note_frame_kind(bt->addrs[i], jumps::frame_kind::OTHER);
    listing = true;
    if (r.f == nullptr) {
      put_levels(r.levels, r.count, reinterpret_cast<uintptr_t>(bt->addrs[i]), demangle, unknown, write);
      continue;
    }
    if (!r.f->text.empty()) {
      if (unknown && !r.f->unknown_first)
        put(unknown_caller);
      put(r.f->text);
    }
    unknown = r.f->unknown_after;
  }
  // The capture's slots are full: its outer frames are not known, and the listing says so.
  if (listing && !whole)
    put(cut_short);
}

}  // namespace

namespace {

// The symboliser and the cache of demangled names serve one thread at a time, the holder's (its
// own address, one per thread): another thread's fault may come while the run's thread lists a
// report, and the design's own threads report side by side.
std::atomic<const void*> symbolizer_holder{nullptr};
thread_local char symbolizer_self;

// wait: until another thread's listing is done. False when this thread lists already (a handler
// interrupted its listing) or, without wait, another thread does.
bool hold_symbolizer(bool wait) {
  const void* expected = nullptr;
  while (!symbolizer_holder.compare_exchange_weak(expected, &symbolizer_self, std::memory_order_acquire)) {
    if (expected == &symbolizer_self || !wait)
      return false;
    expected = nullptr;
    sched_yield();
  }
  return true;
}

}  // namespace

namespace {

// A module's file, mapped whole to read its full symbol table (a static function is absent from
// the dynamic one), by system calls alone: where the heap may not be used. Kept mapped, so that
// the names stay valid.
struct mapped_file {
  const void* base;  // the module's load address
  const char* data;  // null when the file could not be read
  size_t size;
};
mapped_file mapped[32];
int nbr_mapped = 0;

const mapped_file* module_file(const void* base, const char* fname) {
  for (int i = 0; i < nbr_mapped; ++i)
    if (mapped[i].base == base)
      return &mapped[i];
  if (nbr_mapped == int(std::size(mapped)))
    return nullptr;
  mapped_file& m = mapped[nbr_mapped++];
  m = {base, nullptr, 0};
  const int fd = fname != nullptr && fname[0] != '\0' ? ::open(fname, O_RDONLY | O_CLOEXEC) : -1;
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0 && size_t(st.st_size) > sizeof(ElfW(Ehdr))) {
    void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      m.data = static_cast<const char*>(p);
      m.size = size_t(st.st_size);
    }
  }
  if (fd >= 0)
    ::close(fd);
  return &m;
}

// The function of the full symbol table of file that holds offset (the address less the load
// bias), null when none does.
const char* full_table_name(const mapped_file& file, uintptr_t offset) {
  const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(file.data);
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_shoff == 0 ||
      eh->e_shoff + size_t(eh->e_shnum) * sizeof(ElfW(Shdr)) > file.size)
    return nullptr;
  const auto* sh = reinterpret_cast<const ElfW(Shdr)*>(file.data + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum)
      continue;
    const ElfW(Shdr)& names = sh[sh[i].sh_link];
    if (sh[i].sh_offset + sh[i].sh_size > file.size || names.sh_offset + names.sh_size > file.size)
      return nullptr;
    const auto* sym = reinterpret_cast<const ElfW(Sym)*>(file.data + sh[i].sh_offset);
    for (size_t k = 0; k < sh[i].sh_size / sizeof(ElfW(Sym)); ++k)
      if (ELF64_ST_TYPE(sym[k].st_info) == STT_FUNC && sym[k].st_value <= offset &&
          offset < sym[k].st_value + sym[k].st_size && sym[k].st_name < names.sh_size)
        return file.data + names.sh_offset + sym[k].st_name;
  }
  return nullptr;
}

// The section of file named name, null when it has none (or it is compressed, or lies outside the
// file).
const ElfW(Shdr)* section_named(const mapped_file& file, const char* name) {
  const auto* eh = reinterpret_cast<const ElfW(Ehdr)*>(file.data);
  if (memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_shoff == 0 || eh->e_shstrndx >= eh->e_shnum ||
      eh->e_shoff + size_t(eh->e_shnum) * sizeof(ElfW(Shdr)) > file.size)
    return nullptr;
  const auto* sh = reinterpret_cast<const ElfW(Shdr)*>(file.data + eh->e_shoff);
  const ElfW(Shdr)& names = sh[eh->e_shstrndx];
  if (names.sh_offset + names.sh_size > file.size)
    return nullptr;
  for (int i = 0; i < eh->e_shnum; ++i)
    if (sh[i].sh_name < names.sh_size && strcmp(file.data + names.sh_offset + sh[i].sh_name, name) == 0)
      return sh[i].sh_type != SHT_NOBITS && (sh[i].sh_flags & SHF_COMPRESSED) == 0 &&
                     sh[i].sh_offset + sh[i].sh_size <= file.size
                 ? &sh[i]
                 : nullptr;
  return nullptr;
}

// A reader of a section's bytes that never reads past its end: a read past it sets bad.
struct byte_reader {
  const uint8_t* p;
  const uint8_t* end;
  bool bad = false;
  uint64_t fixed(size_t n) {
    if (size_t(end - p) < n) {
      bad = true;
      p = end;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
      v |= uint64_t(p[i]) << (8 * i);
    p += n;
    return v;
  }
  uint64_t uleb() {
    uint64_t v = 0;
    for (int shift = 0; p < end; shift += 7) {
      const uint8_t b = *p++;
      if (shift < 64)
        v |= uint64_t(b & 0x7f) << shift;
      if ((b & 0x80) == 0)
        return v;
    }
    bad = true;
    return v;
  }
  int64_t sleb() {
    int64_t v = 0;
    int shift = 0;
    uint8_t b = 0x80;
    while (p < end && (b & 0x80) != 0) {
      b = *p++;
      if (shift < 64)
        v |= int64_t(b & 0x7f) << shift;
      shift += 7;
    }
    if ((b & 0x80) != 0)
      bad = true;
    else if (shift < 64 && (b & 0x40) != 0)
      v |= -(int64_t(1) << shift);
    return v;
  }
  const char* string() {
    const uint8_t* start = p;
    while (p < end && *p != 0)
      ++p;
    if (p == end) {
      bad = true;
      return nullptr;
    }
    ++p;
    return reinterpret_cast<const char*>(start);
  }
  void skip(uint64_t n) {
    if (uint64_t(end - p) < n) {
      bad = true;
      p = end;
    } else {
      p += n;
    }
  }
};

// The attribute forms of a line table's directory and file entries.
enum : uint64_t {
  FORM_block = 0x09, FORM_data1 = 0x0b, FORM_data2 = 0x05, FORM_data4 = 0x06, FORM_data8 = 0x07,
  FORM_data16 = 0x1e, FORM_string = 0x08, FORM_strp = 0x0e, FORM_udata = 0x0f, FORM_line_strp = 0x1f,
  LNCT_path = 1,
};

// Reads one attribute of form; a string it gives (a path) in text, null for others. False on a
// form it does not know.
bool read_form(byte_reader& r, uint64_t form, bool offset64, const mapped_file& file, const ElfW(Shdr)* str,
               const ElfW(Shdr)* line_str, const char*& text) {
  text = nullptr;
  switch (form) {
    case FORM_string: text = r.string(); return true;
    case FORM_strp:
    case FORM_line_strp: {
      const uint64_t off = r.fixed(offset64 ? 8 : 4);
      const ElfW(Shdr)* in = form == FORM_strp ? str : line_str;
      if (in != nullptr && off < in->sh_size && memchr(file.data + in->sh_offset + off, 0, in->sh_size - off) != nullptr)
        text = file.data + in->sh_offset + off;
      return true;
    }
    case FORM_udata: r.uleb(); return true;
    case FORM_data1: r.skip(1); return true;
    case FORM_data2: r.skip(2); return true;
    case FORM_data4: r.skip(4); return true;
    case FORM_data8: r.skip(8); return true;
    case FORM_data16: r.skip(16); return true;
    case FORM_block: r.skip(r.uleb()); return true;
    default: return false;
  }
}

// The path of file number index in a line table's file names at r (DWARF 5's entry formats, or
// the names of earlier versions), null when there is none.
const char* line_table_file(byte_reader r, int version, bool offset64, uint64_t index, const mapped_file& file,
                            const ElfW(Shdr)* str, const ElfW(Shdr)* line_str) {
  if (version < 5) {
    if (index == 0)
      return nullptr;
    for (uint64_t n = 1; !r.bad; ++n) {
      const char* name = r.string();
      if (name == nullptr || *name == '\0')
        return nullptr;
      if (n == index)
        return name;
      r.uleb();
      r.uleb();
      r.uleb();
    }
    return nullptr;
  }
  const uint64_t nformats = r.fixed(1);
  uint64_t formats[16][2];
  if (nformats > std::size(formats))
    return nullptr;
  for (uint64_t k = 0; k < nformats; ++k) {
    formats[k][0] = r.uleb();
    formats[k][1] = r.uleb();
  }
  const uint64_t count = r.uleb();
  for (uint64_t n = 0; n < count && !r.bad; ++n) {
    const char* path = nullptr;
    for (uint64_t k = 0; k < nformats; ++k) {
      const char* text = nullptr;
      if (!read_form(r, formats[k][1], offset64, file, str, line_str, text))
        return nullptr;
      if (formats[k][0] == LNCT_path)
        path = text;
    }
    if (n == index)
      return path;
  }
  return nullptr;
}

// Skips DWARF 5's directory table, whose entries come before the file names.
bool skip_directories(byte_reader& r, bool offset64, const mapped_file& file, const ElfW(Shdr)* str,
                      const ElfW(Shdr)* line_str) {
  const uint64_t nformats = r.fixed(1);
  uint64_t forms[16];
  if (nformats > std::size(forms))
    return false;
  for (uint64_t k = 0; k < nformats; ++k) {
    r.uleb();
    forms[k] = r.uleb();
  }
  const uint64_t count = r.uleb();
  for (uint64_t n = 0; n < count && !r.bad; ++n)
    for (uint64_t k = 0; k < nformats; ++k) {
      const char* text;
      if (!read_form(r, forms[k], offset64, file, str, line_str, text))
        return false;
    }
  return !r.bad;
}

// The source position of the code at offset (the address less the load bias) by the line tables
// of file (.debug_line), read in place from the mapped file: no allocation. The row that holds
// the address is the last one at or below it in its sequence. False when no table places it.
bool line_table_position(const mapped_file& file, uintptr_t offset, const char*& filename, int32_t& line) {
  const ElfW(Shdr)* lines = section_named(file, ".debug_line");
  if (lines == nullptr)
    return false;
  const ElfW(Shdr)* str = section_named(file, ".debug_str");
  const ElfW(Shdr)* line_str = section_named(file, ".debug_line_str");
  const auto* base = reinterpret_cast<const uint8_t*>(file.data + lines->sh_offset);
  byte_reader unit{base, base + lines->sh_size};
  while (unit.p < unit.end && !unit.bad) {
    uint64_t length = unit.fixed(4);
    const bool offset64 = length == 0xffffffffu;
    if (offset64)
      length = unit.fixed(8);
    if (unit.bad || length > uint64_t(unit.end - unit.p))
      return false;
    byte_reader h{unit.p, unit.p + length};
    unit.p += length;
    const int version = int(h.fixed(2));
    if (version < 2 || version > 5)
      continue;
    if (version >= 5)
      h.skip(2);  // address and segment selector sizes
    const uint64_t header_length = h.fixed(offset64 ? 8 : 4);
    if (h.bad || header_length > uint64_t(h.end - h.p))
      continue;
    const uint8_t* program = h.p + header_length;
    const uint64_t min_length = h.fixed(1);
    if (version >= 4)
      h.fixed(1);  // operations per instruction: 1 on this machine
    const bool default_stmt = h.fixed(1) != 0;
    const int64_t line_base = int8_t(h.fixed(1));
    const uint64_t line_range = h.fixed(1);
    const uint64_t opcode_base = h.fixed(1);
    if (h.bad || line_range == 0 || opcode_base == 0)
      continue;
    const uint8_t* opcode_lengths = h.p;
    h.skip(opcode_base - 1);
    if (version < 5) {
      while (!h.bad) {  // the include directories
        const char* dir = h.string();
        if (dir == nullptr || *dir == '\0')
          break;
      }
    } else if (!skip_directories(h, offset64, file, str, line_str)) {
      continue;
    }
    if (h.bad)
      continue;
    const byte_reader files = h;
    // The line program's state machine; prev is the last row of the sequence.
    byte_reader r{program, unit.p};
    uint64_t address = 0, file_index = 1, row_line = 1;
    bool have_prev = false;
    uint64_t prev_address = 0, prev_file = 0, prev_line = 0;
    auto row = [&](bool end_sequence) {
      if (have_prev && prev_address <= offset && offset < address) {
        filename = line_table_file(files, version, offset64, prev_file, file, str, line_str);
        line = int32_t(prev_line);
        return true;
      }
      have_prev = !end_sequence;
      prev_address = address;
      prev_file = file_index;
      prev_line = row_line;
      return false;
    };
    while (r.p < r.end && !r.bad) {
      const uint64_t op = r.fixed(1);
      if (op >= opcode_base) {
        const uint64_t adjusted = op - opcode_base;
        address += (adjusted / line_range) * min_length;
        row_line += uint64_t(line_base + int64_t(adjusted % line_range));
        if (row(false))
          return filename != nullptr;
        continue;
      }
      switch (op) {
        case 0: {  // an extended opcode
          const uint64_t len = r.uleb();
          if (len == 0 || len > uint64_t(r.end - r.p)) {
            r.bad = true;
            break;
          }
          const uint8_t* next = r.p + len;
          const uint64_t sub = r.fixed(1);
          if (sub == 1) {  // the end of a sequence
            if (row(true))
              return filename != nullptr;
            address = 0;
            file_index = 1;
            row_line = 1;
          } else if (sub == 2) {
            address = r.fixed(size_t(len - 1));
          }
          r.p = next;
          break;
        }
        case 1:
          if (row(false))
            return filename != nullptr;
          break;
        case 2: address += r.uleb() * min_length; break;
        case 3: row_line += uint64_t(r.sleb()); break;
        case 4: file_index = r.uleb(); break;
        case 5: r.uleb(); break;
        case 6: case 7: case 10: case 11: break;
        case 8: address += ((255 - opcode_base) / line_range) * min_length; break;
        case 9: address += r.fixed(2); break;
        case 12: r.uleb(); break;
        default:
          for (uint8_t k = 0; k < opcode_lengths[op - 1]; ++k)
            r.uleb();
      }
    }
    (void)default_stmt;
  }
  return false;
}

}  // namespace

frame_levels symbol_table_symbolizer(uintptr_t addr, bool return_address) {
  frame_levels res{1, {{nullptr, 0, nullptr}}, false, false};
  Dl_info info;
  link_map* map = nullptr;
  // A return address follows the call, which may be the last instruction of its function.
  const uintptr_t pc = return_address && addr != 0 ? addr - 1 : addr;
  if (addr == 0 || dladdr1(reinterpret_cast<void*>(pc), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0)
    return res;
  res.level[0].subprg = info.dli_sname;
  // The executable's name in the loader's list may be relative to a directory left since.
  const char* fname = info.dli_fbase == executable_base() ? "/proc/self/exe" : info.dli_fname;
  if (map != nullptr)
    if (const mapped_file* file = module_file(info.dli_fbase, fname); file != nullptr && file->data != nullptr) {
      if (info.dli_sname == nullptr)
        res.level[0].subprg = full_table_name(*file, pc - map->l_addr);
      // Positions from the line tables, which the mapped file holds (not a separate file's).
      if (res.level[0].subprg != nullptr &&
          !line_table_position(*file, pc - map->l_addr, res.level[0].filename, res.level[0].line))
        res.level[0] = {nullptr, 0, res.level[0].subprg};
    }
  classify(pc, res, false);
  return res;
}

namespace {

// A fault's listing never waits for another thread's (that thread may be stopped for good); a
// report's waits, and is named and placed as every other.
void put_listing(const backtrace_addrs* bt, line_writer write, bool heap, bool wait) {
  if (heap && hold_symbolizer(wait)) {
    put_frames(bt, gcc::symbolizer, write, true);
    symbolizer_holder.store(nullptr, std::memory_order_release);
    return;
  }
  put_frames(bt, symbol_table_symbolizer, write, false);
}

}  // namespace

void put_fault_frames(const backtrace_addrs* bt, line_writer write, bool heap) { put_listing(bt, write, heap, false); }

void put_err_backtrace(const backtrace_addrs* bt) { put_listing(bt, nullptr, true, true); }

// The option is not listed in the help: the module has no help hook.
const hooks::hooks_type backtrace_hooks = {
    "backtrace: print backtrace on errors", backtrace_option, nullptr, nullptr, nullptr, nullptr,
};

bool backtrace_option(std::string_view option) {
  if (option != "--backtrace-addr")
    return false;
  flag_address = true;
  return true;
}

void register_module() {
  hooks::register_hooks(&backtrace_hooks);
  errors_exec::backtrace_printer = put_err_backtrace;
  jumps::fault_frames_printer = put_fault_frames;
}

}  // namespace qon::backtraces

namespace qon::backtraces::gcc {

namespace {
backtrace_state* state = nullptr;  // null until made, and when making it failed
bool initialized = false;          // making the state was attempted
frame_levels res;                  // the levels of the address being symbolised
// Every address looked up, by the address: a report at the backtrace severity in a loop asks for
// the same frames each time.
std::unordered_map<uintptr_t, frame_levels> seen;
unsigned long long unloaded = 0;  // the modules unloaded when the answers were given

// At the end the session is given back, and whatever it read with it: nothing of it is left for
// a leak check to find. A listing after it (a plug-in's exit handler's fault) makes a new one.
void release() {
  seen.clear();
  listed.clear();
  forget_stacks();
  demangled.clear();
  backtrace_free_state(state);
  state = nullptr;
  initialized = false;
}
}  // namespace

void forget_unloaded(bool after_walk) {
  // A report's walk has just read the count.
  const unsigned long long subs = after_walk ? jumps::unloaded_at_last_walk() : jumps::modules::unloads();
  if (subs == unloaded)
    return;
  unloaded = subs;
  // A library unloaded may have left its addresses to another: what was said of them is
  // forgotten; the registry releases the modules gone at its next look-up.
  seen.clear();
  listed.clear();
  forget_stacks();
  nbr_modules.store(0, std::memory_order_release);
  learn_modules();
}

// One report per inline level, innermost first: each level is a frame line of its own, so that a
// name is always shown with its own function's position. Past the capacity, the last slot keeps
// the outermost report, the function the code lies in.
int cb(void* data, uintptr_t pc, const char* filename, int lineno, const char* function) {
  int32_t k = res.count < max_inline_levels ? res.count++ : max_inline_levels - 1;
  res.level[k] = {filename, lineno, function};
  return 0;
}

void error_cb(void* data, const char* msg, int errnum) {}

bool keeps_answers() {
  if (!initialized)
    symbolizer(0, false);
  return state != nullptr;
}

frame_levels symbolizer(uintptr_t addr, bool return_address) {
  if (!initialized) {
    initialized = true;
    static bool release_registered = false;
    if (!release_registered)
      release_registered = atexit(release) == 0;
    unloaded = jumps::modules::unloads();
    state = backtrace_create_state(nullptr, 0, error_cb, nullptr);
    learn_modules();
  }
  if (addr == 0)
    return {1, {{nullptr, 0, nullptr}}, false, false};
  // A return address follows the call: the call itself, and its line, lie just before it. A
  // faulting instruction is where it is, possibly the first of its function.
  uintptr_t pc = return_address ? addr - 1 : addr;
  if (auto it = seen.find(pc); it != seen.end())
    return it->second;
  res.count = 0;
  // The registry serves the walks of other threads' reports too: this waits for theirs. Held by
  // this thread already (a listing from a handler that interrupted a look-up), it is not entered.
  const bool read = state != nullptr && jumps::modules::acquire(true);
  if (read) {
    backtrace_pcinfo(state, pc, cb, error_cb, nullptr);
    jumps::modules::release();
  }
  if (res.count == 0)
    res = {1, {{nullptr, 0, nullptr}}, false, false};
  classify(pc, res, true);
  // Without the modules read nothing is known, and nothing is worth keeping.
  if (read)
    seen.emplace(pc, res);
  return res;
}

}  // namespace qon::backtraces::gcc
