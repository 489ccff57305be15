// qon.to_strings: decimal text of integers, written at the end of a caller's buffer.
#ifndef QON_TO_STRINGS_HH
#define QON_TO_STRINGS_HH

#include <cstdint>
#include <span>

namespace qon::to_strings {

// Room for the longest text of each width, sign included.
inline constexpr int32_t i32_buffer_length = 11;
inline constexpr int32_t i64_buffer_length = 21;

// Both write the digits from the last character of buf leftwards, "-" first when negative, and
// return the index in buf of the first character. buf must hold the whole text.
int32_t to_string_i32(std::span<char> buf, int32_t v);
int32_t to_string_i64(std::span<char> buf, int64_t v);

inline int32_t to_string(std::span<char> buf, int32_t v) { return to_string_i32(buf, v); }
inline int32_t to_string(std::span<char> buf, int64_t v) { return to_string_i64(buf, v); }

}  // namespace qon::to_strings

#endif
