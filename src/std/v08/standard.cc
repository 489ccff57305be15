// std.standard: run-time information of the predefined types.
#include "zelk.h"

namespace {
const char* const boolean_names[] = {"false", "true"};
const char* const bit_names[] = {"'0'", "'1'"};
}  // namespace

extern "C" {
extern const zelk_rtin_type_enum std__standard__boolean__RTI;
extern const zelk_rtin_type_enum std__standard__bit__RTI;

const zelk_rtin_type_enum std__standard__boolean__RTI = {{ZELK_RTIK_TYPE_B1, 0, 0, 0}, "boolean", 2, boolean_names};
const zelk_rtin_type_enum std__standard__bit__RTI = {{ZELK_RTIK_TYPE_B1, 0, 0, 0}, "bit", 2, bit_names};
}
