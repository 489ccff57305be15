#include "qon-backtraces.hh"

namespace qon::backtraces {

bool flag_address = false;

// The option is not listed in the help: the module has no help hook.
const hooks::hooks_type backtrace_hooks = {
    "backtrace: print backtrace on errors", backtrace_option, nullptr, nullptr, nullptr, nullptr,
};

bool backtrace_option(std::string_view option) {
  if (option != "--backtrace-addr")
    return false;
  flag_address = true;
  return true;
}

void register_module() { hooks::register_hooks(&backtrace_hooks); }

}  // namespace qon::backtraces
