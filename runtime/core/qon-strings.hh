// qon.strings: searching and classifying characters in bounded strings.
#ifndef QON_STRINGS_HH
#define QON_STRINGS_HH

#include <cstdint>
#include <string_view>

namespace qon::strings {

inline constexpr char nbsp = char(160);

// Characters with an index range: data points at the character of index first; the string is
// empty when last is below first. Positions returned below are indexes in that range, -1 for
// none, so ranges used with them start at 0 or above.
struct bounded_string {
  const char* data;  // character of index first
  int32_t first;     // index of the first character
  int32_t last;      // index of the last character; below first when empty

  constexpr bounded_string(const char* d, int32_t f, int32_t l) : data(d), first(f), last(l) {}
  // A view as the range first .. first + size - 1.
  constexpr bounded_string(std::string_view s, int32_t f = 0)
      : data(s.data()), first(f), last(f + int32_t(s.size()) - 1) {}

  constexpr char operator[](int32_t i) const { return data[i - first]; }
};

// Space and no-break space only; a tab is not blank.
constexpr bool is_whitespace(char c) { return c == ' ' || c == nbsp; }

int32_t first_non_whitespace_pos(bounded_string s);
int32_t last_non_whitespace_pos(bounded_string s);
int32_t new_line_pos(bounded_string s);
int32_t find(bounded_string s, char c);
// First occurrence at or after index start.
int32_t find(bounded_string s, char c, int32_t start);

// ASCII letters only: accented letters are returned unchanged.
constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Unsigned decimal value; 0 when empty; -1 when a character is not a digit or when the value
// does not fit in a 32-bit natural.
int32_t value(bounded_string s);
// The digit's value, -1 for any other character.
constexpr int32_t value(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

}  // namespace qon::strings

#endif
