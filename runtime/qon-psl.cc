#include "qon-psl.hh"

#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"

namespace qon::psl {

char* report_filename = nullptr;
FILE* report_stream = nullptr;
bool is_first = true;
uint32_t nbr_assert_failed = 0;
uint32_t nbr_assert_passed = 0;
uint32_t nbr_assume_failed = 0;
uint32_t nbr_assume_passed = 0;
uint32_t nbr_cover_failed = 0;
uint32_t nbr_cover_passed = 0;

const hooks::hooks_type psl_hooks = {
    "psl: display status of psl assertion and cover", psl_option, psl_help, nullptr, nullptr, psl_end,
};

bool psl_option(std::string_view option) {
  constexpr std::string_view prefix = "--psl-report=";
  // An empty FILE is not taken, so the kernel reports the option as unknown.
  if (option.size() <= prefix.size() || !option.starts_with(prefix))
    return false;
  std::free(report_filename);
  std::string_view name = option.substr(prefix.size());
  report_filename = strndup(name.data(), name.size());
  return true;
}

void psl_help() { astdio::put_line(" --psl-report=FILE  report psl result at end of simulation"); }

void psl_end() {
  if (report_filename == nullptr)
    return;
  // Writing the report needs the design walk over the RTI.
}

void register_module() { hooks::register_hooks(&psl_hooks); }

}  // namespace qon::psl
