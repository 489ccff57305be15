#include "qon-arith.hh"

#include <cmath>
#include <limits>

#include "qon-errors.hh"

namespace qon::arith {

checked<int32_t> mul_i32_ovf(int32_t a, int32_t b) {
  int64_t p = int64_t(a) * int64_t(b);
  // Fits when the upper half is the sign extension of the lower half.
  int32_t low = int32_t(lo(uint64_t(p)));
  return {low, int64_t(low) != p};
}

checked<uint64_t> mul_u64_ovf(uint64_t a, uint64_t b) {
  uint64_t ah = hi(a), al = lo(a), bh = hi(b), bl = lo(b);
  if (ah * bh != 0)
    return {0, true};
  // One of ah, bh is 0, so the sum below is at most (2^32-1)^2 + 2^32-1 and cannot wrap.
  uint64_t low = al * bl;
  uint64_t m = ah * bl + al * bh + hi(low);
  if (hi(m) != 0)
    return {0, true};
  return {(m << 32) | lo(low), false};
}

checked<int32_t> exp_i32(int32_t v, int32_t e) {
  if (e < 0)
    return {0, true};
  int32_t r = 1;
  int32_t b = v;
  uint32_t n = uint32_t(e);
  for (;;) {
    if (n & 1) {
      checked<int32_t> p = mul_i32_ovf(r, b);
      if (p.overflow)
        return p;
      r = p.value;
    }
    n >>= 1;
    // Stop before squaring: the square past the last bit is not part of the result and may overflow.
    if (n == 0)
      return {r, false};
    checked<int32_t> sq = mul_i32_ovf(b, b);
    if (sq.overflow)
      return sq;
    b = sq.value;
  }
}

checked<int64_t> exp_i64(int64_t v, int32_t e) {
  if (e < 0)
    return {0, true};
  if (e == 1)
    return {v, false};
  // Work on the magnitude so that the lowest value (magnitude 2^63) is reachable.
  uint64_t mag = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  uint64_t r = 1;
  uint64_t b = mag;
  uint32_t n = uint32_t(e);
  for (;;) {
    if (n & 1) {
      checked<uint64_t> p = mul_u64_ovf(r, b);
      if (p.overflow)
        return {0, true};
      r = p.value;
    }
    n >>= 1;
    if (n == 0)
      break;
    checked<uint64_t> sq = mul_u64_ovf(b, b);
    if (sq.overflow)
      return {0, true};
    b = sq.value;
  }
  constexpr uint64_t two_63 = uint64_t(1) << 63;
  if (v < 0 && (e & 1)) {
    if (r > two_63)
      return {0, true};
    return {int64_t(0 - r), false};  // modular conversion: 2^63 becomes INT64_MIN
  }
  if (r >= two_63)
    return {0, true};
  return {int64_t(r), false};
}

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void exp_overflow() { errors::error("overflow in exponentiation"); }
[[noreturn, gnu::cold, gnu::noinline]] void division_by_zero() { errors::error("division by 0"); }
[[noreturn, gnu::cold, gnu::noinline]] void division_overflow() { errors::error("overflow in division"); }

template <typename T>
T checked_div(T a, T b) {
  if (b == 0) [[unlikely]]
    division_by_zero();
  // The only quotient that does not fit; computing it would be undefined.
  if (b == -1 && a == std::numeric_limits<T>::min()) [[unlikely]]
    division_overflow();
  return a / b;
}

template <typename T>
T checked_mod(T a, T b) {
  if (b == 0) [[unlikely]]
    division_by_zero();
  // Every remainder by -1 is 0; lowest % -1 would be undefined.
  if (b == -1)
    return 0;
  T r = a % b;
  // Opposite signs: move into the divisor's sign; r and b differ in sign, so no overflow.
  if (r != 0 && ((r < 0) != (b < 0)))
    r += b;
  return r;
}

}  // namespace

}  // namespace qon::arith

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------

extern "C" {

int32_t __zelk_i32_exp(int32_t v, int32_t e) {
  qon::arith::checked<int32_t> r = qon::arith::exp_i32(v, e);
  if (r.overflow) [[unlikely]]
    qon::arith::exp_overflow();
  return r.value;
}

int64_t __zelk_i64_exp(int64_t v, int32_t e) {
  qon::arith::checked<int64_t> r = qon::arith::exp_i64(v, e);
  if (r.overflow) [[unlikely]]
    qon::arith::exp_overflow();
  return r.value;
}

int32_t __zelk_i32_div(int32_t a, int32_t b) { return qon::arith::checked_div(a, b); }
int64_t __zelk_i64_div(int64_t a, int64_t b) { return qon::arith::checked_div(a, b); }
int32_t __zelk_i32_mod(int32_t a, int32_t b) { return qon::arith::checked_mod(a, b); }
int64_t __zelk_i64_mod(int64_t a, int64_t b) { return qon::arith::checked_mod(a, b); }

double __zelk_real_exp(double x, int32_t e) {
  // Magnitude as unsigned: negating the lowest exponent would be undefined.
  uint32_t n = e < 0 ? 0 - uint32_t(e) : uint32_t(e);
  double r = 1.0;
  double b = x;
  while (n != 0) {
    if (n & 1)
      r *= b;
    n >>= 1;
    if (n != 0)
      b *= b;
  }
  if (e >= 0)
    return r;
  // A NaN product compares unequal and is divided unchanged. Only a zero base divides by zero:
  // a power that underflowed to zero stands for a quotient too large for a real.
  if (r == 0.0 && x == 0.0) [[unlikely]]
    qon::errors::error("division per 0.0");
  // Where the quotient is a subnormal, zero or infinite, the power has overflowed or
  // underflowed (or its reciprocal loses bits): the C library's pow rounds the exact value.
  const double m = std::fabs(r);
  if (!(m >= 0x1p-1022 && m <= 0x1p1022)) [[unlikely]]
    return std::pow(x, double(e));
  return 1.0 / r;
}
}
