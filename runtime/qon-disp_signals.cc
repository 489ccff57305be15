/*
 * Prints a fixed text as a signal's name, without reading the signal; the other displays print
 * nothing.
 */
#include "qon-disp_signals.hh"

#include "qon-astdio.hh"

namespace qon::disp_signals {

void disp_all_signals() {}
void disp_all_sensitivity() {}
void disp_signals_map() {}
void disp_signals_table() {}

void put_signal_name(FILE* stream, const zelk_signal* sig) { astdio::put(stream, "(unknown signal)"); }

}  // namespace qon::disp_signals
