// qon.modules: the optional modules, registered once at start-up.
#include "qon-backtraces.hh"
#include "qon-disp_rti.hh"
#include "qon-disp_tree.hh"
#include "qon-fst.hh"
#include "qon-hooks.hh"
#include "qon-psl.hh"
#include "qon-vcd.hh"
#include "qon-vcdz.hh"
#include "qon-vhpi.hh"
#include "qon-vital_annotate.hh"
#include "qon-vpi.hh"
#include "qon-waves.hh"

namespace qon::modules {

// Registration order is the order of every hook call, of the help text and of --list-features.
void register_modules() {
  disp_tree::register_module();
  vcd::register_module();
  vcdz::register_module();
  waves::register_module();
  fst::register_module();
  vpi::register_module();
  vhpi::register_module();
  vital_annotate::register_module();
  disp_rti::register_module();
  psl::register_module();
  backtraces::register_module();
}

}  // namespace qon::modules
