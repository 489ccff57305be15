/*
 * Prints the elaborated design as an indented text tree, in the detail chosen with --disp-tree.
 * disp_hierarchy starts at the top unit and then goes through the packages. disp_tree_block and
 * disp_tree_block1 call each other to descend, get_tree_child filters the children by
 * disp_tree_flag, and disp_tree_child writes the text of one node. Each level gets its parent's
 * prefix and lengthens it, so a line is prefix, branch marker and node text. The context passed
 * down locates the storage that holds iterator values and generate choices, so it must always
 * match the node being shown.
 */
#include "qon-disp_tree.hh"

#include "qon-astdio.hh"
#include "qon-disp_rti.hh"
#include "qon-errors.hh"
#include "qon-rtis.hh"

#include <string>

namespace qon::disp_tree {

using namespace rtis_addr;

// get_tree_child compares this with >=, so the constants must rank inst, proc, port in rising
// order of detail. tree_none turns the display off.
disp_tree_kind disp_tree_flag = tree_none;

const hooks::hooks_type disp_tree_hooks = {
    "disp-tree: display design hierarchy (--disp-tree)",
    disp_tree_option,
    disp_tree_help,
    nullptr,
    disp_hierarchy,
    nullptr,
};

// Returns false only for text that does not start with the option's name, which leaves it to other
// modules. The bare option selects port, the fullest detail.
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
    // For --disp-tree=proc the size is 11 + 5 = 16 and the word starts at offset 12.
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

// ---------------------------------------------------------------------------------------------
// Tree lines
// ---------------------------------------------------------------------------------------------

namespace {

// Markers and pieces are all two characters wide, which keeps the columns of nested levels
// aligned.
constexpr std::string_view branch_marker = "+-";
constexpr std::string_view last_branch_marker = "`-";
constexpr std::string_view continuation_piece = "| ";
constexpr std::string_view blank_piece = "  ";

// The prefix of a deeper level: the caller's own and one more piece.
std::string concat(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a);
  s.append(b);
  return s;
}

const char* port_mode_word(uint8_t mode) {
  // Only the bits under the mask select the word, so other bits in mode do not disturb it.
  switch (mode & zelk_rti_signal_mode_mask) {
    case zelk_rti_signal_mode_in:
      return "in";
    case zelk_rti_signal_mode_out:
      return "out";
    case zelk_rti_signal_mode_inout:
      return "inout";
    case zelk_rti_signal_mode_buffer:
      return "buffer";
    case zelk_rti_signal_mode_linkage:
      return "linkage";
    default:
      return "?";
  }
}

}  // namespace

// Writes neither prefix nor line end; the caller adds both. ctx matters only for if-generates and
// for-generates, where a null base means that there is no instance to read. Kinds not listed print
// nothing.
void disp_tree_child(zelk_rti_access rti, rti_context ctx) {
  switch (rti->kind) {
    case ZELK_RTIK_PACKAGE:
    case ZELK_RTIK_PACKAGE_BODY: {
      // A package body is shown under the name of its package, which is its parent.
      zelk_rti_access pkg = rti->kind == ZELK_RTIK_PACKAGE ? rti : as<zelk_rtin_block>(rti)->parent;
      auto p = as<zelk_rtin_block>(pkg);
      disp_rti::disp_name(p->parent != nullptr ? as<zelk_rtin_type_scalar>(p->parent)->name : nullptr);
      astdio::put('.');
      disp_rti::disp_name(p->name);
      astdio::put(" [package]");
      return;
    }
    case ZELK_RTIK_ENTITY:
      disp_rti::disp_name(as<zelk_rtin_block>(rti)->name);
      astdio::put(" [entity]");
      return;
    case ZELK_RTIK_ARCHITECTURE:
      disp_rti::disp_name(as<zelk_rtin_block>(rti)->name);
      astdio::put(" [arch]");
      return;
    case ZELK_RTIK_PROCESS:
      disp_rti::disp_name(as<zelk_rtin_block>(rti)->name);
      astdio::put(" [process]");
      return;
    case ZELK_RTIK_BLOCK:
      disp_rti::disp_name(as<zelk_rtin_block>(rti)->name);
      astdio::put(" [block]");
      return;
    case ZELK_RTIK_IF_GENERATE:
      disp_rti::disp_name(as<zelk_rtin_block>(rti)->name);
      astdio::put(" [if-generate ");
      astdio::put(ctx.base != nullptr ? "true" : "false");
      astdio::put(']');
      return;
    case ZELK_RTIK_CASE_GENERATE:
      disp_rti::disp_name(as<zelk_rtin_block>(rti)->name);
      astdio::put(" [case-generate]");
      return;
    case ZELK_RTIK_FOR_GENERATE: {
      auto gen = as<zelk_rtin_generate>(rti);
      disp_rti::disp_name(gen->name);
      astdio::put('(');
      // The iterator is the body's first child, stored in the iteration's instance.
      auto body = as<zelk_rtin_block>(gen->child);
      auto it = as<zelk_rtin_object>(body->children[0]);
      // With a null base there is no iterator storage to read and the parentheses stay empty, as
      // in g() [for-generate]; otherwise the line reads like g(3) [for-generate].
      if (ctx.base != nullptr) {
        void* addr = loc_to_addr(it->common.depth, it->loc, ctx);
        disp_rti::disp_value(std_output::stream(), it->obj_type, ctx, addr, nullptr, false);
      }
      astdio::put(')');
      astdio::put(" [for-generate]");
      return;
    }
    case ZELK_RTIK_INSTANCE:
      disp_rti::disp_name(as<zelk_rtin_instance>(rti)->name);
      astdio::put(" [instance]");
      return;
    case ZELK_RTIK_ITERATOR:
      disp_rti::disp_name(as<zelk_rtin_object>(rti)->name);
      astdio::put(" [iterator]");
      return;
    case ZELK_RTIK_SIGNAL:
      disp_rti::disp_name(as<zelk_rtin_object>(rti)->name);
      astdio::put(" [signal]");
      return;
    case ZELK_RTIK_PORT:
      disp_rti::disp_name(as<zelk_rtin_object>(rti)->name);
      astdio::put(" [port ");
      astdio::put(port_mode_word(rti->mode));
      astdio::put(']');
      return;
    case ZELK_RTIK_GUARD:
      disp_rti::disp_name(as<zelk_rtin_object>(rti)->name);
      astdio::put(" [guard]");
      return;
    default:
      return;
  }
}

