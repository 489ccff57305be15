#include "qon-libbacktrace.hh"

#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct backtrace_state {
  Dwfl* dwfl;                   // modules of the process, as mapped when last read
  std::set<std::string> names;  // function names handed out: node-based, so they never move
  // The scoped name of each function entry met, by module and entry offset: finding a name's
  // scopes walks the whole unit, and each address of a function needs it again.
  std::map<std::pair<Dwfl_Module*, Dwarf_Off>, const char*> die_names;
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

// The DIE that declares a function: through the abstract origin of an instance and the
// specification of an out-of-line definition.
Dwarf_Die declaration_die(Dwarf_Die* die) {
  Dwarf_Die decl = *die;
  for (int n = 0; n < 8; ++n) {
    Dwarf_Attribute attr;
    Dwarf_Die next;
    if ((dwarf_attr(&decl, DW_AT_abstract_origin, &attr) == nullptr &&
         dwarf_attr(&decl, DW_AT_specification, &attr) == nullptr) ||
        dwarf_formref_die(&attr, &next) == nullptr)
      break;
    decl = next;
  }
  return decl;
}

// A function's name as a debugger shows it, the same inlined or not: its namespaces and
// classes (or the function a local class lies in), then its own name, without parameters.
std::string scoped_name(Dwarf_Die* die, int depth) {
  Dwarf_Die decl = declaration_die(die);
  const char* own = dwarf_diename(&decl);
  std::string name;
  Dwarf_Die* scopes = nullptr;
  int n = depth < 4 ? dwarf_getscopes_die(&decl, &scopes) : 0;
  // scopes[0] is the declaration itself, scopes[n - 1] its unit.
  for (int i = n - 2; i >= 1; --i) {
    const char* part = dwarf_diename(&scopes[i]);
    switch (dwarf_tag(&scopes[i])) {
      case DW_TAG_namespace:
        name += part != nullptr ? part : "(anonymous namespace)";
        break;
      case DW_TAG_class_type:
      case DW_TAG_structure_type:
      case DW_TAG_union_type:
        name += part != nullptr ? part : "{lambda}";  // the closure type of a lambda has no name
        break;
      case DW_TAG_subprogram:
        name = scoped_name(&scopes[i], depth + 1);  // it holds the outer scopes itself
        break;
      default:
        continue;
    }
    name += "::";
  }
  free(scopes);
  return name + (own != nullptr ? own : "?");
}

const char* die_function_name(backtrace_state* state, Dwfl_Module* mod, Dwarf_Die* die) {
  auto [it, added] = state->die_names.try_emplace({mod, dwarf_dieoffset(die)}, nullptr);
  if (added)
    it->second = state->names.emplace(scoped_name(die, 0)).first->c_str();
  return it->second;
}

// Where an inlined subroutine was called from: the position of its caller's level.
void call_site(Dwarf_Die* inlined, Dwarf_Die* cudie, const char*& filename, int& lineno) {
  filename = nullptr;
  lineno = 0;
  Dwarf_Attribute attr;
  Dwarf_Word file = 0, line = 0;
  if (dwarf_formudata(dwarf_attr(inlined, DW_AT_call_file, &attr), &file) != 0 ||
      dwarf_formudata(dwarf_attr(inlined, DW_AT_call_line, &attr), &line) != 0)
    return;
  Dwarf_Files* files = nullptr;
  size_t nfiles = 0;
  if (dwarf_getsrcfiles(cudie, &files, &nfiles) != 0 || file >= nfiles)
    return;
  filename = dwarf_filesrc(files, file, nullptr, nullptr);
  lineno = filename == nullptr ? 0 : int(line);
}

// The abstract function a concrete or inlined instance comes from (the DIE itself when none).
Dwarf_Off origin_offset(Dwarf_Die* die) {
  Dwarf_Attribute attr;
  Dwarf_Die origin;
  if (dwarf_attr(die, DW_AT_abstract_origin, &attr) != nullptr && dwarf_formref_die(&attr, &origin) != nullptr)
    return dwarf_dieoffset(&origin);
  return dwarf_dieoffset(die);
}

bool scopes_at(Dwarf_Die* parent, Dwarf_Addr pc, std::vector<Dwarf_Die>& path);

// The definition holding pc among the local classes of a code scope that does not hold it.
bool local_definition_at(Dwarf_Die* scope, Dwarf_Addr pc, std::vector<Dwarf_Die>& path) {
  Dwarf_Die child;
  if (dwarf_child(scope, &child) != 0)
    return false;
  do {
    switch (dwarf_tag(&child)) {
      case DW_TAG_class_type:
      case DW_TAG_structure_type:
      case DW_TAG_union_type:
        if (scopes_at(&child, pc, path))
          return true;
        break;
      case DW_TAG_lexical_block:
        if (local_definition_at(&child, pc, path))
          return true;
        break;
      default:
        break;
    }
  } while (dwarf_siblingof(&child, &child) == 0);
  return false;
}

