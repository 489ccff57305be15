// qon.disp_tree: the hierarchy display module (--disp-tree).
#ifndef QON_DISP_TREE_HH
#define QON_DISP_TREE_HH

#include <cstdint>
#include <string_view>

#include "qon-hooks.hh"
#include "qon-rtis_addr.hh"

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

// The first child at or after an index that the current level shows.
struct tree_child {
  uint32_t next;        // index after it
  zelk_rti_access rti;  // the child, null when none is left
};
tree_child get_tree_child(zelk_rti_access block, uint32_t index);
// Item text of one child in context ctx (no prefix, no line end).
void disp_tree_child(zelk_rti_access rti, rtis_addr::rti_context ctx);
void disp_tree_block(zelk_rti_access block, rtis_addr::rti_context ctx, std::string_view prefix);
void disp_tree_block1(zelk_rti_access block, rtis_addr::rti_context ctx, std::string_view prefix);

void register_module();

}  // namespace qon::disp_tree

#endif
