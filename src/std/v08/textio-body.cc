// std.textio, body: its elaboration, the line model, whole-line transfers to and from text files,
// and the write and read procedures.
//
// A line is the address of one heap block: its string_bounds record, then its characters. A
// block is never resized: a shorter or longer line is a new block, and the old one is given back.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zelk.h"

namespace {

constexpr const char* body_file = "../../src/std/v08/textio-body.vhdl";
constexpr int32_t line_keep_from_slice = 262;
// The new line of a write, whose right bound must be an integer.
constexpr int32_t line_write_new_line = 255;

// One element of time_names: 8 bytes of time, 3 characters, padded to 16 bytes.
struct time_unit {
  int64_t val;
  char name[3];
};
static_assert(sizeof(time_unit) == 16);

// Parameter record of line_keep_from and line_drop_through.
struct line_position_params {
  zelk_string_bounds* l;  // the line, inout
  int32_t position;
};

inline char* line_chars(zelk_string_bounds* l) { return reinterpret_cast<char*>(l + 1); }

zelk_string_bounds* new_line(int32_t left, int32_t right, uint8_t dir, uint32_t length) {
  auto* l = static_cast<zelk_string_bounds*>(__zelk_allocate(uint32_t(sizeof(zelk_string_bounds)) + length));
  *l = {left, right, dir, length};
  return l;
}

// The characters from p to the line's right end, or from the offset of p: reading procedures keep
// the index values of what remains. A slice that does not lie within the line is a bound check
// failure, as the slice L(p to L'right) would be.
// The position is taken in 64 bits so that one past either end of the integer range is fine.
void keep_from(line_position_params* params, int64_t p) {
  zelk_string_bounds* l = params->l;
  if (l == nullptr)
    return;
  int64_t left = l->left, right = l->right;
  zelk_string_bounds* nl;
  if (left < right) {
    if (p > right) {
      nl = new_line(1, 0, DIR_TO, 0);
    } else {
      int64_t off = p - left, n = right - p + 1;
      if (off < 0 || off + n > int64_t(l->length)) [[unlikely]]
        __zelk_bound_check_failed(body_file, line_keep_from_slice);
      nl = new_line(int32_t(p), int32_t(right), DIR_TO, uint32_t(n));
      std::memcpy(line_chars(nl), line_chars(l) + off, size_t(n));
    }
  } else {
    if (p < right) {
      nl = new_line(1, 0, DIR_TO, 0);
    } else {
      int64_t off = left - p, n = p - right + 1;
      if (off < 0 || off + n > int64_t(l->length)) [[unlikely]]
        __zelk_bound_check_failed(body_file, line_keep_from_slice);
      nl = new_line(int32_t(p), int32_t(right), DIR_DOWNTO, uint32_t(n));
      std::memcpy(line_chars(nl), line_chars(l) + off, size_t(n));
    }
  }
  __zelk_deallocate(l);
  params->l = nl;
}

}  // namespace

