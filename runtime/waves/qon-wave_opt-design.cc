/*
 * Matches the names met while walking the design against the path trees, or records those names
 * when a wave option file is being written. A cursor lists the tree elements reached so far; each
 * step down passes the parent's cursor to get_cursor and receives a new one. Matching also marks
 * the elements' kinds, which last_checks reads, so it must run after the walk.
 */
#include "qon-wave_opt-design.hh"

#include <cstdlib>
#include <cstring>

#include "qon-errors.hh"
#include "qon-wave_opt-file.hh"

namespace qon::wave_opt::design {

namespace {

bool text_is(const elem_type* e, std::string_view s) { return text(e) == s; }

bool child_matches(const elem_type* c, std::string_view name, bool is_signal) {
  if (text(c) == name)
    return true;
  // A final "*" selects signals, while one with elements below it selects regions.
  if (text_is(c, "*"))
    return is_signal ? c->first_child == nullptr : c->first_child != nullptr;
  if (text_is(c, "**"))
    return !is_signal || c->first_child == nullptr;
  return false;
}

match_list find_cursor(match_list list, std::string_view name, bool is_signal) {
  match_list res = nullptr;
  for (match_list cell = list; cell != nullptr; cell = cell->next) {
    elem_type* e = cell->element;
    if (text_is(e, "**")) {
      if (e->first_child != nullptr && text(e->first_child) == name)
        res = match_list_append(res, e->first_child);  // the recursion ends here
      else if (!is_signal || e->first_child == nullptr)
        res = match_list_append(res, e);  // and goes on one level down
    }
    for (elem_type* c = e->first_child; c != nullptr; c = c->next_sibling) {
      if (!child_matches(c, name, is_signal))
        continue;
      // Replaces NOT_FOUND, which would otherwise bring a warning from last_checks.
      c->kind = text_is(c, "**") ? RECURSION : is_signal ? SIGNAL : PKG_ENTITY;
      res = match_list_append(res, c);
    }
  }
  return res;
}

void check_sub_tree_if_all_found(const elem_type* first) {
  for (const elem_type* e = first; e != nullptr; e = e->next_sibling) {
    // The elements below are skipped, so one warning stands for the whole branch.
    if (e->kind == NOT_FOUND) {
      errors::warning_s({});
      diag_c_context(e);
      errors::diag_c(text(e));
      errors::diag_c(" : first element of the path not found in design.");
      errors::diag_c(" More references may follow");
      errors::warning_e();
    } else if (e->first_child != nullptr || e->kind != PKG_ENTITY) {
      check_sub_tree_if_all_found(e->first_child);
    } else {
      errors::warning_s({});
      diag_c_context(e);
      errors::diag_c(text(e));
      errors::diag_c(" is not a signal");
      errors::warning_e();
    }
  }
}

}  // namespace

// Adds at the head, so the caller must keep the returned list.
match_list match_list_append(match_list list, elem_type* el) {
  auto* cell = static_cast<match_elem_type*>(std::malloc(sizeof(match_elem_type)));
  *cell = {el, list};
  return cell;
}

void match_list_free(match_list list) {
  while (list != nullptr) {
    match_list next = list->next;
    std::free(list);
    list = next;
  }
}

match_list get_top_cursor(tree_index_type tree, const char* name) {
  if (state == WRITE_FILE && trees[tree]->first_child == nullptr)
    file::write_tree_comment(tree);
  // A stack cell is enough: get_cursor reads it but never links it into its result.
  match_elem_type root = {trees[tree], nullptr};
  return get_cursor(state == DISPLAY_ALL ? nullptr : &root, name, false);
}

match_list get_cursor(match_list list, const char* name, bool is_signal) {
  switch (state) {
    case DISPLAY_ALL:
      return nullptr;
    case WRITE_FILE: {
      elem_type* e = list->element;
      // Passing true for parent_created lets a childless parent take a child without the
      // superseded warning.
      elem_type* el = file::update_tree(e, true, name, e->level + 1, 0, 1).first;
      if (is_signal)
        file::write_signal_path(el);
      return match_list_append(nullptr, el);
    }
    case DISPLAY_TREE:
      return find_cursor(list, name, is_signal);
  }
  return nullptr;
}

// Null means no match in DISPLAY_TREE, but no filtering in DISPLAY_ALL.
bool is_displayed(match_list list) { return state != DISPLAY_TREE || list != nullptr; }

void last_checks() {
  if (state != DISPLAY_TREE)
    return;
  for (const elem_type* root : trees)
    check_sub_tree_if_all_found(root->first_child);
}

}  // namespace qon::wave_opt::design