// Finds the first shown child at or after index and returns it with the index to resume from. With
// children process, signal, instance and detail inst, a call from 0 returns the instance and 3. A
// null rti marks the end.
tree_child get_tree_child(zelk_rti_access block, uint32_t index) {
  auto blk = as<zelk_rtin_block>(block);
  for (; index < blk->nbr_child; index++) {
    zelk_rti_access c = blk->children[index];
    bool shown;
    switch (c->kind) {
      case ZELK_RTIK_PACKAGE:
      case ZELK_RTIK_ENTITY:
      case ZELK_RTIK_ARCHITECTURE:
      case ZELK_RTIK_BLOCK:
      case ZELK_RTIK_IF_GENERATE:
      case ZELK_RTIK_CASE_GENERATE:
      case ZELK_RTIK_FOR_GENERATE:
      case ZELK_RTIK_INSTANCE:
        shown = true;
        break;
      case ZELK_RTIK_PROCESS:
        shown = disp_tree_flag >= tree_proc;
        break;
      case ZELK_RTIK_SIGNAL:
      case ZELK_RTIK_PORT:
      case ZELK_RTIK_GUARD:
        shown = disp_tree_flag >= tree_port;
        break;
      default:
        shown = false;
        break;
    }
    if (shown)
      return {index + 1, c};
  }
  return {index, nullptr};
}

