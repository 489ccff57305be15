/*
 * Turns scalars, character arrays and bit vectors into VHDL strings for compiled code. The extern
 * C entry points mostly pass their argument on to a few shared helpers, which look the text up
 * through the type's record or format it in a local buffer. The finished text goes to the
 * secondary stack, characters first and bounds second, and res is left pointing at both. No state
 * is kept between calls and nothing is released here, so a result's lifetime is decided by whoever
 * releases that stack.
 */
#include "qon-images.hh"

#include <cstring>
#include <span>

#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-rtis_addr.hh"
#include "qon-rtis_utils.hh"
#include "qon-to_strings.hh"

namespace qon::images {

using rtis_addr::as;

// Takes one step at most: a scalar subtype's record gives its base type, and a record of any other
// kind comes back unchanged. The casts to enumeration and physical records in this file rely on
// this step having been made first.
zelk_rti_access base_type(zelk_rti_access rti) {
  if (rti->kind == ZELK_RTIK_SUBTYPE_SCALAR)
    return as<zelk_rtin_subtype_scalar>(rti)->basetype;
  return rti;
}

namespace {

// The characters first, then the bounds, as compiled code expects to find them.
char* new_string(zelk_std_string* res, uint32_t length) {
  char* data = static_cast<char*>(__zelk_stack2_allocate(length));
  res->base = data;
  set_string_bounds(res, length);
  return data;
}

// Ends the run with a message put together in pieces, for example 'image: position 5 not in
// enumeration 'color'. The backtrace is taken before any output and handed to the closing call,
// which does not return.
[[noreturn]] __attribute__((noinline)) void position_error(const zelk_rtin_type_enum* e, uint32_t pos) {
  backtrace_addrs bt;
  qon_save_backtrace(&bt, 1);
  errors::error_s("'image: position ");
  char buf[to_strings::i64_buffer_length];
  int32_t first = to_strings::to_string(buf, int64_t(pos));
  errors::diag_c(std::string_view(buf + first, size_t(to_strings::i64_buffer_length - first)));
  errors::diag_c(" not in enumeration '");
  errors::diag_c(e->name);
  errors::diag_c("'");
  errors_exec::error_e_call_stack(&bt);
}

// Compiled code passes positions of the type only, which the plain run trusts; the checked run
// (--checks) makes sure before it reads the literal table.
const char* enum_name(zelk_rti_access rti, uint32_t pos) {
  auto e = as<zelk_rtin_type_enum>(base_type(rti));
  // pos is unsigned, so one comparison covers the whole range: with three literals, 0 to 2 pass
  // and 3 is refused.
  if (options::checks && pos >= e->nbr) [[unlikely]]
    position_error(e, pos);
  return e->names[pos];
}

// Entry 0 of the unit table is the primary unit, in which the value itself is counted, so
// image_physical prints the number unscaled.
const char* primary_unit_name(zelk_rti_access rti) {
  return rtis_utils::get_physical_unit_name(as<zelk_rtin_type_physical>(base_type(rti))->units[0]);
}

// Decimal text, one blank, the primary unit.
void image_physical(zelk_std_string* res, int64_t v, zelk_rti_access rti) {
  char buf[to_strings::i64_buffer_length];
  int32_t first = to_strings::to_string(buf, v);
  std::string_view num(buf + first, size_t(to_strings::i64_buffer_length - first));
  std::string_view unit(primary_unit_name(rti));
  char* out = new_string(res, uint32_t(num.size() + 1 + unit.size()));
  std::memcpy(out, num.data(), num.size());
  out[num.size()] = ' ';
  std::memcpy(out + num.size() + 1, unit.data(), unit.size());
}

// The integer conversions fill buf from its end and return the index of the first character, so
// the text is buf[first, Length). Length has to be the buffer length that belongs to Int.
template <typename Int, int32_t Length>
void image_integer(zelk_std_string* res, Int v) {
  char buf[Length];
  int32_t first = to_strings::to_string(buf, v);
  return_string(res, std::string_view(buf + first, size_t(Length - first)));
}

// Unlike the integer conversions, this one writes from the start of buf and returns the length of
// the text.
void image_real(zelk_std_string* res, double v) {
  char buf[to_strings::real_buffer_length];
  int32_t len = to_strings::to_string(buf, v);
  return_string(res, std::string_view(buf, size_t(len)));
}

// The character between the quotes of each element's literal.
template <typename Pos>
void array_char_to_string(zelk_std_string* res, const Pos* elts, uint32_t count, zelk_rti_access rti) {
  char* out = new_string(res, count);
  // A character literal is stored with its quotes, so '0' takes three characters and index 1 is
  // the one wanted. The element type must therefore consist of character literals for the
  // positions used.
  for (uint32_t i = 0; i < count; i++)
    out[i] = enum_name(rti, elts[i])[1];
}

}  // namespace

// An empty text gets the bounds 1 to 0, which is a null range in VHDL. The right bound is an
// int32_t, so length has to fit in one.
void set_string_bounds(zelk_std_string* res, uint32_t length) {
  auto b = static_cast<zelk_string_bounds*>(__zelk_stack2_allocate(sizeof(zelk_string_bounds)));
  *b = {1, int32_t(length), DIR_TO, length};
  res->bounds = b;
}

// Because the characters are copied, callers can pass a view of a local buffer that is gone when
// they return.
void return_string(zelk_std_string* res, std::string_view text) {
  char* out = new_string(res, uint32_t(text.size()));
  std::memcpy(out, text.data(), text.size());
}

void return_enum(zelk_std_string* res, zelk_rti_access rti, uint32_t pos) { return_string(res, enum_name(rti, pos)); }

// The first character of the stored name tells the three forms apart: a quote for a character
// literal, a backslash for an extended identifier, anything else for a plain name that is returned
// whole. Taking exactly one character after the quote also handles the literal ''', whose text is
// a single quote.
void to_string_enum(zelk_std_string* res, zelk_rti_access rti, uint32_t pos) {
  std::string_view name(enum_name(rti, pos));
  if (!name.empty() && name[0] == '\'') {
    return_string(res, name.substr(1, 1));
    return;
  }
  if (name.empty() || name[0] != '\\') {
    return_string(res, name);
    return;
  }
  // \a\\b\ is a\b: the enclosing backslashes go and each doubled one becomes one.
  char* out = new_string(res, uint32_t(name.size()));
  uint32_t len = 0;
  for (size_t i = 1; i + 1 < name.size(); i++) {
    out[len++] = name[i];
    if (name[i] == '\\')
      i++;
  }
  // The bounds already lie on the stack behind the characters, so they are corrected in place.
  // Casting const away is sound because new_string has just made them in writable memory; the
  // unused characters simply stay reserved.
  const_cast<zelk_string_bounds*>(res->bounds)->right = int32_t(len);
  const_cast<zelk_string_bounds*>(res->bounds)->length = len;
}

void zelk_bv_to_string(zelk_std_string* res, const uint8_t* bits, uint32_t count, uint32_t n) {
  // Rounds up, so that a short leftmost group still gets its digit: 7 bits in groups of 3 give 3
  // digits, and no bits give the empty string.
  const uint32_t len = (count + n - 1) / n;
  char* out = new_string(res, len);
  uint32_t pos = len;
  // Works from the last element to the first, filling the digits from right to left. With n = 3,
  // 1010110 is read as 110, 010 and 1, which gives 126. When the elements run out within a group,
  // its missing high bits stay 0.
  for (uint32_t i = count; i > 0;) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < n && i > 0; b++)
      v |= uint32_t(bits[--i] & 1) << b;
    out[--pos] = hex_chars[v];
  }
}

}  // namespace qon::images

