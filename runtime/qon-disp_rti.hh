// qon.disp_rti: the RTI dump module (--dump-rti).
#ifndef QON_DISP_RTI_HH
#define QON_DISP_RTI_HH

#include <string_view>

#include "qon-hooks.hh"

namespace qon::disp_rti {

extern bool disp_rti_flag;  // --dump-rti was given

extern const hooks::hooks_type disp_rti_hooks;

bool disp_rti_option(std::string_view option);
void disp_rti_help();
void disp_all();

void register_module();

}  // namespace qon::disp_rti

#endif
