#include "qon-to_strings.hh"

#include <algorithm>
#include <cmath>
#include <string>

#include "qon-fcvt.hh"
#include "qon-strings.hh"
#include "zelk.h"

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

// ---------------------------------------------------------------------------------------------
// Reals
// ---------------------------------------------------------------------------------------------

int32_t to_string(std::span<char> buf, double v) { return fcvt::format_image(buf, v); }

int32_t to_string(std::span<char> buf, double v, int32_t digits) { return fcvt::format_digits(buf, digits, v); }

// Ordinary characters, doubled percent signs and one conversion of a double: anything else
// (a "*" width, a length modifier, a second conversion) would make the formatter read arguments
// that are not there.
bool is_real_format(const char* fmt) {
  int32_t conversions = 0;
  for (const char* p = fmt; *p != 0; p++) {
    if (*p != '%')
      continue;
    p++;
    if (*p == '%')
      continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
      p++;
    while (*p >= '0' && *p <= '9')
      p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9')
        p++;
    }
    if (*p == 0 || std::string_view("eEfFgGaA").find(*p) == std::string_view::npos)
      return false;
    conversions++;
  }
  return conversions == 1;
}

namespace {

// Width and precision beyond these leave the kept characters as they are: a double's exact
// decimal expansion ends within 1074 fraction digits (767 significant ones), so a larger
// precision only adds zeros past them, and a larger width only pads past the kept text.
constexpr uint64_t max_fmt_precision = 1100;
constexpr uint64_t max_fmt_width = 2000;

// fmt with each width and precision above its cap written as the cap, so that the formatter
// never makes more text than the kept characters can show.
std::string capped_format(const char* fmt) {
  std::string res;
  for (const char* p = fmt; *p != 0;) {
    if (*p != '%' || p[1] == '%') {
      res += *p;
      if (*p++ == '%')
        res += *p++;
      continue;
    }
    res += *p++;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0')
      res += *p++;
    for (uint64_t cap : {max_fmt_width, max_fmt_precision}) {
      if (cap == max_fmt_precision) {
        if (*p != '.')
          break;
        res += *p++;
      }
      const char* digits = p;
      uint64_t n = 0;
      for (; *p >= '0' && *p <= '9'; p++)
        n = std::min<uint64_t>(n * 10 + uint64_t(*p - '0'), cap + 1);
      res += n > cap ? std::to_string(cap) : std::string(digits, size_t(p - digits));
    }
  }
  return res;
}

}  // namespace

int32_t to_string(std::span<char> buf, double v, const char* fmt) {
  if (!is_real_format(fmt))
    return -1;
  const std::string capped = capped_format(fmt);
  int32_t n = __zelk_snprintf_fmtf(buf.data(), uint32_t(buf.size()), capped.c_str(), v);
  if (n < 0)
    return -1;
  return n < int32_t(buf.size()) ? n : int32_t(buf.size()) - 1;
}

// ---------------------------------------------------------------------------------------------
// Time with a unit
// ---------------------------------------------------------------------------------------------

namespace {

bool is_power_of_ten(int64_t u) {
  while (u > 1 && u % 10 == 0)
    u /= 10;
  return u == 1;
}

// The point falls where the unit's 1 falls when both are divided by ten step by step; the
// value is negated so that the lowest one needs no case of its own.
int32_t time_decimal(std::span<char> buf, int64_t value, int64_t unit) {
  int32_t pos = int32_t(buf.size());
  int64_t v = value < 0 ? value : -value;
  int64_t u = unit;
  bool digits = false;
  do {
    if (u == 1) {
      if (digits)
        buf[--pos] = '.';
      digits = true;
    }
    int32_t d = int32_t(-(v % 10));
    if (d != 0 || digits) {
      buf[--pos] = char('0' + d);
      digits = true;
    }
    v /= 10;
    u /= 10;
  } while (v != 0 || u != 0);
  if (!digits)
    buf[--pos] = '0';
  return pos;
}

// Units such as min and hr: quotient and remainder, the fraction by long division.
int32_t time_divided(std::span<char> buf, int64_t value, int64_t unit) {
  const uint64_t mag = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  const uint64_t u = uint64_t(unit);
  uint64_t q = mag / u;
  unsigned __int128 r = mag % u;
  char frac[time_fraction_digits];
  int32_t nfrac = 0;
  while (r != 0 && nfrac < time_fraction_digits) {
    r *= 10;
    frac[nfrac++] = char('0' + int32_t(r / u));
    r %= u;
  }
  while (nfrac > 0 && frac[nfrac - 1] == '0')
    nfrac--;
  int32_t pos = int32_t(buf.size());
  for (int32_t i = nfrac - 1; i >= 0; i--)
    buf[--pos] = frac[i];
  if (nfrac > 0)
    buf[--pos] = '.';
  do {
    buf[--pos] = char('0' + q % 10);
    q /= 10;
  } while (q != 0);
  return pos;
}

}  // namespace

