/*
 * Presents the run-time type information (RTI) of an elaborated design as VHPI-like handles that
 * can be walked, queried and turned into storage addresses. A handle is a plain value: its kind
 * says which of its other fields count, and its context pairs an RTI block with the base address
 * of one instance of it. Walks start from the root instance, the root scope or the package
 * iterator; vhpi_iterator makes an iterator handle, and vhpi_scan advances that handle in place
 * while yielding results. Relations and properties read the same RTI nodes, and addresses come
 * from a node's location combined with the handle's context. Requests that cannot be met return an
 * error code, whereas RTI that contradicts the expected structure ends in internal_error.
 */
#include "qon-avhpi.hh"

#include <string_view>

#include "qon-errors.hh"
#include "qon-rstrings.hh"
#include "qon-rtis.hh"
#include "qon-rtis_utils.hh"
#include "qon-to_strings.hh"

namespace qon::avhpi {

using rtis_addr::as;
using rtis_addr::get_base_type;
using rtis_addr::loc_to_addr;

namespace {

inline const zelk_rtin_block* as_block(zelk_rti_access n) { return as<zelk_rtin_block>(n); }
inline const zelk_rtin_object* as_object(zelk_rti_access n) { return as<zelk_rtin_object>(n); }

// Every RTI record begins with its header and its name.
inline const char* rti_name(zelk_rti_access n) { return n == nullptr ? nullptr : as<zelk_rtin_type_scalar>(n)->name; }

// The remaining fields keep what vhpihandlet's own initialisation gives them. The scans count on
// this: vhpi_iterator leaves cursor and inner_count alone, and both have to start at zero.
inline vhpihandlet make(vhpiclasskindt kind, rti_context ctx) {
  vhpihandlet h;
  h.kind = kind;
  h.context = ctx;
  return h;
}

// The kinds whose object_rti is set. An indexed name is left out, since it is described by an
// element address and an element type, and so needs a branch of its own wherever objects are
// handled.
inline bool is_object_kind(vhpiclasskindt k) {
  return k == VHPICONSTDECLK || k == VHPIGENERICDECLK || k == VHPIPORTDECLK || k == VHPISIGDECLK;
}

// The kinds that carry type_rti. vhpi_compare_handles uses this to compare types without their
// context, and elem_subtype_relation to be sure that type_rti may be read.
inline bool is_type_kind(vhpiclasskindt k) {
  switch (k) {
    case VHPIARRAYTYPEDECLK:
    case VHPIENUMTYPEDECLK:
    case VHPIINTTYPEDECLK:
    case VHPIPHYSTYPEDECLK:
    case VHPISUBTYPEDECLK:
    case VHPISUBTYPEINDICK:
      return true;
    default:
      return false;
  }
}

// The layout of an array subtype in the region ctx: value size, signal size, then the bounds.
inline const uint32_t* array_layout(zelk_rti_access subtype, rti_context ctx) {
  // The subtype's depth and location are resolved against ctx, because the bounds may belong to
  // one instance. A handle made from another therefore passes its context on: with the wrong one,
  // the bounds of a different instance would be read.
  return static_cast<const uint32_t*>(
      loc_to_addr(subtype->depth, as<zelk_rtin_subtype_composite>(subtype)->layout, ctx));
}

// Number of elements of an array subtype over all its dimensions; false when a dimension has no
// range record (64-bit and real indexes) or the count does not fit an element index.
bool array_length(zelk_rti_access subtype, rti_context ctx, int32_t& count) {
  const zelk_rtin_type_array* arr = rtis_addr::get_base_array_type(subtype);
  const void* bounds = rtis_addr::array_layout_to_bounds(array_layout(subtype, ctx));
  uint64_t n = 1;
  // The lengths are multiplied dimension by dimension: 4 by 8 gives 32. A null range in one
  // dimension makes the product 0, which is a valid count and not a failure.
  for (uint32_t i = 0; i < arr->nbr_dim; i++) {
    zelk_rti_access index_base = get_base_type(arr->indexes[i]);
    const void* range = rtis_addr::extract_range(bounds, index_base);
    if (range == nullptr)
      return false;
    n *= rtis_addr::range_to_length(range, index_base);
    // Tested after each dimension and not once at the end: n is thus below 2^31 before each
    // multiplication, and a 32-bit length cannot overflow the 64-bit product.
    if (n > uint64_t(INT32_MAX))
      return false;
  }
  count = int32_t(n);
  return true;
}

// Storage of one element of the object base_obj whose elements are of type el: values for
// constants and generics, one signal reference per scalar for signals. False when the size
// cannot be known from the RTI (records).
bool element_size(rti_context ctx, zelk_rti_access base_obj, zelk_rti_access el, uint32_t& size) {
  bool is_sig;
  // The base object decides what is stored, not the element type: one E8 element takes 1 byte in a
  // constant and the size of a pointer in a signal. For an element of an element, base_obj is
  // therefore still the outermost object.
  switch (base_obj->kind) {
    case ZELK_RTIK_CONSTANT:
    case ZELK_RTIK_GENERIC:
      is_sig = false;
      break;
    case ZELK_RTIK_SIGNAL:
    case ZELK_RTIK_PORT:
      is_sig = true;
      break;
    default:
      errors::internal_error("add_index(1)");
  }
  // A scalar subtype is stored as its base type is, so the switch below needs no case for it.
  if (el->kind == ZELK_RTIK_SUBTYPE_SCALAR)
    el = as<zelk_rtin_subtype_scalar>(el)->basetype;
  switch (el->kind) {
    // An element that is itself an array takes the full size of its subtype, read from the layout:
    // word 1 for signal references, word 0 for values.
    case ZELK_RTIK_SUBTYPE_ARRAY: {
      const uint32_t* layout = array_layout(el, ctx);
      size = is_sig ? layout[1] : layout[0];
      return true;
    }
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      size = is_sig ? sizeof(zelk_signal*) : 1;
      return true;
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_P32:
      size = is_sig ? sizeof(zelk_signal*) : 4;
      return true;
    case ZELK_RTIK_TYPE_I64:
    case ZELK_RTIK_TYPE_F64:
    case ZELK_RTIK_TYPE_P64:
      size = is_sig ? sizeof(zelk_signal*) : 8;
      return true;
    default:
      return false;
  }
}

// Address of the element n places after addr.
void* add_index(rti_context ctx, void* addr, zelk_rti_access base_obj, zelk_rti_access el, int32_t n) {
  uint32_t size;
  // An unknown size is an internal error here because callers are expected to have tried
  // element_size before: element_iterator and element_by_position both refuse such arrays first.
  if (!element_size(ctx, base_obj, el, size))
    errors::internal_error("add_index(2)");
  // The product is formed in 64 bits: 600,000,000 elements of 8 bytes are 4,800,000,000 bytes,
  // beyond a 32-bit offset.
  return static_cast<char*>(addr) + int64_t(n) * size;
}

// The element subtype of the array (sub)type t.
inline zelk_rti_access array_element(zelk_rti_access t) { return rtis_addr::get_base_array_type(t)->element; }

avhpierrort element_iterator(rti_context ctx, void* addr, zelk_rti_access type, zelk_rti_access base_obj,
                             vhpihandlet& res) {
  // Filled before the checks, so a failed call still leaves a name iterator in res. When the type
  // is not an array subtype, vhpi_scan recognises this and answers with a handle error.
  res = make(AVHPINAMEITERATORK, ctx);
  res.element_address = addr;
  res.element_type_rti = type;
  res.base_object_rti = base_obj;
  // An array subtype is required because it has the layout that holds the bounds; an unconstrained
  // array type has no length to count.
  if (type == nullptr || type->kind != ZELK_RTIK_SUBTYPE_ARRAY)
    return AVHPIERRORBADREL;
  // Checked here so that no scan can meet an element whose place it cannot compute.
  int32_t count;
  uint32_t size;
  if (!array_length(type, ctx, count) || !element_size(ctx, base_obj, array_element(type), size))
    return AVHPIERRORNOTIMPLEMENTED;
  // In an iterator element_index is the number of elements still to come, not a position. A null
  // array starts at 0, and its first scan reports the end.
  res.element_index = count;
  return AVHPIERROROK;
}

// ---------------------------------------------------------------------------------------------
// Scans
// ---------------------------------------------------------------------------------------------

avhpierrort scan_decls(vhpihandlet& it, vhpihandlet& res) {
  // The scan runs in one or two passes, told apart by inner_cursor: 1 while the children of the
  // parent unit are read, 0 for those of the block itself. With ports a and b in the entity and
  // signal s in the architecture, successive scans give a, b, s and then the end. The block is
  // worked out afresh at each call, since the iterator keeps just the pass and the position.
  zelk_rti_access b = it.context.block;
  if (b == nullptr)
    return AVHPIERRORITERATOREND;
  for (;;) {
    if (it.inner_cursor == 1) {
      switch (b->kind) {
        case ZELK_RTIK_PACKAGE:
          it.inner_cursor = 0;  // a package has no parent unit
          break;
        case ZELK_RTIK_PACKAGE_BODY:
        case ZELK_RTIK_ARCHITECTURE:
          b = as_block(b)->parent;
          if (b == nullptr)
            errors::internal_error("vhpi_scan_decls");
          break;
        default:
          errors::internal_error("vhpi_scan_decls");
      }
    }
    const zelk_rtin_block* blk = as_block(b);
    // The cursor moves on before the child is looked at, so the next scan resumes after whatever
    // is returned here. Children of other kinds, such as processes, instances and integer base
    // types, are passed over.
    while (it.cursor < blk->nbr_child) {
      zelk_rti_access c = blk->children[it.cursor++];
      switch (c->kind) {
        case ZELK_RTIK_CONSTANT:
        case ZELK_RTIK_SIGNAL:
        case ZELK_RTIK_PORT:
        case ZELK_RTIK_GENERIC:
        case ZELK_RTIK_TYPE_B1:
        case ZELK_RTIK_TYPE_E8:
        case ZELK_RTIK_TYPE_E32:
        case ZELK_RTIK_TYPE_ARRAY:
        case ZELK_RTIK_SUBTYPE_SCALAR:
        case ZELK_RTIK_SUBTYPE_ARRAY:
          // The entity's declarations too carry the iterator's context: an entity and its
          // architecture share one instance.
          rti_to_handle(c, it.context, res);
          // A kind in the list above has to be known to rti_to_handle as well; one added to the
          // list alone would end here.
          if (res.kind == VHPIUNDEFINED)
            errors::internal_error("vhpi_scan_decls");
          return AVHPIERROROK;
        default:
          break;
      }
    }
    // At the end the cursor stays past the last child, so further scans report the end again.
    if (it.inner_cursor != 1)
      return AVHPIERRORITERATOREND;
    // The parent unit is exhausted: go back to the block of the context and read its children from
    // the first.
    it.inner_cursor = 0;
    b = it.context.block;
    it.cursor = 0;
  }
}

// The cursor is the index of the next child, and inner_count is nonzero while a for-generate is
// being expanded, in which case the cursor stays on it. With 3 iterations, the first scan returns
// iteration 0 and sets inner_count to 3, the next two return iterations 1 and 2, and the one after
// finds inner_cursor at 3, clears inner_count and goes on to the following child.
avhpierrort scan_internal_regions(vhpihandlet& it, vhpihandlet& res) {
  zelk_rti_access b = it.context.block;
  if (b == nullptr)
    return AVHPIERRORITERATOREND;
  const zelk_rtin_block* blk = as_block(b);
  void* base = it.context.base;
  for (;;) {
    if (it.cursor >= blk->nbr_child)
      return AVHPIERRORITERATOREND;
    zelk_rti_access c = blk->children[it.cursor];
    if (it.inner_count != 0) {
      // The next iteration of the for-generate being expanded.
      it.inner_cursor++;
      if (it.inner_cursor >= it.inner_count) {
        it.inner_count = 0;
        it.cursor++;
        continue;
      }
      auto g = as<zelk_rtin_generate>(c);
      // The enclosing instance holds a pointer to the storage of the iterations, which lie g->size
      // bytes apart: with a size of 64, iteration 2 begins 128 bytes after the first.
      char* first = *static_cast<char**>(rtis_addr::add(base, g->loc));
      res = make(VHPIFORGENERATEK, {first + uint64_t(it.inner_cursor) * g->size, g->child});
      return AVHPIERROROK;
    }
    it.cursor++;
    switch (c->kind) {
      case ZELK_RTIK_PROCESS:
        // The block's location is an offset from the enclosing instance, so the base moves along
        // with the block; anything found below the new handle is resolved from there.
        res = make(VHPIPROCESSSTMTK, {rtis_addr::add(base, as_block(c)->loc), c});
        return AVHPIERROROK;
      case ZELK_RTIK_BLOCK:
        res = make(VHPIBLOCKSTMTK, {rtis_addr::add(base, as_block(c)->loc), c});
        return AVHPIERROROK;
      case ZELK_RTIK_IF_GENERATE: {
        rti_context body = rtis_addr::get_if_case_generate_child(it.context, c);
        if (body.base == nullptr)
          break;  // no alternative was elaborated
        res = make(VHPIIFGENERATEK, body);
        return AVHPIERROROK;
      }
      case ZELK_RTIK_FOR_GENERATE: {
        uint32_t count = rtis_addr::get_for_generate_length(c, it.context);
        // A null range has no iteration to return. It must not reach the code below either, as an
        // inner_count of 0 means that no expansion is under way.
        if (count == 0)
          break;
        auto g = as<zelk_rtin_generate>(c);
        void* first = *static_cast<void**>(rtis_addr::add(base, g->loc));
        res = make(VHPIFORGENERATEK, {first, g->child});
        it.inner_count = count;
        it.inner_cursor = 0;
        it.cursor--;  // the next scans return iterations 1 to count - 1 of this child
        return AVHPIERROROK;
      }
      case ZELK_RTIK_INSTANCE:
        // The handle keeps the enclosing region's context and notes the instance statement beside
        // it. The context of the instantiated unit is looked up from the two when it is asked for,
        // as there may be none.
        res = make(VHPICOMPINSTSTMTK, it.context);
        res.instance_rti = c;
        return AVHPIERROROK;
      default:
        break;  // case-generates, generate bodies, declarations, PSL directives
    }
  }
}

avhpierrort scan_packages(vhpihandlet& it, vhpihandlet& res) {
  const zelk_rtin_block* top = as_block(it.context.block);
  if (top == nullptr || it.cursor >= top->nbr_child)
    return AVHPIERRORITERATOREND;
  // The base is null because the objects of a package are located by address and not by an offset
  // into an instance.
  res = make(VHPIPACKINSTK, {nullptr, top->children[it.cursor]});
  it.cursor++;
  return AVHPIERROROK;
}

avhpierrort scan_elements(vhpihandlet& it, vhpihandlet& res) {
  if (it.element_index <= 0)
    return AVHPIERRORITERATOREND;
  zelk_rti_access el = array_element(it.element_type_rti);
  res = make(VHPIINDEXEDNAMEK, it.context);
  // The result takes the current address, and the iterator then steps to the next one. After the
  // last element that address lies just past the array, but element_index has reached 0 by then
  // and it is not handed out.
  res.element_address = it.element_address;
  res.element_type_rti = el;
  res.element_index = 0;
  res.base_object_rti = it.base_object_rti;
  it.element_address = add_index(it.context, it.element_address, it.base_object_rti, el, 1);
  it.element_index--;
  return AVHPIERROROK;
}

// ---------------------------------------------------------------------------------------------
// String properties
// ---------------------------------------------------------------------------------------------

// Receives a property value: stores what fits into the caller's buffer, counts the rest.
struct str_sink {
  std::span<char> buf;  // caller's buffer
  // Goes on counting past the end of buf, so that the caller learns the length needed: "clock" put
  // into a buffer of 3 stores "clo" and leaves len at 5. No terminating NUL is written.
  int32_t len = 0;      // characters of the value so far

