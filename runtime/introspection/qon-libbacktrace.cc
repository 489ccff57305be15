#include "qon-libbacktrace.hh"

#include "jumps-modules.hh"

#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// An address range of the code and the entry (a unit, a function) it belongs to.
struct code_range {
  Dwarf_Addr lo, hi;
  Dwarf_Off die;
  bool operator<(const code_range& o) const { return lo < o.lo; }
};

// The range holding pc among ranges sorted by their start, null when none does. A function's
// ranges do not overlap another's; a unit's may hold a few others' gaps.
const code_range* range_at(const std::vector<code_range>& ranges, Dwarf_Addr pc) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), code_range{pc, 0, 0});
  for (int n = 0; n < 8 && it != ranges.begin(); ++n)
    if (pc < (--it)->hi)
      return &*it;
  return nullptr;
}

// What is known of one module's debug information, built as the module's frames are met: the
// units by address (for a unit the module's address table leaves out, as clang leaves every
// unit), each unit's functions by address, and the scope each named entry lies in.
struct module_index {
  Dwarf* dwarf = nullptr;
  Dwarf_Addr bias = 0;
  bool units_read = false;
  std::vector<code_range> units;
  std::set<Dwarf_Off> indexed;        // units whose functions are in functions
  std::vector<code_range> functions;  // of the indexed units, sorted once they are
  std::unordered_map<Dwarf_Off, Dwarf_Off> parent;  // scope of each namespace, class and function entry
};

}  // namespace

// The modules' sessions are the registry's, each ended when its module is unloaded: the names
// and file names handed out are copies, kept once each, so that they outlive the sessions and a
// module loaded again adds none.
struct backtrace_state {
  std::set<std::string, std::less<>> names;  // node-based, so they never move
  std::map<std::pair<Dwfl_Module*, Dwarf_Off>, const char*> die_names;
  std::map<Dwfl_Module*, module_index> modules;
};

namespace {

backtrace_state* registered = nullptr;  // the state whose modules' data the registry's releases drop

// What was read of a module goes with its session.
void drop_module(Dwfl_Module* mod) {
  if (registered == nullptr)
    return;
  registered->modules.erase(mod);
  auto first = registered->die_names.lower_bound({mod, 0});
  auto last = first;
  while (last != registered->die_names.end() && last->first.first == mod)
    ++last;
  registered->die_names.erase(first, last);
}

const char* kept_name(backtrace_state* state, const char* text) {
  if (text == nullptr)
    return nullptr;
  const std::string_view view(text);
  auto it = state->names.find(view);
  if (it == state->names.end())
    it = state->names.emplace(view).first;
  return it->c_str();
}

// The compiler names the split-off parts of a function "f.cold", "f.part.0", "f.isra.0": report
// the function itself. No source-level symbol contains a dot.
const char* function_name(backtrace_state* state, const char* symbol) {
  if (symbol == nullptr)
    return nullptr;
  std::string_view name(symbol);
  size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0)
    return kept_name(state, symbol);
  return state->names.emplace(name.substr(0, dot)).first->c_str();
}

bool is_scope(int tag) {
  return tag == DW_TAG_namespace || tag == DW_TAG_class_type || tag == DW_TAG_structure_type ||
         tag == DW_TAG_union_type;
}

// Indexes the entries below parent: the functions with code by their ranges, and the scope of
// every namespace, class and function, down through functions and their blocks to the local
// classes they define (a lambda's body lies outside its function's code).
void index_children(module_index& m, Dwarf_Die* parent) {
  Dwarf_Die child;
  if (dwarf_child(parent, &child) != 0)
    return;
  const Dwarf_Off parent_off = dwarf_dieoffset(parent);
  do {
    const int tag = dwarf_tag(&child);
    if (tag != DW_TAG_subprogram && tag != DW_TAG_lexical_block && !is_scope(tag))
      continue;
    const Dwarf_Off off = dwarf_dieoffset(&child);
    m.parent.emplace(off, parent_off);
    if (tag == DW_TAG_subprogram) {
      Dwarf_Addr base, lo, hi;
      for (ptrdiff_t at = 0; (at = dwarf_ranges(&child, at, &base, &lo, &hi)) > 0;)
        m.functions.push_back({lo, hi, off});
    }
    if (dwarf_haschildren(&child) == 1)
      index_children(m, &child);
  } while (dwarf_siblingof(&child, &child) == 0);
}

void index_unit(module_index& m, Dwarf_Die* cudie) {
  if (!m.indexed.insert(dwarf_dieoffset(cudie)).second)
    return;
  index_children(m, cudie);
  std::sort(m.functions.begin(), m.functions.end());
}

