#include "qon-fcvt.hh"

#include <algorithm>
#include <bit>
#include <cstring>

#include "qon-errors.hh"

namespace qon::fcvt {

// ---------------------------------------------------------------------------------------------
// Big numbers
// ---------------------------------------------------------------------------------------------

namespace {

// Every conversion bounds its numbers below their capacity, so reaching it is a fault here.
[[noreturn, gnu::cold, gnu::noinline]] void capacity_exceeded() { errors::internal_error("fcvt.bignum"); }

inline void grow_to(bignum& a, int32_t n) {
  if (n > max_limbs) [[unlikely]]
    capacity_exceeded();
  a.n = n;
}

}  // namespace

void bignum_normalize(bignum& a) {
  while (a.n > 0 && a.v[a.n - 1] == 0)
    a.n--;
}

void bignum_int(bignum& a, uint32_t value) {
  a.n = value == 0 ? 0 : 1;
  a.v[0] = value;
}

bignum bignum_add(const bignum& a, const bignum& b) {
  const bignum& lo = a.n >= b.n ? a : b;
  const bignum& sh = a.n >= b.n ? b : a;
  bignum r;
  r.n = lo.n;
  uint64_t carry = 0;
  for (int32_t i = 0; i < lo.n; i++) {
    carry += uint64_t(lo.v[i]) + (i < sh.n ? sh.v[i] : 0);
    r.v[i] = uint32_t(carry);
    carry >>= 32;
  }
  if (carry != 0) {
    grow_to(r, r.n + 1);
    r.v[r.n - 1] = uint32_t(carry);
  }
  return r;
}

compare_result bignum_compare(const bignum& a, const bignum& b) {
  if (a.n != b.n)
    return a.n > b.n ? GREATER : LESS;
  for (int32_t i = a.n - 1; i >= 0; i--)
    if (a.v[i] != b.v[i])
      return a.v[i] > b.v[i] ? GREATER : LESS;
  return EQUAL;
}

bignum bignum_mul(const bignum& a, const bignum& b) {
  bignum r;
  grow_to(r, a.n + b.n);
  std::fill_n(r.v, r.n, 0u);
  for (int32_t j = 0; j < b.n; j++) {
    uint64_t carry = 0;
    for (int32_t i = 0; i < a.n; i++) {
      carry += uint64_t(a.v[i]) * b.v[j] + r.v[i + j];
      r.v[i + j] = uint32_t(carry);
      carry >>= 32;
    }
    r.v[a.n + j] = uint32_t(carry);
  }
  bignum_normalize(r);
  return r;
}

void bignum_mul_int(bignum* p, uint32_t m, uint32_t c) {
  bignum& a = *p;
  uint64_t carry = c;
  for (int32_t i = 0; i < a.n; i++) {
    carry += uint64_t(a.v[i]) * m;
    a.v[i] = uint32_t(carry);
    carry >>= 32;
  }
  if (carry != 0) {
    grow_to(a, a.n + 1);
    a.v[a.n - 1] = uint32_t(carry);
  }
  // A zero times anything stays zero: n is 0 and no limb is added.
}

bignum bignum_mul_int(const bignum& a, uint32_t m, uint32_t c) {
  bignum r = a;
  bignum_mul_int(&r, m, c);
  return r;
}

bignum bignum_pow2(int32_t e) {
  bignum r;
  grow_to(r, e / 32 + 1);
  std::fill_n(r.v, r.n, 0u);
  r.v[r.n - 1] = uint32_t(1) << (e % 32);
  return r;
}

bignum bignum_pow(uint32_t base, int32_t e) {
  bignum r, p;
  bignum_int(r, 1);
  bignum_int(p, base);
  for (;;) {
    if (e % 2 == 1)
      r = bignum_mul(r, p);
    e /= 2;
    if (e == 0)
      return r;
    p = bignum_mul(p, p);
  }
}

bool bignum_divstep(bignum& a, const bignum& b) {
  if (a.n < b.n)
    return false;
  int64_t borrow = 0;
  for (int32_t i = 0; i < b.n; i++) {
    borrow += int64_t(a.v[i]) - int64_t(b.v[i]);
    a.v[i] = uint32_t(borrow);
    borrow >>= 32;  // arithmetic shift: 0 or -1
  }
  if (a.n > b.n) {
    borrow += a.v[a.n - 1];
    a.v[a.n - 1] = uint32_t(borrow);
    borrow >>= 32;
  }
  if (borrow == 0) {
    bignum_normalize(a);
    return true;
  }
  // a was smaller: add b back; the final carry cancels the borrow.
  uint64_t carry = 0;
  for (int32_t i = 0; i < b.n; i++) {
    carry += uint64_t(a.v[i]) + b.v[i];
    a.v[i] = uint32_t(carry);
    carry >>= 32;
  }
  if (a.n > b.n)
    a.v[a.n - 1] += uint32_t(carry);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Real to shortest digits
// ---------------------------------------------------------------------------------------------

namespace {

inline int32_t append(std::span<char> buf, int32_t count, char c) {
  if (size_t(count) < buf.size())
    buf[size_t(count)] = c;
  return count + 1;
}

inline int32_t append_digit(std::span<char> buf, int32_t count, uint32_t d) {
  return append(buf, count, d < 10 ? char('0' + d) : char('a' + d - 10));
}

int32_t output_nan_inf(std::span<char> buf, int32_t count, bool is_inf) {
  for (char c : std::string_view(is_inf ? "inf" : "nan"))
    count = append(buf, count, c);
  return count;
}

inline void mul10_all(dragon4_context& c) {
  bignum_mul_int(&c.r, 10, 0);
  bignum_mul_int(&c.m_plus, 10, 0);
  if (!c.same_margins)
    bignum_mul_int(&c.m_minus, 10, 0);
}

void dragon4_prepare(dragon4_context& c) {
  if (c.e >= 0) {
    if (!c.is_pow2) {
      c.r = bignum_mul(c.f, bignum_pow2(c.e + 1));
      bignum_int(c.s, 2);
      c.m_plus = bignum_pow2(c.e);
      c.same_margins = true;
    } else {
      c.r = bignum_mul(c.f, bignum_pow2(c.e + 2));
      bignum_int(c.s, 4);
      c.m_plus = bignum_pow2(c.e + 1);
      c.m_minus = bignum_pow2(c.e);
      c.same_margins = false;
    }
  } else if (c.is_denormal || !c.is_pow2) {
    c.r = bignum_mul_int(c.f, 2, 0);
    c.s = bignum_pow2(1 - c.e);
    bignum_int(c.m_plus, 1);
    c.same_margins = true;
  } else {
    c.r = bignum_mul_int(c.f, 4, 0);
    c.s = bignum_pow2(2 - c.e);
    bignum_int(c.m_plus, 2);
    bignum_int(c.m_minus, 1);
    c.same_margins = false;
  }
}

void dragon4_fixup(dragon4_context& c) {
  if (bignum_compare(bignum_add(c.r, c.m_plus), c.s) == GREATER)
    c.k++;
  else
    mul10_all(c);
}

// 1292913986 / 2^32 lies just below log10(2): the estimate is never too high, at most one low.
void dragon4_scale(dragon4_context& c) {
  int64_t p = int64_t(c.log2) * 1292913986;
  int64_t q = p / (int64_t(1) << 32);
  if (p % (int64_t(1) << 32) > 0)
    q++;
  c.k = int32_t(q);
  if (c.k >= 0) {
    c.s = bignum_mul(c.s, bignum_pow(10, c.k));
  } else {
    bignum p10 = bignum_pow(10, -c.k);
    c.r = bignum_mul(c.r, p10);
    c.m_plus = bignum_mul(c.m_plus, p10);
    if (!c.same_margins)
      c.m_minus = bignum_mul(c.m_minus, p10);
  }
  dragon4_fixup(c);
}

int32_t dragon4_generate(std::span<char> buf, int32_t count, dragon4_context& c) {
  const bignum s2 = bignum_mul_int(c.s, 2, 0);
  const bignum s4 = bignum_mul_int(c.s, 4, 0);
  const bignum s8 = bignum_mul_int(c.s, 8, 0);
  for (;;) {
    uint32_t d = 0;
    if (bignum_divstep(c.r, s8))
      d += 8;
    if (bignum_divstep(c.r, s4))
      d += 4;
    if (bignum_divstep(c.r, s2))
      d += 2;
    if (bignum_divstep(c.r, c.s))
      d += 1;
    bool low = bignum_compare(c.r, c.same_margins ? c.m_plus : c.m_minus) == LESS;
    bool high = bignum_compare(bignum_add(c.r, c.m_plus), c.s) == GREATER;
    if (!low && !high) {
      count = append_digit(buf, count, d);
      mul10_all(c);
      continue;
    }
    if (high && (!low || bignum_compare(bignum_mul_int(c.r, 2, 0), c.s) == GREATER))
      d++;
    return append_digit(buf, count, d);
  }
}

}  // namespace

int32_t dragon4(std::span<char> buf, int32_t count, dragon4_context& ctx) {
  dragon4_prepare(ctx);
  dragon4_scale(ctx);
  return dragon4_generate(buf, count, ctx);
}

to_string_result to_string(std::span<char> buf, double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
  const int32_t biased = int32_t((bits >> 52) & 2047);
  to_string_result res{0, true, (bits >> 63) != 0, 0};
  if (biased == 2047) {
    res.is_num = false;
    res.len = output_nan_inf(buf, 0, fraction == 0);
    return res;
  }
  dragon4_context c;
  c.f.n = 2;
  c.f.v[0] = uint32_t(fraction);
  c.f.v[1] = uint32_t(fraction >> 32);
  if (biased != 0) {
    c.f.v[1] |= uint32_t(1) << 20;
    c.e = biased - 1075;
    c.is_denormal = false;
    c.is_pow2 = fraction == 0;
    c.log2 = biased - 1023;
  } else {
    c.e = -1074;
    bignum_normalize(c.f);
    c.is_denormal = true;
    c.is_pow2 = false;
    c.log2 = fraction == 0 ? -1075 : (63 - __builtin_clzll(fraction)) - 1074;
  }
  if (c.f.n == 0) {
    res.len = append(buf, 0, '0');
    res.exp = 1;
    return res;
  }
  res.len = dragon4(buf, 0, c);
  res.exp = c.k;
  return res;
}

// ---------------------------------------------------------------------------------------------
// Images and fixed-point text
// ---------------------------------------------------------------------------------------------

namespace {

// Shortest digits never exceed 17; the margin is for the digit a rounding may add.
constexpr int32_t digits_length = 20;

int32_t append_exponent(std::span<char> buf, int32_t count, int32_t e) {
  count = append(buf, count, 'e');
  if (e < 0)
    count = append(buf, count, '-');
  char tmp[11];
  int32_t n = 0;
  uint32_t mag = e < 0 ? 0u - uint32_t(e) : uint32_t(e);
  do {
    tmp[n++] = char('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  while (n > 0)
    count = append(buf, count, tmp[--n]);
  return count;
}

// Zeros beyond the buffer are only counted, so a huge digit count costs no time.
inline int32_t append_zeros(std::span<char> buf, int32_t count, int32_t n) {
  for (; n > 0 && size_t(count) < buf.size(); n--)
    count = append(buf, count, '0');
  return count + std::max(n, 0);
}

}  // namespace

int32_t format_image(std::span<char> buf, double x) {
  char digits[digits_length];
  to_string_result d = to_string(digits, x);
  int32_t count = 0;
  if (d.is_neg)
    count = append(buf, count, '-');
  if (!d.is_num)
    return output_nan_inf(buf, count, d.len == 3 && digits[0] == 'i');
  count = append(buf, count, digits[0]);
  count = append(buf, count, '.');
  if (d.len == 1)
    count = append(buf, count, '0');
  for (int32_t i = 1; i < d.len; i++)
    count = append(buf, count, digits[i]);
  if (d.exp - 1 != 0)
    count = append_exponent(buf, count, d.exp - 1);
  return count;
}

precision_result format_precision(char* digits, int32_t len, int32_t exp, int32_t prec) {
  if (len - exp <= prec)
    return {len, exp};
  int32_t n = exp + prec;
  if (n < 0) {
    digits[0] = '0';
    return {1, 0};
  }
  char r = digits[n];
  bool up = r > '5';
  if (r == '5')
    for (int32_t i = n + 1; i < len && !up; i++)
      up = digits[i] != '0';
  if (!up)
    return {n, exp};
  int32_t i = n - 1;
  for (; i >= 0 && digits[i] == '9'; i--)
    digits[i] = '0';
  if (i >= 0) {
    digits[i]++;
    return {n, exp};
  }
  // The carry went past the first digit: 0.99..9 became 1.0 one decade up.
  exp++;
  n = exp + prec;
  digits[0] = '1';
  std::fill(digits + 1, digits + n, '0');
  return {n, exp};
}

int32_t format_digits(std::span<char> buf, int32_t prec, double x) {
  if (prec == 0)
    return format_image(buf, x);
  char digits[digits_length];
  to_string_result d = to_string(digits, x);
  int32_t count = 0;
  if (d.is_neg)
    count = append(buf, count, '-');
  if (!d.is_num)
    return output_nan_inf(buf, count, digits[0] == 'i');
  auto [len, exp] = format_precision(digits, d.len, d.exp, prec);
  // A text too long for a string is not written; its length is reported as INT32_MAX.
  const int64_t total = int64_t(count) + std::max(exp, 1) + 1 + int64_t(prec);
  if (total > INT32_MAX)
    return INT32_MAX;
  if (exp <= 0) {
    count = append(buf, count, '0');
    count = append(buf, count, '.');
    count = append_zeros(buf, count, -exp);
    for (int32_t i = 0; i < len; i++)
      count = append(buf, count, digits[i]);
    count = append_zeros(buf, count, prec - (len - exp));
  } else if (exp < len) {
    for (int32_t i = 0; i < exp; i++)
      count = append(buf, count, digits[i]);
    count = append(buf, count, '.');
    for (int32_t i = exp; i < len; i++)
      count = append(buf, count, digits[i]);
    count = append_zeros(buf, count, prec - (len - exp));
  } else {
    for (int32_t i = 0; i < len; i++)
      count = append(buf, count, digits[i]);
    count = append_zeros(buf, count, exp - len);
    count = append(buf, count, '.');
    count = append_zeros(buf, count, prec);
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Decimal text to real
// ---------------------------------------------------------------------------------------------

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exponents are saturated far beyond any that could give a finite non-zero real.
constexpr int64_t exp_saturation = int64_t(1) << 40;

// The exact conversion needs wider numbers than the images do, so it has a type of its own and
// leaves the images' small bignum alone. Significands are cut to max_kept digits and a sticky
// digit: every midpoint between two adjacent reals has at most 767 significant digits, so the
// cut text lies on the same side of each midpoint as the whole text. The largest divisor is
// then 10^(max_kept + 1 + 323), 3737 bits, and a dividend aligned to it one bit more.
constexpr int64_t max_kept = 800;
constexpr int32_t wide_limbs = 120;

struct wide {
  int32_t n;               // limbs in use, the top one not 0
  uint32_t v[wide_limbs];  // least significant first
};

inline void wide_grow(wide& a, int32_t n) {
  if (n > wide_limbs) [[unlikely]]
    capacity_exceeded();
  a.n = n;
}

void wide_mul_add(wide& a, uint32_t m, uint32_t c) {
  uint64_t carry = c;
  for (int32_t i = 0; i < a.n; i++) {
    carry += uint64_t(a.v[i]) * m;
    a.v[i] = uint32_t(carry);
    carry >>= 32;
  }
  if (carry != 0) {
    wide_grow(a, a.n + 1);
    a.v[a.n - 1] = uint32_t(carry);
  }
}

void wide_mul_pow10(wide& a, int64_t e) {
  for (; e >= 9; e -= 9)
    wide_mul_add(a, 1000000000, 0);
  static constexpr uint32_t small[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  wide_mul_add(a, small[e], 0);
}

inline int32_t wide_bits(const wide& a) { return a.n == 0 ? 0 : 32 * (a.n - 1) + ffs(a.v[a.n - 1]); }

inline bool wide_bit(const wide& a, int32_t i) { return (a.v[i / 32] >> (i % 32)) & 1; }

void wide_shift_left(wide& a, int32_t bits) {
  if (a.n == 0 || bits == 0)
    return;
  const int32_t limbs = bits / 32, b = bits % 32, old = a.n;
  wide_grow(a, old + limbs + 1);
  a.v[old + limbs] = 0;
  for (int32_t i = old - 1; i >= 0; i--) {
    uint64_t x = uint64_t(a.v[i]) << b;
    a.v[i + limbs + 1] |= uint32_t(x >> 32);
    a.v[i + limbs] = uint32_t(x);
  }
  std::fill_n(a.v, limbs, 0u);
  while (a.n > 0 && a.v[a.n - 1] == 0)
    a.n--;
}

compare_result wide_compare(const wide& a, const wide& b) {
  if (a.n != b.n)
    return a.n > b.n ? GREATER : LESS;
  for (int32_t i = a.n - 1; i >= 0; i--)
    if (a.v[i] != b.v[i])
      return a.v[i] > b.v[i] ? GREATER : LESS;
  return EQUAL;
}

// a := a - b, for a >= b.
void wide_subtract(wide& a, const wide& b) {
  int64_t borrow = 0;
  for (int32_t i = 0; i < a.n; i++) {
    borrow += int64_t(a.v[i]) - (i < b.n ? int64_t(b.v[i]) : 0);
    a.v[i] = uint32_t(borrow);
    borrow >>= 32;  // arithmetic shift: 0 or -1
  }
  while (a.n > 0 && a.v[a.n - 1] == 0)
    a.n--;
}

// A value in transit: (m + a fraction) * 2^t with m's top bit set.
struct inexact {
  uint64_t m;   // the 64 leading bits
  int32_t t;    // binary exponent of m's lowest bit
  bool sticky;  // the fraction below m is not 0
};

inexact top_bits(const wide& a) {
  const int32_t len = wide_bits(a);
  inexact r{0, len - 64, false};
  for (int32_t i = len - 1; i >= 0 && i >= len - 64; i--)
    r.m = (r.m << 1) | uint64_t(wide_bit(a, i));
  if (len < 64)
    r.m <<= 64 - len;
  for (int32_t i = 0; i < len - 64 && !r.sticky; i++)
    r.sticky = wide_bit(a, i);
  return r;
}

// num / den to 64 leading bits by binary long division; both are consumed.
inexact quotient_bits(wide& num, wide& den) {
  const int32_t s = wide_bits(den) - wide_bits(num);
  int32_t t = -s;
  if (s > 0)
    wide_shift_left(num, s);
  else
    wide_shift_left(den, -s);
  if (wide_compare(num, den) == LESS) {
    wide_shift_left(num, 1);
    t--;
  }
  // Now den <= num < 2 den, and the quotient is 2^t times a value in [1, 2).
  inexact r{0, t - 63, false};
  for (int32_t i = 0; i < 64; i++) {
    bool bit = wide_compare(num, den) != LESS;
    if (bit)
      wide_subtract(num, den);
    r.m = (r.m << 1) | uint64_t(bit);
    wide_shift_left(num, 1);
  }
  r.sticky = num.n != 0;
  return r;
}

// Rounds once, at the last bit that the result's exponent leaves (fewer than 53 bits for a
// subnormal), to nearest with ties to even.
double round_pack(inexact x, bool negative) {
  const uint64_t sign = negative ? uint64_t(1) << 63 : 0;
  const int32_t ulp = std::max(x.t + 63 - 52, -1074);  // exponent of the result's last bit
  const int32_t drop = ulp - x.t;                      // 11 or more
  uint64_t kept = 0;
  bool half = false, rest = x.sticky;
  if (drop <= 64) {
    kept = drop == 64 ? 0 : x.m >> drop;
    half = (x.m >> (drop - 1)) & 1;
    rest = rest || (x.m & ((uint64_t(1) << (drop - 1)) - 1)) != 0;
  }
  // (Beyond 64 dropped bits the value is below a quarter of the smallest subnormal: zero.)
  if (half && (rest || (kept & 1) != 0))
    kept++;
  // kept has its leading bit at 2^52 for a normal result and below it for a subnormal one, so
  // the sum carries a rounding overflow (or a subnormal that became normal) into the exponent.
  const uint64_t bits = (uint64_t(ulp + 1074) << 52) + kept;
  if (bits >= uint64_t(2047) << 52)
    return std::bit_cast<double>(sign | uint64_t(2047) << 52);
  return std::bit_cast<double>(sign | bits);
}

}  // namespace

double decimal_to_real(bool negative, std::string_view sig, int64_t exponent) {
  const uint64_t sign = negative ? uint64_t(1) << 63 : 0;
  size_t first = 0;
  while (first < sig.size() && !(is_digit(sig[first]) && sig[first] != '0'))
    first++;
  int64_t significant = 0;
  for (size_t i = first; i < sig.size(); i++)
    significant += is_digit(sig[i]) ? 1 : 0;
  if (significant == 0)
    return std::bit_cast<double>(sign);
  // The value lies in [10^(magnitude - 1), 10^magnitude).
  exponent = std::clamp(exponent, -exp_saturation, exp_saturation);
  const int64_t magnitude = significant + exponent;
  if (magnitude > 309)  // 10^309 or more: beyond the largest real and half its gap
    return std::bit_cast<double>(sign | uint64_t(2047) << 52);
  if (magnitude < -323)  // below 10^-324: under half the smallest subnormal
    return std::bit_cast<double>(sign);

  wide d;
  d.n = 0;
  const int64_t kept = std::min(significant, max_kept);
  int64_t keep = kept;
  bool sticky = false;
  for (size_t i = first; i < sig.size() && !sticky; i++) {
    if (!is_digit(sig[i]))
      continue;
    if (keep > 0) {
      wide_mul_add(d, 10, uint32_t(sig[i] - '0'));
      keep--;
    } else {
      sticky = sig[i] != '0';
    }
  }
  int64_t e = exponent + (significant - kept);
  if (sticky) {
    wide_mul_add(d, 10, 1);
    e--;
  }
  inexact x;
  if (e >= 0) {
    wide_mul_pow10(d, e);
    x = top_bits(d);
  } else {
    wide den;
    den.n = 1;
    den.v[0] = 1;
    wide_mul_pow10(den, -e);
    x = quotient_bits(d, den);
  }
  return round_pack(x, negative);
}

from_string_result from_string(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  if (n == 0)
    return {false, 0.0};
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    if (++i == n)
      return {false, 0.0};
  }
  if (text[i] == '_')
    return {false, 0.0};

  // Significand: only checked and counted here; its digits are gathered below.
  const size_t sig_first = i;
  int64_t digits = 0, point = -1;
  for (; i < n; i++) {
    char c = text[i];
    if (is_digit(c)) {
      digits++;
    } else if (c == '.') {
      point = digits;  // with several points the last one counts
    } else if (c != '_') {
      break;
    }
  }
  const size_t sig_end = i;

  int64_t exponent = 0;
  if (i < n) {
    if (text[i] != 'e' && text[i] != 'E')
      return {false, 0.0};
    if (++i == n)
      return {false, 0.0};
    bool exp_negative = false;
    if (text[i] == '-' || text[i] == '+') {
      exp_negative = text[i] == '-';
      if (++i == n)
        return {false, 0.0};
    }
    if (text[i] == '_')
      return {false, 0.0};
    for (; i < n; i++) {
      if (is_digit(text[i]))
        exponent = std::min(exponent * 10 + (text[i] - '0'), exp_saturation);
      else if (text[i] != '_')
        return {false, 0.0};
    }
    if (exp_negative)
      exponent = -exponent;
  }
  if (point >= 0)
    exponent -= digits - point;

  return {true, decimal_to_real(negative, text.substr(sig_first, sig_end - sig_first), exponent)};
}

}  // namespace qon::fcvt
