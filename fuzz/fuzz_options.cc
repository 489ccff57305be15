// Run-option decoding: the core options, every module's option hook and the -g overrides,
// applied to a top unit with generics of every kind. The input is the argument list, one
// argument a line; the run state that options set is reset between inputs.
#include "harness.hh"
#include "qon-change_generics.hh"
#include "qon-fst.hh"
#include "qon-psl.hh"
#include "qon-vcd.hh"
#include "qon-vcdz.hh"
#include "qon-vhpi.hh"
#include "qon-vpi.hh"
#include "qon-waves.hh"

namespace {

template <typename Cell>
void free_libraries(Cell*& first) {
  while (first != nullptr) {
    Cell* next = first->next;
    std::free(first->file_name);
    if constexpr (requires { first->entry_point; })
      std::free(first->entry_point);
    std::free(first);
    first = next;
  }
}

void free_name(char*& name) {
  std::free(name);
  name = nullptr;
}

void reset_options() {
  using namespace qon;
  for (auto* g = options::first_generic_override; g != nullptr;) {
    auto* next = g->next;
    std::free(g->name);
    std::free(g->value);
    std::free(g);
    g = next;
  }
  options::first_generic_override = options::last_generic_override = nullptr;
  change_generics::release_values();
  free_name(vcd::vcd_filename);
  free_name(vcdz::vcdz_filename);
  free_name(fst::fst_filename);
  free_name(waves::wave_filename);
  free_name(psl::report_filename);
  free_name(vpi::trace_filename);
  free_name(vhpi::trace_filename);
  free_libraries(vpi::vpi_libraries);
  free_libraries(vhpi::vhpi_libraries);
  vpi::init_package();
  vhpi::init_package();
  errors::exit_status = 0;
  errors::expect_failure = false;
}

// Options that read or write a file name what the wave option and SDF targets fuzz on their
// own; here they would touch files anywhere.
bool touches_files(std::string_view arg) {
  return arg.starts_with("--read-wave-opt=") || arg.starts_with("--write-wave-opt=") ||
         arg.starts_with("--sdf-dump=") || arg.starts_with("--vpi-trace=") || arg.starts_with("--vhpi-trace=") ||
         arg == "--unbuffered";
}

struct input {
  char* args;
  size_t size;
};

void decode_all(void* p) {
  auto* in = static_cast<input*>(p);
  char* arg = in->args;
  char* end = in->args + in->size;
  while (arg < end) {
    char* nl = static_cast<char*>(std::memchr(arg, '\n', size_t(end - arg)));
    if (nl == nullptr)
      nl = end;
    *nl = '\0';
    std::string_view a(arg, size_t(nl - arg));
    if (!touches_files(a) && qon::options::decode_option(a) == qon::options::DECODE_OPTION_LAST)
      break;
    arg = nl + 1;
  }
}

void apply_generics(void*) { __zelk_init_top_generics(); }

// The fixture's elaboration needs its one generic without a default.
char arg0[] = "zelk";
char title[] = "-gtitle=fuzz";
char* elab_argv[] = {arg0, title, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::init_elaborated(2, elab_argv);
  {
    fuzz::c_text text(data, size);
    input in{text.text, size};
    if (fuzz::guarded(decode_all, &in) == 0)
      fuzz::guarded(apply_generics, nullptr);
  }
  // Each input frees what it allocated: the fuzzer checks for leaks after any input that did not.
  reset_options();
  return 0;
}
