/*
 * Registers a hook record that claims the --dump-rti option and adds its help line; the option
 * sets a flag that disp_all tests.
 */
#include "qon-disp_rti.hh"

#include "qon-astdio.hh"

namespace qon::disp_rti {

bool disp_rti_flag = false;

const hooks::hooks_type disp_rti_hooks = {
    "dump-rti: implement --dump-rti", disp_rti_option, disp_rti_help, nullptr, disp_all, nullptr,
};

bool disp_rti_option(std::string_view option) {
  // The whole text must match: --dump-rti=x returns false and leaves the flag alone.
  if (option != "--dump-rti")
    return false;
  disp_rti_flag = true;
  return true;
}

void disp_rti_help() { astdio::put_line(" --dump-rti         dump Run Time Information"); }

void disp_all() {
  if (!disp_rti_flag)
    return;
  // The dump itself needs the RTI display routines.
}

void register_module() { hooks::register_hooks(&disp_rti_hooks); }

}  // namespace qon::disp_rti
