// qon.arith: integer products and powers that report overflow instead of wrapping.
#ifndef QON_ARITH_HH
#define QON_ARITH_HH

#include <cstdint>

namespace qon::arith {

// A result and whether computing it overflowed; value is meaningless when overflow is set.
template <typename T>
struct checked {
  T value;        // the result when !overflow
  bool overflow;  // the true result does not fit in T
};

inline constexpr uint32_t hi(uint64_t v) { return uint32_t(v >> 32); }
inline constexpr uint32_t lo(uint64_t v) { return uint32_t(v); }

checked<int32_t> mul_i32_ovf(int32_t a, int32_t b);
checked<uint64_t> mul_u64_ovf(uint64_t a, uint64_t b);
// v ** e; a negative exponent is an overflow (an integer result is not defined).
checked<int32_t> exp_i32(int32_t v, int32_t e);
checked<int64_t> exp_i64(int64_t v, int32_t e);

}  // namespace qon::arith

#endif
