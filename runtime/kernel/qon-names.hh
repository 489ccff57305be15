// qon.names: the results of 'path_name and 'instance_name.
#ifndef QON_NAMES_HH
#define QON_NAMES_HH

#include "qon-rtis_addr.hh"
#include "zelk.h"

namespace qon::names {

// Fills res with the hierarchical name of ctx followed by name, on the secondary stack; a null
// context gives name alone, sharing its characters.
void get_name(zelk_std_string* res, rtis_addr::rti_context ctx, const zelk_name_string* name, bool path_mode);

}  // namespace qon::names

#endif
