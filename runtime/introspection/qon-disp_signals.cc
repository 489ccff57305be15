/*
 * Prints the design's signals for debugging: trace lines, sensitivity lists, the signal map and
 * the raw signal table. The walking displays go through foreach_scalar_signal, which traverses the
 * blocks from the top context, picks out the signal objects and hands each scalar element, with
 * its name suffix, to a step function. put_signal_name uses the same kind of walk in the other
 * direction, from a kernel signal to its design name, and stops at the first match.
 * disp_signals_table leaves the hierarchy aside and reads the kernel's table by index. Signals are
 * only read, except that the sensitivity display sets one flag bit on them.
 */
#include "qon-disp_signals.hh"

#include "qon-astdio.hh"
#include "qon-disp.hh"
#include "qon-disp_rti.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"

namespace qon::disp_signals {

using namespace signals;
using rtis_addr::rti_context;
using rtis_utils::rti_object;
using rtis_utils::traverse_result;

// Set on a signal by the sensitivity display once printed.
inline constexpr uint8_t flag_sensitivity_shown = 0x20;

namespace {

// Carries the caller's step and its argument through the single data pointer of traverse_blocks.
// It lives on the stack of foreach_scalar_signal, so it is valid only during that walk.
struct scalar_signal_walk {
  rtis_utils::scalar_step step;  // the user's element step
  void* data;                    // its argument
};

// Nodes that are not signal objects are passed over, and the walk is never stopped from here. For
// a signal object, depth and location are resolved against ctx to find its storage, which
// foreach_scalar then splits into elements. The context and RTI travel along as an rti_object
// because the step needs both to print the name.
traverse_result signal_object_step(void* data, rti_context ctx, zelk_rti_access rti) {
  if (rtis_utils::is_signal_object(rti)) {
    auto w = static_cast<scalar_signal_walk*>(data);
    auto obj = rtis_addr::as<zelk_rtin_object>(rti);
    void* addr = rtis_addr::loc_to_addr(rti->depth, obj->loc, ctx);
    rtis_utils::foreach_scalar(ctx, obj->obj_type, addr, rti_object{rti, ctx}, w->step, w->data);
  }
  return rtis_utils::TRAVERSE_OK;
}

void put_suffix(FILE* stream, const vstrings::vstring& suffix) {
  astdio::put(stream, vstrings::view(suffix));
}

// A null type means that only the kernel's scalar mode is known, so the value is printed by mode;
// with a type, it is printed through the RTI.
void disp_signal_value(zelk_scalar_value val, zelk_rti_access type, uint8_t mode) {
  if (type != nullptr)
    rtis_utils::disp_value(std_output::stream(), val, type);
  else
    disp::disp_value(val, mode);
}

// The walk supplies the element type, so values are printed by type here. Drivers and ports are
// added only when options::disp_sources is set.
void disp_scalar_signal(void*, zelk_signal** sig, const vstrings::vstring& suffix, zelk_rti_access type,
                        const rti_object& obj) {
  disp_signal_name(std_output::stream(), obj.ctx, obj.obj);
  put_suffix(std_output::stream(), suffix);
  disp_simple_signal(*sig, type, options::disp_sources);
}

// The flag makes a kernel signal reached through several objects appear once, under the first
// object the walk meets. Nothing here clears it, so a second sensitivity display leaves out the
// signals already shown.
void disp_scalar_sensitivity(void*, zelk_signal** sigp, const vstrings::vstring& suffix, zelk_rti_access,
                             const rti_object& obj) {
  zelk_signal* sig = *sigp;
  if (sig->flags[1] & flag_sensitivity_shown)
    return;
  sig->flags[1] |= flag_sensitivity_shown;
  disp_signal_name(std_output::stream(), obj.ctx, obj.obj);
  put_suffix(std_output::stream(), suffix);
  astdio::new_line();
  for (const zelk_action_list* a = sig->waiters; a != nullptr; a = a->next) {
    astdio::put("  wakeup ");
    rtis_utils::put(std_output::stream(), processes::get_rti_context(a->proc));
    astdio::new_line();
  }
  // The driver array belongs to the port part of s, which may be read only for port modes.
  if (is_port_mode(get_sig_mode(sig))) {
    for (uint32_t i = 0; i < sig->s.nbr_drivers; i++) {
      astdio::put("  driven ");
      const processes::process_type* p = sig->s.port.drivers[i].proc;
      rtis_utils::put(std_output::stream(), p != nullptr ? processes::get_rti_context(p) : rtis_addr::null_context);
      astdio::new_line();
    }
  }
}

// The address and the net number let a reader match lines that concern the same kernel signal or
// the same net.
void disp_signals_map_scalar(void*, zelk_signal** sig, const vstrings::vstring& suffix, zelk_rti_access,
                             const rti_object& obj) {
  disp_signal_name(std_output::stream(), obj.ctx, obj.obj);
  put_suffix(std_output::stream(), suffix);
  astdio::put(": ");
  astdio::put(std_output::stream(), static_cast<const void*>(*sig));
  astdio::put(" net: ");
  astdio::put_i32(std_output::stream(), (*sig)->net);
  if ((*sig)->has_active)
    astdio::put(" +A");
  astdio::new_line();
}

// Name lookup state.
struct name_lookup {
  FILE* stream;            // where the name goes
  const zelk_signal* sig;  // the signal looked for
  // Also ends the search: process_scalar ignores later elements and process_block stops the
  // traversal.
  bool found;              // its name was written
};

// A step has no result with which to stop foreach_scalar, so after a match the remaining elements
// of the same object still arrive here. The test on found keeps the name from being written twice.
void process_scalar(void* data, zelk_signal** sig, const vstrings::vstring& suffix, zelk_rti_access,
                    const rti_object& obj) {
  auto l = static_cast<name_lookup*>(data);
  if (l->found || *sig != l->sig)
    return;
  disp_signal_name(l->stream, obj.ctx, obj.obj);
  put_suffix(l->stream, suffix);
  l->found = true;
}

// The name is written during the element walk itself; afterwards found tells whether the blocks
// still to come need a visit.
traverse_result process_block(void* data, rti_context ctx, zelk_rti_access rti) {
  if (!rtis_utils::is_signal_object(rti))
    return rtis_utils::TRAVERSE_OK;
  auto obj = rtis_addr::as<zelk_rtin_object>(rti);
  void* addr = rtis_addr::loc_to_addr(rti->depth, obj->loc, ctx);
  rtis_utils::foreach_scalar(ctx, obj->obj_type, addr, rti_object{rti, ctx}, process_scalar, data);
  return static_cast<name_lookup*>(data)->found ? rtis_utils::TRAVERSE_STOP : rtis_utils::TRAVERSE_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Walks and names
// ---------------------------------------------------------------------------------------------

void foreach_scalar_signal(rtis_utils::scalar_step step, void* data) {
  rti_context top = rtis_addr::get_top_context();
  // Without a top block there is nothing to walk, and the step is not called.
  if (top.block == nullptr)
    return;
  scalar_signal_walk w{step, data};
  rtis_utils::traverse_blocks(top, signal_object_step, &w);
}

// Writes the context path, a dot and the object's name. The implicit attribute signals get the
// attribute's text in place of a name. For other kinds nothing is written, not even the path,
// because the switch returns before the common tail.
void disp_signal_name(FILE* stream, rti_context ctx, zelk_rti_access obj) {
  const char* attr = nullptr;
  switch (obj->kind) {
    case ZELK_RTIK_SIGNAL:
    case ZELK_RTIK_PORT:
    case ZELK_RTIK_GUARD:
      rtis_utils::put(stream, ctx);
      astdio::put(stream, '.');
      astdio::put(stream, rtis_addr::as<zelk_rtin_object>(obj)->name);
      return;
    case ZELK_RTIK_ATTRIBUTE_QUIET:
      attr = " 'quiet";
      break;
    case ZELK_RTIK_ATTRIBUTE_STABLE:
      attr = " 'stable";
      break;
    case ZELK_RTIK_ATTRIBUTE_TRANSACTION:
      attr = " 'transaction";
      break;
    default:
      return;
  }
  rtis_utils::put(stream, ctx);
  astdio::put(stream, '.');
  astdio::put(stream, attr);
}

// A linear search over the scalar elements of the design, so it costs far more than a table
// lookup. The walk writes the name straight to stream, and the fallback text follows only if found
// is still false, which includes the case without a top block.
void put_signal_name(FILE* stream, const zelk_signal* sig) {
  name_lookup l{stream, sig, false};
  rti_context top = rtis_addr::get_top_context();
  if (top.block != nullptr)
    rtis_utils::traverse_blocks(top, process_block, &l);
  if (!l.found)
    astdio::put(stream, "(unknown signal)");
}

// Recurses to the parent before writing its own part, so the path comes out outermost first. An
// entity ends the recursion with its bare name: process p in architecture rtl of entity cpu gives
// cpu(rtl).p, whatever lies above cpu.
void disp_context(rti_context ctx) {
  if (ctx.block == nullptr) {
    astdio::put('?');
    return;
  }
  auto blk = rtis_addr::as<zelk_rtin_block>(ctx.block);
  switch (ctx.block->kind) {
    case ZELK_RTIK_ENTITY:
      astdio::put(blk->name);
      break;
    case ZELK_RTIK_ARCHITECTURE:
      disp_context(rtis_addr::get_parent_context(ctx));
      astdio::put('(');
      astdio::put(blk->name);
      astdio::put(')');
      break;
    case ZELK_RTIK_PROCESS:
    case ZELK_RTIK_BLOCK:
      disp_context(rtis_addr::get_parent_context(ctx));
      astdio::put('.');
      astdio::put(blk->name);
      break;
    case ZELK_RTIK_GENERATE_BODY: {
      // A process of a generate body: the statement's label and, for a for-generate, the
      // iteration's index, the value of the body's iterator (its first child).
      zelk_rti_access gen = blk->parent;
      disp_context(rtis_addr::get_parent_context(ctx));
      astdio::put('.');
      // The kind decides the RTI layout: a for-generate is a zelk_rtin_generate, the others are
      // read as a zelk_rtin_block, so the test must precede the cast. Label g at index 3 gives
      // .g(3), while an if-generate gives .g alone.
      if (gen->kind != ZELK_RTIK_FOR_GENERATE) {
        astdio::put(rtis_addr::as<zelk_rtin_block>(gen)->name);
      } else {
        astdio::put(rtis_addr::as<zelk_rtin_generate>(gen)->name);
        auto it = rtis_addr::as<zelk_rtin_object>(blk->children[0]);
        astdio::put('(');
        // The address is resolved in ctx, the context of this iteration's body, so each iteration
        // prints its own index. An iterator is scalar and needs no bounds.
        disp_rti::disp_value(std_output::stream(), it->obj_type, ctx, rtis_addr::loc_to_addr(it->common.depth, it->loc, ctx),
                             nullptr, false);
        astdio::put(')');
      }
      break;
    }
    default:
      errors::internal_error("disp_context");
  }
}

// ---------------------------------------------------------------------------------------------
// Trace lines
// ---------------------------------------------------------------------------------------------

void disp_mode_signal(uint8_t sig_mode) {
  // Indexed by the mode number, so the words must keep the order of the mode constants, with
  // MODE_END last. A greater number prints nothing instead of reading past the table.
  static constexpr const char* words[] = {"signal", "linkage",     "buffer", "out",   "inout",
                                          "in",     "stable",      "quiet",  "delayed", "transaction",
                                          "above",  "guard",       "conv_in", "conv_out", "end"};
  if (sig_mode <= MODE_END)
    astdio::put(words[sig_mode]);
}

void disp_flag(char letter, bool value) { astdio::put(value ? letter : '-'); }

// Each flag takes one column, a letter or a dash, so the lines of different signals can be
// compared by position. A signal that is active, with no other flag set, shows A-----.
void disp_single_signal_attributes(const zelk_signal* sig) {
  static constexpr char kind_letters[] = {'-', 'R', 'B', '?'};
  disp::disp_mode(sig->mode);
  astdio::put(' ');
  astdio::put(kind_letters[get_sig_kind(sig)]);
  disp_flag('A', sig->active);
  disp_flag('E', sig->event);
  disp_flag('a', sig->has_active);
  // The mode test must come first, since effective exists only in the port part of s.
  disp_flag('e', is_port_mode(get_sig_mode(sig)) && sig->s.port.effective != nullptr);
  disp_flag('F', sig->flags[1] & flag_driving_forced);
  disp_flag('f', sig->flags[1] & flag_effective_forced);
  astdio::put(" last_event=");
  astdio::vhdl::put_time(std_output::stream(), sig->last_event);
  astdio::put(" last_active=");
  astdio::vhdl::put_time(std_output::stream(), sig->last_active);
}

// Follows the list from its head and separates the entries with commas; a null list prints
// nothing.
void disp_transaction(const zelk_transaction* t, zelk_rti_access type, uint8_t mode) {
  for (bool first = true; t != nullptr; t = t->next, first = false) {
    if (!first)
      astdio::put(", ");
    switch (t->kind) {
      case TRANS_VALUE:
        disp_signal_value(t->val, type, mode);
        break;
      case TRANS_DIRECT:
        // A direct transaction holds a pointer, so this prints what the storage contains at the
        // moment of display. It is tagged [DIRECT] below instead of being given a time.
        disp_signal_value(read_value(t->val_ptr, mode), type, mode);
        break;
      case TRANS_NULL:
        astdio::put("NULL");
        break;
      case TRANS_ERROR:
        astdio::put("ERROR");
        break;
    }
    if (t->kind == TRANS_DIRECT) {
      astdio::put("[DIRECT]");
    } else {
      astdio::put('@');
      astdio::vhdl::put_time(std_output::stream(), t->time);
    }
  }
}

// val is read through value_storage and drv from the signal's own driving_value, so the two can
// differ. The line end is written here, after any driver lines, so callers must not add one.
void disp_simple_signal(const zelk_signal* sig, zelk_rti_access type, bool sources) {
  astdio::put(' ');
  astdio::put(std_output::stream(), static_cast<const void*>(sig));
  astdio::put(' ');
  disp_single_signal_attributes(sig);
  astdio::put(" val=");
  disp_signal_value(read_value(sig->value_storage, sig->mode), type, sig->mode);
  astdio::put("; drv=");
  disp_signal_value(sig->driving_value, type, sig->mode);
  if (sources) {
    if (sig->nbr_ports != 0) {
      astdio::put(';');
      astdio::put_u32(std_output::stream(), sig->nbr_ports);
      astdio::put(" ports");
    }
    uint8_t m = get_sig_mode(sig);
    if (is_port_mode(m)) {
      if (sig->s.port.resolv != nullptr) {
        astdio::put(" resolver=");
        astdio::put(std_output::stream(), static_cast<const void*>(sig->s.port.resolv));
      }
      // The driver count picks the layout: a single driver continues the line without naming its
      // process, while several get a line each, headed by the process or by *extra* when there is
      // none.
      if (sig->s.nbr_drivers == 0) {
        astdio::put("; no driver");
      } else if (sig->s.nbr_drivers == 1) {
        astdio::put("; trans=");
        disp_transaction(sig->s.port.drivers[0].head_trans, type, sig->mode);
      } else {
        for (uint32_t i = 0; i < sig->s.nbr_drivers; i++) {
          const driver_type& d = sig->s.port.drivers[i];
          astdio::new_line();
          astdio::put("   ");
          if (d.proc != nullptr)
            disp_context(processes::get_rti_context(d.proc));
          else
            astdio::put("*extra*");
          astdio::put(": ");
          disp_transaction(d.head_trans, type, sig->mode);
        }
      }
    } else if (m == MODE_DELAYED) {
      // A delayed signal keeps its transactions in the implicit part of s, not in a driver.
      astdio::put("; trans=");
      disp_transaction(sig->s.implicit.implicit_trans, type, sig->mode);
    }
  }
  astdio::new_line();
}

// A bare kernel signal brings no RTI type, so null is passed and the values are printed by mode.
// Sources are shown whatever the run option says.
void disp_a_signal(const zelk_signal* sig) {
  put_signal_name(std_output::stream(), sig);
  disp_simple_signal(sig, nullptr, true);
}

// ---------------------------------------------------------------------------------------------
// Displays asked by run options
// ---------------------------------------------------------------------------------------------

void disp_all_signals() { foreach_scalar_signal(disp_scalar_signal, nullptr); }

void disp_all_sensitivity() { foreach_scalar_signal(disp_scalar_sensitivity, nullptr); }

void disp_signals_map() { foreach_scalar_signal(disp_signals_map_scalar, nullptr); }

// Goes by table index, so signals that no design object leads to are listed as well.
void disp_signals_table() {
  // last() is an index and not a count, hence the inclusive bound.
  for (int32_t i = 0; i <= sig_table.last(); i++) {
    const zelk_signal* sig = sig_table[i];
    disp::put_sig_index(i);
    astdio::put(": ");
    astdio::put(std_output::stream(), static_cast<const void*>(sig));
    if (sig->has_active)
      astdio::put(" +A");
    astdio::put(" net: ");
    astdio::put_i32(std_output::stream(), sig->net);
    astdio::put(" smode: ");
    uint8_t m = get_sig_mode(sig);
    disp_mode_signal(m);
    astdio::put(" #prt: ");
    astdio::put_u32(std_output::stream(), sig->nbr_ports);
    if (is_port_mode(m)) {
      astdio::put(" #drv: ");
      astdio::put_u32(std_output::stream(), sig->s.nbr_drivers);
      switch (get_sig_kind(sig)) {
        case KIND_SIGNAL_NO:
          astdio::put("  ");
          break;
        case KIND_SIGNAL_REGISTER:
          astdio::put(" reg");
          break;
        case KIND_SIGNAL_BUS:
          astdio::put(" bus");
          break;
      }
      if (sig->s.port.effective != nullptr) {
        astdio::put(" eff: ");
        astdio::put(std_output::stream(), static_cast<const void*>(sig->s.port.effective));
      }
      if (sig->s.port.resolv != nullptr)
        astdio::put(" resolved");
    } else if (m == MODE_CONV_IN || m == MODE_CONV_OUT) {
      // For conversion modes s holds a conversion record. Sources 4 to 7 with destinations 12 to
      // 13 print as conv: 4..7->12..13.
      const ::zelk_signal_conversion* c = sig->s.conv;
      astdio::put(" conv: ");
      astdio::put_i32(std_output::stream(), c->src_first);
      astdio::put("..");
      astdio::put_i32(std_output::stream(), c->src_last);
      astdio::put("->");
      astdio::put_i32(std_output::stream(), c->dest_first);
      astdio::put("..");
      astdio::put_i32(std_output::stream(), c->dest_last);
    }
    astdio::new_line();
    // The ports go on a line of their own as addresses, to be looked up among the addresses
    // printed after each index.
    if (sig->nbr_ports != 0) {
      for (uint32_t p = 0; p < sig->nbr_ports; p++) {
        astdio::put("  ");
        astdio::put(std_output::stream(), static_cast<const void*>(sig->ports[p]));
      }
      astdio::new_line();
    }
  }
  std_output::flush();
}

}  // namespace qon::disp_signals
