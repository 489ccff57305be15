// std.standard: run-time information of the predefined types and the implicit operations of its
// array types.
#include <array>

#include "zelk.h"

namespace {

// Array layout record: the sizes that BUILDER and SIGBUILDER set, then the bounds.
struct array_layout {
  // Bytes taken by the elements: the BUILDER functions store bounds.length times the element size
  // here, so an integer_vector of 3 elements gives 12.
  uint32_t value_size;
  // Set by the SIGBUILDER functions as 8 bytes per element whatever the element type, so a
  // bit_vector of 3 elements has a value_size of 3 and a signal_size of 24.
  uint32_t signal_size;
  // Input to both builders, which read only its length: the bounds must be filled in before either
  // is called. Neither builder writes the other's size field.
  zelk_string_bounds bounds;
};

// Serves both as the file name in the package's node and as the file reported by a failed length
// check in logic_vector.
constexpr const char* std_file = "*std_standard*";

// ---------------------------------------------------------------------------------------------
// Literal names of character: graphic characters with their quotes, control characters by name.
// ---------------------------------------------------------------------------------------------

struct character_texts {
  // Five bytes hold the longest text, four characters such as "c128", plus its terminating zero.
  char text[256][5];
};

// Indexed by character code, so the order matters. An entry may have at most four characters, or
// the copy in make_character_texts would overwrite the terminator in its 5-byte slot.
constexpr const char* control_names[32] = {"nul", "soh", "stx", "etx", "eot", "enq", "ack", "bel",
                                           "bs",  "ht",  "lf",  "vt",  "ff",  "cr",  "so",  "si",
                                           "dle", "dc1", "dc2", "dc3", "dc4", "nak", "syn", "etb",
                                           "can", "em",  "sub", "esc", "fsp", "gsp", "rsp", "usp"};

constexpr character_texts make_character_texts() {
  // The value initialisation supplies the terminators: the branches below write only the visible
  // characters and rely on the rest of each slot being zero.
  character_texts t{};
  for (int c = 0; c < 256; c++) {
    char* s = t.text[c];
    if (c < 32) {
      for (int i = 0; control_names[c][i] != 0; i++)
        s[i] = control_names[c][i];
    } else if (c == 127) {
      s[0] = 'd', s[1] = 'e', s[2] = 'l';
    } else if (c >= 128 && c < 160) {
      // Codes 128 to 159 are named by their three decimal digits: for 159, 159 / 100 is 1, 159 /
      // 10 % 10 is 5 and 159 % 10 is 9, giving "c159".
      s[0] = 'c', s[1] = char('0' + c / 100), s[2] = char('0' + c / 10 % 10), s[3] = char('0' + c % 10);
    } else {
      // Codes from 160 up are stored as one raw byte between the quotes, not as a UTF-8 sequence,
      // so these names are three bytes long like those of the ASCII graphic characters.
      s[0] = '\'', s[1] = char(c), s[2] = '\'';
    }
  }
  return t;
}
// Needs static storage, because character_names keeps pointers into it for the whole run.
constexpr character_texts character_text = make_character_texts();

// Turns the fixed-width slots into the array of string pointers that an enumeration node takes. It
// points into the namespace-level table; the address of a local copy would dangle and could not be
// a constant.
constexpr std::array<const char*, 256> make_character_names() {
  std::array<const char*, 256> a{};
  for (int c = 0; c < 256; c++)
    a[c] = character_text.text[c];
  return a;
}
constexpr std::array<const char*, 256> character_names = make_character_names();

// In this and the following literal tables the index is the value's position in its type: 0 is
// false and 1 is true. Reordering entries would change the name shown for a stored value.
const char* const boolean_names[] = {"false", "true"};
// The quotes are part of the names, as in the texts of the graphic characters.
const char* const bit_names[] = {"'0'", "'1'"};
// The positions match the severity codes that textio's assertions pass, from 0 for note to 3 for
// failure.
const char* const severity_names[] = {"note", "warning", "error", "failure"};
const char* const open_kind_names[] = {"read_mode", "write_mode", "append_mode"};
// The nodes repeat the number of literals by hand, 4 for this table, so a change in its size must
// be made there too.
const char* const open_status_names[] = {"open_ok", "status_error", "name_error", "mode_error"};

// A subtype and its base type share the name string when they are the same declaration: the
// displays tell a type's own declaration from a subtype by comparing the two addresses.
const char universal_integer_name[] = "UNIVERSAL_INTEGER";
const char universal_real_name[] = "UNIVERSAL_REAL";
const char integer_name[] = "integer";
const char real_name[] = "real";
const char time_name[] = "time";

// Fills the header that starts each type node. The mode stays 0 for scalar types, subtypes and
// units; only the array types pass a value.
constexpr zelk_rti_common type_header(zelk_rtik kind, uint8_t mode = 0) { return {kind, 0, mode, 0}; }

// Ranges of the scalar subtypes. The 32-bit length wraps for the full ranges.
const zelk_range_i64 universal_integer_range = {INT64_MIN, INT64_MAX, DIR_TO, 0};
// The lowest and highest finite doubles. This range record has no length member, and it is shared
// by UNIVERSAL_REAL and real.
const zelk_range_f64 real_range = {-1.7976931348623157e308, 1.7976931348623157e308, DIR_TO};
// The full range has 2^32 values, which is 0 in 32 bits, so a length of 0 here does not mean an
// empty range.
const zelk_range_i32 integer_range = {INT32_MIN, INT32_MAX, DIR_TO, 0};
const zelk_range_i64 time_range = {INT64_MIN, INT64_MAX, DIR_TO, 0};
// From 0 up there are 2^63 values, whose low 32 bits are again 0.
const zelk_range_i64 delay_length_range = {0, INT64_MAX, DIR_TO, 0};
// 0 to 2147483647 is 2^31 values, which still fits the unsigned length; positive has one value
// fewer.
const zelk_range_i32 natural_range = {0, INT32_MAX, DIR_TO, 0x80000000u};
const zelk_range_i32 positive_range = {1, INT32_MAX, DIR_TO, 0x7fffffffu};

// Units of time, primary unit first.
const zelk_rtin_unit64 time_units[] = {
    {type_header(ZELK_RTIK_UNIT64), "fs", 1},
    {type_header(ZELK_RTIK_UNIT64), "ps", 1000},
    {type_header(ZELK_RTIK_UNIT64), "ns", 1000000},
    {type_header(ZELK_RTIK_UNIT64), "us", 1000000000},
    {type_header(ZELK_RTIK_UNIT64), "ms", 1000000000000},
    {type_header(ZELK_RTIK_UNIT64), "sec", 1000000000000000},
    {type_header(ZELK_RTIK_UNIT64), "min", 60000000000000000},
    {type_header(ZELK_RTIK_UNIT64), "hr", 3600000000000000000},
};
// The physical type takes an array of header pointers rather than the units themselves. It must
// keep the order of time_units, and its 8 entries must agree with the count given in the node of
// time.
const zelk_rti_access time_unit_nodes[] = {&time_units[0].common, &time_units[1].common, &time_units[2].common,
                                           &time_units[3].common, &time_units[4].common, &time_units[5].common,
                                           &time_units[6].common, &time_units[7].common};

}  // namespace