// Keeps one shown child of lookahead, because the marker and the prefix of a line depend on
// whether a sibling follows it.
void disp_tree_block1(zelk_rti_access block, rti_context ctx, std::string_view prefix) {
  tree_child cur = get_tree_child(block, 0);
  tree_child next = cur.rti != nullptr ? get_tree_child(block, cur.next) : tree_child{cur.next, nullptr};
  // Under an entity every line gets the branch marker: the architecture line follows.
  bool under_entity = block->kind == ZELK_RTIK_ENTITY;
  zelk_rti_access n = next.rti;  // the next shown child, or the for-generate itself between iterations

  // Both lambdas capture by reference and read n when called, so the for-generate case below
  // steers markers and prefixes by changing n. The closing marker needs three things: no further
  // iteration, no next child, and no architecture line to come.
  auto disp_header = [&](rti_context d, bool more) {
    astdio::put(prefix);
    astdio::put(!more && n == nullptr && !under_entity ? last_branch_marker : branch_marker);
    disp_tree_child(cur.rti, d);
    astdio::new_line();
  };
  auto disp_sub_block = [&](zelk_rti_access r, rti_context d) {
    disp_tree_block(r, d, concat(prefix, n != nullptr ? continuation_piece : blank_piece));
  };

  while (cur.rti != nullptr) {
    zelk_rti_access x = cur.rti;
    n = next.rti;
    switch (x->kind) {
      case ZELK_RTIK_PROCESS:
      case ZELK_RTIK_BLOCK: {
        // The child's instance lies inside its parent's, at loc from the parent's base.
        rti_context d{add(ctx.base, as<zelk_rtin_block>(x)->loc), x};
        disp_header(d, false);
        disp_sub_block(x, d);
        break;
      }
      case ZELK_RTIK_IF_GENERATE:
      case ZELK_RTIK_CASE_GENERATE: {
        rti_context d = get_if_case_generate_child(ctx, x);
        disp_header(d, false);
        // Without a chosen body there is nothing to descend into, and the header stands alone.
        if (d.base != nullptr)
          disp_sub_block(d.block, d);
        break;
      }
      case ZELK_RTIK_FOR_GENERATE: {
        auto gen = as<zelk_rtin_generate>(x);
        // The parent's instance holds a pointer at gen->loc to the first iteration; the others
        // follow at steps of gen->size.
        char* base = *static_cast<char**>(add(ctx.base, gen->loc));
        // Not elaborated yet, or a null range: only the statement's header, without iterator.
        uint32_t len = base != nullptr ? get_for_generate_length(x, ctx) : 0;
        if (len == 0) {
          disp_header({nullptr, gen->child}, false);
          break;
        }
        // Pointing n at the generate itself makes the iterations look like siblings, so those
        // before the last get a branch marker and a continuation line below them.
        if (len > 1)
          n = x;
        disp_header({base, gen->child}, len > 1);
        // With len 3, pass 1 prints the body of the first iteration and the second header, still
        // with n = x. Pass 2 prints the second body, then sets n back to the real next child, so
        // that the third header can close the branch. Pass 3 prints only the last body.
        for (uint32_t i = 1; i <= len; i++) {
          disp_sub_block(gen->child, {base, gen->child});
          if (i < len) {
            base += gen->size;
            if (i + 1 == len)
              n = next.rti;
            disp_header({base, gen->child}, false);
          }
        }
        n = next.rti;
        break;
      }
      case ZELK_RTIK_INSTANCE: {
        auto inst = as<zelk_rtin_instance>(x);
        disp_header(ctx, false);
        rti_context sub = get_instance_context(inst, ctx);
        std::string_view piece = n != nullptr ? continuation_piece : blank_piece;
        zelk_rti_access unit = inst->instance;
        // These ports come from the component's RTI, so they are listed even when the instance has
        // no unit bound to it.
        if (unit != nullptr && unit->kind == ZELK_RTIK_COMPONENT && disp_tree_flag == tree_port) {
          auto comp = as<zelk_rtin_component>(unit);
          for (uint32_t i = 0; i < comp->nbr_child; i++) {
            zelk_rti_access port = comp->children[i];
            if (port->kind != ZELK_RTIK_PORT)
              continue;
            astdio::put(prefix);
            astdio::put(piece);
            // The line of the bound entity follows the ports, so a port can close the branch only
            // when there is no such unit.
            astdio::put(i + 1 == comp->nbr_child && sub.block == nullptr ? last_branch_marker : branch_marker);
            disp_tree_child(port, sub);
            astdio::new_line();
          }
        }
        if (sub.block != nullptr) {
          astdio::put(prefix);
          astdio::put(piece);
          astdio::put(last_branch_marker);
          // sub.block is the architecture and its parent the entity. The entity line closes this
          // level, so what lies below is indented by four columns: one piece for the instance and
          // a blank one under the closing marker.
          disp_tree_child(as<zelk_rtin_block>(sub.block)->parent, sub);
          astdio::new_line();
          disp_tree_block(sub.block, sub, concat(prefix, n != nullptr ? "|   " : "    "));
        }
        break;
      }
      default:
        disp_header(ctx, false);
        break;
    }
    cur = next;
    next = cur.rti != nullptr ? get_tree_child(block, cur.next) : tree_child{cur.next, nullptr};
  }
}

void disp_tree_block(zelk_rti_access block, rti_context ctx, std::string_view prefix) {
  switch (block->kind) {
    case ZELK_RTIK_ARCHITECTURE:
      // An architecture shares its instance with its entity, so the entity's children are walked
      // with the same base. They come first; then the architecture line closes the level and its
      // own children go one piece deeper.
      disp_tree_block1(as<zelk_rtin_block>(block)->parent, {ctx.base, as<zelk_rtin_block>(block)->parent}, prefix);
      astdio::put(prefix);
      astdio::put(last_branch_marker);
      disp_tree_child(block, ctx);
      astdio::new_line();
      disp_tree_block1(block, ctx, concat(prefix, blank_piece));
      break;
    case ZELK_RTIK_PACKAGE_BODY:
      disp_tree_block1(as<zelk_rtin_block>(block)->parent, ctx, prefix);
      break;
    default:
      disp_tree_block1(block, ctx, prefix);
      break;
  }
}

void disp_hierarchy() {
  if (disp_tree_flag == tree_none)
    return;
  rti_context top = get_top_context();
  if (top.block == nullptr)
    return;
  // The top block is an architecture, so the root line shows its parent, the entity.
  // disp_tree_block adds the architecture line itself.
  disp_tree_child(as<zelk_rtin_block>(top.block)->parent, top);
  astdio::new_line();
  disp_tree_block(top.block, top, "");
  for (uint32_t i = 0; i < rtis::zelk_rti_top.nbr_child; i++) {
    zelk_rti_access pkg = rtis::zelk_rti_top.children[i];
    // Packages are walked with a null base; the lines of a package and its signals come from the
    // RTI alone.
    rti_context pctx{nullptr, pkg};
    disp_tree_child(pkg, pctx);
    astdio::new_line();
    disp_tree_block(pkg, pctx, "");
  }
}

void register_module() { hooks::register_hooks(&disp_tree_hooks); }

}  // namespace qon::disp_tree
