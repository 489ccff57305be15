#include "qon-rtis_binding.hh"

// The compiled standard packages define these. The references are weak so that a run time linked
// without them (the unit tests) still links, with null pointers; an executable always links
// zelk_std, whose units its design pulls in.
extern "C" {
extern const zelk_rtin_type_enum std__standard__boolean__RTI __attribute__((weak));
extern const zelk_rtin_type_enum std__standard__bit__RTI __attribute__((weak));
void ieee__std_logic_1164__resolved_RESOLV(void* instance, void* resolv_ptr, const uint8_t* flags, uint32_t nbr_set,
                                           uint32_t nbr_drivers, uint32_t nbr_ports) __attribute__((weak));
}

namespace qon::rtis_binding {

zelk_resolver ieee_std_logic_1164_resolved_resolv_ptr = &ieee__std_logic_1164__resolved_RESOLV;
const void* std_standard_boolean_rti_ptr = &std__standard__boolean__RTI;
const void* std_standard_bit_rti_ptr = &std__standard__bit__RTI;

}  // namespace qon::rtis_binding
