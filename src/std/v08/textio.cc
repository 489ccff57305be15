// std.textio, declaration: run-time information of its types and objects, and its elaboration,
// which opens the files input and output on the process's standard streams.
#include "zelk.h"

extern "C" {
extern const zelk_rtin_type_scalar std__RTI;
extern const zelk_rtin_type_array std__standard__string__RTI;
extern const zelk_rtin_type_scalar std__standard__integer__BT__RTI;

extern const zelk_rtin_block_filename std__textio__RTI;
extern const zelk_rtin_type_fileacc std__textio__line__RTI;
extern const zelk_rtin_type_fileacc std__textio__text__RTI;
extern const zelk_rtin_type_enum std__textio__side__RTI;
extern const zelk_rtin_subtype_scalar std__textio__width__RTI;
extern const zelk_rtin_object std__textio__input__RTI;
extern const zelk_rtin_object std__textio__output__RTI;

extern uint8_t std__textio__ELABORATED;
extern int32_t std__textio__input;
extern int32_t std__textio__output;
void std__textio__ELAB_SPEC(void);
}

namespace {

// The position in this array is the literal's value: right is 0 and left is 1. The count of 2 in
// the side record below must match its length.
const char* const side_names[] = {"right", "left"};
// The last field is the number of values from 0 to INT32_MAX, 2147483647 + 1 = 0x80000000. That is
// one more than int32_t can hold, hence the unsigned literal.
const zelk_range_i32 width_range = {0, INT32_MAX, DIR_TO, 0x80000000u};

constexpr zelk_rti_common type_header(zelk_rtik kind) { return {kind, 0, 0, 0}; }

// The name itself carries no length, so the bounds must follow its spelling: STD_INPUT has 9
// characters, giving 1 to 9 with length 9, and STD_OUTPUT has 10. Change a name and its bounds
// together.
const zelk_string_bounds std_input_bounds = {1, 9, DIR_TO, 9};
const zelk_string_bounds std_output_bounds = {1, 10, DIR_TO, 10};
const zelk_std_string std_input_name = {"STD_INPUT", &std_input_bounds};
const zelk_std_string std_output_name = {"STD_OUTPUT", &std_output_bounds};

}  // namespace

extern "C" {

uint8_t std__textio__ELABORATED = 0;
int32_t std__textio__input = 0;   // file index of input
int32_t std__textio__output = 0;  // file index of output

// The records for line and text have the same layout and both point at string; the kind in the
// header is what tells an access type from a file type.
const zelk_rtin_type_fileacc std__textio__line__RTI = {type_header(ZELK_RTIK_TYPE_ACCESS), "line",
                                                       &std__standard__string__RTI.common};
const zelk_rtin_type_fileacc std__textio__text__RTI = {type_header(ZELK_RTIK_TYPE_FILE), "text",
                                                       &std__standard__string__RTI.common};
const zelk_rtin_type_enum std__textio__side__RTI = {type_header(ZELK_RTIK_TYPE_E8), "side", 2, side_names};
const zelk_rtin_subtype_scalar std__textio__width__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), "width",
                                                          &std__standard__integer__BT__RTI.common,
                                                          ZELK_LOC_ADDR(&width_range)};
// The record holds the address of the variable, not its value, so a reader that follows it after
// elaboration finds the file index stored by then rather than the initial 0.
const zelk_rtin_object std__textio__input__RTI = {{ZELK_RTIK_FILE, 0, 0, 0}, "input",
                                                  ZELK_LOC_ADDR(&std__textio__input), &std__textio__text__RTI.common,
                                                  0};
const zelk_rtin_object std__textio__output__RTI = {{ZELK_RTIK_FILE, 0, 0, 0}, "output",
                                                   ZELK_LOC_ADDR(&std__textio__output), &std__textio__text__RTI.common,
                                                   0};

}  // extern "C"

namespace {
// Entries point at the common header of records of different types; a reader has to check the kind
// before casting back to the full record. The block below repeats the number of entries, 6, so an
// entry added here needs that count raised too.
const zelk_rti_access textio_children[] = {
    &std__textio__line__RTI.common,  &std__textio__text__RTI.common,  &std__textio__side__RTI.common,
    &std__textio__width__RTI.common, &std__textio__input__RTI.common, &std__textio__output__RTI.common,
};
}  // namespace

extern "C" {

const zelk_rtin_block_filename std__textio__RTI = {
    {{ZELK_RTIK_PACKAGE, 1, 0, 0}, "textio", ZELK_LOC_ADDR(nullptr), 0, &std__RTI.common, 6, textio_children},
    "../../src/std/v08/textio"};

// Called only by the body's elaboration, once.
void std__textio__ELAB_SPEC(void) {
  __zelk_rti_add_package(&std__textio__RTI.block.common);
  // The index must exist before the open call, which takes it as its first argument. Until this
  // assignment the variable holds 0, so code that uses input has to run after this function.
  std__textio__input = __zelk_text_file_elaborate();
  __zelk_text_file_open(std__textio__input, 0, &std_input_name);
  std__textio__output = __zelk_text_file_elaborate();
  __zelk_text_file_open(std__textio__output, 1, &std_output_name);
}

}  // extern "C"
