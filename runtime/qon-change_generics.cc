/*
 * Both calls return at once and change no state.
 */
#include "qon-change_generics.hh"

namespace qon::change_generics {

void change_all_generics() {}
void check_required_generic_override() {}

}  // namespace qon::change_generics
