// qon.to_strings: text of scalar values in a caller's buffer, and the scanners of integer and
// real literals, which report a status instead of failing.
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

// Reals are written from buf[0] on and return the length of the text, which is the index of the
// last character counted from 1; a length above buf.size() says the text was cut.
inline constexpr int32_t real_buffer_length = 24;
int32_t to_string(std::span<char> buf, double v);
// Fixed-point with digits (not negative) fraction digits; 0 gives the image.
int32_t to_string(std::span<char> buf, double v, int32_t digits);
// buf must hold fmt_buffer_length characters; fmt is NUL-terminated and must hold exactly one
// conversion of a double. Returns the length of the text (at most fmt_buffer_length - 1), or
// -1 for a format of any other form, which is never handed to the formatter.
inline constexpr int32_t fmt_buffer_length = 128;
int32_t to_string(std::span<char> buf, double v, const char* fmt);
bool is_real_format(const char* fmt);

// value / unit in decimal, trailing fraction zeros dropped, written at the end of buf; returns the
// index of the first character. Units that are not powers of ten get at most
// time_fraction_digits fraction digits, truncated.
inline constexpr int32_t time_buffer_length = 48;
inline constexpr int32_t time_fraction_digits = 20;
int32_t to_string(std::span<char> buf, int64_t value, int64_t unit);

// ---------------------------------------------------------------------------------------------
// Literal scanners. A slice is (text, end, start): 0-based positions, end exclusive.
// ---------------------------------------------------------------------------------------------

enum value_status : uint8_t {
  VALUE_OK,
  VALUE_ERR_NO_DIGIT,
  VALUE_ERR_BAD_DIGIT,
  VALUE_ERR_UNDERSCORE,
  VALUE_ERR_BAD_BASE,
  VALUE_ERR_BAD_END_SIGN,
  VALUE_ERR_BAD_EXPONENT,
  VALUE_ERR_TRAILING_CHARS,
  VALUE_ERR_OVERFLOW,  // an integer literal beyond the signed 64-bit range, a real one beyond real
};

struct value_i64_result {
  value_status status;  // VALUE_OK or the reason of the failure
  union {
    int64_t val;        // when VALUE_OK
    uint32_t pos;       // otherwise, the position where scanning stopped
  };
};

struct value_f64_result {
  value_status status;  // VALUE_OK or the reason of the failure
  union {
    double val;         // when VALUE_OK
    uint32_t pos;       // otherwise, the position where scanning stopped
  };
};

struct slice {
  int32_t end;    // exclusive end position
  int32_t start;  // first position
};
// Drops the blanks (space, no-break space) around the slice.
slice remove_whitespaces(const char* text, int32_t end, int32_t start);

// The one rule of underscores in every numeric literal: digit { [underscore] digit }, letters
// counting as (extended) digits in a based literal. Returns the end of the digits from pos, pos
// itself when no digit stands there; an underscore at the returned position joins no two digits
// and belongs to no literal.
int32_t digits_end(const char* text, int32_t pos, int32_t end, bool based);

value_i64_result value_i64(const char* text, int32_t end, int32_t start);
value_f64_result value_f64(const char* text, int32_t end, int32_t start);

// Split of a trimmed physical literal of length characters.
struct physical_split {
  bool has_point;      // the number part holds a "."
  int32_t number_end;  // exclusive end of the number part; 0 when there is no number
  int32_t unit_start;  // first position of the unit part
};
physical_split zelk_value_physical_split(const char* text, int32_t length);

}  // namespace qon::to_strings

#endif
