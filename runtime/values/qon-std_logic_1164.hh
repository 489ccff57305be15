// qon.std_logic_1164: the VHDL-2008 matching operators of std_ulogic, called by compiled code.
#ifndef QON_STD_LOGIC_1164_HH
#define QON_STD_LOGIC_1164_HH

#include <array>
#include <cstdint>

#include "zelk.h"

namespace qon::std_logic_1164 {

enum std_ulogic : uint8_t { U = 0, X = 1, L0 = 2, L1 = 3, Z = 4, W = 5, L = 6, H = 7, DC = 8 };

using table_type = std::array<uint8_t, 81>;  // row: left operand, column: right operand

extern const table_type match_eq_table;
extern const table_type match_lt_table;
extern const table_type and_table;
extern const table_type or_table;
extern const std::array<uint8_t, 9> not_table;

extern const char filename[];
extern const zelk_source_location loc;

// Raises the assertion of a '-' operand of an ordering operator.
void assert_not_match();

}  // namespace qon::std_logic_1164

#endif
