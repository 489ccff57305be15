#include "qon-to_strings.hh"

namespace qon::to_strings {

namespace {

// Works on the negated value: every negative value, the lowest included, has a magnitude that a
// non-positive value of the same width can hold.
template <typename Int>
int32_t to_string_int(std::span<char> buf, Int v) {
  int32_t pos = int32_t(buf.size());
  Int n = v < 0 ? v : Int(-v);
  do {
    buf[--pos] = char('0' - n % 10);
    n /= 10;
  } while (n != 0);
  if (v < 0)
    buf[--pos] = '-';
  return pos;
}

}  // namespace

int32_t to_string_i32(std::span<char> buf, int32_t v) { return to_string_int(buf, v); }
int32_t to_string_i64(std::span<char> buf, int64_t v) { return to_string_int(buf, v); }

}  // namespace qon::to_strings
