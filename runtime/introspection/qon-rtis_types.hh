// qon.rtis_types: RTI of types that the waveform writers and VPI treat specially, found by name
// in the elaborated design's packages.
#ifndef QON_RTIS_TYPES_HH
#define QON_RTIS_TYPES_HH

#include "qon-avhpi.hh"
#include "zelk.h"

namespace qon::rtis_types {

// The enumeration type ieee.std_logic_1164.std_ulogic (a zelk_rtin_type_enum); null until found,
// and for the whole run when the design does not use that package.
extern zelk_rti_access ieee_std_logic_1164_std_ulogic_rti_ptr;
// The search is made once, at the first call of search_types_rti.
extern bool search_types_rti_done;

// Needs the packages registered in the RTI top record: call after elaboration.
void search_types_rti();
void search_packages();
void search_types(const avhpi::vhpihandlet& pkg);
void avhpi_error(avhpi::avhpierrort status);

}  // namespace qon::rtis_types

#endif
