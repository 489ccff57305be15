// qon.change_generics: the -gNAME=VALUE overrides of the top-level generics.
#ifndef QON_CHANGE_GENERICS_HH
#define QON_CHANGE_GENERICS_HH

namespace qon::change_generics {

void change_all_generics();
void check_required_generic_override();

}  // namespace qon::change_generics

#endif
