// qon.disp_rti: the RTI dump module (--dump-rti) and the texts of RTI names, kinds, types and
// values that it and the hierarchy display print.
#ifndef QON_DISP_RTI_HH
#define QON_DISP_RTI_HH

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "qon-hooks.hh"
#include "qon-rtis_addr.hh"
#include "zelk.h"

namespace qon::disp_rti {

using rtis_addr::rti_context;

extern bool disp_rti_flag;  // --dump-rti was given

extern const hooks::hooks_type disp_rti_hooks;

bool disp_rti_option(std::string_view option);
void disp_rti_help();
void disp_all();

void register_module();

// The dump, node by node.
void disp_rti(zelk_rti_access rti, rti_context ctx, int32_t indent);
void disp_rti_arr(uint32_t nbr, const zelk_rti_access* rtis, rti_context ctx, int32_t indent);

// Text pieces.
void disp_name(const char* name);
void disp_kind(uint8_t kind);
void disp_depth(uint8_t depth);
void disp_indent(int32_t count);
void disp_linecol(uint32_t linecol);
void disp_enum_value(FILE* stream, zelk_rti_access enum_type, uint32_t pos);

// One step of a value walk: where the scalar is, and where the next one starts.
struct value_step {
  const void* value;  // the scalar
  const void* next;   // the storage after it
};
value_step peek_value_and_update(zelk_rti_access type, const void* addr, bool is_sig);
const void* disp_scalar_value(FILE* stream, zelk_rti_access base_type, const void* addr, bool is_sig);
const void* disp_array_as_string(FILE* stream, zelk_rti_access el_type, uint32_t len, const void* addr,
                                 bool is_sig);

// A value, with the storage after it and the bounds after the ones it used.
struct value_place {
  const void* addr;    // storage after the value
  const void* bounds;  // bounds after those of the value
};
value_place disp_array_value_1(FILE* stream, const zelk_rtin_type_array* arr, rti_context ctx, uint32_t dim,
                               const void* addr, const void* bounds, bool is_sig);
// Gives back the storage after the record.
const void* disp_record_value(FILE* stream, const zelk_rtin_type_record* rec, rti_context ctx, const void* addr,
                              const void* layout, bool is_sig);
value_place disp_value(FILE* stream, zelk_rti_access type, rti_context ctx, const void* addr, const void* bounds,
                       bool is_sig);

void disp_range(FILE* stream, zelk_rti_access base_type, const void* range);
void disp_subtype_scalar_range(FILE* stream, zelk_rti_access subtype, rti_context ctx);
void disp_type_array_bounds(const zelk_rtin_type_array* arr, const void* bounds);
void disp_type_record_bounds(const zelk_rtin_type_record* rec, const void* layout);
void disp_type_composite_bounds(zelk_rti_access type, const void* layout);
void disp_type_array_name(const zelk_rtin_type_array* arr, const void* bounds);
void disp_type_record_name(const zelk_rtin_type_record* rec, const void* layout);
void disp_subtype_indication(zelk_rti_access type, rti_context ctx, const void* storage);

}  // namespace qon::disp_rti

#endif
