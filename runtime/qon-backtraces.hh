// qon.backtraces: the backtrace module (--backtrace-addr).
#ifndef QON_BACKTRACES_HH
#define QON_BACKTRACES_HH

#include <string_view>

#include "qon-hooks.hh"

namespace qon::backtraces {

extern bool flag_address;  // each frame line shows its address (--backtrace-addr)

extern const hooks::hooks_type backtrace_hooks;

bool backtrace_option(std::string_view option);

void register_module();

}  // namespace qon::backtraces

#endif