extern "C" {

// A const object at namespace scope has internal linkage in C++, even inside an extern "C" block.
// These declarations give the later definitions external linkage under their plain names, and let
// a node take the address of one defined further down.
extern const zelk_rtin_type_scalar std__RTI;
extern const zelk_rtin_block_filename std__standard__RTI;
extern const zelk_rtin_type_enum std__standard__boolean__RTI;
extern const zelk_rtin_type_enum std__standard__bit__RTI;
extern const zelk_rtin_type_enum std__standard__character__RTI;
extern const zelk_rtin_type_enum std__standard__severity_level__RTI;
extern const zelk_rtin_type_scalar std__standard__UNIVERSAL_INTEGER__BT__RTI;
extern const zelk_rtin_subtype_scalar std__standard__UNIVERSAL_INTEGER__RTI;
extern const zelk_rtin_type_scalar std__standard__UNIVERSAL_REAL__BT__RTI;
extern const zelk_rtin_subtype_scalar std__standard__UNIVERSAL_REAL__RTI;
extern const zelk_rtin_type_scalar std__standard__integer__BT__RTI;
extern const zelk_rtin_subtype_scalar std__standard__integer__RTI;
extern const zelk_rtin_type_scalar std__standard__real__BT__RTI;
extern const zelk_rtin_subtype_scalar std__standard__real__RTI;
extern const zelk_rtin_type_physical std__standard__time__BT__RTI;
extern const zelk_rtin_subtype_scalar std__standard__time__RTI;
extern const zelk_rtin_subtype_scalar std__standard__delay_length__RTI;
extern const zelk_rtin_subtype_scalar std__standard__natural__RTI;
extern const zelk_rtin_subtype_scalar std__standard__positive__RTI;
extern const zelk_rtin_type_array std__standard__string__RTI;
extern const zelk_rtin_type_array std__standard__boolean_vector__RTI;
extern const zelk_rtin_type_array std__standard__bit_vector__RTI;
extern const zelk_rtin_type_array std__standard__integer_vector__RTI;
extern const zelk_rtin_type_array std__standard__real_vector__RTI;
extern const zelk_rtin_type_array std__standard__time_vector__RTI;
extern const zelk_rtin_type_enum std__standard__file_open_kind__RTI;
extern const zelk_rtin_type_enum std__standard__file_open_status__RTI;
extern const zelk_rtin_object std__standard__foreign__RTI;

// The root of the tree: the package node names it as its parent. A library has only a header and a
// name, so the record for scalar types is enough.
const zelk_rtin_type_scalar std__RTI = {{ZELK_RTIK_LIBRARY, 0, 0, 0}, "std"};

// boolean and bit use the two-valued B1 kind; the other enumerations here use the E8 kind, even
// those with only three or four literals.
const zelk_rtin_type_enum std__standard__boolean__RTI = {type_header(ZELK_RTIK_TYPE_B1), "boolean", 2, boolean_names};
const zelk_rtin_type_enum std__standard__bit__RTI = {type_header(ZELK_RTIK_TYPE_B1), "bit", 2, bit_names};
const zelk_rtin_type_enum std__standard__character__RTI = {type_header(ZELK_RTIK_TYPE_E8), "character", 256,
                                                           character_names.data()};
const zelk_rtin_type_enum std__standard__severity_level__RTI = {type_header(ZELK_RTIK_TYPE_E8), "severity_level",
                                                                4, severity_names};

// Numeric types come in two nodes: this base node gives the representation and the name, and the
// subtype node below adds the range by pointing to both.
const zelk_rtin_type_scalar std__standard__UNIVERSAL_INTEGER__BT__RTI = {type_header(ZELK_RTIK_TYPE_I64),
                                                                         universal_integer_name};
const zelk_rtin_subtype_scalar std__standard__UNIVERSAL_INTEGER__RTI = {
    type_header(ZELK_RTIK_SUBTYPE_SCALAR), universal_integer_name, &std__standard__UNIVERSAL_INTEGER__BT__RTI.common,
    ZELK_LOC_ADDR(&universal_integer_range)};
const zelk_rtin_type_scalar std__standard__UNIVERSAL_REAL__BT__RTI = {type_header(ZELK_RTIK_TYPE_F64),
                                                                      universal_real_name};
const zelk_rtin_subtype_scalar std__standard__UNIVERSAL_REAL__RTI = {
    type_header(ZELK_RTIK_SUBTYPE_SCALAR), universal_real_name, &std__standard__UNIVERSAL_REAL__BT__RTI.common,
    ZELK_LOC_ADDR(&real_range)};
const zelk_rtin_type_scalar std__standard__integer__BT__RTI = {type_header(ZELK_RTIK_TYPE_I32), integer_name};
const zelk_rtin_subtype_scalar std__standard__integer__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), integer_name,
                                                              &std__standard__integer__BT__RTI.common,
                                                              ZELK_LOC_ADDR(&integer_range)};
