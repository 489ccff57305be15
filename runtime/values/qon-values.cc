/*
 * Reads scalar values from text: enumeration literals, integers, reals and physical quantities.
 * The extern "C" functions take the caller's string, whose surrounding blanks are dropped first,
 * and then either compare it with names from the type's run-time information or hand it to a
 * scanner of to_strings. The scanners only return a status; the wrappers here turn a bad one into
 * a fatal message, so a value that comes back was fully accepted. __zelk_literal_digits stands
 * apart: it only measures a run of digits and reports no error.
 */
#include "qon-values.hh"

#include <cmath>

#include "qon-errors.hh"
#include "qon-images.hh"
#include "qon-rtis_addr.hh"
#include "qon-rtis_utils.hh"
#include "qon-strings.hh"

namespace qon::values {

using rtis_addr::as;
using namespace to_strings;

namespace {

inline const char* chars(const zelk_std_string* s) { return static_cast<const char*>(s->base); }
inline int32_t length(const zelk_std_string* s) { return int32_t(s->bounds->length); }

}  // namespace

void value_out_of_range(const char* kind) {
  errors::error_s("'value: ");
  errors::diag_c(kind);
  errors::error_e(" value out of range");
}

slice remove_whitespaces(const char* text, int32_t end, int32_t start) {
  slice s = to_strings::remove_whitespaces(text, end, start);
  // Text made of blanks alone also ends with start == end, so callers go on with at least one
  // character.
  if (s.start == s.end)
    errors::error("'value: empty string");
  return s;
}

bool string_match(const char* text, int32_t start, int32_t end, const char* name) {
  const bool exact = start < end && text[start] == '\'';
  int32_t i = 0;
  for (; start + i < end; i++) {
    char c = text[start + i];
    // Testing for the name's end first keeps the index within name. Only the text is lowered, so
    // an unquoted name matches only if it is stored in lower case.
    if (name[i] == 0 || (exact ? c : strings::to_lower(c)) != name[i])
      return false;
  }
  // The name must end with the slice: "tru" agrees with "true" for three characters but stops at
  // its "e" and fails.
  return name[i] == 0;
}

// The search covers the literals of the base type, and a literal outside the range of a subtype is
// not refused here.
uint32_t value_enum(const char* text, int32_t length, zelk_rti_access rti) {
  slice s = remove_whitespaces(text, length, 0);
  auto e = as<zelk_rtin_type_enum>(images::base_type(rti));
  for (uint32_t i = 0; i < e->nbr; i++)
    if (string_match(text, s.start, s.end, e->names[i]))
      return i;
  errors::error_s("'value: '");
  errors::diag_c(std::string_view(text + s.start, size_t(s.end - s.start)));
  errors::diag_c("' not in enumeration '");
  errors::diag_c(e->name);
  errors::error_e("'");
}

uint32_t zelk_value_enum(const zelk_std_string* str, zelk_rti_access rti) {
  return value_enum(chars(str), length(str), rti);
}

// The cases have no break because the reports do not return. VALUE_OK is no failure, so passing it
// ends in the internal error.
void value_error(value_status status) {
  switch (status) {
    case VALUE_ERR_NO_DIGIT:
      errors::error("'value: missing digit");
    case VALUE_ERR_BAD_DIGIT:
      errors::error("'value: digit expected");
    case VALUE_ERR_UNDERSCORE:
      errors::error("'value: incorrect underscore");
    case VALUE_ERR_BAD_BASE:
      errors::error("'value: bad base");
    case VALUE_ERR_BAD_END_SIGN:
      errors::error("'value: incorrect or missing sign number");
    case VALUE_ERR_BAD_EXPONENT:
      errors::error("'value: negativ exponent not allowed");
    case VALUE_ERR_TRAILING_CHARS:
      errors::error("'value: trailing characters after blank");
    case VALUE_ERR_OVERFLOW:
      value_out_of_range("integer");
    case VALUE_OK:
      break;
  }
  errors::internal_error("value_error");
}

int64_t value_i64(const char* text, int32_t end, int32_t start) {
  value_i64_result r = to_strings::value_i64(text, end, start);
  if (r.status != VALUE_OK)
    value_error(r.status);
  // val shares its storage with pos, so it may be read only once the status is known to be
  // VALUE_OK.
  return r.val;
}

double value_f64(const char* text, int32_t end, int32_t start) {
  value_f64_result r = to_strings::value_f64(text, end, start);
  // Caught before value_error, which would call the overflow an "integer" one.
  if (r.status == VALUE_ERR_OVERFLOW)
    value_out_of_range("real");
  if (r.status != VALUE_OK)
    value_error(r.status);
  return r.val;
}

int64_t zelk_value_physical_type(const zelk_std_string* str, zelk_rti_access rti) {
  const slice s = remove_whitespaces(chars(str), length(str), 0);
  // From here on positions count from the first character that is not blank, as the split expects.
  const char* text = chars(str) + s.start;
  const int32_t len = s.end - s.start;
  // "10 ns" gives number_end 2 and unit_start 3; "ns" alone gives zeros, so the whole text is
  // compared as a unit.
  const physical_split split = zelk_value_physical_split(text, len);
  auto phys = as<zelk_rtin_type_physical>(images::base_type(rti));
  zelk_rti_access unit = nullptr;
  for (uint32_t i = 0; i < phys->nbr && unit == nullptr; i++)
    if (string_match(text, split.unit_start, len, rtis_utils::get_physical_unit_name(phys->units[i])))
      unit = phys->units[i];
  if (unit == nullptr) {
    errors::error_s("'value: unit '");
    errors::diag_c(std::string_view(text + split.unit_start, size_t(len - split.unit_start)));
    errors::diag_c("' not in physical type '");
    errors::diag_c(phys->name);
    errors::error_e("'");
  }
  const int64_t unit_value = rtis_utils::get_physical_unit_value(unit, &phys->common);
  // A unit without a number stands for one of it.
  if (split.number_end == 0)
    return unit_value;
  // The point alone selects real arithmetic: "1e-3 ns" has none, so the integer scanner refuses
  // its negative exponent.
  if (split.has_point) {
    double v = value_f64(text, split.number_end, 0) * double(unit_value);
    // Half away from zero; 0.49999999999999994 is the largest real below 0.5, so that a value
    // just below a half is not carried over it by the addition.
    v = v >= 0 ? v + 0.49999999999999994 : v - 0.49999999999999994;
    // Must precede the cast, which is undefined for a real outside the 64-bit range. The negated
    // form also refuses a NaN.
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0))
      value_out_of_range("physical");
    return int64_t(v);
  }
  int64_t v;
  // Both factors may fit while the product does not: 10000000000 times a unit of 1000000000 is
  // 10^19, above the 64-bit limit of about 9.22 * 10^18.
  if (__builtin_mul_overflow(value_i64(text, split.number_end, 0), unit_value, &v))
    value_out_of_range("physical");
  return v;
}

}  // namespace qon::values