extern "C" {

extern uint8_t std__textio__ELABORATED;
extern int32_t std__textio__output;
void std__textio__ELAB_SPEC(void);

time_unit std__textio__time_names[8];
uint8_t std__textio__nbsp;

// 'foreign values of the three subprograms whose bodies live in the run time.
char std__textio__untruncated_text_read__foreign[14];
char std__textio__textio_read_real__foreign[14];
char std__textio__textio_write_real__foreign[14];

void std__textio__ELAB_BODY(void) {
  if (std__textio__ELABORATED == 1)
    return;
  std__textio__ELABORATED = 1;
  std__textio__ELAB_SPEC();

  static const time_unit units[8] = {
      {1, {'f', 's', ' '}},
      {1000, {'p', 's', ' '}},
      {1000000, {'n', 's', ' '}},
      {1000000000, {'u', 's', ' '}},
      {1000000000000, {'m', 's', ' '}},
      {1000000000000000, {'s', 'e', 'c'}},
      {60000000000000000, {'m', 'i', 'n'}},
      {3600000000000000000, {'h', 'r', ' '}},
  };
  std::memcpy(std__textio__time_names, units, sizeof(units));
  std__textio__nbsp = 160;
  static const char intrinsic[14] = {'Z', 'E', 'L', 'K', ' ', 'i', 'n', 't', 'r', 'i', 'n', 's', 'i', 'c'};
  std::memcpy(std__textio__untruncated_text_read__foreign, intrinsic, 14);
  std::memcpy(std__textio__textio_read_real__foreign, intrinsic, 14);
  std::memcpy(std__textio__textio_write_real__foreign, intrinsic, 14);
}

// Horizontal tab, space and non-breaking space; no other character counts as a blank.
bool std__textio__textio_is_blank(uint8_t c) { return c == 9 || c == 32 || c == 160; }

void std__textio__line_keep_from(line_position_params* params) { keep_from(params, params->position); }

// Removes the characters up to and including the position.
void std__textio__line_drop_through(line_position_params* params) {
  zelk_string_bounds* l = params->l;
  if (l == nullptr)
    return;
  keep_from(params, l->left < l->right ? int64_t(params->position) + 1 : int64_t(params->position) - 1);
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Shared helpers of the procedures
// ---------------------------------------------------------------------------------------------

namespace {

typedef zelk_string_bounds* line;

enum : uint8_t { SIDE_RIGHT = 0, SIDE_LEFT = 1 };
enum : uint8_t { NOTE = 0, WARNING = 1, ERROR = 2, FAILURE = 3 };

inline bool is_blank(uint8_t c) { return c == 9 || c == 32 || c == 160; }
inline bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The decimal digits of a literal from k, with the underscores between them: the reads take a
// number as VHDL writes one, and stop before an underscore that joins no two digits. k itself
// when no digit stands there.
inline uint32_t digits_end(const char* c, uint32_t k, uint32_t n) { return __zelk_literal_digits(c, k, n, 0); }

// Assertions of the body: the message (null for none), a severity, the body's line and column.
void body_assert(const char* msg, uint8_t severity, int32_t line_no, int32_t col) {
  zelk_source_location loc{body_file, line_no, col};
  if (msg == nullptr) {
    __zelk_assert_failed(nullptr, severity, &loc);
    return;
  }
  zelk_string_bounds b{1, int32_t(std::strlen(msg)), DIR_TO, uint32_t(std::strlen(msg))};
  zelk_std_string s{msg, &b};
  __zelk_assert_failed(&s, severity, &loc);
}

inline line checked_line(line l) {
  if (l == nullptr) [[unlikely]]
    __zelk_access_check_failed();
  return l;
}

// Index value of the k-th character from the left; one past either end of a line that ends at
// an end of the integer range is still a position.
inline int64_t position(line l, uint32_t k) {
  return l->dir == DIR_TO ? int64_t(l->left) + k : int64_t(l->left) - k;
}

void keep(line& l, int64_t p) {
  line_position_params params{l, 0};
  keep_from(&params, p);
  l = params.l;
}

// line_drop_through of the k-th character from the left.
void drop_through(line& l, uint32_t k) {
  line_position_params params{l, int32_t(position(l, k))};
  std__textio__line_drop_through(&params);
  l = params.l;
}

void keep_from_offset(line& l, uint32_t k) { keep(l, position(l, k)); }

void replace_by_empty(line& l) {
  __zelk_deallocate(l);
  l = new_line(1, 0, DIR_TO, 0);
}

// A line of n characters must end at an integer; checked before anything is allocated.
inline void check_line_length(uint64_t n) {
  if (n > uint64_t(INT32_MAX)) [[unlikely]]
    __zelk_bound_check_failed(body_file, line_write_new_line);
}

// The one procedure that appends: the new line is indexed from 1, whatever the old bounds.
void append(line& l, const char* v, uint32_t vlen, uint8_t justified, int32_t field) {
  uint32_t n = l != nullptr ? l->length : 0;
  check_line_length(uint64_t(n) + (int64_t(vlen) < int64_t(field) ? uint64_t(field) : vlen));
  line nl;
  if (int64_t(vlen) < int64_t(field)) {
    uint32_t total = n + uint32_t(field);
    nl = new_line(1, int32_t(total), DIR_TO, total);
    char* d = line_chars(nl);
    if (n > 0)
      std::memcpy(d, line_chars(l), n);
    uint32_t pad = uint32_t(field) - vlen;
    if (justified == SIDE_LEFT) {
      std::memcpy(d + n, v, vlen);
      std::memset(d + n + vlen, ' ', pad);
    } else {
      std::memset(d + n, ' ', pad);
      std::memcpy(d + n + pad, v, vlen);
    }
  } else {
    uint32_t total = n + vlen;
    nl = new_line(1, int32_t(total), DIR_TO, total);
    char* d = line_chars(nl);
    if (n > 0)
      std::memcpy(d, line_chars(l), n);
    if (vlen > 0)
      std::memcpy(d + n, v, vlen);
  }
  __zelk_deallocate(l);
  l = nl;
}

inline void check_local_size(uint32_t n) {
  if (n > 32767) [[unlikely]]
    __zelk_check_stack_allocation(n);
}

// ---------------------------------------------------------------------------------------------
// Parameter records
// ---------------------------------------------------------------------------------------------

struct file_line_params {
  int32_t f;  // file index
  line l;     // inout
};

template <typename T>
struct write_params {
  line l;  // inout
  T value;
  uint8_t justified;
  int32_t field;
};

struct write_real_params {
  line l;  // inout
  double value;
  uint8_t justified;
  int32_t field;
  int32_t digits;
};

struct write_time_params {
  line l;  // inout
  int64_t value;
  uint8_t justified;
  int32_t field;
  int64_t unit;
};

template <typename T>
struct read_good_params {
  line l;   // inout
  T value;  // out (an array: the caller's fat pointer, written in place)
  bool good;
};

template <typename T>
struct read_params {
  line l;  // inout
  T value;
};

struct sread_params {
  line l;  // inout
  const zelk_std_string* value;
  int32_t strlen;
};

inline char* elements(const zelk_std_string* s) { return static_cast<char*>(const_cast<void*>(s->base)); }

// ---------------------------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------------------------

void write_integer(line& l, int32_t value, uint8_t justified, int32_t field) {
  char buf[11];
  int pos = 11;
  int32_t x = value;
  do {
    int32_t r = x % 10;  // truncates toward zero: the magnitude avoids negating the lowest integer
    buf[--pos] = char('0' + (r < 0 ? -r : r));
    x /= 10;
  } while (x != 0);
  if (value < 0)
    buf[--pos] = '-';
  append(l, buf + pos, uint32_t(11 - pos), justified, field);
}

void write_time(line& l, int64_t value, uint8_t justified, int32_t field, int64_t unit) {
  char buf[28];
  int fill = 0;
  int64_t val = value, un = unit;
  if (val < 0)
    buf[fill++] = '-';
  if (unit <= 0) {
    body_assert("UNIT argument is not positive", ERROR, 293, 7);
    un = 1000000;
  }
  while (val / 10 >= un || val / 10 <= -un)
    un *= 10;
  for (;;) {
    int64_t d = val / un;
    buf[fill++] = char('0' + (d < 0 ? -d : d));
    val -= d * un;
    // The original unit, not the corrected one, decides where the point goes and where to stop.
    if (val == 0 && unit >= un)
      break;
    if (unit == un)
      buf[fill++] = '.';
    if (un % 10 != 0)
      break;
    un /= 10;
  }
  buf[fill++] = ' ';
  const time_unit* found = nullptr;
  for (const time_unit& u : std__textio__time_names)
    if (u.val == unit) {
      found = &u;
      break;
    }
  if (found != nullptr) {
    buf[fill++] = found->name[0];
    buf[fill++] = found->name[1];
    if (found->name[2] != ' ')
      buf[fill++] = found->name[2];
  } else {
    body_assert("UNIT argument is not a unit name", ERROR, 326, 5);
    buf[fill++] = '?';
  }
  append(l, buf, uint32_t(fill), justified, field);
}

constexpr int32_t real_buffer_length = 320;

// The usual text fits the fixed buffer; a longer one (many digits, or a large value in fixed
// point) is written again into a local string of the length the first call reported. A length
// of INT32_MAX stands for that or more, which no line can take.
void write_real(line& l, double value, uint8_t justified, int32_t field, int32_t digits) {
  char buf[real_buffer_length];
  zelk_string_bounds b{1, real_buffer_length, DIR_TO, real_buffer_length};
  zelk_std_string s{buf, &b};
  int32_t len = 0;
  std__textio__textio_write_real(&s, &len, value, digits);
  if (len <= real_buffer_length) {
    append(l, buf, uint32_t(len), justified, field);
    return;
  }
  uint64_t total = uint64_t(l != nullptr ? l->length : 0) + uint64_t(len < field ? field : len);
  check_line_length(len == INT32_MAX ? total + 1 : total);
  check_local_size(uint32_t(len));
  uint64_t mark = __zelk_stack2_mark();
  zelk_string_bounds big_b{1, len, DIR_TO, uint32_t(len)};
  zelk_std_string big{__zelk_stack2_allocate(uint32_t(len)), &big_b};
  std__textio__textio_write_real(&big, &len, value, digits);
  append(l, elements(&big), uint32_t(len), justified, field);
  __zelk_stack2_release(mark);
}

// One '0' or '1' per element, in a local string of the vector's length.
void write_bits(line& l, const zelk_std_string* value, uint8_t justified, int32_t field) {
  uint32_t n = value->bounds->length;
  check_local_size(n);
  uint64_t mark = __zelk_stack2_mark();
  auto* s = static_cast<char*>(__zelk_stack2_allocate(n));
  const auto* bits = static_cast<const uint8_t*>(value->base);
  for (uint32_t k = 0; k < n; k++)
    s[k] = bits[k] == 1 ? '1' : '0';
  append(l, s, n, justified, field);
  __zelk_stack2_release(mark);
}

void write_based(line& l, const zelk_std_string* value, uint8_t justified, int32_t field, bool hex) {
  uint64_t mark = __zelk_stack2_mark();
  zelk_std_string text;
  const auto* bits = static_cast<const uint8_t*>(value->base);
  if (hex)
    __zelk_bv_to_hstring(&text, bits, value->bounds->length);
  else
    __zelk_bv_to_ostring(&text, bits, value->bounds->length);
  append(l, static_cast<const char*>(text.base), text.bounds->length, justified, field);
  __zelk_stack2_release(mark);
}

// ---------------------------------------------------------------------------------------------
// Reading: each returns the success; on failure the line and the value are as they were
// ---------------------------------------------------------------------------------------------

bool read_character(line& l, uint8_t& value) {
  if (l == nullptr || l->length == 0)
    return false;
  value = uint8_t(line_chars(l)[0]);
  drop_through(l, 0);
  return true;
}

bool read_bit(line& l, uint8_t& value) {
  const auto* c = reinterpret_cast<const uint8_t*>(line_chars(checked_line(l)));
  for (uint32_t k = 0; k < l->length; k++) {
    if (is_blank(c[k]))
      continue;
    if (c[k] != '0' && c[k] != '1')
      return false;
    value = c[k] - '0';
    drop_through(l, k);
    return true;
  }
  return false;
}

bool read_bits(line& l, const zelk_std_string* value) {
  uint32_t n = value->bounds->length;
  if (n == 0)
    return true;
  const auto* c = reinterpret_cast<const uint8_t*>(line_chars(checked_line(l)));
  check_local_size(n);
  uint64_t mark = __zelk_stack2_mark();
  auto* v = static_cast<uint8_t*>(__zelk_stack2_allocate(n));
  uint32_t j = 0, last = 0;
  bool found = false, ok = true;
  for (uint32_t k = 0; k < l->length && j < n; k++) {
    if (is_blank(c[k])) {
      if (found) {
        ok = false;  // a blank inside the digits
        break;
      }
    } else if (c[k] == '0' || c[k] == '1') {
      found = true;
      v[j++] = c[k] - '0';
      last = k;
    } else {
      ok = false;
      break;
    }
  }
  ok = ok && j == n;
  if (ok) {
    std::memcpy(elements(value), v, n);
    drop_through(l, last);
  }
  __zelk_stack2_release(mark);
  return ok;
}

bool read_boolean(line& l, uint8_t& value) {
  enum { BLANK, L_TF, L_RA, L_UL, L_ES } state = BLANK;
  const auto* c = reinterpret_cast<const uint8_t*>(line_chars(checked_line(l)));
  bool is_true = false;
  auto is = [](uint8_t ch, char lower) { return ch == uint8_t(lower) || ch == uint8_t(lower - 32); };
  for (uint32_t k = 0; k < l->length; k++) {
    uint8_t ch = c[k];
    switch (state) {
      case BLANK:
        if (is_blank(ch))
          continue;
        if (is(ch, 't'))
          is_true = true;
        else if (is(ch, 'f'))
          is_true = false;
        else
          return false;
        state = L_TF;
        break;
      case L_TF:
        if (!is(ch, is_true ? 'r' : 'a'))
          return false;
        state = L_RA;
        break;
      case L_RA:
        if (!is(ch, is_true ? 'u' : 'l'))
          return false;
        state = L_UL;
        break;
      case L_UL:
        if (is_true && is(ch, 'e')) {
          value = 1;
          drop_through(l, k);
          return true;
        }
        if (is_true || !is(ch, 's'))
          return false;
        state = L_ES;
        break;
      case L_ES:
        if (!is(ch, 'e'))
          return false;
        value = 0;
        drop_through(l, k);
        return true;
    }
  }
  return false;
}

// The sign is kept apart from the magnitude, so a leading zero after a minus sign does not lose
// it, and the lowest integer reads exactly. A number beyond the integer range is a failure that
// leaves the line as it was.
bool read_integer(line& l, int32_t& value) {
  const char* c = line_chars(checked_line(l));
  const uint32_t n = l->length;
  uint32_t k = 0;
  while (k < n && is_blank(uint8_t(c[k])))
    k++;
  bool neg = false;
  if (k < n && (c[k] == '-' || c[k] == '+'))
    neg = c[k++] == '-';
  const uint32_t run = digits_end(c, k, n);
  if (run == k) {
    // Only blanks, or a sign, up to the end: the line is used up.
    if (k == n)
      replace_by_empty(l);
    return false;
  }
  uint64_t mag = 0;
  for (; k < run; k++) {
    if (c[k] == '_')
      continue;
    mag = mag * 10 + uint64_t(c[k] - '0');
    if (mag > (neg ? uint64_t(1) << 31 : uint64_t(INT32_MAX)))
      return false;
  }
  if (k == n)
    replace_by_empty(l);
  else
    keep_from_offset(l, k);
  value = neg ? int32_t(0 - uint32_t(mag)) : int32_t(mag);
  return true;
}

bool read_string(line& l, const zelk_std_string* value) {
  uint32_t n = value->bounds->length;
  checked_line(l);
  if (l->length < n)
    return false;
  if (n == 0)
    return true;
  std::memcpy(elements(value), line_chars(l), n);
  if (l->left == l->right)
    replace_by_empty(l);
  else
    keep_from_offset(l, n);
  return true;
}

// A null string on a line with a word takes nothing and leaves the line as it is.
void sread(line& l, const zelk_std_string* value, int32_t& strlen) {
  uint32_t n = value->bounds->length;
  const char* c = line_chars(checked_line(l));
  uint32_t k = 0;
  while (k < l->length && is_blank(uint8_t(c[k])))
    k++;
  uint32_t start = k, count = 0;
  if (n == 0 && k < l->length) {
    strlen = 0;
    return;
  }
  while (k < l->length && count < n && !is_blank(uint8_t(c[k]))) {
    elements(value)[count++] = c[k];
    k++;
  }
  strlen = int32_t(count);
  bool up = l->dir == DIR_TO;
  int64_t right = l->right;
  int64_t from = count == 0 ? (up ? right + 1 : right - 1) : (up ? int64_t(l->left) + start + count
                                                                   : int64_t(l->left) - start - count);
  uint32_t rest = l->length - k;
  // Nothing left after a line that ends at an end of the integer range: no bound lies past it.
  if (from > INT32_MAX || from < INT32_MIN) {
    from = 1;
    right = 0;
    up = true;
  }
  line nl = new_line(int32_t(from), int32_t(right), up ? DIR_TO : DIR_DOWNTO, rest);
  std::memcpy(line_chars(nl), c + k, rest);
  __zelk_deallocate(l);
  l = nl;
}

// The recognised text goes to the run-time body, as the slice of the line it is.
double convert_real(line l, uint32_t from, uint32_t to) {
  zelk_string_bounds b{int32_t(position(l, from)), int32_t(position(l, to - 1)), l->dir, to - from};
  zelk_std_string s{line_chars(l) + from, &b};
  return std__textio__textio_read_real(&s);
}

// A sign, digits, a point and digits, then an optional exponent mark, sign and digits; a part
// that is there needs at least one digit.
bool read_real(line& l, double& value) {
  const char* c = line_chars(checked_line(l));
  const uint32_t n = l->length;
  uint32_t k = 0;
  while (k < n && is_blank(uint8_t(c[k])))
    k++;
  const uint32_t start = k;
  auto sign = [&] {
    if (k < n && (c[k] == '+' || c[k] == '-'))
      k++;
  };
  auto digits = [&] {
    uint32_t run = digits_end(c, k, n);
    bool any = run > k;
    k = run;
    return any;
  };
  sign();
  if (!digits() || k == n || c[k] != '.')
    return false;
  k++;
  if (!digits())
    return false;
  if (k < n && (c[k] == 'E' || c[k] == 'e')) {
    k++;
    sign();
    if (!digits())
      return false;
  }
  // A literal beyond the largest real is no real: the read fails, the line unchanged.
  double v = convert_real(l, start, k);
  if (std::isinf(v))
    return false;
  value = v;
  if (k == n)
    replace_by_empty(l);
  else
    keep_from_offset(l, k);
  return true;
}

// A digit d that stands q decimal places above the unit is worth d * unit * 10^q fs, truncated
// below 1 fs; false when that is beyond any time.
bool time_digit(uint32_t d, int64_t unit, int64_t q, uint64_t& term) {
  static constexpr uint64_t pow10[20] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                         1000000000, 10000000000, 100000000000, 1000000000000,
                                         10000000000000, 100000000000000, 1000000000000000,
                                         10000000000000000, 100000000000000000, 1000000000000000000,
                                         10000000000000000000u};
  if (q < 0) {
    term = q < -19 ? 0 : d * (uint64_t(unit) / pow10[-q]);
    return true;
  }
  uint64_t unit_d;
  return q <= 19 && !__builtin_mul_overflow(uint64_t(unit), uint64_t(d), &unit_d) &&
         !__builtin_mul_overflow(unit_d, pow10[q], &term);
}

// Pass 1 checks the syntax and finds the unit and the scale of the first significant digit;
// pass 2 sums the digits at that scale. The sum is checked against the range of time, and
// exponents are saturated, so that no text wraps into a wrong value.
bool read_time(line& l, int64_t& value) {
  enum {
    LEADING, SIGN, DIGITS, DOT, DECIMALS, EXPONENT_MARK, EXPONENT_SIGN, EXPONENT, UNIT_BLANK, UNIT_1, UNIT_2,
    UNIT_3
  } state = LEADING;
  const auto* c = reinterpret_cast<const uint8_t*>(line_chars(checked_line(l)));
  uint32_t n = l->length;
  int64_t ndigits = 0, exp = 0;
  bool neg = false, exp_neg = false;
  char utext[3] = {0, 0, 0};
  uint32_t unit_end = 0;  // offset of the unit's second letter
  uint32_t run_end = 0;   // end of the digits of the number's current part
  for (uint32_t k = 0; k < n; k++) {
    uint8_t ch = c[k];
    bool blank = is_blank(ch), digit = is_digit(ch), letter = is_letter(ch);
    // An underscore between two digits of a part is passed over; any other ends the scan.
    if (digit && k >= run_end)
      run_end = digits_end(line_chars(l), k, n);
    if (ch == '_' && k < run_end)
      continue;
    bool sign = ch == '+' || ch == '-';
    if ((ch == '.' && state != DIGITS) || !(blank || digit || letter || sign || ch == '.'))
      break;
    bool fail = false, end = false;
    switch (state) {
      case LEADING:
        if (blank) {
        } else if (sign) {
          neg = ch == '-';
          state = SIGN;
        } else if (digit) {
          state = DIGITS;
        } else {
          fail = true;
        }
        break;
      case SIGN:
        if (digit)
          state = DIGITS;
        else
          fail = true;
        break;
      case DIGITS:
        if (digit) {
        } else if (ch == '.')
          state = DOT;
        else if (ch == 'E' || ch == 'e')
          state = EXPONENT_MARK;
        else if (blank)
          state = UNIT_BLANK;
        else
          fail = true;
        break;
      case DOT:
        if (digit)
          state = DECIMALS;
        else
          fail = true;
        break;
      case DECIMALS:
        if (digit) {
        } else if (ch == 'E' || ch == 'e')
          state = EXPONENT_MARK;
        else if (blank)
          state = UNIT_BLANK;
        else
          fail = true;
        break;
      case EXPONENT_MARK:
        if (sign) {
          exp_neg = ch == '-';
          state = EXPONENT_SIGN;
          break;
        }
        [[fallthrough]];
      case EXPONENT_SIGN:
      case EXPONENT:
        if (digit) {
          exp = std::min<int64_t>(exp * 10 + (ch - '0'), int64_t(1) << 40);
          state = EXPONENT;
        } else if (blank && state == EXPONENT) {
          state = UNIT_BLANK;
        } else {
          fail = true;
        }
        break;
      case UNIT_BLANK:
        if (blank) {
        } else if (letter) {
          utext[0] = char(ch | 0x20);
          state = UNIT_1;
        } else {
          fail = true;
        }
        break;
      case UNIT_1:
      case UNIT_2:
        if (letter) {
          utext[state == UNIT_1 ? 1 : 2] = char(ch | 0x20);
          if (state == UNIT_1) {
            unit_end = k;
            state = UNIT_2;
          } else {
            state = UNIT_3;
            end = true;
          }
        } else if (blank) {
          end = true;
        } else {
          fail = true;
        }
        break;
      case UNIT_3:
        end = true;
        break;
    }
    if (fail)
      return false;
    if (state == DIGITS && digit && !(ndigits == 0 && ch == '0'))
      ndigits++;
    if (end)
      break;
  }
  if (state != UNIT_2 && state != UNIT_3)
    return false;
  if (exp_neg)
    exp = -exp;
  const time_unit* unit = nullptr;
  for (const time_unit& u : std__textio__time_names)
    if (u.name[0] == utext[0] && u.name[1] == utext[1] && (u.name[2] == ' ' || u.name[2] == utext[2])) {
      unit = &u;
      break;
    }
  if (unit == nullptr)
    return false;
  const int64_t mul = unit->val;
  unit_end += unit->name[2] == ' ' ? 1 : 2;
  int64_t q = ndigits + exp - 1;  // places above the unit of the next digit

  const uint64_t limit = neg ? uint64_t(1) << 63 : uint64_t(INT64_MAX);
  uint64_t val = 0;
  bool in_number = false, in_fraction = false, significant = false;
  for (uint32_t k = 0; k < n; k++) {
    uint8_t ch = c[k];
    if (is_blank(ch)) {
      if (in_number)
        break;
    } else if (ch == '+' || ch == '-') {
      in_number = true;
    } else if (ch == '.') {
      in_fraction = true;
    } else if (ch == '_') {
      // Pass 1 let through only underscores between two digits.
    } else if (is_digit(ch)) {
      // Leading zeros of the integer part take no place: pass 1 did not count them.
      significant = significant || ch != '0' || in_fraction;
      if (significant) {
        uint64_t term = 0;
        if (ch != '0' && (!time_digit(ch - '0', mul, q, term) || term > limit - val))
          return false;
        val += term;
        q--;
      }
      in_number = true;
    } else {
      break;
    }
  }
  value = neg ? int64_t(0 - val) : int64_t(val);
  keep(l, position(l, unit_end));
  return true;
}

// Octal (w = 3) or hexadecimal (w = 4) digits, right-aligned in the vector; a dropped high bit
// that is '1' does not fit.
bool read_based(line& l, const zelk_std_string* value, uint32_t w) {
  uint32_t n = value->bounds->length;
  uint32_t m = (n + w - 1) / w;
  if (n == 0)
    return true;
  const auto* c = reinterpret_cast<const uint8_t*>(line_chars(checked_line(l)));
  check_local_size(m * w);
  uint64_t mark = __zelk_stack2_mark();
  auto* res = static_cast<uint8_t*>(__zelk_stack2_allocate(m * w));
  std::memset(res, 0, m * w);
  enum { SKIP, DIGIT, UNDERSCORE } state = SKIP;
  uint32_t k = 0, last = 0;
  for (uint32_t i = 0; i < l->length && k < m * w; i++) {
    uint8_t ch = c[i];
    int d = -1;
    if (is_digit(ch))
      d = ch - '0';
    else if (w == 4 && ch >= 'A' && ch <= 'F')
      d = ch - 'A' + 10;
    else if (w == 4 && ch >= 'a' && ch <= 'f')
      d = ch - 'a' + 10;
    if (w == 3 && d > 7)
      d = -1;
    if (is_blank(ch)) {
      if (state != SKIP)
        break;
    } else if (d >= 0) {
      for (uint32_t b = 0; b < w; b++)
        res[k + b] = uint8_t((d >> (w - 1 - b)) & 1);
      last = i;
      state = DIGIT;
      k += w;
    } else if (ch == '_' && state == DIGIT) {
      state = UNDERSCORE;
    } else {
      break;
    }
  }
  bool ok = k == m * w;
  for (uint32_t b = 0; ok && b < m * w - n; b++)
    if (res[b] == 1)
      ok = false;
  if (ok) {
    std::memcpy(elements(value), res + (m * w - n), n);
    drop_through(l, last);
  }
  __zelk_stack2_release(mark);
  return ok;
}

bool read_octal(line& l, const zelk_std_string* value) { return read_based(l, value, 3); }
bool read_hex(line& l, const zelk_std_string* value) { return read_based(l, value, 4); }

// The reporting form of a read: the leftmost value goes in, the line and the value come back
// also on failure, and a failure is an assertion of severity failure at the body's line.
template <typename T, typename R>
void read_reporting(read_params<T>* p, T leftmost, R read, const char* msg, int32_t line_no) {
  uint64_t mark = __zelk_stack2_mark();
  read_good_params<T> g{p->l, leftmost, false};
  g.good = read(g.l, g.value);
  p->l = g.l;
  p->value = g.value;
  __zelk_stack2_release(mark);
  if (!g.good)
    body_assert(msg, FAILURE, line_no, 5);
}

// readline: the characters of a line gather in one work buffer that doubles when full, so that a
// line costs time in proportion to its length. The buffer is laid out as a line block (the
// bounds, then the characters) and becomes the line at the end, cut to its size: the peak stays
// near twice the line, with no second copy. A buffer the C heap cannot grow is asked of the run
// time's allocator, which ends the run with its out-of-memory error. The buffer is kept between
// calls, reachable when an error ends the run inside the loop.
struct readline_buffer {
  zelk_string_bounds* block = nullptr;
  uint32_t capacity = 0;  // characters
  char* data() const { return reinterpret_cast<char*>(block + 1); }
};
readline_buffer work;

// The buffer with room for capacity characters, its first total ones kept.
void resize_work(uint32_t capacity, uint32_t total) {
  size_t size = sizeof(zelk_string_bounds) + size_t(capacity);
  auto* grown = static_cast<zelk_string_bounds*>(std::realloc(work.block, size));
  if (grown == nullptr) {
    grown = static_cast<zelk_string_bounds*>(__zelk_allocate(uint32_t(size)));
    if (work.block != nullptr) {
      std::memcpy(grown, work.block, sizeof(zelk_string_bounds) + total);
      std::free(work.block);
    }
  }
  work.block = grown;
  work.capacity = capacity;
}

constexpr uint32_t readline_first_capacity = 128;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points: whole lines, justify, write, read
// ---------------------------------------------------------------------------------------------

extern "C" {

void std__textio__justify(zelk_std_string* res, const zelk_std_string* value, uint8_t justified, int32_t field) {
  uint32_t n = value->bounds->length;
  auto* b = static_cast<zelk_string_bounds*>(__zelk_stack2_allocate(sizeof(zelk_string_bounds)));
  if (int64_t(n) < int64_t(field)) {
    auto* e = static_cast<char*>(__zelk_stack2_allocate(uint32_t(field)));
    uint32_t pad = uint32_t(field) - n;
    if (justified == SIDE_LEFT) {
      std::memcpy(e, value->base, n);
      std::memset(e + n, ' ', pad);
    } else {
      std::memset(e, ' ', pad);
      std::memcpy(e + pad, value->base, n);
    }
    *b = {1, field, DIR_TO, uint32_t(field)};
    res->base = e;
  } else {
    auto* e = static_cast<char*>(__zelk_stack2_allocate(n));
    std::memcpy(e, value->base, n);
    *b = *value->bounds;
    res->base = e;
  }
  res->bounds = b;
}

void std__textio__writeline(file_line_params* p) {
  static const zelk_string_bounds lf_bounds = {1, 1, DIR_TO, 1};
  static const zelk_std_string lf = {"\n", &lf_bounds};
  if (p->l != nullptr) {
    zelk_std_string s{line_chars(p->l), p->l};
    __zelk_text_write(p->f, &s);
    replace_by_empty(p->l);
  }
  __zelk_text_write(p->f, &lf);
}

void std__textio__tee(file_line_params* p) {
  static const zelk_string_bounds lf_bounds = {1, 1, DIR_TO, 1};
  static const zelk_std_string lf = {"\n", &lf_bounds};
  if (p->l != nullptr) {
    zelk_std_string s{line_chars(p->l), p->l};
    __zelk_text_write(p->f, &s);
    __zelk_text_write(std__textio__output, &s);
    replace_by_empty(p->l);
  }
  __zelk_text_write(p->f, &lf);
  __zelk_text_write(std__textio__output, &lf);
}

// The first read comes before any end-of-file test, so that a file open for writing, or not open,
// reports the read check that fails rather than an end of file.
void std__textio__readline(file_line_params* p) {
  if (p->l != nullptr) {
    __zelk_deallocate(p->l);
    p->l = nullptr;
  }
  if (work.block == nullptr)
    resize_work(readline_first_capacity, 0);
  uint32_t total = 0;
  for (;;) {
    if (total == work.capacity) {
      // Room for the longest line and its line end, and no more.
      check_line_length(total);
      resize_work(uint32_t(std::min(uint64_t(total) * 2, uint64_t(INT32_MAX) + 1)), total);
    }
    uint32_t room = work.capacity - total;
    zelk_string_bounds b{1, int32_t(room), DIR_TO, room};
    zelk_std_string s{work.data() + total, &b};
    int32_t k = 0;
    std__textio__untruncated_text_read(p->f, &s, &k);
    if (k == 0) {
      if (total == 0) {
        body_assert("eof in std.textio.readline", FAILURE, 422, 5);
        return;
      }
      break;
    }
    total += uint32_t(k);
    if (work.data()[total - 1] == '\n') {
      total--;
      break;
    }
    // A short read without a line end stopped at the end of the file.
    if (uint32_t(k) < room)
      break;
  }
  check_line_length(total);
  // A short line is copied and the buffer kept for the next; a long one is the buffer itself,
  // cut to its size, and the next line starts a new buffer.
  if (work.capacity <= 65536) {
    line nl = new_line(1, int32_t(total), DIR_TO, total);
    std::memcpy(line_chars(nl), work.data(), total);
    p->l = nl;
    return;
  }
  resize_work(total, total);
  *work.block = {1, int32_t(total), DIR_TO, total};
  p->l = work.block;
  work = {};
}

void std__textio__writeO1(write_params<uint8_t>* p) {
  char c = p->value == 1 ? '1' : '0';
  append(p->l, &c, 1, p->justified, p->field);
}
void std__textio__writeO2(write_params<const zelk_std_string*>* p) {
  write_bits(p->l, p->value, p->justified, p->field);
}
void std__textio__writeO3(write_params<uint8_t>* p) {
  if (p->value != 0)
    append(p->l, "true", 4, p->justified, p->field);
  else
    append(p->l, "false", 5, p->justified, p->field);
}
void std__textio__writeO4(write_params<uint8_t>* p) {
  char c = char(p->value);
  append(p->l, &c, 1, p->justified, p->field);
}
void std__textio__writeO5(write_params<int32_t>* p) { write_integer(p->l, p->value, p->justified, p->field); }
void std__textio__writeO6(write_real_params* p) { write_real(p->l, p->value, p->justified, p->field, p->digits); }
void std__textio__writeO7(write_params<const zelk_std_string*>* p) {
  append(p->l, static_cast<const char*>(p->value->base), p->value->bounds->length, p->justified, p->field);
}
void std__textio__writeO8(write_time_params* p) { write_time(p->l, p->value, p->justified, p->field, p->unit); }
void std__textio__owrite(write_params<const zelk_std_string*>* p) {
  write_based(p->l, p->value, p->justified, p->field, false);
}
void std__textio__hwrite(write_params<const zelk_std_string*>* p) {
  write_based(p->l, p->value, p->justified, p->field, true);
}

#define ZELK_TEXTIO_READ(good_name, name, T, leftmost, fn, msg, line_no)                                 \
  void std__textio__##good_name(read_good_params<T>* p) { p->good = fn(p->l, p->value); }                \
  void std__textio__##name(read_params<T>* p) {                                                          \
    read_reporting<T>(p, leftmost, [](line& l, T& v) { return fn(l, v); }, msg, line_no);                \
  }

// Arrays are written in place: the fat pointer itself is the value field.
#define ZELK_TEXTIO_READ_ARRAY(good_name, name, fn, msg, line_no)                                       \
  void std__textio__##good_name(read_good_params<const zelk_std_string*>* p) {                          \
    p->good = fn(p->l, p->value);                                                                       \
  }                                                                                                     \
  void std__textio__##name(read_params<const zelk_std_string*>* p) {                                    \
    read_reporting<const zelk_std_string*>(                                                             \
        p, p->value, [](line& l, const zelk_std_string*& v) { return fn(l, v); }, msg, line_no);        \
  }

