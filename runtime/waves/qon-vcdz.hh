// qon.vcdz: the gzip'ed VCD output (--vcdgz=); the VCD writer does all the writing.
#ifndef QON_VCDZ_HH
#define QON_VCDZ_HH

#include <string_view>

#include "qon-hooks.hh"
#include "qon-outputs.hh"

namespace qon::vcdz {

extern char* vcdz_filename;  // name given by --vcdgz= (possibly empty), null without it

extern const hooks::hooks_type vcdz_hooks;

bool vcdz_option(std::string_view option);
void vcdz_help();
// Called by the VCD writer's init hook: opens the file and installs the gzip procedures, which
// compress into a stream of the run's outputs, registered with the end as slot, abandon giving
// it up (dump_files::create_output).
void open_output(outputs::abandon_proc abandon, outputs::output& slot);

void register_module();

}  // namespace qon::vcdz

#endif
