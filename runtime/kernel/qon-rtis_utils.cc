/*
 * Turns contexts and values into text, and typed objects into addresses with bounds. Path names
 * are built from the innermost region outwards by prepending to an rstring, climbing with
 * get_parent_context inside a unit and with get_instance_link between units. Values are written in
 * two forms, appended to a vstring or prepended to an rstring, the latter for generate indexes
 * within a path. object_to_base_bounds finds the data of an object, and record_to_element then
 * goes from a record to one element, taking the offset from the layout when the type alone does
 * not fix it.
 */
#include "qon-rtis_utils.hh"

#include <cstdlib>
#include <cstring>

#include "qon-errors.hh"
#include "qon-std_output.hh"
#include "qon-to_strings.hh"

namespace qon::rtis_utils {

using namespace rtis_addr;

namespace {

inline zelk_rti_access need(zelk_rti_access n) {
  if (n == nullptr) [[unlikely]]
    std::abort();
  return n;
}

inline const zelk_rtin_block* as_block(zelk_rti_access n) { return as<zelk_rtin_block>(n); }
inline const char* block_name(zelk_rti_access n) { return as_block(n)->name; }

// The position indexes the literal table directly with no range check, and enum_type has to be the
// enumeration itself, not a subtype of it.
const char* enum_literal(zelk_rti_access enum_type, uint32_t pos) {
  return as<zelk_rtin_type_enum>(enum_type)->names[pos];
}

// Physical values are printed as counts of the first unit in the table.
const char* primary_unit_name(zelk_rti_access phys_type) {
  return get_physical_unit_name(as<zelk_rtin_type_physical>(phys_type)->units[0]);
}

}  // namespace

// Text goes in back to front, so the closing parenthesis is added before the name and the opening
// one after it. Take instance u of entity f(b) inside top e(a), with ':' as separator: the result
// is :e:u, or :e(a):u@f(b) in instance mode. Text already in r stays as the tail of the path.
void get_path_name(rstrings::rstring& r, rti_context ctx, char sep, bool instance_mode) {
  using rstrings::prepend;
  for (;;) {
    zelk_rti_access n = ctx.block;
    // A context without a block has no name or parent to follow, so the path ends with this
    // marker.
    if (n == nullptr) {
      prepend(r, "???");
      return;
    }
    switch (n->kind) {
      case ZELK_RTIK_ENTITY: {
        // Seen from its entity, an instance names the architecture it was elaborated with.
        zelk_rti_access arch = static_cast<const zelk_entity_link_type*>(ctx.base)->rti;
        if (arch == nullptr) {
          prepend(r, block_name(n));
          return;
        }
        ctx.block = arch;
        break;
      }
      case ZELK_RTIK_ARCHITECTURE: {
        if (instance_mode) {
          prepend(r, ')');
          prepend(r, block_name(n));
          prepend(r, '(');
        }
        instance_link link = get_instance_link(ctx.base);
        // The entity's name is always shown for the top, which has no instantiation label. Below
        // the top the label is enough, except in instance mode.
        if (link.stmt == nullptr || instance_mode)
          prepend(r, block_name(need(as_block(n)->parent)));
        if (link.stmt == nullptr) {
          prepend(r, sep);
          return;
        }
        if (instance_mode)
          prepend(r, '@');
        prepend(r, link.stmt->name);
        prepend(r, sep);
        // Leaves this instance's memory: both the base and the block now belong to the unit that
        // holds the instantiation.
        ctx = link.parent;
        break;
      }
      case ZELK_RTIK_PROCESS:
      case ZELK_RTIK_BLOCK:
        prepend(r, block_name(n));
        prepend(r, sep);
        ctx = get_parent_context(ctx);
        break;
      case ZELK_RTIK_PSL_ASSERT:
      case ZELK_RTIK_PSL_ASSUME:
      case ZELK_RTIK_PSL_COVER:
        prepend(r, as<zelk_rtin_psl_directive>(n)->name);
        prepend(r, sep);
        ctx = get_parent_context(ctx);
        break;
      case ZELK_RTIK_PACKAGE:
      case ZELK_RTIK_PACKAGE_BODY: {
        // A package is outside the instance tree: its path is its library and its name, in
        // both modes; a body stands for its package.
        zelk_rti_access pkg = n->kind == ZELK_RTIK_PACKAGE_BODY ? need(as_block(n)->parent) : n;
        prepend(r, block_name(pkg));
        prepend(r, sep);
        // A package in a library gives :lib:pkg. The library node is read through
        // zelk_rtin_type_scalar just for its name, so both records must keep the name in the same
        // place.
        zelk_rti_access lib = as_block(pkg)->parent;
        if (lib != nullptr && lib->kind == ZELK_RTIK_LIBRARY) {
          prepend(r, as<zelk_rtin_type_scalar>(lib)->name);
          prepend(r, sep);
        }
        return;
      }
      case ZELK_RTIK_GENERATE_BODY: {
        zelk_rti_access gen = need(as_block(n)->parent);
        if (gen->kind == ZELK_RTIK_FOR_GENERATE) {
          // The iteration's index is the value of the body's iterator constant.
          auto iterator = as<zelk_rtin_object>(need(as_block(n)->children[0]));
          void* addr = loc_to_addr(iterator->common.depth, iterator->loc, ctx);
          prepend(r, ')');
          get_value(r, addr, get_base_type(iterator->obj_type));
          prepend(r, '(');
        }
        prepend(r, block_name(gen));
        prepend(r, sep);
        // The climb returns the region around the generate statement and skips the statement
        // itself, which is why its label had to be added first.
        ctx = get_parent_context(ctx);
        break;
      }
      default:
        errors::internal_error("qon.rtis_utils.get_path_name");
    }
  }
}

// Writes the instance form of the path. The address is taken only after the path is complete,
// because prepending moves the start of the text.
void put(FILE* stream, rti_context ctx) {
  rstrings::rstring r;
  get_path_name(r, ctx, '.', true);
  std_output::put(stream, rstrings::get_address(r), size_t(rstrings::length(r)));
  rstrings::free(r);
}

// Climbs to the nearest enclosing design unit and stops there, without crossing an instantiation.
// Only these four kinds are read through the block record that carries a file name.
const char* get_filename(rti_context ctx) {
  for (;;) {
    zelk_rti_access n = need(ctx.block);
    switch (n->kind) {
      case ZELK_RTIK_PACKAGE:
      case ZELK_RTIK_PACKAGE_BODY:
      case ZELK_RTIK_ENTITY:
      case ZELK_RTIK_ARCHITECTURE:
        return as<zelk_rtin_block_filename>(n)->filename;
      default:
        ctx = get_parent_context(ctx);
    }
  }
}

void get_enum_value(vstrings::vstring& v, zelk_rti_access enum_type, uint32_t pos) {
  vstrings::append(v, enum_literal(enum_type, pos));
}

void get_enum_value(rstrings::rstring& r, zelk_rti_access enum_type, uint32_t pos) {
  rstrings::prepend(r, enum_literal(enum_type, pos));
}

// The type must already be a base type, as a subtype node matches no case; get_base_type resolves
// one.
void get_value(vstrings::vstring& v, zelk_scalar_value val, zelk_rti_access t) {
  char buf[to_strings::i64_buffer_length];
  switch (need(t)->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      get_enum_value(v, t, val.e8);
      return;
    case ZELK_RTIK_TYPE_E32:
      get_enum_value(v, t, val.e32);
      return;
    case ZELK_RTIK_TYPE_I32: {
      // The digits are placed at the end of the buffer and first is the index where they start.
      // For -17 that is the buffer size minus 3, which gives a view of 3 characters.
      int32_t first = to_strings::to_string(buf, val.i32);
      vstrings::append(v, std::string_view(buf + first, sizeof(buf) - size_t(first)));
      return;
    }
    case ZELK_RTIK_TYPE_I64: {
      int32_t first = to_strings::to_string(buf, val.i64);
      vstrings::append(v, std::string_view(buf + first, sizeof(buf) - size_t(first)));
      return;
    }
    case ZELK_RTIK_TYPE_F64: {
      char fbuf[32];
      // With %g at most six significant digits are kept, so 1234567.0 prints as 1.23457e+06. The
      // longest such text fits in the 32 bytes.
      int n = std::snprintf(fbuf, sizeof(fbuf), "%g", val.f64);
      vstrings::append(v, n < 0 ? std::string_view("?") : std::string_view(fbuf));
      return;
    }
    // The unit follows the number without a space, so a count of 5 with primary unit fs prints as
    // 5fs.
    case ZELK_RTIK_TYPE_P32: {
      int32_t first = to_strings::to_string(buf, val.i32);
      vstrings::append(v, std::string_view(buf + first, sizeof(buf) - size_t(first)));
      vstrings::append(v, primary_unit_name(t));
      return;
    }
    case ZELK_RTIK_TYPE_P64: {
      int32_t first = to_strings::to_string(buf, val.i64);
      vstrings::append(v, std::string_view(buf + first, sizeof(buf) - size_t(first)));
      vstrings::append(v, primary_unit_name(t));
      return;
    }
    default:
      errors::internal_error("qon.rtis_utils.get_value");
  }
}

// Reads the value from memory, with a width that follows the kind of t. It covers the four kinds
// that can index a range here; 64-bit, real and physical types end in an internal error.
void get_value(rstrings::rstring& r, const void* addr, zelk_rti_access t) {
  switch (need(t)->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      get_enum_value(r, t, *static_cast<const uint8_t*>(addr));
      return;
    case ZELK_RTIK_TYPE_E32:
      get_enum_value(r, t, *static_cast<const uint32_t*>(addr));
      return;
    case ZELK_RTIK_TYPE_I32: {
      char buf[to_strings::i32_buffer_length];
      int32_t first = to_strings::to_string(buf, *static_cast<const int32_t*>(addr));
      rstrings::prepend(r, std::string_view(buf + first, sizeof(buf) - size_t(first)));
      return;
    }
    default:
      errors::internal_error("qon.rtis_utils.get_value(rstr)");
  }
}

void disp_value(FILE* stream, zelk_scalar_value val, zelk_rti_access t) {
  vstrings::sized_vstring<32> v;
  get_value(v, val, t);
  std_output::put(stream, vstrings::get_address(v), size_t(vstrings::length(v)));
  vstrings::free(v);
}

const char* get_physical_unit_name(zelk_rti_access unit) {
  switch (need(unit)->kind) {
    case ZELK_RTIK_UNIT64:
      return as<zelk_rtin_unit64>(unit)->name;
    case ZELK_RTIK_UNITPTR:
      return as<zelk_rtin_unitptr>(unit)->name;
    default:
      errors::internal_error("rtis_utils.physical_unit_name");
  }
}

// A UNIT64 node holds its value directly. A UNITPTR node only points at it, and the width of that
// memory is known from the physical type, so phys_type matters in that case alone and must be the
// base type. A 32-bit value is widened with its sign.
int64_t get_physical_unit_value(zelk_rti_access unit, zelk_rti_access phys_type) {
  switch (need(unit)->kind) {
    case ZELK_RTIK_UNIT64:
      return as<zelk_rtin_unit64>(unit)->value;
    case ZELK_RTIK_UNITPTR: {
      const void* addr = as<zelk_rtin_unitptr>(unit)->addr;
      switch (need(phys_type)->kind) {
        case ZELK_RTIK_TYPE_P32:
          return *static_cast<const int32_t*>(addr);
        case ZELK_RTIK_TYPE_P64:
          return *static_cast<const int64_t*>(addr);
        default:
          errors::internal_error("get_physical_unit_value(1)");
      }
    }
    default:
      errors::internal_error("get_physical_unit_value(2)");
  }
}

// Works out how many loads separate the object's address from its data. Null bounds mean that the
// type is constrained or scalar, and that the bounds, if it has some, are found through the type.
base_bounds object_to_base_bounds(zelk_rti_access t, void* obj) {
  switch (need(t)->kind) {
    case ZELK_RTIK_TYPE_ARRAY:
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD: {
      // A fat pointer: data, then bounds.
      auto fat = static_cast<void* const*>(obj);
      return {fat[0], fat[1]};
    }
    case ZELK_RTIK_TYPE_RECORD:
    case ZELK_RTIK_SUBTYPE_ARRAY:
    case ZELK_RTIK_SUBTYPE_RECORD:
      // A complex object is stored as a pointer to its data, so one load is needed; otherwise the
      // data is in place.
      if (rti_complex_type(t))
        return {*static_cast<void**>(obj), nullptr};
      return {obj, nullptr};
    default:
      return {obj, nullptr};
  }
}

// The mode decides what the offset means. With off equal to 12, a static element is at rec + 12;
// for the other modes, 12 is the place in the layout of a 32-bit offset, and if that holds 40 the
// element is at rec + 40. The layout may therefore be null only for static elements.
element_place record_to_element(void* rec, const zelk_rtin_element* el, bool is_sig, const void* layout) {
  uint32_t off = is_sig ? el->sig_off : el->val_off;
  switch (el->common.mode) {
    case zelk_rti_element_static:
      return {add(rec, off), nullptr};
    case zelk_rti_element_complex:
      // The real offset is only known at elaboration and is kept in the record's layout.
      return {static_cast<char*>(rec) + *static_cast<const int32_t*>(add(layout, off)), nullptr};
    case zelk_rti_element_unbounded: {
      void* addr = static_cast<char*>(rec) + *static_cast<const int32_t*>(add(layout, off));
      const void* el_layout = add(layout, el->layout_off);
      // An array gets its ranges, past the size words. A record gets its whole layout, because a
      // further record_to_element call reads offsets from the start of it.
      switch (need(el->eltype)->kind) {
        case ZELK_RTIK_TYPE_ARRAY:
        case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
          return {addr, array_layout_to_bounds(el_layout)};
        default:
          return {addr, el_layout};
      }
    }
    default:
      errors::internal_error("record_to_element");
  }
}

// Lists the same four kinds that object_to_base_bounds reads as fat pointers. The two lists have
// to stay in step, or an object's storage would be read in the wrong form.
bool is_unbounded(zelk_rti_access t) {
  switch (need(t)->kind) {
    case ZELK_RTIK_TYPE_ARRAY:
    case ZELK_RTIK_TYPE_UNBOUNDED_RECORD:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY:
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD:
      return true;
    default:
      return false;
  }
}

}  // namespace qon::rtis_utils