// ---------------------------------------------------------------------------------------------
// Entry points of compiled code
// ---------------------------------------------------------------------------------------------

using namespace qon;
using namespace qon::images;

extern "C" {

void __zelk_image_b1(zelk_std_string* res, uint8_t val, zelk_rti_access rti) { return_enum(res, rti, val); }
void __zelk_image_e8(zelk_std_string* res, uint8_t val, zelk_rti_access rti) { return_enum(res, rti, val); }
void __zelk_image_e32(zelk_std_string* res, uint32_t val, zelk_rti_access rti) { return_enum(res, rti, val); }
void __zelk_image_i32(zelk_std_string* res, int32_t val) {
  image_integer<int32_t, to_strings::i32_buffer_length>(res, val);
}
void __zelk_image_i64(zelk_std_string* res, int64_t val) {
  image_integer<int64_t, to_strings::i64_buffer_length>(res, val);
}
void __zelk_image_f64(zelk_std_string* res, double val) { image_real(res, val); }
void __zelk_image_p32(zelk_std_string* res, int32_t val, zelk_rti_access rti) { image_physical(res, val, rti); }
void __zelk_image_p64(zelk_std_string* res, int64_t val, zelk_rti_access rti) { image_physical(res, val, rti); }

void __zelk_to_string_b1(zelk_std_string* res, uint8_t val, zelk_rti_access rti) { to_string_enum(res, rti, val); }
void __zelk_to_string_e8(zelk_std_string* res, uint8_t val, zelk_rti_access rti) { to_string_enum(res, rti, val); }
void __zelk_to_string_e32(zelk_std_string* res, uint32_t val, zelk_rti_access rti) {
  to_string_enum(res, rti, val);
}
// The argument is the character code itself, not a position to look up, so no type record is
// needed.
void __zelk_to_string_char(zelk_std_string* res, uint8_t c) {
  char ch = char(c);
  return_string(res, std::string_view(&ch, 1));
}
void __zelk_to_string_i32(zelk_std_string* res, int32_t val) { __zelk_image_i32(res, val); }
void __zelk_to_string_i64(zelk_std_string* res, int64_t val) { __zelk_image_i64(res, val); }
void __zelk_to_string_f64(zelk_std_string* res, double val) { image_real(res, val); }
void __zelk_to_string_p32(zelk_std_string* res, int32_t val, zelk_rti_access rti) { image_physical(res, val, rti); }
void __zelk_to_string_p64(zelk_std_string* res, int64_t val, zelk_rti_access rti) { image_physical(res, val, rti); }

// The length is found first, without writing, so that the result takes exactly its room and a
// text that no string can hold is refused before anything is allocated.
void __zelk_to_string_f64_digits(zelk_std_string* res, double val, int32_t digits) {
  // A negative number of digits counts as 0.
  if (digits < 0)
    digits = 0;
  // The empty span makes this a measuring call. INT32_MAX is the answer for a text too long for a
  // string, and must be caught before it is used as a size.
  const int32_t len = to_strings::to_string(std::span<char>(), val, digits);
  if (len == INT32_MAX) [[unlikely]]
    errors::error("to_string: too many digits");
  char* buf = static_cast<char*>(__zelk_stack2_allocate(uint32_t(len)));
  // Has to get the same val and digits as the measuring call, since the buffer has exactly the
  // length found there.
  to_strings::to_string(std::span<char>(buf, size_t(len)), val, digits);
  res->base = buf;
  set_string_bounds(res, uint32_t(len));
}

// A format of any other form than one conversion of a double gives the empty string.
void __zelk_to_string_f64_format(zelk_std_string* res, double val, const zelk_std_string* format) {
  const uint32_t flen = format->bounds->length;
  // VHDL strings carry no terminating zero, so the format is copied with one added. The copy stays
  // on the secondary stack below the result.
  char* fmt = static_cast<char*>(__zelk_stack2_allocate(flen + 1));
  std::memcpy(fmt, format->base, flen);
  fmt[flen] = 0;
  char buf[to_strings::fmt_buffer_length];
  // A zero inside the format would end the C string early and hide what follows, so such a format
  // is refused like any other bad one. A negative length then becomes 0, and buf is not read.
  int32_t len = std::memchr(fmt, 0, flen) != nullptr ? -1 : to_strings::to_string(buf, val, fmt);
  return_string(res, std::string_view(buf, size_t(len < 0 ? 0 : len)));
}

// The unit arrives as its value, not its name, so the table is searched for the unit with that
// value, whose name then follows the number and a blank. The first match wins; without one the run
// ends in an error.
void __zelk_time_to_string_unit(zelk_std_string* res, int64_t value, int64_t unit, zelk_rti_access rti) {
  auto phys = as<zelk_rtin_type_physical>(base_type(rti));
  for (uint32_t i = 0; i < phys->nbr; i++) {
    zelk_rti_access u = phys->units[i];
    if (rtis_utils::get_physical_unit_value(u, &phys->common) != unit)
      continue;
    char buf[to_strings::time_buffer_length];
    int32_t first = to_strings::to_string(buf, value, unit);
    std::string_view num(buf + first, size_t(to_strings::time_buffer_length - first));
    std::string_view name(rtis_utils::get_physical_unit_name(u));
    char* out = new_string(res, uint32_t(num.size() + 1 + name.size()));
    std::memcpy(out, num.data(), num.size());
    out[num.size()] = ' ';
    std::memcpy(out + num.size() + 1, name.data(), name.size());
    return;
  }
  errors::error("no unit for to_string");
}

void __zelk_array_char_to_string_b1(zelk_std_string* res, const uint8_t* elts, uint32_t count, zelk_rti_access rti) {
  array_char_to_string(res, elts, count, rti);
}
void __zelk_array_char_to_string_e8(zelk_std_string* res, const uint8_t* elts, uint32_t count, zelk_rti_access rti) {
  array_char_to_string(res, elts, count, rti);
}
void __zelk_array_char_to_string_e32(zelk_std_string* res, const uint32_t* elts, uint32_t count,
                                     zelk_rti_access rti) {
  array_char_to_string(res, elts, count, rti);
}

void __zelk_bv_to_ostring(zelk_std_string* res, const uint8_t* bits, uint32_t count) {
  zelk_bv_to_string(res, bits, count, 3);
}
void __zelk_bv_to_hstring(zelk_std_string* res, const uint8_t* bits, uint32_t count) {
  zelk_bv_to_string(res, bits, count, 4);
}
}