const zelk_rtin_type_scalar std__standard__real__BT__RTI = {type_header(ZELK_RTIK_TYPE_F64), real_name};
const zelk_rtin_subtype_scalar std__standard__real__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), real_name,
                                                           &std__standard__real__BT__RTI.common,
                                                           ZELK_LOC_ADDR(&real_range)};
// The 8 is the number of entries in time_unit_nodes. Both time and delay_length use this node as
// their base.
const zelk_rtin_type_physical std__standard__time__BT__RTI = {type_header(ZELK_RTIK_TYPE_P64), time_name, 8,
                                                              time_unit_nodes};
const zelk_rtin_subtype_scalar std__standard__time__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), time_name,
                                                           &std__standard__time__BT__RTI.common,
                                                           ZELK_LOC_ADDR(&time_range)};
// Its name is a string of its own, unlike that of time, so the address comparison shows it as a
// subtype and not as the type's own declaration.
const zelk_rtin_subtype_scalar std__standard__delay_length__RTI = {
    type_header(ZELK_RTIK_SUBTYPE_SCALAR), "delay_length", &std__standard__time__BT__RTI.common,
    ZELK_LOC_ADDR(&delay_length_range)};
// natural and positive point to the base node of integer, not to the subtype node integer, so
// there is a single step from any of the three to the representation.
const zelk_rtin_subtype_scalar std__standard__natural__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), "natural",
                                                              &std__standard__integer__BT__RTI.common,
                                                              ZELK_LOC_ADDR(&natural_range)};