  void add(char c) {
    if (size_t(len) < buf.size())
      buf[size_t(len)] = c;
    len++;
  }
  void add(std::string_view s) {
    for (char c : s)
      add(c);
  }
  void add(const char* s) {
    // An absent name adds nothing, so the callers can pass on what rti_name gives for a null node.
    if (s != nullptr)
      add(std::string_view(s));
  }
};

// The library of a primary unit (a package body or architecture stands for its primary unit).
const char* library_name(zelk_rti_access unit) {
  // The chain is architecture to entity to library, or package body to package to library. A unit
  // that does not end at a library node is an inconsistency in the RTI, not a property without a
  // value.
  if (unit->kind == ZELK_RTIK_PACKAGE_BODY || unit->kind == ZELK_RTIK_ARCHITECTURE)
    unit = as_block(unit)->parent;
  zelk_rti_access lib = unit == nullptr ? nullptr : as_block(unit)->parent;
  if (lib == nullptr || lib->kind != ZELK_RTIK_LIBRARY)
    errors::internal_error("VhpiLibLogicalNameP");
  return rti_name(lib);
}

// Builds the label with the iteration's parameter value, such as "gen(3)". The parameter is the
// first child of the generate body, and its value is read through ctx, so two iterations that
// share the same RTI get different names.
void for_generate_name(str_sink& s, rti_context ctx) {
  const zelk_rtin_block* body = as_block(ctx.block);
  s.add(rti_name(body->parent));
  s.add('(');
  auto param = as_object(body->children[0]);
  zelk_rti_access t = param->obj_type;
  if (t->kind == ZELK_RTIK_SUBTYPE_SCALAR)
    t = as<zelk_rtin_subtype_scalar>(t)->basetype;
  // Parameters of other base types, enumerations for instance, are shown as "?".
  if (t->kind == ZELK_RTIK_TYPE_I32) {
    char digits[to_strings::i32_buffer_length];
    int32_t v = *static_cast<const int32_t*>(loc_to_addr(param->common.depth, param->loc, ctx));
    // The digits are written at the end of the buffer and the index of the first one is returned:
    // for 42 it is the buffer length less 2, and the view takes the last two characters.
    int32_t first = to_strings::to_string(digits, v);
    s.add(std::string_view(digits + first, sizeof(digits) - size_t(first)));
  } else {
    s.add('?');
  }
  s.add(')');
}

// Each group of kinds takes its name from the field that designates it: the context's block, the
// type, the instance or the object.
void name_property(str_sink& s, const vhpihandlet& ref) {
  switch (ref.kind) {
    case VHPIARCHBODYK:
    case VHPIBLOCKSTMTK:
    case VHPIENTITYDECLK:
    case VHPIPACKINSTK:
    case VHPIPROCESSSTMTK:
      s.add(rti_name(ref.context.block));
      return;
    case VHPIARRAYTYPEDECLK:
    case VHPIENUMTYPEDECLK:
    case VHPIINTTYPEDECLK:
    case VHPISUBTYPEDECLK:
      s.add(rti_name(ref.type_rti));
      return;
    case VHPICOMPINSTSTMTK:
      s.add(rti_name(ref.instance_rti));
      return;
    case VHPICONSTDECLK:
    case VHPIGENERICDECLK:
    case VHPIPORTDECLK:
    case VHPISIGDECLK:
      s.add(rti_name(ref.object_rti));
      return;
    case VHPIFORGENERATEK:
      for_generate_name(s, ref.context);
      return;
    case VHPIIFGENERATEK:
    case VHPIROOTINSTK:
      // The generate statement above its body; the entity above the top architecture.
      s.add(rti_name(as_block(ref.context.block)->parent));
      return;
    // Kinds without a name of their own, such as subtype indications and indexed names, leave the
    // value empty.
    default:
      return;
  }
}

// Builds the path of the enclosing region first, then appends a label or an object name where one
// belongs. Iterators and the root scope stand for no place in the design and give an empty string.
void full_name_property(str_sink& s, const vhpihandlet& ref) {
  switch (ref.kind) {
    case VHPIUNDEFINED:
    case VHPIITERATORK:
    case AVHPINAMEITERATORK:
    case AVHPIROOTSCOPEK:
    case AVHPIROOTSCOPEITERATORK:
      return;
    default:
      break;
  }
  rti_context ctx = ref.context;
  const char* unelaborated_label = nullptr;
  if (ref.kind == VHPICOMPINSTSTMTK) {
    // The instantiated unit's path ends with the label; with nothing elaborated there, the
    // label follows the enclosing region's path.
    rti_context inst = rtis_addr::get_instance_context(as<zelk_rtin_instance>(ref.instance_rti), ctx);
    if (inst.block != nullptr)
      ctx = inst;
    else
      unelaborated_label = rti_name(ref.instance_rti);
  }
  if (ctx.block == nullptr)
    return;
  zelk_rti_access b = ctx.block;
  if (b->kind == ZELK_RTIK_PACKAGE || b->kind == ZELK_RTIK_PACKAGE_BODY) {
    // Packages are not in the instance tree: ":library:package".
    if (b->kind == ZELK_RTIK_PACKAGE_BODY)
      b = as_block(b)->parent;
    // Without a library node above it, the package is named as ":package" alone.
    zelk_rti_access lib = as_block(b)->parent;
    if (lib != nullptr && lib->kind == ZELK_RTIK_LIBRARY) {
      s.add(':');
      s.add(rti_name(lib));
    }
    s.add(':');
    s.add(rti_name(b));
  } else {
    rstrings::rstring path;
    rtis_utils::get_path_name(path, ctx, ':', false);
    // The length is assigned, not added, which is right because nothing has been put into s before
    // on this branch. The additions below then continue after the path.
    s.len = rstrings::copy(path, s.buf);
    rstrings::free(path);
  }
  if (unelaborated_label != nullptr) {
    s.add(':');
    s.add(unelaborated_label);
  }
  // Signals and ports end with their own name; for other objects, such as constants and generics,
  // the value is the path of their region.
  if (ref.kind == VHPISIGDECLK || ref.kind == VHPIPORTDECLK) {
    s.add(':');
    s.add(rti_name(ref.object_rti));
  }
}

// ---------------------------------------------------------------------------------------------
// Relations
// ---------------------------------------------------------------------------------------------

// rti_to_handle for a relation result: the null handle and not-implemented for a hidden kind.
avhpierrort map_node(zelk_rti_access t, rti_context ctx, vhpihandlet& res) {
  rti_to_handle(t, ctx, res);
  if (res.kind == VHPIUNDEFINED) {
    // The handle made for a hidden kind would still carry the context, so it is replaced by the
    // null handle.
    res = null_handle;
    return AVHPIERRORNOTIMPLEMENTED;
  }
  return AVHPIERROROK;
}

avhpierrort base_type_relation(const vhpihandlet& ref, vhpihandlet& res) {
  zelk_rti_access t;
  // Ports are not in the list, which is why vhpi_handle_by_array_index presents a port as a signal
  // before it asks for elements.
  switch (ref.kind) {
    case VHPIARRAYTYPEDECLK:
    case VHPISUBTYPEDECLK:
    case VHPISUBTYPEINDICK:
      t = ref.type_rti;
      break;
    case VHPICONSTDECLK:
    case VHPIGENERICDECLK:
    case VHPISIGDECLK:
      t = as_object(ref.object_rti)->obj_type;
      break;
    case VHPIINDEXEDNAMEK:
      t = ref.element_type_rti;
      break;
    default:
      return AVHPIERRORNOTIMPLEMENTED;
  }
  switch (t->kind) {
    case ZELK_RTIK_TYPE_ARRAY:
      res = ref;
      return AVHPIERROROK;
    case ZELK_RTIK_SUBTYPE_SCALAR:
      return map_node(as<zelk_rtin_subtype_scalar>(t)->basetype, ref.context, res);
    // An array type declaration may also be designated by its implicit subtype, as rti_to_handle
    // explains; this case leads from there to the array type itself.
    case ZELK_RTIK_SUBTYPE_ARRAY:
      return map_node(as<zelk_rtin_subtype_composite>(t)->basetype, ref.context, res);
    default:
      return AVHPIERRORNOTIMPLEMENTED;
  }
}

avhpierrort elem_subtype_relation(const vhpihandlet& ref, vhpihandlet& res) {
  // Takes handles of types alone. For the element subtype of an object, its type has to be
  // obtained first, as element_by_position does through the base type.
  if (!is_type_kind(ref.kind))
    return AVHPIERRORNOTIMPLEMENTED;
  zelk_rti_access t = ref.type_rti;
  switch (t->kind) {
    case ZELK_RTIK_TYPE_ARRAY:
    case ZELK_RTIK_SUBTYPE_ARRAY:
      return map_node(array_element(t), ref.context, res);
    default:
      return AVHPIERRORNOTIMPLEMENTED;
  }
}

// The range of dimension dim (from 1) of an array subtype; the range of the last dimension read
// and its index subtype.
const void* dimension_range(zelk_rti_access subtype, rti_context ctx, uint32_t dim, zelk_rti_access& index) {
  const zelk_rtin_type_array* arr = rtis_addr::get_base_array_type(subtype);
  const void* bounds = rtis_addr::array_layout_to_bounds(array_layout(subtype, ctx));
  const void* range = nullptr;
  // The ranges are stored one after another, and extract_range steps bounds past the one it
  // returns, so the range of dimension 2 is reached by reading that of dimension 1 first. The
  // caller has to pass a dim from 1 to the number of dimensions, or indexes would be read out of
  // range.
  for (uint32_t i = 0; i < dim; i++) {
    index = arr->indexes[i];
    range = rtis_addr::extract_range(bounds, get_base_type(index));
  }
  return range;
}

avhpierrort constraint_by_index(const vhpihandlet& ref, int32_t index, vhpihandlet& res) {
  if (ref.kind != VHPISUBTYPEINDICK || ref.type_rti->kind != ZELK_RTIK_SUBTYPE_ARRAY)
    return AVHPIERRORNOTIMPLEMENTED;
  // The conversion turns -1 into 4294967295, so the upper test below rejects negative values along
  // with those that are too large.
  uint32_t dim = uint32_t(index);  // negative indexes are out of range too
  if (dim == 0 || dim > rtis_addr::get_base_array_type(ref.type_rti)->nbr_dim) {
    res = null_handle;
    return AVHPIERRORBADINDEX;
  }
  zelk_rti_access index_subtype = nullptr;
  const void* range = dimension_range(ref.type_rti, ref.context, dim, index_subtype);
  vhpiclasskindt kind;
  // The kind of the range follows the base type of the index: an array indexed by an enumeration
  // gives an enumeration range, whose bounds vhpi_get does not read.
  switch (get_base_type(index_subtype)->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
      kind = VHPIENUMRANGEK;
      break;
    case ZELK_RTIK_TYPE_I32:
      kind = VHPIINTRANGEK;
      break;
    default:
      // 64-bit indexes have no range record the model could designate.
      return AVHPIERRORNOTIMPLEMENTED;
  }
  if (range == nullptr)
    return AVHPIERRORNOTIMPLEMENTED;
  res = make(kind, ref.context);
  // The handle points at the range inside the array's layout and copies nothing, so it is usable
  // as long as that layout is.
  res.range_type_rti = index_subtype;
  res.range_bounds = range;
  return AVHPIERROROK;
}

avhpierrort element_by_position(const vhpihandlet& ref, int32_t pos, vhpihandlet& res) {
  // The base type establishes that the object is an array and gives the element subtype; the
  // length comes from the object's own subtype, since the base type has no bounds.
  vhpihandlet base_type;
  avhpierrort st = vhpi_handle(VHPIBASETYPE, ref, base_type);
  if (st != AVHPIERROROK)
    return st;
  if (base_type.kind != VHPIARRAYTYPEDECLK)
    return AVHPIERRORBADREL;
  vhpihandlet elem;
  st = vhpi_handle(VHPIELEMSUBTYPE, base_type, elem);
  if (st != AVHPIERROROK)
    return st;
  // Only whole objects: the element's place is counted from the object's storage.
  if (ref.kind != VHPICONSTDECLK && ref.kind != VHPIGENERICDECLK && ref.kind != VHPISIGDECLK)
    return AVHPIERRORBADREL;
  // The base type is an array type declaration, so the object's subtype is an array subtype.
  zelk_rti_access subtype = as_object(ref.object_rti)->obj_type;
  int32_t count;
  uint32_t size;
  if (!array_length(subtype, ref.context, count) || !element_size(ref.context, ref.object_rti, elem.type_rti, size))
    return AVHPIERRORNOTIMPLEMENTED;
  // Positions count from 0 in storage order over all the dimensions, whatever the declared index
  // range: an array of 4 by 8 accepts 0 to 31.
  if (pos < 0 || pos >= count)
    return AVHPIERRORBADINDEX;
  void* addr = avhpi_get_address(ref);
  vhpihandlet h = make(VHPIINDEXEDNAMEK, ref.context);  // res may be ref itself
  h.element_type_rti = elem.type_rti;
  h.element_index = pos;
  h.base_object_rti = ref.object_rti;
  // Storage without an address stays null: adding an offset to null would give a pointer that
  // looks usable.
  h.element_address = addr == nullptr ? nullptr : add_index(ref.context, addr, ref.object_rti, elem.type_rti, pos);
  res = h;
  return AVHPIERROROK;
}

// Has to be asked before range_bounds is read as a zelk_range_i32, because a record for another
// base type may be laid out differently.
bool int_range_is_i32(const vhpihandlet& ref) { return get_base_type(ref.range_type_rti)->kind == ZELK_RTIK_TYPE_I32; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles and starting points
// ---------------------------------------------------------------------------------------------

bool operator==(const vhpihandlet& l, const vhpihandlet& r) {
  // Kind and context have to agree before anything else is compared, so the same declaration seen
  // in two instances makes two different handles.
  if (l.kind != r.kind || l.context.base != r.context.base || l.context.block != r.context.block)
    return false;
  switch (l.kind) {
    case VHPIITERATORK:
    case AVHPIROOTSCOPEITERATORK:
      // Iterators are equal when they have the same relation and stand at the same place, so
      // advancing one of two copies makes them differ.
      return l.relation == r.relation && l.cursor == r.cursor && l.inner_cursor == r.inner_cursor &&
             l.inner_count == r.inner_count;
    case VHPICONSTDECLK:
    case VHPIGENERICDECLK:
    case VHPIPORTDECLK:
    case VHPISIGDECLK:
      return l.object_rti == r.object_rti;
    case VHPIARRAYTYPEDECLK:
    case VHPIENUMTYPEDECLK:
    case VHPIINTTYPEDECLK:
    case VHPIPHYSTYPEDECLK:
    case VHPISUBTYPEDECLK:
    case VHPISUBTYPEINDICK:
      return l.type_rti == r.type_rti;
    case VHPICOMPINSTSTMTK:
      return l.instance_rti == r.instance_rti;
    case VHPIENUMRANGEK:
    case VHPIFLOATRANGEK:
    case VHPIINTRANGEK:
    case VHPIPHYSRANGEK:
      return l.range_type_rti == r.range_type_rti && l.range_bounds == r.range_bounds;
    case VHPIINDEXEDNAMEK:
    case AVHPINAMEITERATORK:
      return l.element_address == r.element_address && l.element_type_rti == r.element_type_rti &&
             l.element_index == r.element_index && l.base_object_rti == r.base_object_rti;
    default:
      // The other kinds, such as regions, are fully told by their kind and context, which have
      // been compared above.
      return true;
  }
}

void get_root_inst(vhpihandlet& res) { res = make(VHPIROOTINSTK, rtis_addr::get_top_context()); }

// The scope above the root instance. Its context is null, and iterating over its internal regions
// yields the root instance once.
void get_root_scope(vhpihandlet& res) { res = make(AVHPIROOTSCOPEK, rtis_addr::null_context); }

void get_package_inst(vhpihandlet& res) {
  // Unlike the two functions above, this gives an iterator, ready for vhpi_scan. Its block is the
  // top RTI node, whose children scan_packages returns.
  res = make(VHPIITERATORK, {nullptr, &rtis::zelk_rti_top.common});
  res.relation = VHPIPACKINSTS;
}

void rti_to_handle(zelk_rti_access rti, rti_context ctx, vhpihandlet& res) {
  // The answer for a null node and for the kinds not listed below, such as processes. Callers test
  // for VHPIUNDEFINED, as no error code is returned.
  res = make(VHPIUNDEFINED, ctx);
  if (rti == nullptr)
    return;
  vhpiclasskindt object_kind = VHPIUNDEFINED;
  vhpiclasskindt type_kind = VHPIUNDEFINED;
  switch (rti->kind) {
    case ZELK_RTIK_CONSTANT:
      object_kind = VHPICONSTDECLK;
      break;
    case ZELK_RTIK_SIGNAL:
      object_kind = VHPISIGDECLK;
      break;
    case ZELK_RTIK_PORT:
      object_kind = VHPIPORTDECLK;
      break;
    case ZELK_RTIK_GENERIC:
      object_kind = VHPIGENERICDECLK;
      break;
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
      type_kind = VHPIENUMTYPEDECLK;
      break;
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_I64:
      type_kind = VHPIINTTYPEDECLK;
      break;
    case ZELK_RTIK_TYPE_P32:
    case ZELK_RTIK_TYPE_P64:
      type_kind = VHPIPHYSTYPEDECLK;
      break;
    case ZELK_RTIK_TYPE_ARRAY:
      type_kind = VHPIARRAYTYPEDECLK;
      break;
    case ZELK_RTIK_SUBTYPE_ARRAY: {
      // The compiled code names the implicit subtype of a constrained array type declaration
      // with the very string of its base type: that node stands for the type declaration.
      auto st = as<zelk_rtin_subtype_composite>(rti);
      // Compares pointers and not text, so a subtype that happens to be spelled like its base
      // type, but has a string of its own, remains a subtype.
      type_kind = st->name == rti_name(st->basetype) ? VHPIARRAYTYPEDECLK : VHPISUBTYPEDECLK;
      break;
    }
    case ZELK_RTIK_SUBTYPE_SCALAR:
      type_kind = VHPISUBTYPEDECLK;
      break;
    default:
      return;
  }
  if (object_kind != VHPIUNDEFINED) {
    res.kind = object_kind;
    res.object_rti = rti;
  } else {
    res.kind = type_kind;
    res.type_rti = rti;
  }
}

// ---------------------------------------------------------------------------------------------
// Iteration
// ---------------------------------------------------------------------------------------------

avhpierrort vhpi_iterator(vhpionetomanyt rel, const vhpihandlet& ref, vhpihandlet& res) {
  // The result is built in a local and assigned at the end, so that res may be the same handle as
  // ref.
  vhpihandlet it = make(VHPIITERATORK, ref.context);
  it.relation = rel;
  switch (rel) {
    case VHPIINTERNALREGIONS:
      switch (ref.kind) {
        case AVHPIROOTSCOPEK:
          it.kind = AVHPIROOTSCOPEITERATORK;
          break;
        case VHPIROOTINSTK:
        case VHPIARCHBODYK:
        case VHPIBLOCKSTMTK:
        case VHPIIFGENERATEK:
        case VHPIFORGENERATEK:
          break;
        case VHPICOMPINSTSTMTK:
          // The walk enters the instantiated unit. When nothing was elaborated there the block is
          // null; the call still succeeds and the first scan reports the end.
          it.context = rtis_addr::get_instance_context(as<zelk_rtin_instance>(ref.instance_rti), ref.context);
          break;
        default:
          res = null_handle;
          return AVHPIERRORNOTIMPLEMENTED;
      }
      res = it;
      return AVHPIERROROK;
    case VHPIDECLS:
      switch (ref.kind) {
        case VHPIROOTINSTK:
        case VHPIPACKINSTK:
          it.inner_cursor = 1;  // the entity's, or the package declaration's, come first
          break;
        case VHPIARCHBODYK:
        case VHPIBLOCKSTMTK:
        case VHPIIFGENERATEK:
        case VHPIFORGENERATEK:
          break;
        case VHPICOMPINSTSTMTK:
          it.context = rtis_addr::get_instance_context(as<zelk_rtin_instance>(ref.instance_rti), ref.context);
          // Declarations of the instance's entity, its ports among them, come before those of its
          // architecture.
          it.inner_cursor = 1;
          break;
        default:
          res = null_handle;
          return AVHPIERRORNOTIMPLEMENTED;
      }
      res = it;
      return AVHPIERROROK;
    // Elements are served for constants, generics and the elements of an earlier indexing, so
    // nested arrays can be walked level by level. Signals and ports take the default, and the
    // iterator left in res is refused by vhpi_scan.
    case VHPIINDEXEDNAMES:
      switch (ref.kind) {
        case VHPIINDEXEDNAMEK:
          return element_iterator(ref.context, ref.element_address, ref.element_type_rti, ref.base_object_rti, res);
        case VHPICONSTDECLK:
        case VHPIGENERICDECLK:
          return element_iterator(ref.context, avhpi_get_address(ref), as_object(ref.object_rti)->obj_type,
                                  ref.object_rti, res);
        default:
          res = it;
          return AVHPIERRORNOTIMPLEMENTED;
      }
    default:
      res = null_handle;
      return AVHPIERRORNOTIMPLEMENTED;
  }
}

// The iterator is changed in place, so a copy made before the call continues from the old
// position. At the end of an iteration res is not written, and the status alone tells the caller
// that it still holds an earlier result.
avhpierrort vhpi_scan(vhpihandlet& iter, vhpihandlet& res) {
  switch (iter.kind) {
    case VHPIITERATORK:
      switch (iter.relation) {
        case VHPIDECLS:
          return scan_decls(iter, res);
        case VHPIINTERNALREGIONS:
          return scan_internal_regions(iter, res);
        case VHPIPACKINSTS:
          return scan_packages(iter, res);
        default:
          res = null_handle;
          return AVHPIERRORNOTIMPLEMENTED;
      }
    case AVHPINAMEITERATORK:
      if (iter.element_type_rti == nullptr || iter.element_type_rti->kind != ZELK_RTIK_SUBTYPE_ARRAY) {
        res = null_handle;
        return AVHPIERRORHANDLE;
      }
      return scan_elements(iter, res);
    case AVHPIROOTSCOPEITERATORK:
      // There is a single root instance, so the cursor merely records whether it has been handed
      // out.
      if (iter.cursor != 0)
        return AVHPIERRORITERATOREND;
      get_root_inst(res);
      iter.cursor = 1;
      return AVHPIERROROK;
    default:
      res = null_handle;
      return AVHPIERRORHANDLE;
  }
}

avhpierrort vhpi_handle_by_index(vhpionetomanyt rel, const vhpihandlet& ref, int32_t index, vhpihandlet& res) {
  // The two relations count differently: constraints by dimension from 1, indexed names by
  // position from 0.
  switch (rel) {
    case VHPICONSTRAINTS:
      return constraint_by_index(ref, index, res);
    case VHPIINDEXEDNAMES:
      return element_by_position(ref, index, res);
    default:
      return AVHPIERRORNOTIMPLEMENTED;
  }
}

avhpierrort vhpi_handle_by_array_index(const vhpihandlet& ref, int32_t index, vhpihandlet& res) {
  // A port's storage holds signal references as a signal's does: its elements are found the
  // same way (its base type stays unserved by the relation itself).
  vhpihandlet obj = ref;
  if (obj.kind == VHPIPORTDECLK)
    obj.kind = VHPISIGDECLK;
  // The bounds of the first dimension are fetched through the public relations, whose errors are
  // passed on as they are. An array indexed by an enumeration ends at the query for the direction,
  // as that serves integer ranges alone.
  vhpihandlet subtype, range;
  avhpierrort st = vhpi_handle(VHPISUBTYPE, ref, subtype);
  if (st != AVHPIERROROK)
    return st;
  st = vhpi_handle_by_index(VHPICONSTRAINTS, subtype, 1, range);
  if (st != AVHPIERROROK)
    return st;
  bool up;
  int32_t left, right;
  if ((st = vhpi_get(VHPIISUPP, range, up)) != AVHPIERROROK)
    return st;
  if ((st = vhpi_get(VHPILEFTBOUNDP, range, left)) != AVHPIERROROK)
    return st;
  if ((st = vhpi_get(VHPIRIGHTBOUNDP, range, right)) != AVHPIERROROK)
    return st;
  int64_t pos;
  // The declared index becomes a distance from the left bound: index 5 is position 3 in (2 to 9)
  // and position 2 in (7 downto 0). With a null range every index fails the test, so the code
  // below has at least one row to divide by.
  if (up) {
    if (index < left || index > right)
      return AVHPIERRORBADINDEX;
    pos = int64_t(index) - left;
  } else {
    if (index > left || index < right)
      return AVHPIERRORBADINDEX;
    pos = int64_t(left) - index;
  }
  // The index names a row of the first dimension: its first element comes after the elements of
  // the earlier rows over every dimension, in the storage order of positions.
  int32_t count;
  bool whole_object = obj.kind == VHPICONSTDECLK || obj.kind == VHPIGENERICDECLK || obj.kind == VHPISIGDECLK;
  if (whole_object && array_length(as_object(obj.object_rti)->obj_type, obj.context, count)) {
    // For an array of (0 to 3, 0 to 7) the count is 32 and there are 4 rows, so each row has 8
    // elements and index 2 starts at position 16. With a single dimension the factor is 1. The
    // bounds are subtracted in 64 bits because their difference can exceed 32.
    int64_t rows = (up ? int64_t(right) - left : int64_t(left) - right) + 1;
    pos *= count / rows;
  }
  // The position fits: it is below the element count, which fits 32 bits.
  return element_by_position(obj, int32_t(pos), res);
}

// ---------------------------------------------------------------------------------------------
// One-to-one relations and properties
// ---------------------------------------------------------------------------------------------

avhpierrort vhpi_handle(vhpionetoonet rel, const vhpihandlet& ref, vhpihandlet& res) {
  // Results are collected in a local, so res may be ref itself, and a failure of any relation
  // leaves the null handle in res.
  vhpihandlet h;
  avhpierrort st = AVHPIERRORNOTIMPLEMENTED;
  switch (rel) {
    case VHPIBASETYPE:
      st = base_type_relation(ref, h);
      break;
    case VHPIDESIGNUNIT:
      if (ref.kind == VHPICOMPINSTSTMTK) {
        rti_context ctx = rtis_addr::get_instance_context(as<zelk_rtin_instance>(ref.instance_rti), ref.context);
        // An instance with nothing elaborated is not an error: the status is OK and h stays as
        // initialised, so the caller has to look at the handle's kind too.
        if (ctx.block != nullptr)
          h = make(VHPIARCHBODYK, ctx);
        st = AVHPIERROROK;
      } else if (ref.kind == VHPIROOTINSTK && ref.context.block != nullptr &&
                 ref.context.block->kind == ZELK_RTIK_ARCHITECTURE) {
        h = make(VHPIARCHBODYK, ref.context);
        st = AVHPIERROROK;
      }
      break;
    case VHPIELEMSUBTYPE:
      st = elem_subtype_relation(ref, h);
      break;
    case VHPIITERSCHEME:
      if (ref.kind == VHPIFORGENERATEK) {
        // The generate parameter is the first child of the body.
        h = make(VHPICONSTDECLK, ref.context);
        h.object_rti = as_block(ref.context.block)->children[0];
        st = AVHPIERROROK;
      }
      break;
    case VHPIPRIMARYUNIT:
      if (ref.kind == VHPIARCHBODYK) {
        zelk_rti_access entity = as_block(ref.context.block)->parent;
        // The entity's location is an offset from the architecture's base, so the entity handle
        // gets a base of its own.
        h = make(VHPIENTITYDECLK, {rtis_addr::add(ref.context.base, as_block(entity)->loc), entity});
        st = AVHPIERROROK;
      }
      break;
    case VHPISUBTYPE:
      if (is_object_kind(ref.kind)) {
        h = make(VHPISUBTYPEINDICK, ref.context);
        h.type_rti = as_object(ref.object_rti)->obj_type;
        st = AVHPIERROROK;
      } else if (ref.kind == VHPIINDEXEDNAMEK) {
        h = make(VHPISUBTYPEINDICK, ref.context);
        h.type_rti = ref.element_type_rti;
        st = AVHPIERROROK;
      }
      break;
    case VHPITYPEMARK:
      if (ref.kind == VHPISUBTYPEINDICK)
        st = map_node(ref.type_rti, ref.context, h);
      break;
    case VHPIBASENAME:
      // Leads from an element back to the object it was taken from, however many levels of
      // indexing lie between, because base_object_rti is passed on unchanged.
      if (ref.kind == VHPIINDEXEDNAMEK)
        st = map_node(ref.base_object_rti, ref.context, h);
      break;
    default:
      break;
  }
  res = st == AVHPIERROROK ? h : null_handle;
  return st;
}

avhpierrort vhpi_get(vhpiintpropertyt prop, const vhpihandlet& ref, int32_t& res) {
  switch (prop) {
    case VHPIISUPP:
    case VHPILEFTBOUNDP:
    case VHPIRIGHTBOUNDP: {
      if (ref.kind != VHPIINTRANGEK) {
        res = 0;
        return AVHPIERRORBADREL;
      }
      res = 0;
      if (int_range_is_i32(ref)) {
        auto r = static_cast<const zelk_range_i32*>(ref.range_bounds);
        // The direction is reported as 1 for "to" and 0 for "downto"; the bounds are given as
        // declared, so (7 downto 0) has 7 on the left.
        res = prop == VHPIISUPP ? (r->dir == DIR_TO ? 1 : 0) : prop == VHPILEFTBOUNDP ? r->left : r->right;
      }
      return AVHPIERROROK;
    }
    case VHPILINENOP: {
      // Line and column are packed into one word, which is read from the block, the instance
      // statement or the object according to the kind. For other kinds res is left as it was.
      uint32_t linecol;
      switch (ref.kind) {
        case VHPIARCHBODYK:
        case VHPIBLOCKSTMTK:
        case VHPIENTITYDECLK:
        case VHPIIFGENERATEK:
        case VHPIPACKINSTK:
        case VHPIPROCESSSTMTK:
          linecol = as_block(ref.context.block)->linecol;
          break;
        case VHPICOMPINSTSTMTK:
          linecol = as<zelk_rtin_instance>(ref.instance_rti)->linecol;
          break;
        case VHPICONSTDECLK:
        case VHPIGENERICDECLK:
        case VHPIPORTDECLK:
        case VHPISIGDECLK:
          linecol = as_object(ref.object_rti)->linecol;
          break;
        default:
          return AVHPIERRORNOTIMPLEMENTED;
      }
      res = rtis_utils::get_linecol_line(linecol);
      return AVHPIERROROK;
    }
    default:
      return AVHPIERRORNOTIMPLEMENTED;
  }
}

// The overload for properties that are true or false, which here means the direction of an integer
// range. vhpi_handle_by_array_index reaches it by passing a bool.
avhpierrort vhpi_get(vhpiintpropertyt prop, const vhpihandlet& ref, bool& res) {
  if (prop != VHPIISUPP)
    return AVHPIERRORNOTIMPLEMENTED;
  if (ref.kind != VHPIINTRANGEK) {
    res = false;
    return AVHPIERRORBADREL;
  }
  if (!int_range_is_i32(ref))
    return AVHPIERRORNOTIMPLEMENTED;
  res = static_cast<const zelk_range_i32*>(ref.range_bounds)->dir == DIR_TO;
  return AVHPIERROROK;
}

// Returns the full length of the value, which can exceed the size of buf: a result above
// buf.size() means the text was cut, and the caller can ask again with a larger buffer. A property
// without a value for this handle gives 0.
int32_t vhpi_get_str(vhpistrpropertyt prop, const vhpihandlet& ref, std::span<char> buf) {
  str_sink s{buf};
  switch (prop) {
    case VHPINAMEP:
      name_property(s, ref);
      break;
    case VHPIFULLNAMEP:
      full_name_property(s, ref);
      break;
    case VHPIFILENAMEP:
      s.add(vhpi_get_str(VHPIFILENAMEP, ref));
      break;
    case VHPICOMPNAMEP:
      if (ref.kind == VHPICOMPINSTSTMTK) {
        zelk_rti_access unit = as<zelk_rtin_instance>(ref.instance_rti)->instance;
        // The name is given when the statement instantiates a component; a direct instantiation of
        // an entity leaves the value empty.
        if (unit != nullptr && unit->kind == ZELK_RTIK_COMPONENT)
          s.add(rti_name(unit));
      }
      break;
    case VHPILIBLOGICALNAMEP:
      if (ref.kind == VHPIPACKINSTK || ref.kind == VHPIENTITYDECLK || ref.kind == VHPIARCHBODYK)
        s.add(library_name(ref.context.block));
      break;
    default:
      break;
  }
  return s.len;
}

const char* vhpi_get_str(vhpistrpropertyt prop, const vhpihandlet& ref) {
  if (prop != VHPIFILENAMEP)
    return nullptr;
  // Climbs to the nearest design unit, which is where the file name is recorded. Processes and
  // blocks are passed through, but a generate body stops the search, so a process inside a
  // generate statement has no file name here. The pointer leads into the RTI and is not the
  // caller's to free.
  for (zelk_rti_access b = ref.context.block; b != nullptr; b = as_block(b)->parent) {
    switch (b->kind) {
      case ZELK_RTIK_PACKAGE:
      case ZELK_RTIK_PACKAGE_BODY:
      case ZELK_RTIK_ENTITY:
      case ZELK_RTIK_ARCHITECTURE:
        return as<zelk_rtin_block_filename>(b)->filename;
      case ZELK_RTIK_PROCESS:
      case ZELK_RTIK_BLOCK:
        break;
      default:
        return nullptr;  // top, library, generate bodies
    }
  }
  return nullptr;
}

vhpimodet vhpi_get_mode(const vhpihandlet& ref) {
  if (ref.kind != VHPIPORTDECLK)
    return VHPIERRORMODE;
  // The mode shares its field with other flags, so it is masked before it is compared.
  switch (ref.object_rti->mode & zelk_rti_signal_mode_mask) {
    case zelk_rti_signal_mode_linkage:
      return VHPILINKAGEMODE;
    case zelk_rti_signal_mode_buffer:
      return VHPIBUFFERMODE;
    case zelk_rti_signal_mode_out:
      return VHPIOUTMODE;
    case zelk_rti_signal_mode_inout:
      return VHPIINOUTMODE;
    case zelk_rti_signal_mode_in:
      return VHPIINMODE;
    default:
      return VHPIERRORMODE;
  }
}

vhpientityclasst vhpi_get_entityclass(const vhpihandlet& ref) {
  return ref.kind == VHPIARCHBODYK ? VHPIARCHITECTUREEC : VHPIERROREC;
}

// Returns the RTI's own string without building a text, which is why a for-generate gives its
// label alone, where name_property would add the iteration, as in "gen(3)". Null means that the
// kind has no such name.
const char* avhpi_get_base_name(const vhpihandlet& ref) {
  switch (ref.kind) {
    case VHPICOMPINSTSTMTK:
      return rti_name(ref.instance_rti);
    case VHPICONSTDECLK:
    case VHPIGENERICDECLK:
    case VHPIPORTDECLK:
    case VHPISIGDECLK:
      return rti_name(ref.object_rti);
    case VHPIENUMTYPEDECLK:
    case VHPISUBTYPEDECLK:
      return rti_name(ref.type_rti);
    case VHPIARCHBODYK:
    case VHPIBLOCKSTMTK:
    case VHPIENTITYDECLK:
    case VHPIPACKINSTK:
    case VHPIPROCESSSTMTK:
      return rti_name(ref.context.block);
    case VHPIFORGENERATEK:
    case VHPIIFGENERATEK:
    case VHPIROOTINSTK:
      return rti_name(as_block(ref.context.block)->parent);
    default:
      return nullptr;
  }
}

zelk_rti_access avhpi_get_rti(const vhpihandlet& ref) {
  // Objects give their declaration node, and enumeration types and subtype indications their type
  // node; other kinds give null, even where type_rti is set.
  if (is_object_kind(ref.kind))
    return ref.object_rti;
  if (ref.kind == VHPIENUMTYPEDECLK || ref.kind == VHPISUBTYPEINDICK)
    return ref.type_rti;
  return nullptr;
}

void* avhpi_get_address(const vhpihandlet& ref) {
  if (is_object_kind(ref.kind)) {
    // In a package the base is null and the location is the address itself.
    return loc_to_addr(ref.context.block->depth, as_object(ref.object_rti)->loc, ref.context);
  }
  // The address was worked out when the element was indexed or scanned, and can be null if the
  // object had none.
  if (ref.kind == VHPIINDEXEDNAMEK)
    return ref.element_address;
  return nullptr;
}

bool vhpi_compare_handles(const vhpihandlet& l, const vhpihandlet& r) {
  if (l.kind != r.kind)
    return false;
  // The context is left out for types, so one type reached through two instances compares equal
  // here, while the == operator tells the two handles apart.
  if (is_type_kind(l.kind))
    return l.type_rti == r.type_rti;
  return l == r;
}

// Overwrites the stored value directly, for a generic or an element whose base type is a 64-bit
// physical type; other kinds of handle are not served.
avhpierrort vhpi_put_value(const vhpihandlet& ref, int64_t val) {
  void* target;
  zelk_rti_access type;
  if (ref.kind == VHPIGENERICDECLK) {
    target = avhpi_get_address(ref);
    type = as_object(ref.object_rti)->obj_type;
  } else if (ref.kind == VHPIINDEXEDNAMEK) {
    target = ref.element_address;
    type = ref.element_type_rti;
  } else {
    return AVHPIERRORNOTIMPLEMENTED;
  }
  // The base type is checked before the store because eight bytes are written: a narrower target
  // would have its neighbours overwritten.
  if (target == nullptr || get_base_type(type)->kind != ZELK_RTIK_TYPE_P64)
    return AVHPIERRORHANDLE;
  *static_cast<int64_t*>(target) = val;
  return AVHPIERROROK;
}

}  // namespace qon::avhpi
