// qon.rtis_addr: from RTI nodes and the elaborated design's memory to contexts and addresses.
#ifndef QON_RTIS_ADDR_HH
#define QON_RTIS_ADDR_HH

#include <cstdint>
#include <span>

#include "zelk.h"

namespace qon::rtis_addr {

// A place in the elaborated design: (instance or frame base, block node). Same layout as the
// C context that compiled code passes. A null block is a part that was not elaborated, or the
// place above the top.
using rti_context = zelk_rti_context;
inline constexpr rti_context null_context{nullptr, nullptr};

// Address arithmetic on locations and offsets.
inline void* add(const void* a, zelk_rti_loc l) { return (char*)a + l.off; }
inline void* add(const void* a, uint32_t off) { return (char*)a + off; }
inline void* sub(const void* a, zelk_rti_loc l) { return (char*)a - l.off; }
inline intptr_t diff(const void* a, const void* b) { return (const char*)a - (const char*)b; }
inline const void* align(const void* a, uintptr_t alignment) {
  uintptr_t v = reinterpret_cast<uintptr_t>(a);
  return reinterpret_cast<const void*>((v + alignment - 1) / alignment * alignment);
}

// Reads node n as the record of its kind.
template <typename T>
inline const T* as(zelk_rti_access n) {
  return reinterpret_cast<const T*>(n);
}

// The top instance with the top architecture.
rti_context get_top_context();
rti_context get_parent_context(rti_context ctx);

// The instantiation that created a design-unit instance.
struct instance_link {
  rti_context parent;              // context holding the instantiation; null for the top
  const zelk_rtin_instance* stmt;  // the INSTANCE node; null for the top
};
instance_link get_instance_link(void* instance);
rti_context get_instance_context(const zelk_rtin_instance* stmt, rti_context ctx);
rti_context get_if_case_generate_child(rti_context ctx, zelk_rti_access gen);
uint32_t get_for_generate_length(zelk_rti_access gen, rti_context ctx);

void* loc_to_addr(uint8_t depth, zelk_rti_loc loc, rti_context ctx);

// Range records: 8 bytes for b1 and e8 indexes, 16 for e32 and i32, each aligned to 4.
uint32_t range_to_length(const void* range, zelk_rti_access base_type);
// The range of one dimension at bounds (null when there is none); bounds moves past it.
const void* extract_range(const void*& bounds, zelk_rti_access base_type);
// One range per dimension of arr; ranges must have exactly its nbr_dim entries.
void bound_to_range(const void* bounds, zelk_rti_access arr, std::span<const void*> ranges);
// Past the value size and signal size words.
inline const void* array_layout_to_bounds(const void* layout) { return (const char*)layout + 8; }
const void* array_layout_to_element(const void* layout, zelk_rti_access el_type);

zelk_rti_access get_base_type(zelk_rti_access t);
const zelk_rtin_type_array* get_base_array_type(zelk_rti_access t);
inline bool rti_complex_type(zelk_rti_access t) {
  return (t->mode & zelk_rti_type_complex_mask) == zelk_rti_type_complex;
}
inline bool rti_anonymous_type(zelk_rti_access t) {
  return (t->mode & zelk_rti_type_anonymous_mask) == zelk_rti_type_anonymous;
}

}  // namespace qon::rtis_addr

#endif
