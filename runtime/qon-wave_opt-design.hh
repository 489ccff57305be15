// qon.wave_opt.design: matching the design's scopes and signals against the path trees while a
// waveform writer walks the design.
#ifndef QON_WAVE_OPT_DESIGN_HH
#define QON_WAVE_OPT_DESIGN_HH

#include "qon-wave_opt.hh"

namespace qon::wave_opt::design {

// One cell of a match list: the tree elements that can still match inside a region.
struct match_elem_type {
  elem_type* element;     // a path-tree element
  match_elem_type* next;  // next cell, null at the end
};
using match_list = match_elem_type*;

match_list match_list_append(match_list list, elem_type* el);
match_list get_top_cursor(tree_index_type tree, const char* name);
match_list get_cursor(match_list list, const char* name, bool is_signal);
bool is_displayed(match_list list);
void last_checks();

}  // namespace qon::wave_opt::design

#endif
