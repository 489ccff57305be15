// qon.values: 'value of every scalar kind. Every failure is a fatal error whose message begins
// "'value: ".
#ifndef QON_VALUES_HH
#define QON_VALUES_HH

#include <cstdint>

#include "qon-to_strings.hh"
#include "zelk.h"

namespace qon::values {

// The slice without its surrounding blanks; an empty one is fatal.
to_strings::slice remove_whitespaces(const char* text, int32_t end, int32_t start);

// The slice start .. end - 1 against a NUL-terminated literal or unit name: letters are lowered
// unless the slice begins with a quote (a character literal keeps its case).
bool string_match(const char* text, int32_t start, int32_t end, const char* name);

// Position of the literal that text names in the enumeration type rti (or a subtype of it).
uint32_t value_enum(const char* text, int32_t length, zelk_rti_access rti);
uint32_t zelk_value_enum(const zelk_std_string* str, zelk_rti_access rti);

// The scanners of qon.to_strings, with a status other than VALUE_OK made fatal.
int64_t value_i64(const char* text, int32_t end, int32_t start);
double value_f64(const char* text, int32_t end, int32_t start);
[[noreturn]] void value_error(to_strings::value_status status);
// A literal whose value does not fit its kind ("integer" or "physical").
[[noreturn]] void value_out_of_range(const char* kind);

// A physical literal of the type rti, in primary units.
int64_t zelk_value_physical_type(const zelk_std_string* str, zelk_rti_access rti);

}  // namespace qon::values

#endif
