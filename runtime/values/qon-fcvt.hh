// qon.fcvt: conversion between binary64 reals and decimal text on fixed-capacity big numbers, so
// that images do not depend on the C library's rounding or locale.
#ifndef QON_FCVT_HH
#define QON_FCVT_HH

#include <cstdint>
#include <span>
#include <string_view>

namespace qon::fcvt {

// Every intermediate of the real-to-text direction of a finite real fits in 34 limbs.
inline constexpr int32_t max_limbs = 37;

// Unsigned integer of at most 1184 bits, kept normalized: n = 0 is the value 0, otherwise the
// limb n is not 0. v[0] is limb 1, the least significant.
struct bignum {
  int32_t n;              // count of limbs in use, 0 to max_limbs
  uint32_t v[max_limbs];  // limbs, least significant first; only the first n are meaningful
};

enum compare_result : int8_t { LESS = -1, EQUAL = 0, GREATER = 1 };

void bignum_normalize(bignum& a);
void bignum_int(bignum& a, uint32_t value);
bignum bignum_add(const bignum& a, const bignum& b);
compare_result bignum_compare(const bignum& a, const bignum& b);
// The sum of the operands' limb counts must be at most max_limbs.
bignum bignum_mul(const bignum& a, const bignum& b);
bignum bignum_mul_int(const bignum& a, uint32_t m, uint32_t c);
void bignum_mul_int(bignum* a, uint32_t m, uint32_t c);  // in place
bignum bignum_pow2(int32_t e);
bignum bignum_pow(uint32_t base, int32_t e);
// a := a - b and true when a >= b; a has at most one limb more than b.
bool bignum_divstep(bignum& a, const bignum& b);
// Number of significant bits: 0 for 0, 32 when the top bit is set.
constexpr int32_t ffs(uint32_t x) { return x == 0 ? 0 : 32 - __builtin_clz(x); }

// State of one shortest-digit conversion (free-format Dragon4).
struct dragon4_context {
  bignum f;           // significand as an integer
  int32_t e;          // binary exponent: the value is f * 2^e
  bool is_pow2;       // normal number whose stored fraction is 0
  bool is_denormal;   // subnormal (or zero)
  bool same_margins;  // m_minus equals m_plus and is not kept
  int32_t log2;       // floor of the base-2 logarithm of the value
  int32_t k;          // decimal exponent: the value is 0.d1d2...dn * 10^k
  bignum r;           // scaled remainder
  bignum s;           // scaled divisor
  bignum m_plus;      // scaled upper margin, half the gap to the next larger real
  bignum m_minus;     // scaled lower margin, half the gap to the next smaller real
};

// Shortest digits of a real.
struct to_string_result {
  int32_t len;   // characters produced
  bool is_num;   // false for NaN and infinities
  bool is_neg;   // the sign bit, also for NaN, infinities and zero
  int32_t exp;   // the value is 0.d1...d(len) * 10^exp; only when is_num
};

// Texts are written from buf[0] on; a character beyond the buffer is counted but not stored.
// Every writer returns the full length of its text, so a result above buf.size() says it was
// cut.
to_string_result to_string(std::span<char> buf, double x);
int32_t dragon4(std::span<char> buf, int32_t count, dragon4_context& ctx);

// Longest image: sign, 17 digits, point, "e-324".
inline constexpr int32_t image_length = 24;

// The canonical VHDL image: at least one fraction digit, "e" and the exponent when not 0.
int32_t format_image(std::span<char> buf, double x);

struct precision_result {
  int32_t len;  // digits kept (may be 0)
  int32_t exp;  // new decimal exponent
};
// Rounds digits[0 .. len-1] (0.d1...d(len) * 10^exp) to prec fraction digits, an exact half
// downwards.
precision_result format_precision(char* digits, int32_t len, int32_t exp, int32_t prec);

// Fixed-point text with prec fraction digits; prec = 0 gives format_image. A text longer than
// INT32_MAX characters is not written and reports INT32_MAX.
int32_t format_digits(std::span<char> buf, int32_t prec, double x);

// ---------------------------------------------------------------------------------------------
// Decimal text to real
// ---------------------------------------------------------------------------------------------

struct from_string_result {
  bool ok;       // the text matched the grammar
  double value;  // only when ok
};

// Whole-text conversion to the nearest real, an exact tie to the even one.
from_string_result from_string(std::string_view text);

// The real nearest to D * 10^exponent, where D is the integer that the decimal digits of sig
// spell (any other character of sig is skipped), ties to even; negative sets the sign bit, also
// of a zero or an infinity. The exponent may lie anywhere in the 64-bit range.
double decimal_to_real(bool negative, std::string_view sig, int64_t exponent);

}  // namespace qon::fcvt

#endif
