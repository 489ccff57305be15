// qon.rtis_utils: names, source positions and values of the elaborated design as text.
#ifndef QON_RTIS_UTILS_HH
#define QON_RTIS_UTILS_HH

#include <cstdint>
#include <cstdio>

#include "qon-rstrings.hh"
#include "qon-rtis_addr.hh"
#include "qon-vstrings.hh"
#include "zelk.h"

namespace qon::rtis_utils {

using rtis_addr::rti_context;

// An object found in the design tree.
struct rti_object {
  zelk_rti_access obj;  // its RTI node
  rti_context ctx;      // the block it lives in
};

// Answer of the callbacks of design walkers.
enum traverse_result : uint8_t { TRAVERSE_OK = 0, TRAVERSE_SKIP = 1, TRAVERSE_STOP = 2 };

// Prepends the hierarchical name of ctx, each part introduced by sep. In instance mode design
// units read entity(architecture) and instantiations label@entity(architecture).
void get_path_name(rstrings::rstring& r, rti_context ctx, char sep, bool instance_mode);
// The instance-mode name with "." separators.
void put(FILE* stream, rti_context ctx);
// Source file of the design unit or package holding ctx.
const char* get_filename(rti_context ctx);

inline constexpr int32_t get_linecol_line(uint32_t linecol) { return int32_t(linecol >> 8); }
inline constexpr int32_t get_linecol_col(uint32_t linecol) { return int32_t(linecol & 0xff); }

void get_enum_value(vstrings::vstring& v, zelk_rti_access enum_type, uint32_t pos);
void get_enum_value(rstrings::rstring& r, zelk_rti_access enum_type, uint32_t pos);

// Text of a scalar value of type t (a base type).
void get_value(vstrings::vstring& v, zelk_scalar_value val, zelk_rti_access t);
// Same for the value at addr; enumerations and 32-bit integers only.
void get_value(rstrings::rstring& r, const void* addr, zelk_rti_access t);
void disp_value(FILE* stream, zelk_scalar_value val, zelk_rti_access t);

const char* get_physical_unit_name(zelk_rti_access unit);
int64_t get_physical_unit_value(zelk_rti_access unit, zelk_rti_access phys_type);

// Data of an object and its bounds (null when its subtype fixes them).
struct base_bounds {
  void* base;          // the data
  const void* bounds;  // its bounds, or null
};
base_bounds object_to_base_bounds(zelk_rti_access t, void* obj);

// An element of a record value (or signal) and its bounds, or its layout for records.
struct element_place {
  void* addr;          // the element
  const void* bounds;  // bounds of an unbounded array element, layout of an unbounded record
                       // element, else null
};
element_place record_to_element(void* rec, const zelk_rtin_element* el, bool is_sig, const void* layout);

bool is_unbounded(zelk_rti_access t);

}  // namespace qon::rtis_utils

#endif
