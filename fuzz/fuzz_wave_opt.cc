// Wave option files: the reader and its path trees, then the matching of the design's scopes and
// signals against them as the waveform writers walk it, and the checks for paths that matched
// nothing. The signals an input selects are then written as a wave option file is written
// (--write-wave-opt), and that file, read back, must select the same signals.
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.hh"
#include "qon-wave_opt-design.hh"
#include "qon-wave_opt-file.hh"

namespace {

using namespace qon::wave_opt;
using namespace qon::avhpi;

void free_list(design::match_list l) {
  while (l != nullptr) {
    design::match_list next = l->next;
    std::free(l);
    l = next;
  }
}

void reset_reader() {
  file::close_read_stream();
  for (elem_type*& root : trees) {
    file::free_elems(root);
    root = nullptr;
  }
  std::free(const_cast<char*>(file_path.data()));
  file_path = {};
  state = DISPLAY_ALL;
  file::version = {-1, -1};
}

// A selected signal: its tree and the base names from the top region down to the signal.
struct selected {
  tree_index_type tree;
  std::vector<std::string> names;
};
// Static, not in a frame of the guarded calls: a fatal error leaves them by a long jump.
std::vector<selected> selection;
std::vector<std::string> scope;
tree_index_type walked_tree;

void walk_error() {}

// The writers' walk: signals of a region, then its block, instance and generate sub-regions.
void walk_region(const vhpihandlet& region, design::match_list cursor) {
  scope.push_back(avhpi_get_base_name(region));
  design::walk_signals(region, cursor, walk_error, [](const vhpihandlet& decl) {
    selected s{walked_tree, scope};
    s.names.push_back(avhpi_get_base_name(decl));
    selection.push_back(std::move(s));
  });
  design::walk_sub_regions(region, walk_error, [cursor](const vhpihandlet& sub) {
    switch (vhpi_get_kind(sub)) {
      case VHPIBLOCKSTMTK:
      case VHPICOMPINSTSTMTK:
      case VHPIFORGENERATEK:
      case VHPIIFGENERATEK: {
        design::match_list c;
        if (design::select_region(cursor, sub, c))
          walk_region(sub, c);
        design::match_list_free(c);
        break;
      }
      default:
        break;
    }
  });
  scope.pop_back();
}

void walk_design() {
  selection.clear();
  design::walk_top_regions(walk_error, [](const vhpihandlet& region, design::match_list cursor) {
    walked_tree = vhpi_get_kind(region) == VHPIPACKINSTK ? PKG : ENTITY;
    walk_region(region, cursor);
  });
}

const char* file_name;
char written_name[256];

void read_and_match(void*) {
  file::start(file_name, false);
  walk_design();
  design::last_checks();
}

// The questions a writer asks in WRITE_FILE state along each selected path write that path.
void write_selection(void*) {
  unlink(written_name);
  file::start(written_name, true);
  file::create_written();
  for (const selected& s : selection) {
    design::match_list c = design::get_top_cursor(s.tree, s.names[0].c_str());
    for (size_t i = 1; i + 1 < s.names.size(); ++i) {
      design::match_list d = design::get_cursor(c, s.names[i].c_str(), false);
      free_list(c);
      c = d;
    }
    free_list(design::get_cursor(c, s.names.back().c_str(), true));
    free_list(c);
  }
  file::finalize();
}

void read_back(void*) { file::start(written_name, false); }

bool same(const selected& a, const selected& b) { return a.tree == b.tree && a.names == b.names; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::init_elaborated();
  if (written_name[0] == 0)
    std::snprintf(written_name, sizeof written_name, "%s/zelk-fuzz-%d.opt", fuzz::memory_dir(), int(getpid()));
  file_name = fuzz::input_file(data, size);
  const bool read = fuzz::guarded(read_and_match, nullptr) >= 0 && state == DISPLAY_TREE;
  reset_reader();
  // An input that selects nothing reads back as a file without paths, which selects everything.
  if (read && !selection.empty()) {
    const std::vector<selected> first = selection;
    if (fuzz::guarded(write_selection, nullptr) < 0)
      std::abort();
    reset_reader();
    if (fuzz::guarded(read_back, nullptr) < 0 || state != DISPLAY_TREE)
      std::abort();
    walk_design();
    reset_reader();
    if (selection.size() != first.size())
      std::abort();
    for (size_t i = 0; i < first.size(); ++i)
      if (!same(selection[i], first[i]))
        std::abort();
  }
  unlink(written_name);
  return 0;
}
