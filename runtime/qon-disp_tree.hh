// qon.disp_tree: the hierarchy display module (--disp-tree).
#ifndef QON_DISP_TREE_HH
#define QON_DISP_TREE_HH

#include <cstdint>
#include <string_view>

#include "qon-hooks.hh"

namespace qon::disp_tree {

// Detail of the display; each level shows what the previous one shows and more.
enum disp_tree_kind : uint8_t {
  tree_none = 0,  // no display
  tree_inst = 1,  // units, blocks, generate statements, instances
  tree_proc = 2,  // also processes
  tree_port = 3,  // also signals, ports and guards
};

extern disp_tree_kind disp_tree_flag;  // the level asked by the last --disp-tree option

extern const hooks::hooks_type disp_tree_hooks;

bool disp_tree_option(std::string_view option);
void disp_tree_help();
void disp_hierarchy();

void register_module();

}  // namespace qon::disp_tree

#endif