int32_t to_string(std::span<char> buf, int64_t value, int64_t unit) {
  int32_t pos = is_power_of_ten(unit) ? time_decimal(buf, value, unit) : time_divided(buf, value, unit);
  if (value < 0)
    buf[--pos] = '-';
  return pos;
}

// ---------------------------------------------------------------------------------------------
// Literal scanners
// ---------------------------------------------------------------------------------------------

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The letters of VHDL's character set, Latin-1's among them: in a based literal, each is an
// extended digit to the grammar, and one above the base is a wrong digit, not the literal's end.
inline bool is_letter(char c) {
  auto u = uint8_t(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= 0xc0 && u != 0xd7 && u != 0xf7);
}
// A tab also ends a number, though it is not trimmed.
inline bool ends_number(char c) { return strings::is_whitespace(c) || c == '\t'; }

// 16 for a character that is no extended digit.
inline int32_t digit_value(char c) {
  if (is_digit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 16;
}

inline value_i64_result i64_fail(value_status st, int32_t pos) {
  value_i64_result r;
  r.status = st;
  r.pos = uint32_t(pos);
  return r;
}

inline value_f64_result f64_fail(value_status st, int32_t pos) {
  value_f64_result r;
  r.status = st;
  r.pos = uint32_t(pos);
  return r;
}

}  // namespace

slice remove_whitespaces(const char* text, int32_t end, int32_t start) {
  while (start < end && strings::is_whitespace(text[start]))
    start++;
  while (end > start && strings::is_whitespace(text[end - 1]))
    end--;
  return {end, start};
}

int32_t digits_end(const char* s, int32_t pos, int32_t end, bool based) {
  auto digit = [&](int32_t at) { return at < end && (is_digit(s[at]) || (based && is_letter(s[at]))); };
  if (!digit(pos))
    return pos;
  for (pos++; digit(pos) || (pos < end && s[pos] == '_' && digit(pos + 1));)
    pos += digit(pos) ? 1 : 2;
  return pos;
}

