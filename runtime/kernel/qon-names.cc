/*
 * Builds the string for both name attributes in one routine: the path of the context, if there is
 * one, then the given name; the two C entry points differ only in the mode flag they pass.
 */
#include "qon-names.hh"

#include <cstring>

#include "qon-rstrings.hh"
#include "qon-rtis_utils.hh"

namespace qon::names {

void get_name(zelk_std_string* res, rtis_addr::rti_context ctx, const zelk_name_string* name, bool path_mode) {
  rstrings::rstring r;
  uint32_t prefix_len = 0;
  if (ctx.block != nullptr) {
    rstrings::prepend(r, ':');
    rtis_utils::get_path_name(r, ctx, ':', !path_mode);
    prefix_len = uint32_t(rstrings::length(r));
  }
  uint32_t total = prefix_len + name->len;

  // The range starts at 1: a prefix of 9 characters and a name of 3 give 1 to 12.
  auto bounds = static_cast<zelk_string_bounds*>(__zelk_stack2_allocate(sizeof(zelk_string_bounds)));
  bounds->left = 1;
  bounds->right = int32_t(total);
  bounds->dir = DIR_TO;
  bounds->length = total;
  res->bounds = bounds;

  // Nothing was put in r on this path, so it returns without freeing it.
  if (ctx.block == nullptr) {
    res->base = name->str;
    return;
  }
  auto data = static_cast<char*>(__zelk_stack2_allocate(total));
  rstrings::copy(r, {data, prefix_len});
  // memcpy needs a valid source pointer even for zero bytes, so an empty name skips it.
  if (name->len > 0)
    std::memcpy(data + prefix_len, name->str, name->len);
  res->base = data;
  rstrings::free(r);
}

}  // namespace qon::names

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------

extern "C" {

void __zelk_get_path_name(zelk_std_string* res, zelk_rti_context ctx, const zelk_name_string* name) {
  qon::names::get_name(res, ctx, name, true);
}

void __zelk_get_instance_name(zelk_std_string* res, zelk_rti_context ctx, const zelk_name_string* name) {
  qon::names::get_name(res, ctx, name, false);
}
}
