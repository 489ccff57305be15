/*
 * Prints the current simulation time and delta number on one line; the other two displays print
 * nothing.
 */
#include "qon-disp.hh"

#include "qon-astdio.hh"
#include "qon-processes.hh"

namespace qon::disp {

void disp_now() {
  astdio::put("Now is ");
  astdio::vhdl::put_time(stdout, __zelk_now);
  astdio::put(" +");
  astdio::put_u32(stdout, vhdl_types::current_delta);
  astdio::new_line();
}

void disp_signals_order() {}

void disp_propagation_kind(uint8_t kind) {}

}  // namespace qon::disp