ZELK_TEXTIO_READ(readO1, readO2, uint8_t, 0, read_bit, "bit read failure", 570)
ZELK_TEXTIO_READ_ARRAY(readO3, readO4, read_bits, "bit_vector read failure", 650)
ZELK_TEXTIO_READ(readO5, readO6, uint8_t, 0, read_boolean, "boolean read failure", 735)
ZELK_TEXTIO_READ(readO7, readO8, uint8_t, 0, read_character, "character read failure", 533)
ZELK_TEXTIO_READ(readO9, readO10, int32_t, INT32_MIN, read_integer, "integer read failure", 817)
ZELK_TEXTIO_READ(readO11, readO12, double, -1.7976931348623157e308, read_real, "real read failure", 969)
ZELK_TEXTIO_READ_ARRAY(readO13, readO14, read_string, "string read failure", 1280)
ZELK_TEXTIO_READ(readO15, readO16, int64_t, INT64_MIN, read_time, "time read failure", 1241)
ZELK_TEXTIO_READ_ARRAY(oreadO1, oreadO2, read_octal, "octal bit_vector read failure", 1456)
ZELK_TEXTIO_READ_ARRAY(hreadO1, hreadO2, read_hex, "hexa bit_vector read failure", 1553)

void std__textio__sread(sread_params* p) { sread(p->l, p->value, p->strlen); }

}  // extern "C"