const zelk_rtin_subtype_scalar std__standard__positive__RTI = {type_header(ZELK_RTIK_SUBTYPE_SCALAR), "positive",
                                                               &std__standard__integer__BT__RTI.common,
                                                               ZELK_LOC_ADDR(&positive_range)};

}  // extern "C"

namespace {
// An array node takes a list of index types, one per dimension. Only string is indexed by
// positive; the other array types start from natural, so 0 is a valid index for them.
const zelk_rti_access positive_index[] = {&std__standard__positive__RTI.common};
const zelk_rti_access natural_index[] = {&std__standard__natural__RTI.common};
}  // namespace

extern "C" {

// The element is given by its node, the 1 is the number of dimensions, and the bounds are not part
// of the type: each value carries its own.
const zelk_rtin_type_array std__standard__string__RTI = {
    type_header(ZELK_RTIK_TYPE_ARRAY, zelk_rti_type_complex), "string", &std__standard__character__RTI.common, 1,
    positive_index};
const zelk_rtin_type_array std__standard__boolean_vector__RTI = {
    type_header(ZELK_RTIK_TYPE_ARRAY, zelk_rti_type_complex), "boolean_vector", &std__standard__boolean__RTI.common,
    1, natural_index};
const zelk_rtin_type_array std__standard__bit_vector__RTI = {
    type_header(ZELK_RTIK_TYPE_ARRAY, zelk_rti_type_complex), "bit_vector", &std__standard__bit__RTI.common, 1,
    natural_index};
// The element is the subtype node integer, which has the range, rather than its base node.
// real_vector and time_vector do the same.
const zelk_rtin_type_array std__standard__integer_vector__RTI = {
    type_header(ZELK_RTIK_TYPE_ARRAY, zelk_rti_type_complex), "integer_vector", &std__standard__integer__RTI.common,
    1, natural_index};
const zelk_rtin_type_array std__standard__real_vector__RTI = {
    type_header(ZELK_RTIK_TYPE_ARRAY, zelk_rti_type_complex), "real_vector", &std__standard__real__RTI.common, 1,
    natural_index};
const zelk_rtin_type_array std__standard__time_vector__RTI = {
    type_header(ZELK_RTIK_TYPE_ARRAY, zelk_rti_type_complex), "time_vector", &std__standard__time__RTI.common, 1,
    natural_index};
const zelk_rtin_type_enum std__standard__file_open_kind__RTI = {type_header(ZELK_RTIK_TYPE_E8), "file_open_kind",
                                                                3, open_kind_names};
const zelk_rtin_type_enum std__standard__file_open_status__RTI = {type_header(ZELK_RTIK_TYPE_E8),
                                                                  "file_open_status", 4, open_status_names};
// An attribute node typed as string, with a null location because no value is stored for it.
const zelk_rtin_object std__standard__foreign__RTI = {{ZELK_RTIK_ATTRIBUTE, 0, 0, 0}, "foreign", ZELK_LOC_ADDR(nullptr),
                                                      &std__standard__string__RTI.common, 0};

}  // extern "C"

