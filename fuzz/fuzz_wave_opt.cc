// Wave option files: the reader and its path trees, then the matching of a few design paths
// against them and the checks for paths that matched nothing.
#include "harness.hh"
#include "qon-wave_opt-design.hh"
#include "qon-wave_opt-file.hh"

namespace {

using namespace qon::wave_opt;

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

const char* file_name;

// Paths of the design under simulation, as the waveform writers ask for them.
void read_and_match(void*) {
  file::start(file_name, false);
  design::match_list top = design::get_top_cursor(ENTITY, "test_spi_link1");
  const char* const signals[] = {"clk", "rst", "din", "dout"};
  for (const char* s : signals)
    free_list(design::get_cursor(top, s, true));
  design::match_list m = design::get_cursor(top, "m", false);
  free_list(design::get_cursor(m, "sclk", true));
  free_list(m);
  free_list(top);
  design::match_list pkg = design::get_top_cursor(PKG, "ieee");
  design::match_list sub = design::get_cursor(pkg, "std_logic_1164", false);
  free_list(design::get_cursor(sub, "x", true));
  free_list(sub);
  free_list(pkg);
  design::last_checks();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::init_run_time();
  file_name = fuzz::input_file(data, size);
  fuzz::guarded(read_and_match, nullptr);
  reset_reader();
  return 0;
}
