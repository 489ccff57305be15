// qon.avhpi_utils: helpers over the introspection model shared by its users.
#ifndef QON_AVHPI_UTILS_HH
#define QON_AVHPI_UTILS_HH

#include <string_view>

#include "qon-avhpi.hh"

namespace qon::avhpi_utils {

// The entity declaration of the design root, from the root instance handle.
void get_root_entity(const avhpi::vhpihandlet& root, avhpi::vhpihandlet& res);

// True when the string property of h is exactly name (same length, same bytes).
bool name_compare(const avhpi::vhpihandlet& h, std::string_view name, avhpi::vhpistrpropertyt prop);

}  // namespace qon::avhpi_utils

#endif