// The scopes from below parent down to the innermost one that holds pc, outermost first.
// Function definitions may sit in namespace or class scopes, which hold no code themselves.
bool scopes_at(Dwarf_Die* parent, Dwarf_Addr pc, std::vector<Dwarf_Die>& path) {
  Dwarf_Die child;
  if (dwarf_child(parent, &child) != 0)
    return false;
  do {
    switch (dwarf_tag(&child)) {
      case DW_TAG_subprogram:
      case DW_TAG_inlined_subroutine:
      case DW_TAG_lexical_block:
      case DW_TAG_try_block:
      case DW_TAG_catch_block:
        if (dwarf_haspc(&child, pc) == 1) {
          path.push_back(child);
          scopes_at(&child, pc, path);
          return true;
        }
        // A local class's member (a lambda's body) may be defined within the function's entry
        // though it lies outside the function's code.
        if (local_definition_at(&child, pc, path))
          return true;
        break;
      case DW_TAG_namespace:
      case DW_TAG_class_type:
      case DW_TAG_structure_type:
      case DW_TAG_union_type:
        if (scopes_at(&child, pc, path))
          return true;
        break;
      default:
        break;
    }
  } while (dwarf_siblingof(&child, &child) == 0);
  return false;
}

// The compile unit that holds pc by its own address ranges, for a module without an address
// table (.debug_aranges), as clang and split debug information leave it.
Dwarf_Die* unit_by_ranges(Dwfl_Module* mod, Dwarf_Addr pc, Dwarf_Addr* bias, Dwarf_Die* mem) {
  Dwarf* dwarf = dwfl_module_getdwarf(mod, bias);
  if (dwarf == nullptr)
    return nullptr;
  Dwarf_CU* cu = nullptr;
  while (dwarf_get_units(dwarf, cu, &cu, nullptr, nullptr, mem, nullptr) == 0)
    if (dwarf_haspc(mem, pc - *bias) == 1)
      return mem;
  return nullptr;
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
  return new backtrace_state{dwfl, {}, {}};
}

bool backtrace_knows(backtrace_state* state, uintptr_t pc, uintptr_t base) {
  Dwfl_Module* mod = dwfl_addrmodule(state->dwfl, Dwarf_Addr(pc));
  Dwarf_Addr start = 0;
  // A library loaded since may lie where the state knew another module's range.
  return mod != nullptr && dwfl_module_info(mod, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr &&
         start == base;
}

bool backtrace_refresh(backtrace_state* state) {
  // A state of its own for the process as it is now. The one before stays: the names handed out,
  // and the entries known by its modules, stay valid.
  Dwfl* dwfl = dwfl_begin(&proc_callbacks);
  if (dwfl == nullptr)
    return false;
  dwfl_report_begin(dwfl);
  const int rc = dwfl_linux_proc_report(dwfl, getpid());
  if (dwfl_report_end(dwfl, nullptr, nullptr) != 0 || rc != 0) {
    dwfl_end(dwfl);
    return false;
  }
  state->dwfl = dwfl;
  return true;
}

int backtrace_pcinfo(backtrace_state* state, uintptr_t pc, backtrace_full_callback callback,
                     backtrace_error_callback error_callback, void* data) {
  Dwfl_Module* mod = dwfl_addrmodule(state->dwfl, Dwarf_Addr(pc));
  if (mod == nullptr)
    return callback(data, pc, nullptr, 0, nullptr);
  const char* symbol = function_name(state, dwfl_module_addrname(mod, GElf_Addr(pc)));
  Dwarf_Addr bias = 0;
  Dwarf_Die* cudie = dwfl_module_addrdie(mod, Dwarf_Addr(pc), &bias);
  Dwarf_Die unit;
  const char* filename = nullptr;
  int lineno = 0;
  if (Dwfl_Line* line = dwfl_module_getsrc(mod, Dwarf_Addr(pc)); line != nullptr) {
    filename = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr);
  } else if (cudie == nullptr && (cudie = unit_by_ranges(mod, Dwarf_Addr(pc), &bias, &unit)) != nullptr) {
    if (Dwarf_Line* l = dwarf_getsrc_die(cudie, Dwarf_Addr(pc) - bias); l != nullptr) {
      filename = dwarf_linesrc(l, nullptr, nullptr);
      if (dwarf_lineno(l, &lineno) != 0)
        lineno = 0;
    }
  }
  if (filename == nullptr)
    lineno = 0;
  // The line table holds the innermost inlined body's line: each inline level is reported with
  // its own name, and its caller with the call site, up to the function the code lies in.
  std::vector<Dwarf_Die> scopes;
  if (cudie != nullptr)
    scopes_at(cudie, Dwarf_Addr(pc) - bias, scopes);
  int rc = 0;
  for (size_t i = scopes.size(); i-- > 0 && rc == 0;) {
    int tag = dwarf_tag(&scopes[i]);
    if (tag == DW_TAG_subprogram) {
      symbol = die_function_name(state, mod, &scopes[i]);
      break;
    }
    if (tag != DW_TAG_inlined_subroutine)
      continue;
    // A function split by the compiler and inlined back into itself is one level.
    Dwarf_Die* caller = nullptr;
    for (size_t j = i; j-- > 0;)
      if (int t = dwarf_tag(&scopes[j]); t == DW_TAG_subprogram || t == DW_TAG_inlined_subroutine) {
        caller = &scopes[j];
        break;
      }
    if (caller != nullptr && origin_offset(caller) == origin_offset(&scopes[i])) {
      Dwarf_Attribute attr;
      Dwarf_Word call_line = 0;
      int decl_line = 0;
      if (dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_line, &attr), &call_line) == 0 &&
          dwarf_decl_line(&scopes[i], &decl_line) == 0 && call_line == Dwarf_Word(decl_line))
        continue;
    }
    rc = callback(data, pc, filename, lineno, die_function_name(state, mod, &scopes[i]));
    call_site(&scopes[i], cudie, filename, lineno);
  }
  if (rc != 0)
    return rc;
  return callback(data, pc, filename, lineno, symbol);
}
