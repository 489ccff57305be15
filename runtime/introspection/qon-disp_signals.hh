// qon.disp_signals: the signal debug displays and the design name of a kernel signal.
#ifndef QON_DISP_SIGNALS_HH
#define QON_DISP_SIGNALS_HH

#include <cstdio>

#include "qon-rtis_utils-walks.hh"
#include "zelk.h"

namespace qon::disp_signals {

// Every scalar element of every signal object of the design, in walk order.
void foreach_scalar_signal(rtis_utils::scalar_step step, void* data);

void disp_all_signals();
void disp_all_sensitivity();
void disp_signals_map();
void disp_signals_table();
// The design name of sig, or "(unknown signal)"; no line end.
void put_signal_name(FILE* stream, const zelk_signal* sig);
void disp_a_signal(const zelk_signal* sig);

void disp_signal_name(FILE* stream, rtis_addr::rti_context ctx, zelk_rti_access obj);
// One trace line after the name; type is a scalar base type or null.
void disp_simple_signal(const zelk_signal* sig, zelk_rti_access type, bool sources);
void disp_single_signal_attributes(const zelk_signal* sig);
void disp_flag(char letter, bool value);
void disp_transaction(const zelk_transaction* first, zelk_rti_access type, uint8_t mode);
void disp_context(rtis_addr::rti_context ctx);
void disp_mode_signal(uint8_t sig_mode);

}  // namespace qon::disp_signals

#endif