// The value is gathered negated (V := V * base - d) so that the lowest 64-bit value can be read.
value_i64_result value_i64(const char* s, int32_t end, int32_t pos) {
  bool negative = false;
  if (pos < end && (s[pos] == '-' || s[pos] == '+')) {
    negative = s[pos] == '-';
    pos++;
  }
  int64_t v = 0;
  bool overflow = false;
  auto accumulate = [&](int64_t base, int32_t d) {
    overflow |= __builtin_mul_overflow(v, base, &v);
    overflow |= __builtin_sub_overflow(v, int64_t(d), &v);
  };
  // Where digits had to go on: a misplaced underscore, else the other reason.
  auto stopped = [&](value_status other) {
    return i64_fail(pos < end && s[pos] == '_' ? VALUE_ERR_UNDERSCORE : other, pos);
  };

  // Decimal digits; "E", "e", "#" and ":" stop them and stay current.
  int32_t run = digits_end(s, pos, end, false);
  if (run == pos)
    return stopped(VALUE_ERR_NO_DIGIT);
  for (; pos < run; pos++)
    if (s[pos] != '_')
      accumulate(10, s[pos] - '0');
  bool mark = false;
  if (pos < end) {
    char c = s[pos];
    if (ends_number(c))
      pos++;
    else if (c == 'E' || c == 'e' || c == '#' || c == ':')
      mark = true;
    else
      return stopped(VALUE_ERR_NO_DIGIT);
  }

  int64_t base = 10;
  if (mark && (s[pos] == '#' || s[pos] == ':')) {
    const char open = s[pos];
    if (overflow || v < -16 || v > -2)
      return i64_fail(VALUE_ERR_BAD_BASE, pos);
    base = -v;
    v = 0;
    if (++pos >= end)
      return i64_fail(VALUE_ERR_NO_DIGIT, pos);
    run = digits_end(s, pos, end, true);
    if (run == pos)
      return stopped(VALUE_ERR_BAD_DIGIT);
    for (; pos < run; pos++) {
      if (s[pos] == '_')
        continue;
      int32_t d = digit_value(s[pos]);
      if (d >= base)
        return i64_fail(VALUE_ERR_BAD_DIGIT, pos);
      accumulate(base, d);
    }
    if (pos >= end)
      return i64_fail(VALUE_ERR_BAD_END_SIGN, pos);
    if (s[pos] != '#' && s[pos] != ':')
      return stopped(VALUE_ERR_BAD_DIGIT);
    if (s[pos] != open)
      return i64_fail(VALUE_ERR_BAD_END_SIGN, pos);
    pos++;
    mark = pos < end && (s[pos] == 'E' || s[pos] == 'e');
  }

  if (mark) {
    if (++pos >= end)
      return i64_fail(VALUE_ERR_NO_DIGIT, pos);
    if (s[pos] == '+' && ++pos >= end)
      return i64_fail(VALUE_ERR_NO_DIGIT, pos);
    if (s[pos] == '-')
      return i64_fail(VALUE_ERR_BAD_EXPONENT, pos);
    run = digits_end(s, pos, end, false);
    if (run == pos)
      return stopped(VALUE_ERR_BAD_DIGIT);
    int64_t e = 0;
    for (; pos < run; pos++) {
      if (s[pos] == '_')
        continue;
      e = e * 10 + (s[pos] - '0');
      overflow |= e > INT32_MAX;
      if (overflow)
        e = INT32_MAX;
    }
    if (pos < end) {
      if (!ends_number(s[pos]))
        return stopped(VALUE_ERR_BAD_DIGIT);
      pos++;
    }
    // Square and multiply; a zero stays zero whatever the exponent.
    for (int64_t b = base; e > 0 && v != 0;) {
      if (e % 2 == 1)
        overflow |= __builtin_mul_overflow(v, b, &v);
      e /= 2;
      if (e > 0)
        overflow |= __builtin_mul_overflow(b, b, &b);
    }
  }

  if (pos != end)
    return stopped(VALUE_ERR_TRAILING_CHARS);
  if (!negative && v == INT64_MIN)
    overflow = true;
  if (overflow)
    return i64_fail(VALUE_ERR_OVERFLOW, pos);
  value_i64_result r;
  r.status = VALUE_OK;
  r.val = negative ? v : -v;
  return r;
}

