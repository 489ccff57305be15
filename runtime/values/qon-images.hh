// qon.images: 'image and to_string of scalars, and the octal and hexadecimal strings of bit
// vectors. Every text result is allocated on the current secondary stack with bounds 1 to its
// length.
#ifndef QON_IMAGES_HH
#define QON_IMAGES_HH

#include <cstdint>
#include <string_view>

#include "zelk.h"

namespace qon::images {

inline constexpr char hex_chars[] = "0123456789ABCDEF";

// Allocates the bounds 1 .. length after the characters and stores them in res.
void set_string_bounds(zelk_std_string* res, uint32_t length);
// Copies text to the secondary stack and makes res designate it.
void return_string(zelk_std_string* res, std::string_view text);
// The literal name of position pos, as stored (quotes and backslashes kept).
void return_enum(zelk_std_string* res, zelk_rti_access rti, uint32_t pos);
// The literal name without the quotes of a character literal or the backslashes of an
// extended identifier.
void to_string_enum(zelk_std_string* res, zelk_rti_access rti, uint32_t pos);
// Groups of n bits (3 or 4), the last element least significant.
void zelk_bv_to_string(zelk_std_string* res, const uint8_t* bits, uint32_t count, uint32_t n);

// The type record of an enumeration or physical type given as itself or as a subtype.
zelk_rti_access base_type(zelk_rti_access rti);

}  // namespace qon::images

#endif
