// qon.rtis: the root of the RTI tree, its registration, and the memory entry points.
#ifndef QON_RTIS_HH
#define QON_RTIS_HH

#include <cstdint>

#include "zelk.h"

namespace qon::rtis {

// The run time's one error for a heap block that cannot be had.
[[noreturn]] __attribute__((cold, noinline)) void out_of_memory();
inline void* checked_block(void* block) {
  if (block == nullptr) [[unlikely]]
    out_of_memory();
  return block;
}

inline constexpr zelk_rti_loc null_rti_loc{.off = 0};

// Run-time node of kind TOP: parent is the top architecture, children the registered packages.
// All zero until __zelk_rti_add_top.
extern zelk_rtin_block zelk_rti_top;
// Number of packages the elaboration announced; the room in zelk_rti_top.children.
extern int32_t max_top_pkg;

// No design registered, for a program that elaborates more than one design (the unit tests).
void reset();

}  // namespace qon::rtis

extern "C" {
// Address of the top instance, set by __zelk_rti_add_top.
extern void* __zelk_rti_top_instance;
}

#endif
