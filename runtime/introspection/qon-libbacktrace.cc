#include "qon-libbacktrace.hh"

#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <set>
#include <string>
#include <string_view>

struct backtrace_state {
  Dwfl* dwfl;                   // modules of the process, as mapped when the state was made
  std::set<std::string> names;  // function names handed out: node-based, so they never move
};

namespace {

const Dwfl_Callbacks proc_callbacks = {
    .find_elf = dwfl_linux_proc_find_elf,
    .find_debuginfo = dwfl_standard_find_debuginfo,
    .section_address = nullptr,
    .debuginfo_path = nullptr,
};

// The compiler names the split-off parts of a function "f.cold", "f.part.0", "f.isra.0": report
// the function itself. No source-level symbol contains a dot.
const char* function_name(backtrace_state* state, const char* symbol) {
  if (symbol == nullptr)
    return nullptr;
  std::string_view name(symbol);
  size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0)
    return symbol;
  return state->names.emplace(name.substr(0, dot)).first->c_str();
}

}  // namespace

backtrace_state* backtrace_create_state(const char* filename, int threaded, backtrace_error_callback error_callback,
                                        void* data) {
  auto fail = [&](const char* msg, int errnum) -> backtrace_state* {
    if (error_callback != nullptr)
      error_callback(data, msg, errnum);
    return nullptr;
  };
  if (filename != nullptr)
    return fail("only the running process can be symbolised", -1);
  Dwfl* dwfl = dwfl_begin(&proc_callbacks);
  if (dwfl == nullptr)
    return fail(dwfl_errmsg(-1), -1);
  dwfl_report_begin(dwfl);
  int rc = dwfl_linux_proc_report(dwfl, getpid());
  if (dwfl_report_end(dwfl, nullptr, nullptr) != 0 || rc != 0) {
    const char* msg = rc > 0 ? "cannot read the process maps" : dwfl_errmsg(-1);
    dwfl_end(dwfl);
    return fail(msg, rc > 0 ? rc : -1);
  }
  return new backtrace_state{dwfl, {}};
}

int backtrace_pcinfo(backtrace_state* state, uintptr_t pc, backtrace_full_callback callback,
                     backtrace_error_callback error_callback, void* data) {
  Dwfl_Module* mod = dwfl_addrmodule(state->dwfl, Dwarf_Addr(pc));
  if (mod == nullptr)
    return callback(data, pc, nullptr, 0, nullptr);
  const char* function = function_name(state, dwfl_module_addrname(mod, GElf_Addr(pc)));
  const char* filename = nullptr;
  int lineno = 0;
  if (Dwfl_Line* line = dwfl_module_getsrc(mod, Dwarf_Addr(pc)); line != nullptr) {
    filename = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr);
    if (filename == nullptr)
      lineno = 0;
  }
  return callback(data, pc, filename, lineno, function);
}
