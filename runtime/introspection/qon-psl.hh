// qon.psl: the PSL report module (--psl-report=FILE).
#ifndef QON_PSL_HH
#define QON_PSL_HH

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "qon-hooks.hh"

namespace qon::psl {

extern char* report_filename;  // name given by the last --psl-report=, null without it
extern bool is_first;          // no directive object written yet
extern uint32_t nbr_assert_failed;  // assertions with a non-zero finished count
extern uint32_t nbr_assert_passed;  // assertions never finished
extern uint32_t nbr_assume_failed;  // assumptions with a non-zero finished count
extern uint32_t nbr_assume_passed;  // assumptions never finished
extern uint32_t nbr_cover_failed;   // covers never reached
extern uint32_t nbr_cover_passed;   // covers reached

extern const hooks::hooks_type psl_hooks;

bool psl_option(std::string_view option);
void psl_help();
// Creates the report (init hook); prepares its text once the design is elaborated (start
// hook); writes and closes it (finish hook).
void psl_init();
void psl_start();
void psl_end();

void register_module();

}  // namespace qon::psl

#endif