module_index& module_of(backtrace_state* state, Dwfl_Module* mod) {
  module_index& m = state->modules[mod];
  if (m.dwarf == nullptr)
    m.dwarf = dwfl_module_getdwarf(mod, &m.bias);
  return m;
}

// Module look-up: the unit that holds pc. The module's address table first; a unit it leaves
// out (a unit built by clang in a module whose other units gcc built, or a module with no table)
// by the units' own ranges. The table of libdwfl answers the unit before a gap for an address in
// it: its answer counts only when the unit holds pc.
Dwarf_Die* unit_at(backtrace_state* state, Dwfl_Module* mod, Dwarf_Addr pc, Dwarf_Addr* bias, Dwarf_Die* mem,
                   bool* by_table) {
  Dwarf_Die* table_cu = dwfl_module_addrdie(mod, pc, bias);
  *by_table = table_cu != nullptr;
  if (table_cu != nullptr && dwarf_haspc(table_cu, pc - *bias) == 1)
    return table_cu;
  module_index& m = module_of(state, mod);
  if (m.dwarf == nullptr)
    return table_cu;
  *bias = m.bias;
  if (!m.units_read) {
    m.units_read = true;
    Dwarf_CU* cu = nullptr;
    Dwarf_Die cudie;
    while (dwarf_get_units(m.dwarf, cu, &cu, nullptr, nullptr, &cudie, nullptr) == 0) {
      Dwarf_Addr base, lo, hi;
      for (ptrdiff_t at = 0; (at = dwarf_ranges(&cudie, at, &base, &lo, &hi)) > 0;)
        m.units.push_back({lo, hi, dwarf_dieoffset(&cudie)});
    }
    std::sort(m.units.begin(), m.units.end());
  }
  const code_range* r = range_at(m.units, pc - m.bias);
  if (r == nullptr || dwarf_offdie(m.dwarf, r->die, mem) == nullptr)
    return table_cu;  // no unit says it holds pc: the table's answer is the best there is
  *by_table = false;
  return mem;
}

// Line look-up: the source position of pc in its unit.
void line_at(Dwfl_Module* mod, Dwarf_Die* cudie, bool by_table, Dwarf_Addr pc, Dwarf_Addr bias,
             const char*& filename, int& lineno) {
  filename = nullptr;
  lineno = 0;
  if (by_table) {
    if (Dwfl_Line* line = dwfl_module_getsrc(mod, pc); line != nullptr)
      filename = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr);
  } else if (cudie != nullptr) {
    if (Dwarf_Line* l = dwarf_getsrc_die(cudie, pc - bias); l != nullptr) {
      filename = dwarf_linesrc(l, nullptr, nullptr);
      if (dwarf_lineno(l, &lineno) != 0)
        lineno = 0;
    }
  }
  if (filename == nullptr)
    lineno = 0;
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
// classes (or the function a local class lies in), then its own name, without parameters. The
// scopes come from the index of the declaration's unit, which may be another one (link-time
// optimisation refers to the units compiled first).
std::string scoped_name(module_index& m, Dwarf_Die* die, int depth) {
  Dwarf_Die decl = declaration_die(die);
  const char* own = dwarf_diename(&decl);
  Dwarf_Die cudie;
  if (dwarf_diecu(&decl, &cudie, nullptr, nullptr) != nullptr)
    index_unit(m, &cudie);
  std::vector<Dwarf_Die> scopes;  // innermost first, below the unit
  for (auto it = m.parent.find(dwarf_dieoffset(&decl)); it != m.parent.end() && scopes.size() < 32;
       it = m.parent.find(it->second)) {
    Dwarf_Die s;
    if (dwarf_offdie(m.dwarf, it->second, &s) == nullptr || dwarf_tag(&s) == DW_TAG_compile_unit)
      break;
    scopes.push_back(s);
  }
  std::string name;
  for (size_t i = scopes.size(); i-- > 0;) {
    const char* part = dwarf_diename(&scopes[i]);
    switch (dwarf_tag(&scopes[i])) {
      case DW_TAG_namespace: name += part != nullptr ? part : "(anonymous namespace)"; break;
      case DW_TAG_class_type:
      case DW_TAG_structure_type:
      case DW_TAG_union_type:
        name += part != nullptr ? part : "{lambda}";  // the closure type of a lambda has no name
        break;
      case DW_TAG_subprogram:
        if (depth >= 4)
          continue;
        name = scoped_name(m, &scopes[i], depth + 1);  // it holds the outer scopes itself
        break;
      default: continue;
    }
    name += "::";
  }
  return name + (own != nullptr ? own : "?");
}

