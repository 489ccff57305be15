// qon.disp: the time and propagation-order displays, and the value texts the signal displays share.
#ifndef QON_DISP_HH
#define QON_DISP_HH

#include <cstdint>

#include "zelk.h"

namespace qon::disp {

void put_sig_index(int32_t index);
// first, and "-" last when the range holds more than one signal.
void put_sig_range(int32_t first, int32_t last);

void disp_now();
void disp_signals_order();
void disp_propagation_kind(uint8_t kind);
void disp_mode(uint8_t mode);
void disp_value(zelk_scalar_value val, uint8_t mode);

}  // namespace qon::disp

#endif
