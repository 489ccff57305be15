// qon.change_generics: the -gNAME=VALUE overrides of the top-level generics, applied during
// elaboration once the top instance exists and before its declarations are elaborated.
#ifndef QON_CHANGE_GENERICS_HH
#define QON_CHANGE_GENERICS_HH

#include <cstdint>
#include <string_view>

#include "qon-avhpi.hh"
#include "qon-options.hh"
#include "qon-rtis_addr.hh"
#include "zelk.h"

namespace qon::change_generics {

using options::generic_override_type;
using rtis_addr::rti_context;

// Every override in command-line order; then the check of the generics that need one.
void change_all_generics();
void check_required_generic_override();
// Frees the array values the overrides made; in the finish phase, when no code reads them.
void release_values();

void override_generic(const generic_override_type* over);
void override_generic_value(const avhpi::vhpihandlet& decl, const generic_override_type* over);
// enum_type holds the literal names: the generic's type, or the base type of its subtype.
void override_generic_enum(zelk_rti_access gen, rti_context ctx, const generic_override_type* over,
                           zelk_rti_access enum_type);
void override_generic_i32(zelk_rti_access gen, rti_context ctx, const generic_override_type* over);
void override_generic_array(zelk_rti_access gen, zelk_rti_access arr_type, rti_context ctx,
                            const generic_override_type* over);

// Position of the character literal of c in the enumeration type enum_type.
struct char_position {
  uint8_t pos;     // the literal's position
  bool not_found;  // no character literal of c
};
char_position zelk_value_e8_char(char c, zelk_rti_access enum_type);

[[noreturn]] void error_override(std::string_view msg, const generic_override_type* over);
[[noreturn]] void error_range(const generic_override_type* over);

}  // namespace qon::change_generics

#endif
