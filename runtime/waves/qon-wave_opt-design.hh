// qon.wave_opt.design: matching the design's scopes and signals against the path trees, and the
// walks of the design that the waveform writers share to do it.
#ifndef QON_WAVE_OPT_DESIGN_HH
#define QON_WAVE_OPT_DESIGN_HH

#include "qon-avhpi.hh"
#include "qon-wave_opt.hh"

namespace qon::wave_opt::design {

// One cell of a match list: the tree elements that can still match inside a region.
struct match_elem_type {
  elem_type* element;     // a path-tree element
  match_elem_type* next;  // next cell, null at the end
};
using match_list = match_elem_type*;

// The lists of get_top_cursor and get_cursor belong to the caller, freed by match_list_free.
match_list match_list_append(match_list list, elem_type* el);
void match_list_free(match_list list);
match_list get_top_cursor(tree_index_type tree, const char* name);
match_list get_cursor(match_list list, const char* name, bool is_signal);
bool is_displayed(match_list list);
void last_checks();

// ---------------------------------------------------------------------------------------------
// Walks of the design for the waveform writers
// ---------------------------------------------------------------------------------------------

// A failed avhpi iteration stops a walk; error reports it in the writer's own words.
using error_proc = void (*)();

// The cursor of sub-region sub below cursor, into c, for the caller to free; false when the
// options hide it.
inline bool select_region(match_list cursor, const avhpi::vhpihandlet& sub, match_list& c) {
  c = get_cursor(cursor, avhpi::avhpi_get_base_name(sub), false);
  return is_displayed(c);
}

// Each handle the iterator it yields, to visit(handle). False when a scan failed.
template <typename Visit>
bool scan_all(avhpi::vhpihandlet& it, error_proc error, Visit&& visit) {
  avhpi::vhpihandlet h{};
  for (;;) {
    avhpi::avhpierrort st = avhpi::vhpi_scan(it, h);
    if (st == avhpi::AVHPIERRORITERATOREND)
      return true;
    if (st != avhpi::AVHPIERROROK) {
      error();
      return false;
    }
    visit(h);
  }
}

// Each displayed package, then the root instance, to visit(region, cursor). False when the
// package iteration failed: the root is then left out.
template <typename Visit>
bool walk_top_regions(error_proc error, Visit&& visit) {
  using namespace avhpi;
  vhpihandlet it{};
  get_package_inst(it);
  bool scanned = scan_all(it, error, [&visit](const vhpihandlet& pkg) {
    match_list c = get_top_cursor(PKG, avhpi_get_base_name(pkg));
    if (is_displayed(c))
      visit(pkg, c);
    match_list_free(c);
  });
  if (!scanned)
    return false;
  vhpihandlet root{};
  get_root_inst(root);
  match_list c = get_top_cursor(ENTITY, avhpi_get_base_name(root));
  if (is_displayed(c))
    visit(root, c);
  match_list_free(c);
  return true;
}

// Each displayed signal and port declaration of region to visit(decl), in iterator order.
// False when an iteration failed.
template <typename Visit>
bool walk_signals(const avhpi::vhpihandlet& region, match_list cursor, error_proc error, Visit&& visit) {
  using namespace avhpi;
  vhpihandlet it{};
  if (vhpi_iterator(VHPIDECLS, region, it) != AVHPIERROROK) {
    error();
    return false;
  }
  return scan_all(it, error, [cursor, &visit](const vhpihandlet& decl) {
    vhpiclasskindt k = vhpi_get_kind(decl);
    if (k != VHPIPORTDECLK && k != VHPISIGDECLK)
      return;
    match_list c = get_cursor(cursor, avhpi_get_base_name(decl), true);
    if (is_displayed(c))
      visit(decl);
    match_list_free(c);
  });
}

// Each internal region of region (a package has none) to visit(sub), whether displayed or not:
// the writer picks the kinds it matches with select_region. False when an iteration failed.
template <typename Visit>
bool walk_sub_regions(const avhpi::vhpihandlet& region, error_proc error, Visit&& visit) {
  using namespace avhpi;
  if (vhpi_get_kind(region) == VHPIPACKINSTK)
    return true;
  vhpihandlet it{};
  if (vhpi_iterator(VHPIINTERNALREGIONS, region, it) != AVHPIERROROK) {
    error();
    return false;
  }
  return scan_all(it, error, visit);
}

}  // namespace qon::wave_opt::design

#endif