namespace {
// The declarations reachable from the package node. Base type nodes are left out on purpose of the
// tree: they are reached through the subtypes that point to them.
const zelk_rti_access standard_children[] = {
    &std__standard__boolean__RTI.common,           &std__standard__bit__RTI.common,
    &std__standard__character__RTI.common,         &std__standard__severity_level__RTI.common,
    &std__standard__UNIVERSAL_INTEGER__RTI.common, &std__standard__UNIVERSAL_REAL__RTI.common,
    &std__standard__integer__RTI.common,           &std__standard__real__RTI.common,
    &std__standard__time__RTI.common,              &std__standard__delay_length__RTI.common,
    &std__standard__natural__RTI.common,           &std__standard__positive__RTI.common,
    &std__standard__string__RTI.common,            &std__standard__boolean_vector__RTI.common,
    &std__standard__bit_vector__RTI.common,        &std__standard__integer_vector__RTI.common,
    &std__standard__real_vector__RTI.common,       &std__standard__time_vector__RTI.common,
    &std__standard__file_open_kind__RTI.common,    &std__standard__file_open_status__RTI.common,
    &std__standard__foreign__RTI.common,
};
// Guards the literal 21 in the package node below: adding or removing a child means changing both
// numbers, or a walk of the children would miss one or run past the end.
static_assert(sizeof(standard_children) / sizeof(standard_children[0]) == 21);
}  // namespace

extern "C" const zelk_rtin_block_filename std__standard__RTI = {
    {{ZELK_RTIK_PACKAGE, 1, 0, 0}, "standard", ZELK_LOC_ADDR(nullptr), ZELK_LINECOL(1, 1), &std__RTI.common, 21,
     standard_children},
    std_file};

// ---------------------------------------------------------------------------------------------
// Implicit operations of the array types
// ---------------------------------------------------------------------------------------------

