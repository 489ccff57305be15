// qon.rtis_binding: addresses of objects of the compiled standard packages that the run time
// needs, fixed when the executable is linked; null where no standard package is linked.
#ifndef QON_RTIS_BINDING_HH
#define QON_RTIS_BINDING_HH

#include "zelk.h"

namespace qon::rtis_binding {

extern zelk_resolver ieee_std_logic_1164_resolved_resolv_ptr;  // resolver of ieee.std_logic_1164.resolved
extern const void* std_standard_boolean_rti_ptr;               // RTI of std.standard.boolean
extern const void* std_standard_bit_rti_ptr;                   // RTI of std.standard.bit

}  // namespace qon::rtis_binding

#endif