// ---------------------------------------------------------------------------------------------
// Entry points of compiled code
// ---------------------------------------------------------------------------------------------

using namespace qon;

namespace {

// The positions returned count from str->base, so they must be used with that pointer.
inline to_strings::slice trimmed(const zelk_std_string* str) {
  return values::remove_whitespaces(static_cast<const char*>(str->base), int32_t(str->bounds->length), 0);
}

}  // namespace

extern "C" {

uint8_t __zelk_value_b1(const zelk_std_string* str, zelk_rti_access rti) {
  return uint8_t(values::zelk_value_enum(str, rti));
}
// The position is narrowed unchecked, which suits types of at most 256 literals.
uint8_t __zelk_value_e8(const zelk_std_string* str, zelk_rti_access rti) {
  return uint8_t(values::zelk_value_enum(str, rti));
}
uint32_t __zelk_value_e32(const zelk_std_string* str, zelk_rti_access rti) { return values::zelk_value_enum(str, rti); }

// Returns pos itself when no digit stands there. From 0, "12_3" gives 4 but "12__3" gives 2, as a
// doubled underscore joins no digits.
uint32_t __zelk_literal_digits(const char* text, uint32_t pos, uint32_t end, uint8_t based) {
  if (pos >= end || end > uint32_t(INT32_MAX))
    return pos;
  return uint32_t(to_strings::digits_end(text, int32_t(pos), int32_t(end), based != 0));
}

int64_t __zelk_value_i64(const zelk_std_string* str) {
  to_strings::slice s = trimmed(str);
  return values::value_i64(static_cast<const char*>(str->base), s.end, s.start);
}

int32_t __zelk_value_i32(const zelk_std_string* str) {
  int64_t v = __zelk_value_i64(str);
  // 2147483648 passes the 64-bit scanner and is refused only here.
  if (v < INT32_MIN || v > INT32_MAX)
    values::value_out_of_range("integer");
  return int32_t(v);
}

double __zelk_value_f64(const zelk_std_string* str) {
  to_strings::slice s = trimmed(str);
  return values::value_f64(static_cast<const char*>(str->base), s.end, s.start);
}

int64_t __zelk_value_p64(const zelk_std_string* str, zelk_rti_access rti) {
  if (images::base_type(rti)->kind != ZELK_RTIK_TYPE_P64)
    errors::error("Physical_Type_64'value: incorrect RTI");
  return values::zelk_value_physical_type(str, rti);
}

int32_t __zelk_value_p32(const zelk_std_string* str, zelk_rti_access rti) {
  if (images::base_type(rti)->kind != ZELK_RTIK_TYPE_P32)
    errors::error("Physical_Type_32'value: incorrect RTI");
  // The product is formed in 64 bits, so the range test sees the true value before it is narrowed.
  int64_t v = values::zelk_value_physical_type(str, rti);
  if (v < INT32_MIN || v > INT32_MAX)
    values::value_out_of_range("physical");
  return int32_t(v);
}
}