value_f64_result value_f64(const char* s, int32_t end, int32_t pos) {
  bool negative = false;
  if (pos < end && (s[pos] == '-' || s[pos] == '+')) {
    negative = s[pos] == '-';
    if (++pos >= end)
      return f64_fail(VALUE_ERR_NO_DIGIT, pos);
  }
  auto ok = [negative](double v) {
    value_f64_result r;
    r.status = VALUE_OK;
    r.val = negative ? -v : v;
    return r;
  };
  // Each part of a real may be empty, but no underscore may stand where its digits end.
  auto misplaced = [&] { return pos < end && s[pos] == '_'; };

  // A decimal literal is converted exactly from its text; only a based one is built in reals.
  const int32_t int_first = pos;
  uint32_t ipart = 0;  // the base of a based literal; saturated, so a long number is no base
  int64_t digits = 0;  // of the value: the integer part, or the based digits
  for (const int32_t run = digits_end(s, pos, end, false); pos < run; pos++)
    if (s[pos] != '_') {
      ipart = std::min<uint32_t>(ipart * 10 + uint32_t(s[pos] - '0'), 1000);
      digits++;
    }
  if (misplaced())
    return f64_fail(VALUE_ERR_UNDERSCORE, pos);

  int32_t base = 10;
  double r = 0.0;
  char open = 0;
  if (pos < end && (s[pos] == '#' || s[pos] == ':')) {
    open = s[pos];
    if (ipart < 2 || ipart > 16)
      return f64_fail(VALUE_ERR_BAD_BASE, pos);
    base = int32_t(ipart);
    if (++pos >= end)
      return f64_fail(VALUE_ERR_NO_DIGIT, pos);
    digits = 0;
    for (const int32_t run = digits_end(s, pos, end, true); pos < run; pos++) {
      if (s[pos] == '_')
        continue;
      int32_t d = digit_value(s[pos]);
      if (d >= base)
        return f64_fail(VALUE_ERR_BAD_DIGIT, pos);
      r = r * base + d;
      digits++;
    }
    if (pos >= end)
      return f64_fail(VALUE_ERR_BAD_END_SIGN, pos);
    if (misplaced())
      return f64_fail(VALUE_ERR_UNDERSCORE, pos);
  }

  int64_t fraction_digits = 0;
  if (pos < end && s[pos] == '.') {
    double scale = 1.0;
    pos++;
    for (const int32_t run = digits_end(s, pos, end, open != 0); pos < run; pos++) {
      if (s[pos] == '_')
        continue;
      int32_t d = digit_value(s[pos]);
      scale = scale / base;
      if (d >= base)
        return f64_fail(VALUE_ERR_BAD_DIGIT, pos);
      r = d * scale + r;
      fraction_digits++;
    }
    if (misplaced())
      return f64_fail(VALUE_ERR_UNDERSCORE, pos);
  }
  const int32_t sig_end = pos;
  // "." or "E5" would otherwise read as 0.0: a literal without a digit is none, as for integers.
  if (digits + fraction_digits == 0)
    return f64_fail(VALUE_ERR_NO_DIGIT, int_first);

  if (open != 0) {
    if (pos >= end || s[pos] != open)
      return f64_fail(VALUE_ERR_BAD_END_SIGN, pos);
    pos++;
  }

  int64_t e = 0;
  bool exp_negative = false;
  if (pos < end && (s[pos] == 'E' || s[pos] == 'e')) {
    if (++pos >= end)
      return f64_fail(VALUE_ERR_NO_DIGIT, pos);
    if (s[pos] == '-' || s[pos] == '+')
      exp_negative = s[pos++] == '-';
    // Saturated far beyond any exponent that leaves a finite non-zero real.
    for (const int32_t run = digits_end(s, pos, end, false); pos < run; pos++)
      if (s[pos] != '_')
        e = std::min<int64_t>(e * 10 + (s[pos] - '0'), int64_t(1) << 40);
    if (misplaced())
      return f64_fail(VALUE_ERR_UNDERSCORE, pos);
  }

  if (pos != end)
    return f64_fail(misplaced() ? VALUE_ERR_UNDERSCORE : VALUE_ERR_TRAILING_CHARS, pos);
  // A literal beyond the largest real is no value of the type.
  auto finite = [&](value_f64_result v) { return std::isinf(v.val) ? f64_fail(VALUE_ERR_OVERFLOW, pos) : v; };
  if (open == 0)
    return finite(ok(fcvt::decimal_to_real(false, std::string_view(s + int_first, size_t(sig_end - int_first)),
                                           (exp_negative ? -e : e) - fraction_digits)));
  // The scale is stepped one power at a time as the language's rounding expects; once it is
  // 0 or infinite, further steps change nothing.
  double scale = 1.0;
  for (; e > 0 && scale != 0.0 && scale <= __DBL_MAX__; e--)
    scale = exp_negative ? scale / base : scale * base;
  return finite(ok(r * scale));
}

physical_split zelk_value_physical_split(const char* text, int32_t length) {
  bool has_point = false;
  for (int32_t i = 0; i < length; i++) {
    if (strings::is_whitespace(text[i])) {
      int32_t u = i + 1;
      while (u < length && strings::is_whitespace(text[u]))
        u++;
      return {has_point, i, u};
    }
    has_point |= text[i] == '.';
  }
  return {false, 0, 0};
}

}  // namespace qon::to_strings
