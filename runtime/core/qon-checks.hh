// Run-time check failures reported by compiled code, and the text of their ranges.
#ifndef QON_CHECKS_HH
#define QON_CHECKS_HH

#include "zelk.h"

namespace qon::lib {

// Writes left, " to " or " downto ", right on the diagnostics stream.
void diag_c_range(const zelk_range_i32* range);

}  // namespace qon::lib

#endif
