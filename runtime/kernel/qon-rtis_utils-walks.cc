/*
 * Holds two depth-first walks. The design walk goes through a unit's blocks, generate bodies and
 * sub-instances, calling a step on the nodes it meets and letting the result steer the descent.
 * The element walk follows a signal's type down to its scalars with one shared scalar_walk cursor:
 * pos moves on by one signal pointer per scalar, layout supplies bounds that the type lacks, and
 * name grows and is cut back around each element. Arrays and records save and restore layout and
 * name, but leave pos where the next element starts.
 */
#include "qon-rtis_utils-walks.hh"

#include "qon-errors.hh"
#include "qon-to_strings.hh"

namespace qon::rtis_utils {

using namespace rtis_addr;

namespace {

// ---------------------------------------------------------------------------------------------
// Design walk
// ---------------------------------------------------------------------------------------------

traverse_result walk_unit(rti_context ctx, object_step step, void* data);

// The step sees the block before its children. A result other than TRAVERSE_OK from that first
// call skips the children; the callers here still go on to the siblings unless it is
// TRAVERSE_STOP.
traverse_result walk_block(rti_context ctx, object_step step, void* data) {
  traverse_result res = step(data, ctx, ctx.block);
  if (res != TRAVERSE_OK)
    return res;
  auto blk = as<zelk_rtin_block>(ctx.block);
  for (uint32_t i = 0; i < blk->nbr_child; i++) {
    zelk_rti_access child = blk->children[i];
    switch (child->kind) {
      case ZELK_RTIK_PROCESS:
      case ZELK_RTIK_BLOCK:
        // No step call is needed for the child here, since walk_block makes it on entry. The
        // child's frame is an offset from the current one.
        res = walk_block({add(ctx.base, as<zelk_rtin_block>(child)->loc), child}, step, data);
        break;
      case ZELK_RTIK_IF_GENERATE:
      case ZELK_RTIK_CASE_GENERATE: {
        rti_context body = get_if_case_generate_child(ctx, child);
        // An alternative that was not elaborated counts as an empty one, and the walk continues.
        res = body.base == nullptr ? TRAVERSE_OK : walk_block(body, step, data);
        break;
      }
      case ZELK_RTIK_FOR_GENERATE: {
        auto gen = as<zelk_rtin_generate>(child);
        // Null until the statement's iterations are allocated by the elaboration.
        char* body = *static_cast<char**>(add(ctx.base, gen->loc));
        res = TRAVERSE_OK;
        if (body == nullptr)
          break;
        // The count is computed in the context of the statement, not of a body. Bodies lie next to
        // each other, gen->size bytes apart, so iteration 3 starts at the first body plus 3 *
        // size.
        uint32_t len = get_for_generate_length(child, ctx);
        for (uint32_t it = 0; it < len && res != TRAVERSE_STOP; it++, body += gen->size)
          res = walk_block({body, gen->child}, step, data);
        break;
      }
      case ZELK_RTIK_INSTANCE: {
        // The step gets the INSTANCE node in the instantiating context first, and can refuse the
        // descent with a result other than TRAVERSE_OK. An instance without storage or without an
        // RTI node is not entered.
        res = step(data, ctx, child);
        if (res != TRAVERSE_OK)
          break;
        rti_context sub = get_instance_context(as<zelk_rtin_instance>(child), ctx);
        if (sub.base != nullptr && sub.block != nullptr)
          res = walk_unit(sub, step, data);
        break;
      }
      // These units are entered through walk_unit, so finding one as a child means that the tree
      // is malformed.
      case ZELK_RTIK_PACKAGE:
      case ZELK_RTIK_ENTITY:
      case ZELK_RTIK_ARCHITECTURE:
        errors::internal_error("traverse_blocks");
      // Other nodes, such as signals and ports, have nothing below them to walk: one step call
      // each.
      default:
        res = step(data, ctx, child);
        break;
    }
    if (res == TRAVERSE_STOP)
      return res;
  }
  return res;
}

// Accepts an architecture or a package body. Only TRAVERSE_STOP from the entity keeps the
// architecture from being walked. For a package body the walk covers the package at the same base,
// and the body's own node is not given to the step.
traverse_result walk_unit(rti_context ctx, object_step step, void* data) {
  switch (ctx.block->kind) {
    case ZELK_RTIK_ARCHITECTURE: {
      // The entity's ports and generics share the architecture's instance.
      traverse_result res = walk_block({ctx.base, as<zelk_rtin_block>(ctx.block)->parent}, step, data);
      if (res == TRAVERSE_STOP)
        return res;
      return walk_block(ctx, step, data);
    }
    case ZELK_RTIK_PACKAGE_BODY:
      return walk_block({ctx.base, as<zelk_rtin_block>(ctx.block)->parent}, step, data);
    default:
      errors::internal_error("traverse_blocks");
  }
}

// ---------------------------------------------------------------------------------------------
// Element walk
// ---------------------------------------------------------------------------------------------

struct scalar_walk {
  rti_context ctx;                  // resolves the locations of subtype layouts
  char* pos;                        // next signal pointer of the object's storage
  const void* layout;               // bounds or layout of the composite being walked
  vstrings::sized_vstring<32> name; // suffix of the current element
  const rti_object* obj;            // the object walked
  scalar_step step;                 // user step
  void* data;                       // its argument
};

// Declared ahead because arrays and records call back into it for their elements.
void handle_any(scalar_walk& w, zelk_rti_access t);

// Index value of position pos in range r, appended as text.
void pos_to_vstring(vstrings::vstring& v, zelk_rti_access index_base, const void* r, uint32_t pos) {
  switch (index_base->kind) {
    case ZELK_RTIK_TYPE_B1: {
      // A b1 range has at most two positions, so the first is the left bound and the other one the
      // right, whatever the direction.
      auto rb = static_cast<const zelk_range_b1*>(r);
      get_enum_value(v, index_base, pos == 0 ? rb->left : rb->right);
      return;
    }
    case ZELK_RTIK_TYPE_E8: {
      auto re = static_cast<const zelk_range_e8*>(r);
      uint8_t val = re->dir == DIR_TO ? uint8_t(re->left + pos) : uint8_t(re->left - pos);
      get_enum_value(v, index_base, val);
      return;
    }
    case ZELK_RTIK_TYPE_E32: {
      auto re = static_cast<const zelk_range_e32*>(r);
      get_enum_value(v, index_base, re->dir == DIR_TO ? re->left + pos : re->left - pos);
      return;
    }
    case ZELK_RTIK_TYPE_I32: {
      auto ri = static_cast<const zelk_range_i32*>(r);
      // The arithmetic is unsigned so that it cannot overflow as signed integers would. A range 7
      // downto 0 gives 5 at position 2.
      int32_t val = ri->dir == DIR_TO ? int32_t(uint32_t(ri->left) + pos) : int32_t(uint32_t(ri->left) - pos);
      char buf[to_strings::i32_buffer_length];
      int32_t first = to_strings::to_string(buf, val);
      vstrings::append(v, std::string_view(buf + first, sizeof(buf) - size_t(first)));
      return;
    }
    default:
      errors::internal_error("qon.rtis_utils.range_pos_to_val");
  }
}

// Handles dimension dim and recurses for the next, so a 2 by 3 array produces (0,0), (0,1), (0,2),
// (1,0) and so on. The cursor pos is not reset between rows, which means that the last index
// varies fastest in storage.
void handle_array_1(scalar_walk& w, const zelk_rtin_type_array* arr, uint32_t dim, const void* bounds) {
  zelk_rti_access index_base = get_base_type(arr->indexes[dim]);
  // Checked before the range is extracted: extract_range returns null for other index types, and
  // the walk would then take the array for an empty one.
  switch (index_base->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
      break;
    default:
      errors::internal_error("qon.rtis_utils.range_pos_to_val");
  }
  const void* range = extract_range(bounds, index_base);
  uint32_t len = range == nullptr ? 0 : range_to_length(range, index_base);
  bool last = dim + 1 == arr->nbr_dim;
  // Two marks are kept in the name. With a prefix of 2 characters, before is 2 and start is 3:
  // cutting to start drops an index but keeps the parenthesis, and cutting to before removes the
  // whole suffix.
  int32_t before = vstrings::length(w.name);
  vstrings::append(w.name, dim == 0 ? '(' : ',');
  int32_t start = vstrings::length(w.name);
  for (uint32_t p = 0; p < len; p++) {
    pos_to_vstring(w.name, index_base, range, p);
    if (last) {
      vstrings::append(w.name, ')');
      const void* saved = w.layout;
      // After the last dimension, bounds points just past the ranges, where the layout of an
      // unbounded element begins. The enclosing layout is put back afterwards for the elements
      // that follow.
      w.layout = array_layout_to_element(bounds, arr->element);
      handle_any(w, arr->element);
      w.layout = saved;
    } else {
      handle_array_1(w, arr, dim + 1, bounds);
    }
    vstrings::truncate(w.name, start);
  }
  vstrings::truncate(w.name, before);
}

void handle_array(scalar_walk& w, zelk_rti_access arr, const void* bounds) {
  handle_array_1(w, as<zelk_rtin_type_array>(arr), 0, bounds);
}

// Each element is placed from the start of the record, not from where the previous one ended.
// Passing true to record_to_element selects the signal offsets rather than the value offsets.
void handle_record(scalar_walk& w, const zelk_rtin_type_record* rec, const void* layout) {
  char* start = w.pos;
  char* end = start;
  const void* saved = w.layout;
  int32_t before = vstrings::length(w.name);
  for (uint32_t i = 0; i < rec->nbrel; i++) {
    auto el = as<zelk_rtin_element>(rec->elements[i]);
    element_place place = record_to_element(start, el, true, layout);
    w.pos = static_cast<char*>(place.addr);
    w.layout = place.bounds;
    vstrings::append(w.name, '.');
    vstrings::append(w.name, el->name);
    handle_any(w, el->eltype);
    // Keeps the furthest position reached, so the result doesn't depend on the order in which
    // elements are stored. Non-static elements are left out because a record that has them takes
    // its size from the layout.
    if (el->common.mode == zelk_rti_element_static && w.pos > end)
      end = w.pos;
    vstrings::truncate(w.name, before);
  }
  // A record with a layout says how many signal pointers it holds; a static one ends after its
  // last static element (signal pointers need no padding).
  w.pos = layout != nullptr ? start + static_cast<const uint32_t*>(layout)[1] : end;
  w.layout = saved;
}

// The step receives the address of the signal pointer, so it can fill the slot as well as read it.
// With 8-byte pointers, a four-element vector gets calls at offsets 0, 8, 16 and 24.
void handle_scalar(scalar_walk& w, zelk_rti_access base) {
  w.step(w.data, reinterpret_cast<zelk_signal**>(w.pos), w.name, base, *w.obj);
  w.pos += sizeof(zelk_signal*);
}

// Chooses where the bounds come from: constrained subtypes find a layout through their own
// location, unbounded ones use the layout handed down in w. Scalars have to resolve to b1, e8, e32
// or i32.
void handle_any(scalar_walk& w, zelk_rti_access t) {
  switch (t->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
      handle_scalar(w, t);
      return;
    case ZELK_RTIK_SUBTYPE_SCALAR:
      handle_scalar(w, get_base_type(t));
      return;
    case ZELK_RTIK_TYPE_ARRAY:
      handle_array(w, t, w.layout);
      return;
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
      handle_array(w, as<zelk_rtin_subtype_composite>(t)->basetype, w.layout);
      return;
    case ZELK_RTIK_SUBTYPE_ARRAY: {
      auto st = as<zelk_rtin_subtype_composite>(t);
      // The location is resolved against the object's context, which stays the same for the whole
      // walk. The layout begins with two size words, so they are skipped to reach the ranges.
      const void* layout = loc_to_addr(t->depth, st->layout, w.ctx);
      handle_array(w, st->basetype, array_layout_to_bounds(layout));
      return;
    }
    case ZELK_RTIK_TYPE_RECORD: {
      // Only a complex record has a layout, elaborated at its location; a static one needs none.
      auto rec = as<zelk_rtin_type_record>(t);
      handle_record(w, rec, rti_complex_type(t) ? loc_to_addr(t->depth, rec->layout, w.ctx) : nullptr);
      return;
    }
    case ZELK_RTIK_SUBTYPE_RECORD: {
      auto st = as<zelk_rtin_subtype_composite>(t);
      const void* layout = loc_to_addr(t->depth, st->layout, w.ctx);
      handle_record(w, as<zelk_rtin_type_record>(st->basetype), layout);
      return;
    }
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
      handle_record(w, as<zelk_rtin_type_record>(t), w.layout);
      return;
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD:
      handle_record(w, as<zelk_rtin_type_record>(as<zelk_rtin_subtype_composite>(t)->basetype), w.layout);
      return;
    default:
      errors::internal_error("qon.rtis_utils.foreach_scalar.handle_any");
  }
}

}  // namespace

// Tested here because walk_unit reads the block's kind at once.
traverse_result traverse_blocks(rti_context ctx, object_step step, void* data) {
  if (ctx.block == nullptr)
    errors::internal_error("traverse_blocks");
  return walk_unit(ctx, step, data);
}

void foreach_scalar(rti_context ctx, zelk_rti_access obj_type, void* addr, const rti_object& obj, scalar_step step,
                    void* data) {
  // An unbounded object is stored as a data pointer and a bounds pointer, so both are loaded
  // before the cursor is set up. For constrained types the bounds are null and handle_any finds
  // the layout from the type.
  base_bounds bb = object_to_base_bounds(obj_type, addr);
  scalar_walk w{ctx, static_cast<char*>(bb.base), bb.bounds, {}, &obj, step, data};
  handle_any(w, obj_type);
  // The name is cut back during the walk and released here, so a step that wants to keep a suffix
  // must copy it.
  vstrings::free(w.name);
}

// Nodes that fail this test must not go to foreach_scalar, which treats the object's storage as
// signal pointers.
bool is_signal_object(zelk_rti_access rti) {
  switch (rti->kind) {
    case ZELK_RTIK_SIGNAL:
    case ZELK_RTIK_PORT:
    case ZELK_RTIK_GUARD:
    case ZELK_RTIK_ATTRIBUTE_TRANSACTION:
    case ZELK_RTIK_ATTRIBUTE_QUIET:
    case ZELK_RTIK_ATTRIBUTE_STABLE:
      return true;
    default:
      return false;
  }
}

}  // namespace qon::rtis_utils
