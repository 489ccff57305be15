/*
 * Scans and number parsing over a bounded string's own index range; an empty range skips the loop,
 * giving -1 from the searches and 0 from value.
 */
#include "qon-strings.hh"

namespace qon::strings {

int32_t first_non_whitespace_pos(bounded_string s) {
  for (int32_t i = s.first; i <= s.last; ++i)
    if (!is_whitespace(s[i]))
      return i;
  return -1;
}

int32_t last_non_whitespace_pos(bounded_string s) {
  for (int32_t i = s.last; i >= s.first; --i)
    if (!is_whitespace(s[i]))
      return i;
  return -1;
}

int32_t new_line_pos(bounded_string s) { return find(s, '\n'); }

int32_t find(bounded_string s, char c) { return find(s, c, s.first); }

int32_t find(bounded_string s, char c, int32_t start) {
  // A start below first is raised to it, since s[i] reads data[i - first].
  for (int32_t i = start < s.first ? s.first : start; i <= s.last; ++i)
    if (s[i] == c)
      return i;
  return -1;
}

int32_t value(bounded_string s) {
  int64_t v = 0;
  for (int32_t i = s.first; i <= s.last; ++i) {
    int32_t d = value(s[i]);
    if (d < 0)
      return -1;
    // v is at most INT32_MAX here, so the 64-bit product cannot overflow; 2147483648 gives -1.
    v = v * 10 + d;
    // Too large for a natural: reported like a bad digit rather than wrapped.
    if (v > INT32_MAX)
      return -1;
  }
  return int32_t(v);
}

}  // namespace qon::strings
