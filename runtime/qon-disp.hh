// qon.disp: the time and propagation-order displays.
#ifndef QON_DISP_HH
#define QON_DISP_HH

#include <cstdint>

namespace qon::disp {

void disp_now();
void disp_signals_order();
void disp_propagation_kind(uint8_t kind);

}  // namespace qon::disp

#endif
