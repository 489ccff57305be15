#include "qon-change_generics.hh"

#include <cstdlib>
#include <cstring>

#include "qon-avhpi_utils.hh"
#include "qon-errors.hh"
#include "qon-rtis_utils.hh"
#include "qon-values.hh"

namespace qon::change_generics {

using namespace avhpi;
using rtis_addr::as;
using rtis_addr::loc_to_addr;

namespace {

inline std::string_view name_of(const generic_override_type* over) { return {over->name, over->name_len}; }
inline std::string_view value_of(const generic_override_type* over) { return {over->value, over->value_len}; }

inline void* generic_storage(zelk_rti_access gen, rti_context ctx) {
  return loc_to_addr(gen->depth, as<zelk_rtin_object>(gen)->loc, ctx);
}

// The range record of a scalar subtype, in the generic's region.
template <typename Range>
const Range* subtype_range(zelk_rti_access subtype, rti_context ctx) {
  return static_cast<const Range*>(loc_to_addr(subtype->depth, as<zelk_rtin_subtype_scalar>(subtype)->range_loc, ctx));
}

// The declarations of the root instance, which the top entity's generics lead.
void root_decls(vhpihandlet& it) {
  vhpihandlet root{};
  get_root_inst(root);
  if (vhpi_iterator(VHPIDECLS, root, it) != AVHPIERROROK)
    errors::internal_error("override_generic(1)");
}

// The next leading generic; false at the end of the declarations or at the first other one.
bool next_generic(vhpihandlet& it, vhpihandlet& decl) {
  avhpierrort st = vhpi_scan(it, decl);
  if (st == AVHPIERRORITERATOREND)
    return false;
  if (st != AVHPIERROROK)
    errors::internal_error("override_generic(2)");
  return vhpi_get_kind(decl) == VHPIGENERICDECLK;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Overrides
// ---------------------------------------------------------------------------------------------

void error_override(std::string_view msg, const generic_override_type* over) {
  errors::error_s(msg);
  errors::diag_c(" '");
  errors::diag_c(name_of(over));
  errors::error_e("'");
}

void error_range(const generic_override_type* over) { error_override("value not in range for generic", over); }

char_position zelk_value_e8_char(char c, zelk_rti_access enum_type) {
  auto e = as<zelk_rtin_type_enum>(enum_type);
  for (uint32_t i = 0; i < e->nbr && i <= UINT8_MAX; i++) {
    const char* lit = e->names[i];
    // Only a character literal: quote, the character, quote.
    if (lit[0] == '\'' && lit[1] == c && lit[1] != 0 && lit[2] == '\'')
      return {uint8_t(i), false};
  }
  return {0, true};
}

void override_generic_enum(zelk_rti_access gen, rti_context ctx, const generic_override_type* over,
                           zelk_rti_access enum_type) {
  std::string_view text = value_of(over);
  uint32_t pos = values::value_enum(text.data(), int32_t(text.size()), enum_type);
  zelk_rti_access t = as<zelk_rtin_object>(gen)->obj_type;
  switch (t->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      break;
    case ZELK_RTIK_SUBTYPE_SCALAR: {
      if (as<zelk_rtin_subtype_scalar>(t)->basetype->kind != ZELK_RTIK_TYPE_E8)
        errors::internal_error("override_generic_enum");
      auto r = subtype_range<zelk_range_e8>(t, ctx);
      bool inside = r->dir == DIR_TO ? r->left <= pos && pos <= r->right : r->right <= pos && pos <= r->left;
      if (!inside)
        error_range(over);
      break;
    }
    default:
      errors::internal_error("override_generic_enum");
  }
  *static_cast<uint8_t*>(generic_storage(gen, ctx)) = uint8_t(pos);
}

void override_generic_i32(zelk_rti_access gen, rti_context ctx, const generic_override_type* over) {
  std::string_view text = value_of(over);
  int64_t v = values::value_i64(text.data(), int32_t(text.size()), 0);
  auto r = subtype_range<zelk_range_i32>(as<zelk_rtin_object>(gen)->obj_type, ctx);
  int64_t left = r->left, right = r->right;
  bool inside = r->dir == DIR_TO ? left <= v && v <= right : right <= v && v <= left;
  if (!inside)
    error_range(over);
  *static_cast<int32_t*>(generic_storage(gen, ctx)) = int32_t(v);
}

namespace {

// Blocks of array override values, owned by the run until it finishes: a later override of the
// same generic or a refused character leaves a block that the instance no longer points to.
struct owned_block {
  void* block;        // the value's data or bounds
  owned_block* next;  // the block allocated before
};
owned_block* owned_blocks = nullptr;

template <typename T>
T* owned_malloc(size_t size) {
  void* block = std::malloc(size);
  auto* cell = static_cast<owned_block*>(std::malloc(sizeof(owned_block)));
  *cell = {block, owned_blocks};
  owned_blocks = cell;
  return static_cast<T*>(block);
}

}  // namespace

void release_values() {
  while (owned_blocks != nullptr) {
    owned_block* next = owned_blocks->next;
    std::free(owned_blocks->block);
    std::free(owned_blocks);
    owned_blocks = next;
  }
}

void override_generic_array(zelk_rti_access gen, zelk_rti_access arr_type, rti_context ctx,
                            const generic_override_type* over) {
  auto arr = as<zelk_rtin_type_array>(arr_type);
  if (arr->nbr_dim != 1)
    error_override("multi-dimension array not supported for override of generic", over);
  zelk_rti_access index = arr->indexes[0];
  if (index->kind != ZELK_RTIK_SUBTYPE_SCALAR)
    errors::internal_error("override_generic_array");
  if (as<zelk_rtin_subtype_scalar>(index)->basetype->kind != ZELK_RTIK_TYPE_I32)
    error_override("non Integer array index not supported for override of generic", over);
  zelk_rti_access el = arr->element;
  if (el->kind == ZELK_RTIK_SUBTYPE_SCALAR)
    el = as<zelk_rtin_subtype_scalar>(el)->basetype;
  if (el->kind != ZELK_RTIK_TYPE_E8)
    error_override("non enumerated element type not supported for override of generic", over);
  auto r = subtype_range<zelk_range_i32>(index, ctx);

  std::string_view text = value_of(over);
  int64_t n = int64_t(text.size());
  // An empty value is an empty array (a null range), and still a value: its data is not null.
  auto data = owned_malloc<uint8_t>(text.empty() ? 1 : text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char_position p = zelk_value_e8_char(text[i], el);
    if (p.not_found)
      error_override("invalid character for override of generic", over);
    data[i] = p.pos;
  }
  // The right bound must stay a 32-bit index: a left bound near the end of the integers leaves
  // no room for a long value. A value that is not null must lie in the index subtype, which
  // compiled code trusts when it indexes the generic.
  int64_t right = r->dir == DIR_TO ? int64_t(r->left) + (n - 1) : int64_t(r->left) - (n - 1);
  if (right < INT32_MIN || right > INT32_MAX)
    error_range(over);
  if (n > 0 && (r->dir == DIR_TO ? right > r->right : right < r->right))
    error_range(over);
  auto bounds = owned_malloc<zelk_string_bounds>(sizeof(zelk_string_bounds));
  *bounds = {r->left, int32_t(right), r->dir, uint32_t(n)};
  *static_cast<zelk_std_string*>(generic_storage(gen, ctx)) = {data, bounds};
}

void override_generic_value(const vhpihandlet& decl, const generic_override_type* over) {
  zelk_rti_access gen = avhpi_get_rti(decl);
  rti_context ctx = avhpi_get_context(decl);
  zelk_rti_access t = as<zelk_rtin_object>(gen)->obj_type;
  switch (t->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8:
      override_generic_enum(gen, ctx, over, t);
      return;
    case ZELK_RTIK_SUBTYPE_SCALAR: {
      zelk_rti_access base = as<zelk_rtin_subtype_scalar>(t)->basetype;
      if (base->kind == ZELK_RTIK_TYPE_E8)
        override_generic_enum(gen, ctx, over, base);
      else if (base->kind == ZELK_RTIK_TYPE_I32)
        override_generic_i32(gen, ctx, over);
      else
        error_override("unhandled type for generic override of", over);
      return;
    }
    case ZELK_RTIK_TYPE_ARRAY:
      override_generic_array(gen, t, ctx, over);
      return;
    case ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY: {
      zelk_rti_access base = as<zelk_rtin_subtype_composite>(t)->basetype;
      if (base->kind != ZELK_RTIK_TYPE_ARRAY)
        error_override("unhandled array subtype for generic override of", over);
      override_generic_array(gen, base, ctx, over);
      return;
    }
    default:
      error_override("unhandled type for generic override of", over);
  }
}

void override_generic(const generic_override_type* over) {
  vhpihandlet it{}, decl{};
  root_decls(it);
  while (next_generic(it, decl)) {
    if (avhpi_utils::name_compare(decl, name_of(over), VHPINAMEP)) {
      override_generic_value(decl, over);
      return;
    }
  }
  error_override("cannot find in top entity generic", over);
}

void change_all_generics() {
  for (const generic_override_type* over = options::first_generic_override; over != nullptr; over = over->next)
    override_generic(over);
}

void check_required_generic_override() {
  vhpihandlet it{}, decl{};
  root_decls(it);
  while (next_generic(it, decl)) {
    zelk_rti_access gen = avhpi_get_rti(decl);
    // Every unbounded generic (an array type, or a subtype that leaves its bounds open) gets its
    // bounds from its value: without a default it needs an override.
    if (!rtis_utils::is_unbounded(as<zelk_rtin_object>(gen)->obj_type))
      continue;
    auto value = static_cast<const zelk_std_string*>(generic_storage(gen, avhpi_get_context(decl)));
    if (value->base == nullptr) {
      errors::error_s("top-level generic '");
      errors::diag_c(as<zelk_rtin_object>(gen)->name);
      errors::error_e("' must be overriden (use -gGEN=VAL)");
    }
  }
}

}  // namespace qon::change_generics
