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

// Only text-to-real inputs could need more; from_string keeps them within the capacity.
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

void bignum_mul2(bignum& a) {
  uint32_t carry = 0;
  for (int32_t i = 0; i < a.n; i++) {
    uint32_t top = a.v[i] >> 31;
    a.v[i] = (a.v[i] << 1) | carry;
    carry = top;
  }
  if (carry != 0) {
    grow_to(a, a.n + 1);
    a.v[a.n - 1] = carry;
  }
}

void bignum_shift32_left(bignum& a, int32_t count) {
  if (a.n == 0 || count == 0)
    return;
  int32_t old = a.n;
  grow_to(a, a.n + count);
  for (int32_t i = old - 1; i >= 0; i--)
    a.v[i + count] = a.v[i];
  std::fill_n(a.v, count, 0u);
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

inline int32_t append_zeros(std::span<char> buf, int32_t count, int32_t n) {
  for (; n > 0; n--)
    count = append(buf, count, '0');
  return count;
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

fp_parts bignum_to_fp(const bignum& a, int32_t bits) {
  if (a.n == 0)
    return {0, 0};
  const int32_t total = 32 * (a.n - 1) + ffs(a.v[a.n - 1]);
  int32_t t = total - bits;
  auto bit = [&a](int32_t i) -> uint64_t { return i < 0 ? 0 : (a.v[i / 32] >> (i % 32)) & 1; };
  uint64_t m = 0;
  for (int32_t i = total - 1; i >= t; i--)
    m = (m << 1) | bit(i);
  if (t > 0 && bit(t - 1) != 0) {
    // Exactly half keeps m (the smaller value); anything above it rounds up.
    const int32_t h = t - 1;
    bool above = (a.v[h / 32] & ((uint32_t(1) << (h % 32)) - 1)) != 0;
    for (int32_t i = h / 32 - 1; i >= 0 && !above; i--)
      above = a.v[i] != 0;
    if (above && ++m == uint64_t(1) << bits) {
      m >>= 1;
      t++;
    }
  }
  return {m, t};
}

fp_parts bignum_divide_to_fp(bignum& num, bignum& den, int32_t bits) {
  int32_t t = 1 - bits;
  const int32_t a = den.n - (num.n + 1);
  if (a > 0) {
    bignum_shift32_left(num, a);
    t -= 32 * a;
  } else if (a < 0) {
    bignum_shift32_left(den, -a);
    t += 32 * -a;
  }
  for (;;) {
    bool q = bignum_divstep(num, den);
    bignum_mul2(num);
    if (q)
      break;
    t--;
  }
  uint64_t m = 1;
  for (int32_t i = 1; i < bits; i++) {
    bool q = bignum_divstep(num, den);
    bignum_mul2(num);
    m = 2 * m + (q ? 1 : 0);
  }
  // A remainder of half the last bit or more rounds up.
  if (bignum_divstep(num, den) && ++m == uint64_t(1) << bits) {
    m >>= 1;
    t++;
  }
  return {m, t};
}

double pack(uint64_t m, int32_t t, bool negative) {
  uint64_t bits;
  if (m == 0)
    bits = 0;
  else if (t > 971)
    bits = uint64_t(2047) << 52;
  else if (t >= -1074)
    bits = (uint64_t(t + 1075) << 52) | (m & ((uint64_t(1) << 52) - 1));
  else if (t < -1127)
    bits = 0;
  else
    bits = m >> (-1074 - t);  // subnormal: the shifted-out bits are dropped
  if (negative)
    bits |= uint64_t(1) << 63;
  return std::bit_cast<double>(bits);
}

double to_float_64(bool negative, const bignum& f, uint32_t base, int32_t exponent) {
  fp_parts p{0, 0};
  if (f.n != 0) {
    if (exponent >= 0) {
      p = bignum_to_fp(bignum_mul(f, bignum_pow(base, exponent)), 53);
    } else {
      bignum num = f;
      bignum den = bignum_pow(base, -exponent);
      p = bignum_divide_to_fp(num, den, 53);
    }
  }
  return pack(p.m, p.t, negative);
}

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Limits that keep every big number of the conversion within max_limbs: significands are cut
// to max_kept digits and a divisor to 10^max_den_exp. A value of 10^310 or more is beyond the
// largest real; one below 10^-324 is below half the smallest subnormal.
constexpr int64_t max_kept = 329;
constexpr int64_t max_den_exp = 339;
constexpr int64_t inf_magnitude = 310;
constexpr int64_t zero_magnitude = -325;
// Exponents are saturated far beyond any of those limits instead of wrapping.
constexpr int64_t exp_saturation = int64_t(1) << 40;

}  // namespace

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
  int64_t digits = 0, point = -1, significant = 0;
  for (; i < n; i++) {
    char c = text[i];
    if (is_digit(c)) {
      digits++;
      if (significant > 0 || c != '0')
        significant++;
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

  // The value is (significant digits) * 10^exponent.
  bignum f;
  f.n = 0;
  if (significant == 0)
    return {true, pack(0, 0, negative)};
  const int64_t magnitude = significant + exponent;
  if (magnitude >= inf_magnitude)
    return {true, pack(1, 972, negative)};
  if (magnitude <= zero_magnitude)
    return {true, pack(0, 0, negative)};

  // Digits beyond the capacity are dropped; a non-zero one among them becomes a final 1 so that
  // the value still lies strictly above the kept prefix.
  const int64_t dropped = std::max({int64_t(0), significant - max_kept, -exponent - max_den_exp});
  int64_t keep = significant - dropped;
  bool sticky = false;
  for (size_t j = sig_first; j < sig_end; j++) {
    char c = text[j];
    if (!is_digit(c) || (f.n == 0 && c == '0'))
      continue;
    if (keep > 0) {
      bignum_mul_int(&f, 10, uint32_t(c - '0'));
      keep--;
    } else if (c != '0') {
      sticky = true;
      break;
    }
  }
  exponent += dropped;
  if (sticky) {
    bignum_mul_int(&f, 10, 1);
    exponent--;
  }
  return {true, to_float_64(negative, f, 10, int32_t(exponent))};
}

}  // namespace qon::fcvt
