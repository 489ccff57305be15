// ieee.std_logic_1164, declaration: run-time information of its types and its elaboration.
#include "zelk.h"

extern "C" {
// The library node belongs to the design's elaboration unit.
extern const zelk_rtin_type_scalar ieee__RTI;
extern const zelk_rtin_subtype_scalar std__standard__natural__RTI;
// ELAB_SPEC compares this flag with 1 to decide whether the textio body still has to be
// elaborated.
extern uint8_t std__textio__ELABORATED;
void std__textio__ELAB_BODY(void);

// In C++ a const object at namespace scope has internal linkage by default. These earlier extern
// declarations give the definitions below external linkage, so other units can link to them.
extern const zelk_rtin_block_filename ieee__std_logic_1164__RTI;
extern const zelk_rtin_type_enum ieee__std_logic_1164__std_ulogic__RTI;
extern const zelk_rtin_type_array ieee__std_logic_1164__std_ulogic_vector__RTI;
extern const zelk_rtin_subtype_scalar ieee__std_logic_1164__std_logic__RTI;
extern const zelk_rtin_subtype_composite ieee__std_logic_1164__std_logic_vector__RTI;
extern const zelk_rtin_subtype_scalar ieee__std_logic_1164__x01__RTI;
extern const zelk_rtin_subtype_scalar ieee__std_logic_1164__x01z__RTI;
extern const zelk_rtin_subtype_scalar ieee__std_logic_1164__ux01__RTI;
extern const zelk_rtin_subtype_scalar ieee__std_logic_1164__ux01z__RTI;
extern uint8_t ieee__std_logic_1164__ELABORATED;
void ieee__std_logic_1164__ELAB_SPEC(void);
}

namespace {

// The order is significant: a value's position is its index here, so 'U' is 0, '1' is 3 and '-' is
// 8. The ranges below are written in these positions, and the enum record states the count of 9
// separately.
const char* const std_ulogic_names[] = {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"};

// Mode stays 0 for the scalar records; the two array records pass zelk_rti_type_complex instead.
constexpr zelk_rti_common type_header(zelk_rtik kind, uint8_t mode = 0) { return {kind, 0, mode, 0}; }

// Each range holds left position, right position, direction and, last, the length, which must
// equal right - left + 1: here 8 - 0 + 1 = 9.
const zelk_range_e8 std_logic_range = {0, 8, DIR_TO, 0, 9};
// Positions 1 to 3 select 'X', '0' and '1', hence length 3. Starting at 0 instead, as ux01_range
// does, adds 'U' and makes the length 4.
const zelk_range_e8 x01_range = {1, 3, DIR_TO, 0, 3};
const zelk_range_e8 x01z_range = {1, 4, DIR_TO, 0, 4};
const zelk_range_e8 ux01_range = {0, 3, DIR_TO, 0, 4};
const zelk_range_e8 ux01z_range = {0, 4, DIR_TO, 0, 5};

// The unbounded subtype carries no bounds of its own.
const struct {
  uint32_t value_size;
  uint32_t signal_size;
} std_logic_vector_layout = {0, 0};

// One entry per dimension; the array record below gives the matching count of 1.
const zelk_rti_access natural_index[] = {&std__standard__natural__RTI.common};

}  // namespace

extern "C" {

// Starts at 0, and ELAB_SPEC does not change it, so running the declaration's elaboration alone
// does not mark the package as elaborated.
uint8_t ieee__std_logic_1164__ELABORATED = 0;

const zelk_rtin_type_enum ieee__std_logic_1164__std_ulogic__RTI = {type_header(ZELK_RTIK_TYPE_E8), "std_ulogic", 9,
                                                                   std_ulogic_names};
const zelk_rtin_type_array ieee__std_logic_1164__std_ulogic_vector__RTI = {
    type_header(ZELK_RTIK_TYPE_ARRAY, zelk_rti_type_complex), "std_ulogic_vector",
    &ieee__std_logic_1164__std_ulogic__RTI.common, 1, natural_index};
const zelk_rtin_subtype_scalar ieee__std_logic_1164__std_logic__RTI = {
    type_header(ZELK_RTIK_SUBTYPE_SCALAR), "std_logic", &ieee__std_logic_1164__std_ulogic__RTI.common,
    ZELK_LOC_ADDR(&std_logic_range)};
// Its base is the std_ulogic_vector record, since VHDL-2008 makes std_logic_vector a subtype of
// that type. Where the scalar subtypes give the address of a range, this one gives the address of
// its layout.
const zelk_rtin_subtype_composite ieee__std_logic_1164__std_logic_vector__RTI = {
    type_header(ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY, zelk_rti_type_complex), "std_logic_vector",
    &ieee__std_logic_1164__std_ulogic_vector__RTI.common, ZELK_LOC_ADDR(&std_logic_vector_layout)};
const zelk_rtin_subtype_scalar ieee__std_logic_1164__x01__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), "x01",
                                                                 &ieee__std_logic_1164__std_ulogic__RTI.common,
                                                                 ZELK_LOC_ADDR(&x01_range)};
const zelk_rtin_subtype_scalar ieee__std_logic_1164__x01z__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), "x01z",
                                                                  &ieee__std_logic_1164__std_ulogic__RTI.common,
                                                                  ZELK_LOC_ADDR(&x01z_range)};
const zelk_rtin_subtype_scalar ieee__std_logic_1164__ux01__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), "ux01",
                                                                  &ieee__std_logic_1164__std_ulogic__RTI.common,
                                                                  ZELK_LOC_ADDR(&ux01_range)};
const zelk_rtin_subtype_scalar ieee__std_logic_1164__ux01z__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), "ux01z",
                                                                   &ieee__std_logic_1164__std_ulogic__RTI.common,
                                                                   ZELK_LOC_ADDR(&ux01z_range)};

}  // extern "C"

namespace {
// A plain pointer array carries no length, so adding or removing an entry also means changing the
// child count in the package record.
const zelk_rti_access package_children[] = {
    &ieee__std_logic_1164__std_ulogic__RTI.common, &ieee__std_logic_1164__std_ulogic_vector__RTI.common,
    &ieee__std_logic_1164__std_logic__RTI.common,  &ieee__std_logic_1164__std_logic_vector__RTI.common,
    &ieee__std_logic_1164__x01__RTI.common,        &ieee__std_logic_1164__x01z__RTI.common,
    &ieee__std_logic_1164__ux01__RTI.common,       &ieee__std_logic_1164__ux01z__RTI.common,
};
}  // namespace

extern "C" {

// The nested braces fill the common header, then the block around it, then the file name. The
// parent link is the ieee library node, and 8 is the number of entries in package_children.
const zelk_rtin_block_filename ieee__std_logic_1164__RTI = {
    {{ZELK_RTIK_PACKAGE, 1, 0, 0}, "std_logic_1164", ZELK_LOC_ADDR(nullptr), ZELK_LINECOL(56, 9), &ieee__RTI.common,
     8, package_children},
    "../../src/ieee2008/std_logic_1164"};

// Called only by the body's elaboration, once: std.textio is elaborated (and registered) first.
void ieee__std_logic_1164__ELAB_SPEC(void) {
  // The test skips textio if another unit has already elaborated it.
  if (std__textio__ELABORATED != 1)
    std__textio__ELAB_BODY();
  // Registration passes a pointer to the innermost header of a record with static storage, so it
  // remains valid for the whole run.
  __zelk_rti_add_package(&ieee__std_logic_1164__RTI.block.common);
}

}  // extern "C"