namespace {

// Gives the untyped base pointer its element type. Nothing checks the choice, so T must match the
// array type that the calling entry point is named for.
template <typename T>
const T* elements(const zelk_std_string* s) {
  return static_cast<const T*>(s->base);
}

// Only lengths and elements count, not index values or direction: a vector indexed 1 to 3 can
// equal one indexed 7 downto 5. Two empty arrays are equal.
template <typename T>
bool array_eq(const zelk_std_string* l, const zelk_std_string* r) {
  uint32_t n = l->bounds->length;
  if (n != r->bounds->length)
    return false;
  const T* a = elements<T>(l);
  const T* b = elements<T>(r);
  for (uint32_t k = 0; k < n; k++)
    if (!(a[k] == b[k]))  // IEEE comparison for reals: a NaN is never equal, +0 equals -0
      return false;
  return true;
}

// Lexicographic order, returned as 0 for less, 1 for equal and 2 for greater. Elements compare in
// the type T, so characters held as uint8_t order by code from 0 to 255 with no negative values.
template <typename T>
uint8_t array_cmp(const zelk_std_string* l, const zelk_std_string* r) {
  uint32_t ln = l->bounds->length, rn = r->bounds->length;
  const T* a = elements<T>(l);
  const T* b = elements<T>(r);
  // Stops at the end of the shorter array; the first differing element decides, whatever the
  // lengths.
  for (uint32_t k = 0; k < ln && k < rn; k++)
    if (a[k] != b[k])
      return a[k] > b[k] ? 2 : 0;
  // Reached when one array is a prefix of the other: "ab" against "abc" gives 0, the reverse gives
  // 2, and two empty arrays give 1.
  return ln == rn ? 1 : ln > rn ? 2 : 0;
}

enum class logic_op { AND, OR, XOR, NAND, NOR, XNOR };

// Combines two vectors of 0 and 1 bytes element by element, from the left and regardless of index
// values. The result takes the left operand's bounds and lives on the secondary stack, so it
// outlasts this call until a release to an earlier mark.
template <logic_op Op>
void logic_vector(zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) {
  uint32_t n = l->bounds->length;
  // The loop indexes both operands with the left length, so unequal lengths must be caught before
  // it.
  if (r->bounds->length != n) [[unlikely]]
    __zelk_bound_check_failed(std_file, 1);
  // The bounds are copied, so the result does not depend on the lifetime of the left operand's
  // bounds record.
  auto* b = static_cast<zelk_string_bounds*>(__zelk_stack2_allocate(sizeof(zelk_string_bounds)));
  *b = *l->bounds;
  auto* e = static_cast<uint8_t*>(__zelk_stack2_allocate(n));
  const uint8_t* x = elements<uint8_t>(l);
  const uint8_t* y = elements<uint8_t>(r);
  for (uint32_t k = 0; k < n; k++) {
    uint8_t v;
    // Op is a template argument, so the choice is fixed for each instantiation, and every
    // enumerator assigns v.
    switch (Op) {
      case logic_op::AND: v = x[k] & y[k]; break;
      case logic_op::OR: v = x[k] | y[k]; break;
      case logic_op::XOR: v = x[k] ^ y[k]; break;
      // The inversion flips only the low bit, which keeps elements at 0 or 1: for 1 and 1 this
      // gives 0, whereas ~ would give 254.
      case logic_op::NAND: v = (x[k] & y[k]) ^ 1; break;
      case logic_op::NOR: v = (x[k] | y[k]) ^ 1; break;
      case logic_op::XNOR: v = (x[k] ^ y[k]) ^ 1; break;
    }
    e[k] = v;
  }
  // Stored only after both operands have been read, so res may be the same record as l or r.
  res->base = e;
  res->bounds = b;
}

// Same allocation and ownership as logic_vector. Flipping the low bit maps 0 to 1 and 1 to 0, and
// an empty vector yields an empty result.
void not_vector(zelk_std_string* res, const zelk_std_string* l) {
  uint32_t n = l->bounds->length;
  auto* b = static_cast<zelk_string_bounds*>(__zelk_stack2_allocate(sizeof(zelk_string_bounds)));
  *b = *l->bounds;
  auto* e = static_cast<uint8_t*>(__zelk_stack2_allocate(n));
  const uint8_t* x = elements<uint8_t>(l);
  for (uint32_t k = 0; k < n; k++)
    e[k] = x[k] ^ 1;
  res->base = e;
  res->bounds = b;
}

// SHL fills the vacated places with 0, SHA repeats the element at the end being vacated, and ROT
// brings back the elements pushed out at the other end.
enum class shift_op { SHL, SHA, ROT };

// A positive amount moves the elements toward the right end (srl, sra, ror).
template <shift_op Op>
void shift_vector(zelk_std_string* res, const zelk_std_string* l, int32_t a) {
  uint32_t n = l->bounds->length;
  // Starts with the operand itself as the result. The bounds stay shared with l in every case,
  // unlike in logic_vector, so they are valid only as long as the operand's.
  res->bounds = l->bounds;
  res->base = l->base;
  // An unchanged vector is returned without a copy, sharing the operand's elements. Leaving on n
  // == 0 also protects the remainders by n and the reads of x[0] and x[n - 1] below.
  if (n == 0 || a == 0)
    return;
  auto* e = static_cast<uint8_t*>(__zelk_stack2_allocate(n));
  const uint8_t* x = elements<uint8_t>(l);
  // The magnitude is formed in unsigned arithmetic, because negating INT32_MIN as a signed value
  // would overflow; here it becomes 2147483648.
  uint32_t m = a < 0 ? 0u - uint32_t(a) : uint32_t(a);
  if (Op == shift_op::ROT) {
    // The offset of the element that lands leftmost. With n = 8, an amount of 3 gives start 5, so
    // x[5] moves to the front; an amount of -3 gives start 3.
    uint32_t start = a > 0 ? n - m % n : m % n;
    // A right rotation by a multiple of n leaves m % n at 0 and start at n, which is the same as
    // no rotation.
    if (start == n)
      start = 0;
    for (uint32_t k = 0; k < n; k++)
      e[k] = x[(start + k) % n];
  } else {
    // An arithmetic shift to the right repeats the leftmost element and one to the left repeats
    // the rightmost.
    uint8_t fill = Op == shift_op::SHL ? 0 : a > 0 ? x[0] : x[n - 1];
    // Limits the fill to the vector: with n = 4 and m = 9 all four places are filled and the copy
    // loops do not run, so x[k - m] and x[k + m] stay within the operand.
    uint32_t nfill = m < n ? m : n;
    // For elements 1 0 1 1 and an amount of 1, SHL gives 0 1 0 1 and SHA gives 1 1 0 1.
    if (a > 0) {
      for (uint32_t k = 0; k < nfill; k++)
        e[k] = fill;
      for (uint32_t k = nfill; k < n; k++)
        e[k] = x[k - m];
    } else {
      // The mirror case: 1 0 1 1 with an amount of -1 becomes 0 1 1 0 for SHL and 0 1 1 1 for SHA.
      for (uint32_t k = 0; k < n - nfill; k++)
        e[k] = x[k + m];
      for (uint32_t k = n - nfill; k < n; k++)
        e[k] = fill;
    }
  }
  // Replaces the provisional base now that the new elements are complete; the bounds set at the
  // start still apply because a shift keeps the length.
  res->base = e;
}

}  // namespace

