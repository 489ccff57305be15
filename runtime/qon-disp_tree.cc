#include "qon-disp_tree.hh"

#include "qon-astdio.hh"
#include "qon-errors.hh"

namespace qon::disp_tree {

disp_tree_kind disp_tree_flag = tree_none;

const hooks::hooks_type disp_tree_hooks = {
    "disp-tree: display design hierarchy (--disp-tree)",
    disp_tree_option,
    disp_tree_help,
    nullptr,
    disp_hierarchy,
    nullptr,
};

bool disp_tree_option(std::string_view option) {
  constexpr std::string_view name = "--disp-tree";
  if (!option.starts_with(name))
    return false;
  if (option.size() == name.size()) {
    disp_tree_flag = tree_port;
    return true;
  }
  // Only "=" and a four-letter word may follow; anything else starting with the name is an error,
  // not an option of another module.
  if (option.size() == name.size() + 5 && option[name.size()] == '=') {
    std::string_view word = option.substr(name.size() + 1);
    if (word == "port") {
      disp_tree_flag = tree_port;
      return true;
    }
    if (word == "proc") {
      disp_tree_flag = tree_proc;
      return true;
    }
    if (word == "inst") {
      disp_tree_flag = tree_inst;
      return true;
    }
    if (word == "none") {
      disp_tree_flag = tree_none;
      return true;
    }
  }
  errors::error("bad argument for --disp-tree option, try --help");
}

void disp_tree_help() {
  astdio::put_line(" --disp-tree[=KIND] disp the design hierarchy after elaboration");
  astdio::put_line("       KIND is inst, proc, port (default)");
}

void disp_hierarchy() {
  if (disp_tree_flag == tree_none)
    return;
  // The tree walk needs the RTI address routines; until they exist the level is only kept.
}

void register_module() { hooks::register_hooks(&disp_tree_hooks); }

}  // namespace qon::disp_tree
