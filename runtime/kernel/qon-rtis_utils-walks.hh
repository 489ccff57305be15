// qon.rtis_utils walks: the design walk over blocks and instances, and the element walk that
// splits a signal object into its scalar signals.
#ifndef QON_RTIS_UTILS_WALKS_HH
#define QON_RTIS_UTILS_WALKS_HH

#include "qon-rtis_utils.hh"
#include "qon-vstrings.hh"

namespace qon::rtis_utils {

// Decides what the design walk does with one RTI node met in context ctx.
using object_step = traverse_result (*)(void* data, rti_context ctx, zelk_rti_access rti);

// Called for each scalar element: the address of its signal pointer in the design storage, the
// element's name suffix (empty for a scalar object), its scalar base type, and the object.
using scalar_step = void (*)(void* data, zelk_signal** sig, const vstrings::vstring& suffix,
                             zelk_rti_access base_type, const rti_object& obj);

// Walks the unit of ctx (an architecture with its entity first, or a package body's package).
traverse_result traverse_blocks(rti_context ctx, object_step step, void* data);

// Element walk of the signal object obj whose storage is at addr (its type: obj_type).
void foreach_scalar(rti_context ctx, zelk_rti_access obj_type, void* addr, const rti_object& obj, scalar_step step,
                    void* data);

// True for the six kinds of objects whose storage holds signal pointers.
bool is_signal_object(zelk_rti_access rti);

}  // namespace qon::rtis_utils

#endif