// Expands to exported functions whose names are pasted from T, so it must be used inside an extern
// "C" block to keep those names unmangled. ELT must be the type in which the array's elements are
// stored, since it sets both the size and the comparison.
#define ZELK_STD_ARRAY_BASICS(T, ELT)                                                                  \
  void std__standard__##T##_BUILDER(array_layout* l) { l->value_size = l->bounds.length * sizeof(ELT); } \
  void std__standard__##T##_SIGBUILDER(array_layout* l) { l->signal_size = l->bounds.length * 8; }        \
  bool std__standard__##T##_EQ(const zelk_std_string* l, const zelk_std_string* r) { return array_eq<ELT>(l, r); }

// Kept apart from the basics because VHDL defines ordering only for arrays of discrete elements:
// real_vector and time_vector get equality but no CMP.
#define ZELK_STD_ARRAY_CMP(T, ELT)                                                    \
  uint8_t std__standard__##T##_CMP(const zelk_std_string* l, const zelk_std_string* r) { \
    return array_cmp<ELT>(l, r);                                                        \
  }

// Only for arrays whose elements are bytes of 0 or 1, since the templates behind it read uint8_t
// and flip the low bit. A shift in the opposite direction uses the same entry point with a
// negative amount.
#define ZELK_STD_ARRAY_LOGIC(T)                                                                              \
  void std__standard__##T##_NOT(zelk_std_string* res, const zelk_std_string* l) { not_vector(res, l); }       \
  void std__standard__##T##_AND(zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) {   \
    logic_vector<logic_op::AND>(res, l, r);                                                                  \
  }                                                                                                          \
  void std__standard__##T##_OR(zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) {    \
    logic_vector<logic_op::OR>(res, l, r);                                                                   \
  }                                                                                                          \
  void std__standard__##T##_NAND(zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) {  \
    logic_vector<logic_op::NAND>(res, l, r);                                                                 \
  }                                                                                                          \
  void std__standard__##T##_NOR(zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) {   \
    logic_vector<logic_op::NOR>(res, l, r);                                                                  \
  }                                                                                                          \
  void std__standard__##T##_XOR(zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) {   \
    logic_vector<logic_op::XOR>(res, l, r);                                                                  \
  }                                                                                                          \
  void std__standard__##T##_XNOR(zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) {  \
    logic_vector<logic_op::XNOR>(res, l, r);                                                                 \
  }                                                                                                          \
  void std__standard__##T##_SHL(zelk_std_string* res, const zelk_std_string* l, int32_t a) {                  \
    shift_vector<shift_op::SHL>(res, l, a);                                                                  \
  }                                                                                                          \
  void std__standard__##T##_SHA(zelk_std_string* res, const zelk_std_string* l, int32_t a) {                  \
    shift_vector<shift_op::SHA>(res, l, a);                                                                  \
  }                                                                                                          \
  void std__standard__##T##_ROT(zelk_std_string* res, const zelk_std_string* l, int32_t a) {                  \
    shift_vector<shift_op::ROT>(res, l, a);                                                                  \
  }

extern "C" {
// ELT here must agree with the representation in the type's node: uint8_t for the B1 and E8 kinds,
// int32_t for I32, double for F64 and int64_t for P64.
ZELK_STD_ARRAY_BASICS(string, uint8_t)
ZELK_STD_ARRAY_CMP(string, uint8_t)
ZELK_STD_ARRAY_BASICS(boolean_vector, uint8_t)
ZELK_STD_ARRAY_CMP(boolean_vector, uint8_t)
ZELK_STD_ARRAY_LOGIC(boolean_vector)
ZELK_STD_ARRAY_BASICS(bit_vector, uint8_t)
ZELK_STD_ARRAY_CMP(bit_vector, uint8_t)
ZELK_STD_ARRAY_LOGIC(bit_vector)
ZELK_STD_ARRAY_BASICS(integer_vector, int32_t)
ZELK_STD_ARRAY_CMP(integer_vector, int32_t)
ZELK_STD_ARRAY_BASICS(real_vector, double)
ZELK_STD_ARRAY_BASICS(time_vector, int64_t)
}
