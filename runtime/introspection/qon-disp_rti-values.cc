// Texts of RTI nodes and of the values they describe.
#include <algorithm>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-disp_rti.hh"
#include "qon-errors.hh"
#include "qon-rtis_utils.hh"

namespace qon::disp_rti {

using namespace rtis_addr;

namespace {

// Reads the name through the scalar node's struct whatever the kind. disp_subtype_indication uses
// it on access, file, record and protected nodes too, so those structs must keep their name at the
// same place as the scalar one.
const char* type_name(zelk_rti_access t) { return as<zelk_rtin_type_scalar>(t)->name; }

// pos indexes names directly and isn't checked here, so callers must pass a position that the type
// has.
const char* enum_literal(zelk_rti_access enum_type, uint32_t pos) {
  return as<zelk_rtin_type_enum>(enum_type)->names[pos];
}

// The first entry of units is the one shown after a physical value. The raw number is printed
// unscaled beside it, so this entry has to be the unit in which values are counted.
const char* primary_unit_name(zelk_rti_access phys_type) {
  return rtis_utils::get_physical_unit_name(as<zelk_rtin_type_physical>(phys_type)->units[0]);
}

// A subtype's layout is a location relative to the subtype's own depth, so ctx must lead to the
// scope that declares it.
const void* subtype_layout(zelk_rti_access st, rti_context ctx) {
  return loc_to_addr(st->depth, as<zelk_rtin_subtype_composite>(st)->layout, ctx);
}

// Alignment of a value of a static type in the design's storage: that of its widest scalar.
uintptr_t value_alignment(zelk_rti_access t) {
  // Subtypes and arrays are stripped by recursion until scalars are left, and a record takes the
  // largest result of its elements: an E8 and an I32 give max(1, 4) = 4. disp_record_value uses
  // this to find where the next static record starts.
  switch (t->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      return 1;
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_P32:
    // A file object is stored as a 32-bit integer, which is also how disp_value reads and steps
    // over it.
    case ZELK_RTIK_TYPE_FILE:
      return 4;
    case ZELK_RTIK_SUBTYPE_SCALAR:
      return value_alignment(as<zelk_rtin_subtype_scalar>(t)->basetype);
    case ZELK_RTIK_SUBTYPE_ARRAY:
    case ZELK_RTIK_SUBTYPE_RECORD:
      return value_alignment(as<zelk_rtin_subtype_composite>(t)->basetype);
    case ZELK_RTIK_TYPE_ARRAY:
      return value_alignment(as<zelk_rtin_type_array>(t)->element);
    case ZELK_RTIK_TYPE_RECORD: {
      auto rec = as<zelk_rtin_type_record>(t);
      // Starting at 1 gives a record without elements an alignment that leaves addresses
      // unchanged.
      uintptr_t a = 1;
      for (uint32_t i = 0; i < rec->nbrel; i++)
        a = std::max(a, value_alignment(as<zelk_rtin_element>(rec->elements[i])->eltype));
      return a;
    }
    // The 64-bit scalars I64, F64 and P64 end up here, together with the kinds not listed above.
    default:
      return 8;
  }
}

}  // namespace

// Anonymous types and subtypes have a null name. Callers that want such a type spelled out test
// for null before coming here, as disp_subtype_indication does.
void disp_name(const char* name) { astdio::put(name != nullptr ? name : "<anonymous>"); }

void disp_kind(uint8_t kind) {
  // The position in the table is the kind's number, so a new kind needs its text at exactly that
  // position. A null entry marks a number that has no text.
  static constexpr const char* names[] = {
      "zelk_rtik_top", nullptr, "zelk_rtik_package", "zelk_rtik_package_body", "zelk_rtik_entity",
      "zelk_rtik_architecture", "zelk_rtik_process", "zelk_rtik_block", "zelk_rtik_if_generate",
      "zelk_rtik_case_generate", "zelk_rtik_for_generate", "zelk_rtik_generate_body", "zelk_rtik_instance",
      "zelk_rtik_constant", "zelk_rtik_iterator", "zelk_rtik_variable", "zelk_rtik_signal", "zelk_rtik_file",
      "zelk_rtik_port", "zelk_rtik_generic", "zelk_rtik_alias", "zelk_rtik_guard", "zelk_rtik_component",
      "zelk_rtik_attribute", "zelk_rtik_type_b1", "zelk_rtik_type_e8", "zelk_rtik_type_e32",
      "zelk_rtik_type_i32", nullptr, nullptr, nullptr, "zelk_rtik_type_p64", "zelk_rtik_type_access",
      "zelk_rtik_type_array", "zelk_rtik_type_record", "zelk_rtik_type_unbounded_record", "zelk_rtik_type_file",
      "zelk_rtik_subtype_scalar", "zelk_rtik_subtype_array", "zelk_rtik_subtype_unbounded_array",
      "zelk_rtik_subtype_record", "zelk_rtik_subtype_unbounded_record", nullptr, "zelk_rtik_type_protected",
      "zelk_rtik_element", "zelk_rtik_unit64", "zelk_rtik_unitptr", "zelk_rtik_attribute_transaction",
      "zelk_rtik_attribute_quiet", "zelk_rtik_attribute_stable", "zelk_rtik_psl_assert",
      "zelk_rtik_psl_assume", "zelk_rtik_psl_cover", "zelk_rtik_psl_endpoint", nullptr,
  };
  // This catches a table of the wrong length, but not two texts in the wrong order.
  static_assert(sizeof(names) / sizeof(names[0]) == ZELK_RTIK_ERROR + 1);
  // The range test must come first because it guards the index. Kinds past the table and kinds
  // with a null entry both print their number: kind 1 gives "zelk_rtik_#1".
  if (kind <= ZELK_RTIK_ERROR && names[kind] != nullptr) {
    astdio::put(names[kind]);
  } else {
    astdio::put("zelk_rtik_#");
    astdio::put_u32(std_output::stream(), kind);
  }
}

void disp_depth(uint8_t depth) {
  astdio::put(", D=");
  astdio::put_u32(std_output::stream(), depth);
}

void disp_indent(int32_t count) {
  for (int32_t i = 0; i < count; i++)
    astdio::put(' ');
}

// Line and column share one word, with the column in the low 8 bits. The value 3077 is 12 * 256 +
// 5 and prints "sloc=12:5"; a column can't exceed 255.
void disp_linecol(uint32_t linecol) {
  astdio::put("sloc=");
  astdio::put_u32(std_output::stream(), linecol >> 8);
  astdio::put(':');
  astdio::put_u32(std_output::stream(), linecol & 0xff);
}

void disp_enum_value(FILE* stream, zelk_rti_access enum_type, uint32_t pos) {
  astdio::put(stream, enum_literal(enum_type, pos));
}

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

value_step peek_value_and_update(zelk_rti_access type, const void* addr, bool is_sig) {
  // size is the step for a value in plain storage. A signal doesn't use it, yet the switch runs
  // for both, so a kind that isn't handled is rejected either way. The default case leaves size
  // unset and relies on internal_error not returning.
  uint32_t size;
  switch (type->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      size = 1;
      break;
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_P32:
      size = 4;
      break;
    case ZELK_RTIK_TYPE_I64:  // 64-bit integer objects are shown like the 32-bit ones
    case ZELK_RTIK_TYPE_F64:
    case ZELK_RTIK_TYPE_P64:
      size = 8;
      break;
    default:
      errors::internal_error("disp_rti.peek_value_and_update");
  }
  if (is_sig) {
    // A signal object holds one signal pointer per scalar; its value is the effective value.
    auto sig = *static_cast<zelk_signal* const*>(addr);
    // The step is one pointer whatever the scalar's own size: three E8 signals advance the address
    // by 24 bytes on a 64-bit host, where three plain E8 values advance it by 3.
    return {sig->value_storage, add(addr, uint32_t(sizeof(zelk_signal*)))};
  }
  return {addr, add(addr, size)};
}

// base_type must be a base type, since subtype kinds end in internal_error; disp_value strips a
// scalar subtype first. The result is the address of the following scalar, which lets array code
// walk its elements without knowing their size.
const void* disp_scalar_value(FILE* stream, zelk_rti_access base_type, const void* addr, bool is_sig) {
  value_step st = peek_value_and_update(base_type, addr, is_sig);
  switch (base_type->kind) {
    case ZELK_RTIK_TYPE_B1:
      // A byte other than 0 counts as position 1, so the lookup stays within the two literals.
      disp_enum_value(stream, base_type, *static_cast<const uint8_t*>(st.value) != 0 ? 1 : 0);
      break;
    case ZELK_RTIK_TYPE_E8:
      disp_enum_value(stream, base_type, *static_cast<const uint8_t*>(st.value));
      break;
    case ZELK_RTIK_TYPE_E32:
      disp_enum_value(stream, base_type, *static_cast<const uint32_t*>(st.value));
      break;
    case ZELK_RTIK_TYPE_I32:
      astdio::put_i32(stream, *static_cast<const int32_t*>(st.value));
      break;
    case ZELK_RTIK_TYPE_I64:
      astdio::put_i64(stream, *static_cast<const int64_t*>(st.value));
      break;
    case ZELK_RTIK_TYPE_F64:
      astdio::put_f64(stream, *static_cast<const double*>(st.value));
      break;
    case ZELK_RTIK_TYPE_P32:
      astdio::put_i32(stream, *static_cast<const int32_t*>(st.value));
      astdio::put(stream, ' ');
      astdio::put(stream, primary_unit_name(base_type));
      break;
    // The number is a count of the primary unit and no larger unit is chosen: 1500 in a type whose
    // first unit is fs prints "1500 fs".
    case ZELK_RTIK_TYPE_P64:
      astdio::put_i64(stream, *static_cast<const int64_t*>(st.value));
      astdio::put(stream, ' ');
      astdio::put(stream, primary_unit_name(base_type));
      break;
    default:
      errors::internal_error("disp_rti.disp_scalar_value");
  }
  return st.next;
}

const void* disp_array_as_string(FILE* stream, zelk_rti_access el_type, uint32_t len, const void* addr,
                                 bool is_sig) {
  // Tells whether a quoted string is open. Character literals, known by their leading apostrophe,
  // are gathered into one string, and other literals stand alone, joined by " & ". The elements
  // 'a', 'b', NUL, 'c' come out as "ab" & NUL & "c".
  bool in_quotes = false;
  for (uint32_t i = 0; i < len; i++) {
    value_step st = peek_value_and_update(el_type, addr, is_sig);
    // Reading a single byte is enough because disp_array_value_1 sends only B1 and E8 elements
    // here; the default case below stops other kinds.
    uint8_t b = *static_cast<const uint8_t*>(st.value);
    const char* name;
    switch (el_type->kind) {
      case ZELK_RTIK_TYPE_B1:
        name = enum_literal(el_type, b != 0 ? 1 : 0);
        break;
      case ZELK_RTIK_TYPE_E8:
        name = enum_literal(el_type, b);
        break;
      default:
        errors::internal_error("disp_rti.disp_array_as_string");
    }
    if (name[0] == '\'') {
      if (!in_quotes) {
        // At i = 0 nothing has been written yet, so there is nothing to join to.
        if (i != 0)
          astdio::put(stream, " & ");
        astdio::put(stream, '"');
        in_quotes = true;
      }
      // name[0] is the apostrophe, so name[1] is the character itself.
      astdio::put(stream, name[1]);
    } else {
      // The string has to be closed before the separator is written, or " & " would land inside
      // the quotes.
      if (in_quotes) {
        astdio::put(stream, '"');
        in_quotes = false;
      }
      if (i != 0)
        astdio::put(stream, " & ");
      astdio::put(stream, name);
    }
    addr = st.next;
  }
  // The string is still open when the last element was a character literal.
  if (in_quotes)
    astdio::put(stream, '"');
  return addr;
}

// Prints dimension dim and recurses for the inner ones, handing addr along so that elements are
// read in storage order with the last index running fastest. A 2 by 3 array makes two inner calls
// of three elements each and has the shape ((a, b, c), (d, e, f)).
value_place disp_array_value_1(FILE* stream, const zelk_rtin_type_array* arr, rti_context ctx, uint32_t dim,
                               const void* addr, const void* bounds, bool is_sig) {
  zelk_rti_access index_base = get_base_type(arr->indexes[dim]);
  // extract_range also moves bounds past the range it returns. From here on bounds describes the
  // next dimension or, after the last one, the element.
  const void* range = extract_range(bounds, index_base);
  // A missing range counts as length 0, so no element is read when the bounds aren't known.
  uint32_t len = range == nullptr ? 0 : range_to_length(range, index_base);
  bool last = dim + 1 == arr->nbr_dim;
  zelk_rti_access el = arr->element;
  // The test looks at the element's own kind: an element type given as a scalar subtype isn't
  // stripped here and takes the parenthesised form instead.
  if (last && (el->kind == ZELK_RTIK_TYPE_B1 || el->kind == ZELK_RTIK_TYPE_E8))
    return {disp_array_as_string(stream, el, len, addr, is_sig), bounds};
  astdio::put(stream, '(');
  if (len == 0)
    astdio::put(stream, "<>");
  // addr is replaced by what each call gives back, since only the callee knows how much storage it
  // went through.
  for (uint32_t i = 0; i < len; i++) {
    if (i != 0)
      astdio::put(stream, ", ");
    if (last)
      addr = disp_value(stream, el, ctx, addr, array_layout_to_element(bounds, el), is_sig).addr;
    else
      addr = disp_array_value_1(stream, arr, ctx, dim + 1, addr, bounds, is_sig).addr;
  }
  astdio::put(stream, ')');
  // The bounds after this dimension's ones, whether or not an element consumed them.
  if (!last) {
    // The inner calls advanced their own copies of bounds, so the inner ranges are skipped here
    // once: from dimension 0 of 3, two ranges. This gives the same result when the length is 0 and
    // no inner call was made.
    const void* b = bounds;
    for (uint32_t d = dim + 1; d < arr->nbr_dim; d++)
      extract_range(b, get_base_type(arr->indexes[d]));
    bounds = b;
  }
  return {addr, bounds};
}

const void* disp_record_value(FILE* stream, const zelk_rtin_type_record* rec, rti_context ctx, const void* addr,
                              const void* layout, bool is_sig) {
  astdio::put(stream, '(');
  // A record without elements keeps this value and so takes no space.
  const void* end = addr;
  for (uint32_t i = 0; i < rec->nbrel; i++) {
    auto el = as<zelk_rtin_element>(rec->elements[i]);
    if (i != 0)
      astdio::put(stream, ", ");
    disp_name(el->name);
    astdio::put(stream, " => ");
    // Elements are located from the record's start and not by stepping on from the previous one,
    // so gaps between them don't matter. p.bounds goes along for elements whose type has no bounds
    // of its own.
    rtis_utils::element_place p = rtis_utils::record_to_element(const_cast<void*>(addr), el, is_sig, layout);
    const void* after = disp_value(stream, el->eltype, ctx, p.addr, p.bounds, is_sig).addr;
    // Elements that aren't statically placed don't count towards the end. Taking the maximum makes
    // the result independent of the order in which elements are laid out.
    if (el->common.mode == zelk_rti_element_static && after > end)
      end = after;
  }
  astdio::put(stream, ')');
  // An array of records steps by the record's size: a layout holds it (value size, then signal
  // size); a static record ends after its last element, padded to its alignment as values are
  // (signal pointers need no padding).
  if (layout != nullptr)
    return add(addr, static_cast<const uint32_t*>(layout)[is_sig ? 1 : 0]);
  // With an I32 at offset 0 and an E8 at offset 4, end is at offset 5 and alignment 4 brings it to
  // 8, where the next record of an array starts. As signals the two elements are two pointers, and
  // end is already the right place.
  return is_sig ? end : align(end, value_alignment(&rec->common));
}

// Returns where the next value starts and the bounds that remain for it. Only the array kinds that
// take their ranges from bounds give back an advanced pointer; the other kinds return bounds as
// received.
value_place disp_value(FILE* stream, zelk_rti_access type, rti_context ctx, const void* addr, const void* bounds,
                       bool is_sig) {
  switch (type->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
      return {disp_scalar_value(stream, type, addr, is_sig), bounds};
    case ZELK_RTIK_SUBTYPE_SCALAR:
      return {disp_scalar_value(stream, as<zelk_rtin_subtype_scalar>(type)->basetype, addr, is_sig), bounds};
    case ZELK_RTIK_TYPE_ARRAY:
      return disp_array_value_1(stream, as<zelk_rtin_type_array>(type), ctx, 0, addr, bounds, is_sig);
    // A constrained subtype finds its ranges in its own layout, so the caller's bounds aren't
    // consumed and go back unchanged.
    case ZELK_RTIK_SUBTYPE_ARRAY: {
      auto base = as<zelk_rtin_type_array>(as<zelk_rtin_subtype_composite>(type)->basetype);
      const void* b = array_layout_to_bounds(subtype_layout(type, ctx));
      return {disp_array_value_1(stream, base, ctx, 0, addr, b, is_sig).addr, bounds};
    }
    // The subtype has no ranges of its own, so bounds must be those of the object being shown.
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY: {
      auto base = as<zelk_rtin_type_array>(as<zelk_rtin_subtype_composite>(type)->basetype);
      return disp_array_value_1(stream, base, ctx, 0, addr, bounds, is_sig);
    }
    // Records and files give back the address after them, so that arrays of them step on.
    case ZELK_RTIK_TYPE_RECORD: {
      // A complex record's layout is elaborated; a static one's elements need none.
      auto rec = as<zelk_rtin_type_record>(type);
      // rec->layout is resolved only for a complex type. Otherwise bounds is passed on, and a null
      // there makes disp_record_value work out the end from the elements.
      const void* layout = rti_complex_type(type) ? loc_to_addr(type->depth, rec->layout, ctx) : bounds;
      return {disp_record_value(stream, rec, ctx, addr, layout, is_sig), bounds};
    }
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
      return {disp_record_value(stream, as<zelk_rtin_type_record>(type), ctx, addr, bounds, is_sig), bounds};
    case ZELK_RTIK_SUBTYPE_RECORD:
      return {disp_record_value(stream, as<zelk_rtin_type_record>(as<zelk_rtin_subtype_composite>(type)->basetype),
                                ctx, addr, subtype_layout(type, ctx), is_sig),
              bounds};
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD:
      return {disp_record_value(stream, as<zelk_rtin_type_record>(as<zelk_rtin_subtype_composite>(type)->basetype),
                                ctx, addr, bounds, is_sig),
              bounds};
    case ZELK_RTIK_TYPE_FILE:
      astdio::put(stream, "File#");
      astdio::put_i32(stream, *static_cast<const int32_t*>(addr));
      return {add(addr, uint32_t(sizeof(int32_t))), bounds};
    case ZELK_RTIK_TYPE_PROTECTED:
      astdio::put(stream, "Unhandled protected type");
      return {addr, bounds};
    // A kind not handled above prints its name and lets the dump go on, unlike the scalar helpers,
    // which stop with internal_error.
    default:
      astdio::put(stream, "Unknown Rti Kind : ");
      disp_kind(type->kind);
      return {addr, bounds};
  }
}

// ---------------------------------------------------------------------------------------------
// Ranges and subtype indications
// ---------------------------------------------------------------------------------------------

void disp_range(FILE* stream, zelk_rti_access base_type, const void* range) {
  // The kind decides as which struct the range is read, so base_type must be the base of the type
  // the range belongs to. Left comes before right whatever the direction, and limits of a physical
  // type are bare numbers without a unit.
  switch (base_type->kind) {
    case ZELK_RTIK_TYPE_B1: {
      auto r = static_cast<const zelk_range_b1*>(range);
      disp_enum_value(stream, base_type, r->left != 0 ? 1 : 0);
      astdio::vhdl::put_dir(stream, r->dir);
      disp_enum_value(stream, base_type, r->right != 0 ? 1 : 0);
      return;
    }
    case ZELK_RTIK_TYPE_E8: {
      auto r = static_cast<const zelk_range_e8*>(range);
      disp_enum_value(stream, base_type, r->left);
      astdio::vhdl::put_dir(stream, r->dir);
      disp_enum_value(stream, base_type, r->right);
      return;
    }
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_P32: {
      auto r = static_cast<const zelk_range_i32*>(range);
      astdio::put_i32(stream, r->left);
      astdio::vhdl::put_dir(stream, r->dir);
      astdio::put_i32(stream, r->right);
      return;
    }
    case ZELK_RTIK_TYPE_F64: {
      auto r = static_cast<const zelk_range_f64*>(range);
      astdio::put_f64(stream, r->left);
      astdio::vhdl::put_dir(stream, r->dir);
      astdio::put_f64(stream, r->right);
      return;
    }
    case ZELK_RTIK_TYPE_I64:
    case ZELK_RTIK_TYPE_P64: {
      auto r = static_cast<const zelk_range_i64*>(range);
      astdio::put_i64(stream, r->left);
      astdio::vhdl::put_dir(stream, r->dir);
      astdio::put_i64(stream, r->right);
      return;
    }
    default:
      astdio::put(stream, "?Scal");
  }
}

// The location of the range is relative to the depth of the subtype, not of the base type, which
// only settles how the limits are read and printed.
void disp_subtype_scalar_range(FILE* stream, zelk_rti_access subtype, rti_context ctx) {
  auto st = as<zelk_rtin_subtype_scalar>(subtype);
  disp_range(stream, st->basetype, loc_to_addr(subtype->depth, st->range_loc, ctx));
}

void disp_type_array_bounds(const zelk_rtin_type_array* arr, const void* bounds) {
  astdio::put(" (");
  // Each extract_range moves bounds on by one dimension. After the loop it points at the element's
  // layout, which is why an unbounded element can be shown from it as a further group in
  // parentheses.
  for (uint32_t d = 0; d < arr->nbr_dim; d++) {
    if (d != 0)
      astdio::put(", ");
    zelk_rti_access index_base = get_base_type(arr->indexes[d]);
    const void* range = extract_range(bounds, index_base);
    if (range != nullptr)
      disp_range(std_output::stream(), index_base, range);
    else
      astdio::put("?Scal");
  }
  astdio::put(')');
  if (rtis_utils::is_unbounded(arr->element))
    disp_type_composite_bounds(arr->element, bounds);
}

void disp_type_record_bounds(const zelk_rtin_type_record* rec, const void* layout) {
  astdio::put(" (");
  // A flag is needed in place of i != 0 because skipped elements must not leave a comma behind.
  bool first = true;
  for (uint32_t i = 0; i < rec->nbrel; i++) {
    auto el = as<zelk_rtin_element>(rec->elements[i]);
    // Only unbounded elements are listed, as the bounds of the others are fixed by their own
    // types. In a record with an unbounded data and a plain valid, only data appears.
    if (!rtis_utils::is_unbounded(el->eltype))
      continue;
    if (!first)
      astdio::put(", ");
    first = false;
    disp_name(el->name);
    // The layout of an unbounded element is embedded in that of the record, layout_off bytes from
    // its start.
    disp_type_composite_bounds(el->eltype, add(layout, el->layout_off));
  }
  astdio::put(')');
}

// Calls back into the array and record helpers, so nested unbounded types are followed to any
// depth. It takes a layout, which for an array must first be turned into bounds.
void disp_type_composite_bounds(zelk_rti_access type, const void* layout) {
  zelk_rti_access base = get_base_type(type);
  switch (base->kind) {
    case ZELK_RTIK_TYPE_ARRAY:
      disp_type_array_bounds(as<zelk_rtin_type_array>(base), array_layout_to_bounds(layout));
      break;
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
      disp_type_record_bounds(as<zelk_rtin_type_record>(base), layout);
      break;
    default:
      errors::internal_error("disp_rti.disp_type_composite_bounds");
  }
}

// Null bounds stand for an unconstrained type with no object at hand, and then the name is all
// there is to print.
void disp_type_array_name(const zelk_rtin_type_array* arr, const void* bounds) {
  disp_name(arr->name);
  if (bounds != nullptr)
    disp_type_array_bounds(arr, bounds);
}

void disp_type_record_name(const zelk_rtin_type_record* rec, const void* layout) {
  disp_name(rec->name);
  if (layout != nullptr)
    disp_type_record_bounds(rec, layout);
}

// A named type is printed by name, while an anonymous constrained subtype is spelled out from its
// base and ranges. storage is read only for an unconstrained array and may be null when there is
// no object.
void disp_subtype_indication(zelk_rti_access type, rti_context ctx, const void* storage) {
  switch (type->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
    case ZELK_RTIK_TYPE_E32:
    case ZELK_RTIK_TYPE_I32:
    case ZELK_RTIK_TYPE_I64:
    case ZELK_RTIK_TYPE_ACCESS:
    case ZELK_RTIK_TYPE_FILE:
    case ZELK_RTIK_TYPE_RECORD:
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
    case ZELK_RTIK_TYPE_PROTECTED:
      disp_name(type_name(type));
      return;
    case ZELK_RTIK_TYPE_ARRAY:
      // An unconstrained object is a fat pointer: its bounds are the second word.
      disp_type_array_name(as<zelk_rtin_type_array>(type),
                           storage != nullptr ? static_cast<const void* const*>(storage)[1] : nullptr);
      return;
    case ZELK_RTIK_SUBTYPE_SCALAR: {
      auto st = as<zelk_rtin_subtype_scalar>(type);
      if (st->name != nullptr) {
        disp_name(st->name);
        return;
      }
      // The base type is shown without reference to a scope or an object, so it gets the null
      // context; only the range after it needs ctx.
      disp_subtype_indication(st->basetype, rtis_addr::null_context, nullptr);
      astdio::put(" range ");
      disp_subtype_scalar_range(std_output::stream(), type, ctx);
      return;
    }
    // The layout is looked up only for an anonymous subtype, as a named one returns before ctx is
    // used.
    case ZELK_RTIK_SUBTYPE_ARRAY: {
      auto st = as<zelk_rtin_subtype_composite>(type);
      if (st->name != nullptr) {
        disp_name(st->name);
        return;
      }
      disp_type_array_name(as<zelk_rtin_type_array>(st->basetype), array_layout_to_bounds(subtype_layout(type, ctx)));
      return;
    }
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY: {
      auto st = as<zelk_rtin_subtype_composite>(type);
      if (st->name != nullptr)
        disp_name(st->name);
      else
        astdio::put("?sub-arr?");
      return;
    }
    case ZELK_RTIK_SUBTYPE_RECORD: {
      auto st = as<zelk_rtin_subtype_composite>(type);
      if (st->name != nullptr) {
        disp_name(st->name);
        return;
      }
      disp_type_record_name(as<zelk_rtin_type_record>(st->basetype), subtype_layout(type, ctx));
      return;
    }
    default:
      disp_kind(type->kind);
      astdio::put(' ');
  }
}

}  // namespace qon::disp_rti
