/*
 * Computes the matching operators on std_ulogic values by table lookup, with each operand and
 * result given as its position in the type. Only equality and less-than have tables of their own;
 * the other operators are derived from these through the or and not tables, and arrays fold their
 * element results with the and table. Ordering operators report a '-' operand before the lookup,
 * and array operators report unequal lengths.
 */
#include "qon-std_logic_1164.hh"

#include <string_view>

namespace qon::std_logic_1164 {

namespace {

// The order of the letters must match enum std_ulogic, since the index found is the value stored:
// 'U' gives 0 and '-' gives 8.
constexpr uint8_t position_of(char c) {
  constexpr std::string_view literals = "UX01ZWLH-";
  return uint8_t(literals.find(c));
}

// Tables are written as the literal characters, row after row.
template <size_t N>
constexpr std::array<uint8_t, N - 1> table(const char (&s)[N]) {
  // N counts the terminating zero of the literal, hence N - 1 entries. A table text of any length
  // but 81 does not convert to table_type and fails to compile.
  std::array<uint8_t, N - 1> t{};
  for (size_t i = 0; i + 1 < N; i++)
    t[i] = position_of(s[i]);
  return t;
}

}  // namespace

//                                          U          X          0          1          Z
//                                          W          L          H          -
const table_type match_eq_table = table("UUUUUUUU1" "UXXXXXXX1" "UX10XX101" "UX01XX011" "UXXXXXXX1"
                                        "UXXXXXXX1" "UX10XX101" "UX01XX011" "111111111");
// Weak levels compare like strong ones: row 'L' equals row '0', so 'L' against 'H' gives '1'.
const table_type match_lt_table = table("UUUUUUUUX" "UXXXXXXXX" "UX01XX01X" "UX00XX00X" "UXXXXXXXX"
                                        "UXXXXXXXX" "UX01XX01X" "UX00XX00X" "XXXXXXXXX");
// Only their 'U', 'X', '0', '1' rows and columns are used; they are those of IEEE 1164.
const table_type and_table = table("UU0UUU0UU" "UX0XXX0XX" "000000000" "UX01XX01X" "UX0XXX0XX"
                                   "UX0XXX0XX" "000000000" "UX01XX01X" "UX0XXX0XX");
const table_type or_table = table("UUU1UUU1U" "UXX1XXX1X" "UX01XX01X" "111111111" "UXX1XXX1X"
                                  "UXX1XXX1X" "UX01XX01X" "111111111" "UXX1XXX1X");
const std::array<uint8_t, 9> not_table = table("UX10XX10X");

const char filename[] = "std_logic_1164";
const zelk_source_location loc = {filename, 58, 3};

namespace {

constexpr char assert_dc_msg[] = "STD_LOGIC_1164: '-' operand for matching ordering operator";
constexpr char assert_arr_msg[] = "parameters of '?=' array operator are not of the same length";
// Ties the texts to the lengths written in the bounds below; a reworded message needs its count
// changed in both places.
static_assert(sizeof(assert_dc_msg) - 1 == 58 && sizeof(assert_arr_msg) - 1 == 60);
constexpr zelk_string_bounds dc_bounds = {1, 58, DIR_TO, 58};
constexpr zelk_string_bounds arr_bounds = {1, 60, DIR_TO, 60};

// Operands must lie in 0 to 8, as nothing is checked here. '0' against '1' reads entry 9 * 2 + 3 =
// 21.
inline uint8_t at(const table_type& t, uint8_t l, uint8_t r) { return t[9 * l + r]; }

uint8_t match_lt(uint8_t l, uint8_t r) {
  if (l == DC || r == DC) [[unlikely]]
    assert_not_match();
  return at(match_lt_table, l, r);
}

// Less or equal is the or of both lookups: for '0' and 'L' less-than gives '0', equality gives
// '1', and the result is '1'.
uint8_t match_le(uint8_t l, uint8_t r) {
  if (l == DC || r == DC) [[unlikely]]
    assert_not_match();
  return at(or_table, at(match_lt_table, l, r), at(match_eq_table, l, r));
}

// Starts from '1', so two empty arrays match. A '0' from any element pair decides the result, even
// after a 'U' or 'X', because '0' wins in the and table.
uint8_t array_match_eq(const uint8_t* l, uint32_t l_len, const uint8_t* r, uint32_t r_len) {
  if (l_len != r_len) [[unlikely]] {
    zelk_std_string msg{assert_arr_msg, &arr_bounds};
    __zelk_ieee_assert_failed(&msg, 2, &loc);
    return L0;
  }
  uint8_t result = L1;
  for (uint32_t k = 0; k < l_len; k++)
    result = at(and_table, result, at(match_eq_table, l[k], r[k]));
  return result;
}

}  // namespace

void assert_not_match() {
  zelk_std_string msg{assert_dc_msg, &dc_bounds};
  __zelk_ieee_assert_failed(&msg, 2, &loc);
}

}  // namespace qon::std_logic_1164

// ---------------------------------------------------------------------------------------------
// Entry points for compiled code
// ---------------------------------------------------------------------------------------------

extern "C" {

using namespace qon::std_logic_1164;

uint8_t __zelk_std_ulogic_match_eq(uint8_t l, uint8_t r) { return at(match_eq_table, l, r); }
uint8_t __zelk_std_ulogic_match_ne(uint8_t l, uint8_t r) { return not_table[at(match_eq_table, l, r)]; }
uint8_t __zelk_std_ulogic_match_lt(uint8_t l, uint8_t r) { return match_lt(l, r); }
uint8_t __zelk_std_ulogic_match_le(uint8_t l, uint8_t r) { return match_le(l, r); }
// Greater-or-equal is the complement of less-than, and 'U' and 'X' pass through not_table
// unchanged. The '-' check is the one made in match_lt.
uint8_t __zelk_std_ulogic_match_ge(uint8_t l, uint8_t r) { return not_table[match_lt(l, r)]; }
uint8_t __zelk_std_ulogic_match_gt(uint8_t l, uint8_t r) { return not_table[match_le(l, r)]; }

uint8_t __zelk_std_ulogic_array_match_eq(const uint8_t* l, uint32_t l_len, const uint8_t* r, uint32_t r_len) {
  return array_match_eq(l, l_len, r, r_len);
}

uint8_t __zelk_std_ulogic_array_match_ne(const uint8_t* l, uint32_t l_len, const uint8_t* r, uint32_t r_len) {
  // Arrays of unequal length give '1' here, the complement of the '0' returned after the report.
  return not_table[array_match_eq(l, l_len, r, r_len)];
}
}
