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
// compress into it through the run's one write, registered with the end as slot, abandon giving
// it up and at_once ending it (dump_files::open_output_fd). Returns its descriptor.
int open_output(outputs::abandon_proc abandon, outputs::output& slot, outputs::at_once_proc at_once,
                outputs::writer_gate* gate);
// At an end at once, outside a write of the procedures: packs s[0, n) and ends the stream, its
// trailer written. False when it could not. Async-signal-safe: zlib allocates nothing there.
bool finish_at_once(const char* s, size_t n);

void register_module();

}  // namespace qon::vcdz

#endif
