// qon.disp_signals: the signal debug displays.
#ifndef QON_DISP_SIGNALS_HH
#define QON_DISP_SIGNALS_HH

#include <cstdio>

#include "zelk.h"

namespace qon::disp_signals {

void disp_all_signals();
void disp_all_sensitivity();
void disp_signals_map();
void disp_signals_table();
void put_signal_name(FILE* stream, const zelk_signal* sig);

}  // namespace qon::disp_signals

#endif
