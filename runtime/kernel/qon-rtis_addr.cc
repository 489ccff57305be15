/*
 * Moves around the elaborated design by pairing a base address with an RTI node. From such a
 * context the code climbs to the enclosing one, descends into instances and generate bodies, or
 * turns a depth and a location into an address. Climbing with get_parent_context ends at entities
 * and packages; from there get_instance_link crosses into the instantiating unit through the link
 * stored at the start of the instance. The later functions decode array bounds, layouts and
 * subtypes, with extract_range consuming packed ranges one dimension at a time. Design memory is
 * only read here, and a malformed tree ends in abort or an internal error.
 */
#include "qon-rtis_addr.hh"

#include <cstdlib>

#include "qon-errors.hh"
#include "qon-rtis.hh"

namespace qon::rtis_addr {

namespace {

// A missing node where the RTI tree promises one: the data is broken beyond reporting.
inline zelk_rti_access need(zelk_rti_access n) {
  if (n == nullptr) [[unlikely]]
    std::abort();
  return n;
}

inline const zelk_rtin_block* as_block(zelk_rti_access n) { return as<zelk_rtin_block>(n); }

// Every generate-body instance starts with the address of the instance holding the statement.
inline void* body_origin(void* body) { return *static_cast<void**>(body); }

}  // namespace

// The block stays null until registration has filled zelk_rti_top, so a caller that may run
// earlier has to test it.
rti_context get_top_context() { return {__zelk_rti_top_instance, rtis::zelk_rti_top.parent}; }

// One step up the tree. A process, block or PSL directive has its frame at loc inside the parent's
// frame, so subtracting loc recovers the parent's base: a block frame at 0x1040 with loc 0x40
// gives 0x1000. The block of ctx must not be null.
rti_context get_parent_context(rti_context ctx) {
  zelk_rti_access n = need(ctx.block);
  switch (n->kind) {
    case ZELK_RTIK_ARCHITECTURE:
      // An architecture shares its entity's instance.
      if (as_block(n)->loc.off != 0)
        errors::internal_error("get_parent_context(3)");
      return {ctx.base, as_block(n)->parent};
    case ZELK_RTIK_PROCESS:
    case ZELK_RTIK_BLOCK:
      return {sub(ctx.base, as_block(n)->loc), as_block(n)->parent};
    case ZELK_RTIK_PSL_ASSERT:
    case ZELK_RTIK_PSL_ASSUME:
    case ZELK_RTIK_PSL_COVER: {
      auto d = as<zelk_rtin_psl_directive>(n);
      return {sub(ctx.base, d->loc), d->parent};
    }
    case ZELK_RTIK_GENERATE_BODY: {
      // The body points back at the instance holding the generate statement; the statement may
      // sit inside blocks of that instance, whose frames are offsets from it.
      void* base = body_origin(ctx.base);
      // Two nodes are tracked: result is the block to return, p the node being climbed. For a
      // generate statement in a block at offset 64 of an architecture, result stops at that block
      // while p goes on to the architecture, and base ends as the origin plus 64.
      zelk_rti_access result = as_block(n)->parent;
      zelk_rti_access p = result;
      for (;;) {
        switch (need(p)->kind) {
          case ZELK_RTIK_ARCHITECTURE:
          case ZELK_RTIK_GENERATE_BODY:
            return {base, result};
          // Only the base changes here. Nested blocks each add their own offset until p reaches
          // the node that owns the instance, while result keeps the innermost block.
          case ZELK_RTIK_BLOCK:
            base = add(base, as_block(p)->loc);
            p = as_block(p)->parent;
            break;
          // The statement itself has no frame, so the result moves past it to the region that
          // holds it.
          case ZELK_RTIK_IF_GENERATE:
          case ZELK_RTIK_CASE_GENERATE:
            p = as_block(p)->parent;
            result = p;
            break;
          case ZELK_RTIK_FOR_GENERATE:
            p = as<zelk_rtin_generate>(p)->parent;
            result = p;
            break;
          default:
            errors::internal_error("get_parent_context(2)");
        }
      }
    }
    default:
      // Entities and packages: walkers go on through get_instance_link.
      errors::internal_error("get_parent_context(1)");
  }
}

// The parent field of the entity link points at the component link inside the instantiating unit's
// storage. That component link sits at stmt->loc in its frame, so subtracting the location gives
// the base of the frame.
instance_link get_instance_link(void* instance) {
  auto link = static_cast<const zelk_entity_link_type*>(instance);
  if (link->parent == nullptr)
    return {null_context, nullptr};
  auto comp = static_cast<const zelk_component_link_type*>(link->parent);
  auto stmt = as<zelk_rtin_instance>(need(comp->stmt));
  return {{sub(link->parent, stmt->loc), stmt->parent}, stmt};
}

// The way down that matches get_instance_link. ctx must be the context holding the statement. The
// child's rti field is passed on unchecked, so callers test the block for null as well as the
// base.
rti_context get_instance_context(const zelk_rtin_instance* stmt, rti_context ctx) {
  auto comp = static_cast<const zelk_component_link_type*>(add(ctx.base, stmt->loc));
  void* child = comp->instance;
  if (child == nullptr)
    return null_context;
  return {child, static_cast<const zelk_entity_link_type*>(child)->rti};
}

rti_context get_if_case_generate_child(rti_context ctx, zelk_rti_access gen) {
  auto g = as_block(need(gen));
  // The slot: the body instance of the elaborated alternative, then that alternative's index.
  auto slot = static_cast<char*>(add(ctx.base, g->loc));
  void* body = *reinterpret_cast<void**>(slot);
  if (body == nullptr)
    return null_context;
  // Read only once the body is known to exist. The index selects the child describing the chosen
  // alternative, so an index of 2 returns children[2]; it is not checked against the number of
  // children.
  uint32_t index = *reinterpret_cast<const uint32_t*>(slot + sizeof(void*));
  return {body, g->children[index]};
}

// The body's first child is its iterator, and the iteration count is the length of that iterator's
// subtype range. The range may live in the design's memory, so ctx has to be at or below the depth
// at which the subtype was declared.
uint32_t get_for_generate_length(zelk_rti_access gen, rti_context ctx) {
  auto g = as<zelk_rtin_generate>(need(gen));
  auto body = as_block(need(g->child));
  auto iterator = as<zelk_rtin_object>(need(body->children[0]));
  zelk_rti_access t = need(iterator->obj_type);
  if (t->kind != ZELK_RTIK_SUBTYPE_SCALAR)
    errors::internal_error("get_for_generate_length(1)");
  auto st = as<zelk_rtin_subtype_scalar>(t);
  return range_to_length(loc_to_addr(t->depth, st->range_loc, ctx), st->basetype);
}

// Depth 0 marks a location that is already an absolute address. For other depths the search climbs
// from ctx until the block has the same depth, then adds the offset. A block already shallower
// than the target can't reach it by climbing, hence the error.
void* loc_to_addr(uint8_t depth, zelk_rti_loc loc, rti_context ctx) {
  if (depth == 0)
    return const_cast<void*>(loc.addr);
  for (;;) {
    uint8_t d = need(ctx.block)->depth;
    if (d == depth)
      return add(ctx.base, loc);
    if (d < depth)
      errors::internal_error("loc_to_addr");
    ctx = get_parent_context(ctx);
  }
}

// Each pair of index kinds is read through one record type, which relies on b1 sharing the len
// position of e8, and e32 that of i32.
uint32_t range_to_length(const void* range, zelk_rti_access base_type) {
  switch (need(base_type)->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      return static_cast<const zelk_range_e8*>(range)->len;
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
      return static_cast<const zelk_range_i32*>(range)->len;
    default:
      errors::internal_error("range_to_length");
  }
}

// With bounds at 0x1002 and an e8 index, the range is at 0x1004 and bounds is left at 0x100c. When
// null is returned bounds has not moved.
const void* extract_range(const void*& bounds, zelk_rti_access base_type) {
  if (bounds == nullptr)
    return nullptr;
  uint32_t size;
  switch (need(base_type)->kind) {
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_E32:
      size = sizeof(zelk_range_i32);
      break;
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      size = sizeof(zelk_range_e8);
      break;
    default:
      // 64-bit and real indexes have no range in layouts.
      return nullptr;
  }
  const void* range = align(bounds, 4);
  bounds = add(range, size);
  return range;
}

// The bounds parameter is a local copy that extract_range advances on each turn, so the caller's
// pointer is unchanged. Null bounds fill the whole span with null.
void bound_to_range(const void* bounds, zelk_rti_access arr, std::span<const void*> ranges) {
  auto a = as<zelk_rtin_type_array>(need(arr));
  if (ranges.size() != a->nbr_dim)
    errors::internal_error("rtis_addr.bound_to_range");
  for (uint32_t i = 0; i < a->nbr_dim; i++)
    ranges[i] = extract_range(bounds, get_base_type(a->indexes[i]));
}

// Array elements need only their bounds, so the two size words are skipped. An unbounded record
// keeps the whole layout because its element offsets are read from the start of it. Null means
// that the element type needs nothing from the enclosing layout.
const void* array_layout_to_element(const void* layout, zelk_rti_access el_type) {
  switch (need(el_type)->kind) {
    case ZELK_RTIK_TYPE_ARRAY:
    case ZELK_RTIK_SUBTYPE_ARRAY:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
      return array_layout_to_bounds(layout);
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD:
      return layout;
    default:
      return nullptr;
  }
}

// Loops because the base of a subtype may be another subtype. Scalar and composite subtypes use
// different node records, so each has its own cast.
zelk_rti_access get_base_type(zelk_rti_access t) {
  for (;;) {
    switch (need(t)->kind) {
      case ZELK_RTIK_SUBTYPE_SCALAR:
        t = as<zelk_rtin_subtype_scalar>(t)->basetype;
        break;
      case ZELK_RTIK_SUBTYPE_ARRAY:
      case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
      case ZELK_RTIK_SUBTYPE_RECORD:
      case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD:
        t = as<zelk_rtin_subtype_composite>(t)->basetype;
        break;
      case ZELK_RTIK_TYPE_B1:
      case ZELK_RTIK_TYPE_E8:
      case ZELK_RTIK_TYPE_E32:
      case ZELK_RTIK_TYPE_I32:
      case ZELK_RTIK_TYPE_I64:
      case ZELK_RTIK_TYPE_F64:
      case ZELK_RTIK_TYPE_P32:
      case ZELK_RTIK_TYPE_P64:
      case ZELK_RTIK_TYPE_ARRAY:
      case ZELK_RTIK_TYPE_RECORD:
      case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
        return t;
      default:
        errors::internal_error("rtis_addr.get_base_type");
    }
  }
}

// Accepts arrays only: a scalar or record type, which get_base_type would return, is an internal
// error here.
const zelk_rtin_type_array* get_base_array_type(zelk_rti_access t) {
  for (;;) {
    switch (need(t)->kind) {
      case ZELK_RTIK_SUBTYPE_ARRAY:
      case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
        t = as<zelk_rtin_subtype_composite>(t)->basetype;
        break;
      case ZELK_RTIK_TYPE_ARRAY:
        return as<zelk_rtin_type_array>(t);
      default:
        errors::internal_error("rtis_addr.get_base_array_type");
    }
  }
}

}  // namespace qon::rtis_addr