const char* die_function_name(backtrace_state* state, Dwfl_Module* mod, Dwarf_Die* die) {
  auto [it, added] = state->die_names.try_emplace({mod, dwarf_dieoffset(die)}, nullptr);
  if (added)
    it->second = state->names.emplace(scoped_name(module_of(state, mod), die, 0)).first->c_str();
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

// The scopes below parent down to the innermost one that holds pc, outermost first.
void scopes_at(Dwarf_Die* parent, Dwarf_Addr pc, std::vector<Dwarf_Die>& path) {
  Dwarf_Die child;
  if (dwarf_child(parent, &child) != 0)
    return;
  do {
    switch (dwarf_tag(&child)) {
      case DW_TAG_inlined_subroutine:
      case DW_TAG_lexical_block:
      case DW_TAG_try_block:
      case DW_TAG_catch_block:
        if (dwarf_haspc(&child, pc) == 1) {
          path.push_back(child);
          scopes_at(&child, pc, path);
          return;
        }
        break;
      default: break;
    }
  } while (dwarf_siblingof(&child, &child) == 0);
}

// The function that holds pc in its unit and the scopes within it down to pc, outermost first:
// found by the unit's index of functions, built once, so that a new address costs the same in a
// unit of ten functions and in one of thousands.
void function_scopes_at(backtrace_state* state, Dwfl_Module* mod, Dwarf_Die* cudie, Dwarf_Addr pc,
                        std::vector<Dwarf_Die>& path) {
  module_index& m = module_of(state, mod);
  if (m.dwarf == nullptr)
    return;
  index_unit(m, cudie);
  const code_range* r = range_at(m.functions, pc);
  Dwarf_Die fn;
  if (r == nullptr || dwarf_offdie(m.dwarf, r->die, &fn) == nullptr)
    return;
  path.push_back(fn);
  scopes_at(&fn, pc, path);
}

// Inline levels: each inlined subroutine holding pc reported with its own name and position,
// its caller then given the call site, innermost first; then the function itself, named by its
// debug information when it has some, else by its symbol. The symbol is looked up only then:
// libdwfl reads the module's whole symbol table for it, a cost that grows with the module.
int report_levels(backtrace_state* state, Dwfl_Module* mod, Dwarf_Die* cudie, std::vector<Dwarf_Die>& scopes,
                  uintptr_t pc, const char* filename, int lineno, backtrace_full_callback callback, void* data) {
  const char* symbol = nullptr;
  bool named = false;
  int rc = 0;
  for (size_t i = scopes.size(); i-- > 0 && rc == 0;) {
    const int tag = dwarf_tag(&scopes[i]);
    if (tag == DW_TAG_subprogram) {
      symbol = die_function_name(state, mod, &scopes[i]);
      named = true;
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
    rc = callback(data, pc, kept_name(state, filename), lineno, die_function_name(state, mod, &scopes[i]));
    call_site(&scopes[i], cudie, filename, lineno);
  }
  if (rc != 0)
    return rc;
  if (!named)
    symbol = function_name(state, dwfl_module_addrname(mod, GElf_Addr(pc)));
  return callback(data, pc, kept_name(state, filename), lineno, symbol);
}

}  // namespace

backtrace_state* backtrace_create_state(const char* filename, int threaded, backtrace_error_callback error_callback,
                                        void* data) {
  if (filename != nullptr) {
    if (error_callback != nullptr)
      error_callback(data, "only the running process can be symbolised", -1);
    return nullptr;
  }
  auto* state = new backtrace_state{};
  registered = state;
  qon::jumps::modules::on_release = drop_module;
  return state;
}

void backtrace_free_state(backtrace_state* state) {
  if (state == nullptr)
    return;
  if (registered == state)
    registered = nullptr;
  delete state;
}

int backtrace_pcinfo(backtrace_state* state, uintptr_t pc, backtrace_full_callback callback,
                     backtrace_error_callback error_callback, void* data) {
  Dwfl_Module* mod = qon::jumps::modules::module_at(pc);
  if (mod == nullptr)
    return callback(data, pc, nullptr, 0, nullptr);
  Dwarf_Addr bias = 0;
  Dwarf_Die unit;
  bool by_table = false;
  Dwarf_Die* cudie = unit_at(state, mod, Dwarf_Addr(pc), &bias, &unit, &by_table);
  const char* filename = nullptr;
  int lineno = 0;
  line_at(mod, cudie, by_table, Dwarf_Addr(pc), bias, filename, lineno);
  std::vector<Dwarf_Die> scopes;
  if (cudie != nullptr)
    function_scopes_at(state, mod, cudie, Dwarf_Addr(pc) - bias, scopes);
  return report_levels(state, mod, cudie, scopes, pc, filename, lineno, callback, data);
}
