// ieee.std_logic_1164, body: the tables, the resolution function and its resolver, the logical,
// shift and rotate operators, the conversions, strength strippers and edges, the octal and
// hexadecimal strings, the text input and output, and the body's elaboration.
//
// A std_ulogic is one byte holding its position: 'U' 0, 'X' 1, '0' 2, '1' 3, 'Z' 4, 'W' 5,
// 'L' 6, 'H' 7, '-' 8. Vector results have ascending bounds 1 to n unless a conversion says
// otherwise, and live on the caller's secondary stack.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zelk.h"

namespace {

// Array layout record: the sizes that BUILDER and SIGBUILDER set, then the bounds.
struct array_layout {
  // BUILDER stores one byte per element here and SIGBUILDER stores eight per element in
  // signal_size. Both read bounds.length, so the bounds must be filled in first: a length of 16
  // gives 16 and 128.
  uint32_t value_size;
  uint32_t signal_size;
  zelk_string_bounds bounds;
};

constexpr const char* body_file = "../../src/ieee2008/std_logic_1164-body";

enum : uint8_t { U = 0, X = 1, L0 = 2, L1 = 3, Z = 4, W = 5, L = 6, H = 7, DC = 8 };

// '-' falls in the default with every character not listed, so a mistyped table letter would
// become 8 without a compile error.
constexpr uint8_t position_of(char c) {
  switch (c) {
    case 'U': return U;
    case 'X': return X;
    case '0': return L0;
    case '1': return L1;
    case 'Z': return Z;
    case 'W': return W;
    case 'L': return L;
    case 'H': return H;
    default: return DC;
  }
}

// Tables are written as the literal characters, row after row (row: left operand).
template <size_t N>
constexpr std::array<uint8_t, N - 1> table(const char (&s)[N]) {
  // N counts the literal's closing NUL, so the array has N - 1 entries. Assigning the result to an
  // array of declared size makes a row with a missing or extra character fail to compile.
  std::array<uint8_t, N - 1> t{};
  for (size_t i = 0; i + 1 < N; i++)
    t[i] = position_of(s[i]);
  return t;
}

// Lines of the body cited by the bound check of a position outside 'U' to '-'.
constexpr int32_t line_resolved = 92;
constexpr int32_t line_scalar_ops = 120;
constexpr int32_t line_conversions = 470;

// Kept out of line and marked cold so that the element loops carry just a compare and a branch.
__attribute__((cold, noinline, noreturn)) void bad_position(int32_t line) { __zelk_bound_check_failed(body_file, line); }

// Guards the table lookups. With both operands at most 8, the index 9 * row + column is at most
// 80, the last entry of an 81-entry table.
inline uint8_t checked(uint8_t v, int32_t line) {
  if (v > DC) [[unlikely]]
    bad_position(line);
  return v;
}

const uint8_t* elements(const zelk_std_string* s) { return static_cast<const uint8_t*>(s->base); }
uint32_t length(const zelk_std_string* s) { return s->bounds->length; }
// memcpy lets the words be read at any address, without breaking alignment or aliasing rules; a
// byte vector promises neither.
uint64_t load_u64(const uint8_t* p) {
  uint64_t x;
  memcpy(&x, p, 8);
  return x;
}
uint32_t load_u32(const uint8_t* p) {
  uint32_t x;
  memcpy(&x, p, 4);
  return x;
}

// A result larger than 32767 bytes is first offered to the stack-allocation limit.
inline void check_result_size(uint32_t n) {
  if (n > 32767) [[unlikely]]
    __zelk_check_stack_allocation(n);
}

// Allocates the bounds, then the n elements, on the secondary stack and points the result at them.
uint8_t* allocate_result(zelk_std_string* res, int32_t left, int32_t right, uint8_t dir, uint32_t n) {
  // The caller must pass a result record distinct from the operands' records, because several
  // operators read an operand's base only after this function has overwritten res.
  auto* b = static_cast<zelk_string_bounds*>(__zelk_stack2_allocate(sizeof(zelk_string_bounds)));
  *b = {left, right, dir, n};
  auto* e = static_cast<uint8_t*>(__zelk_stack2_allocate(n));
  res->base = e;
  res->bounds = b;
  return e;
}

// For n = 0 the bounds are 1 to 0, a null range, and the length is 0.
uint8_t* ascending_result(zelk_std_string* res, uint32_t n) {
  check_result_size(n);
  return allocate_result(res, 1, int32_t(n), DIR_TO, n);
}

// Eight elements get the bounds 7 downto 0. The subtraction is done signed, so n = 0 gives -1
// downto 0, a null range, instead of wrapping.
uint8_t* descending_result(zelk_std_string* res, uint32_t n) {
  check_result_size(n);
  return allocate_result(res, int32_t(n) - 1, 0, DIR_DOWNTO, n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Constant tables (IEEE 1164 body)
// ---------------------------------------------------------------------------------------------

extern "C" {
//                      U        X        0        1        Z        W        L        H        -
const std::array<uint8_t, 81> ieee__std_logic_1164__resolution_table = table(
    "UUUUUUUUU" "UXXXXXXXX" "UX0X0000X" "UXX11111X" "UX01ZWLHX" "UX01WWWWX" "UX01LWLWX" "UX01HWWHX" "UXXXXXXXX");
// '0' and 'L' force '0' whatever the other operand is, even 'U': '0' and 'U' reads entry 9 * 2 + 0
// = 18, which is '0'.
const std::array<uint8_t, 81> ieee__std_logic_1164__and_table = table(
    "UU0UUU0UU" "UX0XXX0XX" "000000000" "UX01XX01X" "UX0XXX0XX" "UX0XXX0XX" "000000000" "UX01XX01X" "UX0XXX0XX");
// The dual of the table above: '1' and 'H' force '1', so their rows and columns hold nothing else.
const std::array<uint8_t, 81> ieee__std_logic_1164__or_table = table(
    "UUU1UUU1U" "UXX1XXX1X" "UX01XX01X" "111111111" "UXX1XXX1X" "UXX1XXX1X" "UX01XX01X" "111111111" "UXX1XXX1X");
// No value dominates here, so an operand that is neither a '0' nor a '1' of either strength makes
// the result 'U' or 'X'.
const std::array<uint8_t, 81> ieee__std_logic_1164__xor_table = table(
    "UUUUUUUUU" "UXXXXXXXX" "UX01XX01X" "UX10XX10X" "UXXXXXXXX" "UXXXXXXXX" "UX01XX01X" "UX10XX10X" "UXXXXXXXX");
const std::array<uint8_t, 9> ieee__std_logic_1164__not_table = table("UX10XX10X");
// The three strippers differ in what survives besides '0' and '1': this one turns 'U' and 'Z' into
// 'X', the next keeps 'Z', and the last keeps 'U'.
const std::array<uint8_t, 9> ieee__std_logic_1164__cvt_to_x01 = table("XX01XX01X");
const std::array<uint8_t, 9> ieee__std_logic_1164__cvt_to_x01z = table("XX01ZX01X");
const std::array<uint8_t, 9> ieee__std_logic_1164__cvt_to_ux01 = table("UX01XX01X");
}

namespace {

const auto& resolution_table = ieee__std_logic_1164__resolution_table;
const auto& not_table = ieee__std_logic_1164__not_table;
// ZELK_STRIP_ENTRIES forms these three names by pasting cvt_ and the entry's name, so renaming an
// alias breaks the macro.
const auto& cvt_to_x01 = ieee__std_logic_1164__cvt_to_x01;
const auto& cvt_to_x01z = ieee__std_logic_1164__cvt_to_x01z;
const auto& cvt_to_ux01 = ieee__std_logic_1164__cvt_to_ux01;

// ---------------------------------------------------------------------------------------------
// Logical operators
// ---------------------------------------------------------------------------------------------

struct message {
  const char* text;
  zelk_string_bounds bounds;
};

template <size_t N>
constexpr message make_message(const char (&s)[N]) {
  // The bounds run from 1 to N - 1 and leave out the closing NUL, since the text is handed on as a
  // counted string.
  return {s, {1, int32_t(N - 1), DIR_TO, uint32_t(N - 1)}};
}

// One operator: its table, whether the table's result is complemented, the start value of its
// reduction, and the assertion raised on operands of different lengths.
struct logic_op {
  const std::array<uint8_t, 81>& table;
  bool negate;
  // The value that leaves the fold unchanged for '0' and '1', and therefore the result for an
  // empty vector before any complement: "and" gives '1', "nand" '0', "or" '0' and "nor" '1'.
  uint8_t reduce_start;
  message mismatch;
  // Cited in two cases: operands of different lengths and an element outside the nine positions.
  int32_t line;
};

constexpr message and_msg =
    make_message("STD_LOGIC_1164.\"and\": arguments of overloaded 'and' operator are not of the same length");
constexpr message nand_msg =
    make_message("STD_LOGIC_1164.\"nand\": arguments of overloaded 'nand' operator are not of the same length");
constexpr message or_msg =
    make_message("STD_LOGIC_1164.\"or\": arguments of overloaded 'or' operator are not of the same length");
constexpr message nor_msg =
    make_message("STD_LOGIC_1164.\"nor\": arguments of overloaded 'nor' operator are not of the same length");
constexpr message xor_msg =
    make_message("STD_LOGIC_1164.\"xor\": arguments of overloaded 'xor' operator are not of the same length");
constexpr message xnor_msg =
    make_message("STD_LOGIC_1164.\"xnor\": arguments of overloaded 'xnor' operator are not of the same length");
// Pins the text lengths, so an accidental edit of a message stops the build.
static_assert(and_msg.bounds.length == 87 && nand_msg.bounds.length == 89 && or_msg.bounds.length == 85 &&
              nor_msg.bounds.length == 87 && xor_msg.bounds.length == 87 && xnor_msg.bounds.length == 89);

const logic_op op_and = {ieee__std_logic_1164__and_table, false, L1, and_msg, 202};
const logic_op op_nand = {ieee__std_logic_1164__and_table, true, L1, nand_msg, 222};
const logic_op op_or = {ieee__std_logic_1164__or_table, false, L0, or_msg, 242};
const logic_op op_nor = {ieee__std_logic_1164__or_table, true, L0, nor_msg, 262};
const logic_op op_xor = {ieee__std_logic_1164__xor_table, false, L0, xor_msg, 282};
const logic_op op_xnor = {ieee__std_logic_1164__xor_table, true, L0, xnor_msg, 302};

// For '1' nand 'H' the entry is 9 * 3 + 7 = 34, which is '1' in the "and" table, and not_table
// turns it into '0'. Complementing the result lets each pair of operators share one table.
inline uint8_t apply(const logic_op& op, uint8_t a, uint8_t b) {
  uint8_t v = op.table[9 * checked(a, op.line) + checked(b, op.line)];
  return op.negate ? not_table[v] : v;
}

uint8_t scalar_op(const logic_op& op, uint8_t l, uint8_t r) { return apply(op, l, r); }

void vector_vector_op(const logic_op& op, zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) {
  // The left operand alone sets the length of the result, in the mismatch case too.
  uint32_t n = length(l);
  check_result_size(n);
  if (length(r) != n) [[unlikely]] {
    zelk_std_string msg{op.mismatch.text, &op.mismatch.bounds};
    zelk_source_location loc{body_file, op.line, 7};
    // If this call returns, the caller still needs a well-formed vector, so the result takes the
    // left operand's length and is filled with 'U'. The elements of neither operand are read.
    __zelk_ieee_assert_failed(&msg, 3, &loc);
    uint8_t* e = allocate_result(res, 1, int32_t(n), DIR_TO, n);
    for (uint32_t k = 0; k < n; k++)
      e[k] = U;
    return;
  }
  // Elements pair up by their place from the left; the operands' own bounds and directions play no
  // part.
  uint8_t* e = allocate_result(res, 1, int32_t(n), DIR_TO, n);
  const uint8_t* a = elements(l);
  const uint8_t* b = elements(r);
  for (uint32_t k = 0; k < n; k++)
    e[k] = apply(op, a[k], b[k]);
}

// The scalar is checked inside the loop, once per element, so with an empty vector it is not
// looked at and the result is simply empty.
void vector_scalar_op(const logic_op& op, zelk_std_string* res, const zelk_std_string* l, uint8_t r) {
  uint32_t n = length(l);
  uint8_t* e = ascending_result(res, n);
  const uint8_t* a = elements(l);
  for (uint32_t k = 0; k < n; k++)
    e[k] = apply(op, a[k], r);
}

void scalar_vector_op(const logic_op& op, zelk_std_string* res, uint8_t l, const zelk_std_string* r) {
  uint32_t n = length(r);
  uint8_t* e = ascending_result(res, n);
  const uint8_t* b = elements(r);
  for (uint32_t k = 0; k < n; k++)
    e[k] = apply(op, l, b[k]);
}

// Folds from the right end to the left end, as the package's loop over l'reverse_range.
uint8_t reduce_op(const logic_op& op, const zelk_std_string* l) {
  uint8_t result = op.reduce_start;
  const uint8_t* a = elements(l);
  // The test comes before the decrement, so the unsigned k stops after index 0 and an empty vector
  // skips the loop.
  for (uint32_t k = length(l); k-- > 0;)
    result = op.table[9 * checked(a[k], op.line) + result];
  // Complemented once, after the fold. Doing it at each step would be wrong: nand over "11" must
  // give '0', but stepwise it would go '1', '0', '1'.
  return op.negate ? not_table[result] : result;
}

// ---------------------------------------------------------------------------------------------
// Resolution
// ---------------------------------------------------------------------------------------------

uint8_t resolve(const zelk_std_string* s) {
  uint32_t n = length(s);
  const uint8_t* a = elements(s);
  // A lone value passes through untouched. Sent through the table from 'Z', a single '-' would
  // come out as 'X'.
  if (n == 1)
    return a[0];
  // 'Z' is the weakest start and is also the result for no values at all. For '0' and 'H': entry 9
  // * 4 + 2 gives '0', then entry 9 * 2 + 7 gives '0', so the strong value wins over the weak one.
  uint8_t result = Z;
  for (uint32_t k = 0; k < n; k++)
    result = resolution_table[9 * result + checked(a[k], line_resolved)];
  return result;
}

// The kernel's resolution protocol: the ports' values, then those of the drivers whose current
// transaction is not null, in driver order, go to the function; its result becomes the
// driving value. At most n values are stored even if the flags disagree with nbr_set, and only
// those stored are resolved; the checked build stops on the disagreement, a kernel fault.
template <uint8_t (*F)(const zelk_std_string*)>
void resolver(void* sigp, const uint8_t* flags, uint32_t nbr_set, uint32_t nbr_drivers, uint32_t nbr_ports) {
  auto* sig = static_cast<zelk_signal*>(sigp);
  // The announced count sizes the buffer and also caps both loops below, which keeps the stores
  // inside it whatever the flags say.
  uint32_t n = nbr_set + nbr_ports;
  uint8_t inline_values[64];
  uint8_t* values = inline_values;
  uint64_t mark = 0;
  // Up to 64 values stay in the local array. A larger set goes to the secondary stack, and the
  // mark is taken before the allocation so that the release at the end gives it back.
  if (n > sizeof(inline_values)) [[unlikely]] {
    mark = __zelk_stack2_mark();
    values = static_cast<uint8_t*>(__zelk_stack2_allocate(n));
  }
  uint32_t i = 0;
  for (uint32_t p = 0; p < nbr_ports && i < n; p++)
    values[i++] = *static_cast<const uint8_t*>(__zelk_signal_read_port(sig, p));
  for (uint32_t d = 0; d < nbr_drivers && i < n; d++)
    if (flags[d] != 0)
      values[i++] = *static_cast<const uint8_t*>(__zelk_signal_read_driver(sig, d));
#ifdef ZELK_CHECKED
  if (i != n) {
    std::fprintf(stderr, "resolved: %u values stored of %u announced\n", unsigned(i), unsigned(n));
    std::abort();
  }
#endif
  // An empty set needs a null range, and INT32_MAX to 0 is one. Otherwise the range is 0 to i - 1,
  // built from the values stored and not from the announced n.
  zelk_string_bounds b = i == 0 ? zelk_string_bounds{INT32_MAX, 0, DIR_TO, 0}
                                : zelk_string_bounds{0, int32_t(i) - 1, DIR_TO, i};
  zelk_std_string vec{values, &b};
  sig->driving_value.e8 = F(&vec);
  // Released only where a mark was taken, and after F has read the values. F returns a plain byte,
  // so nothing it produced lies in the released area.
  if (values != inline_values)
    __zelk_stack2_release(mark);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry points of the logical operators, the resolution and the predefined operations
// ---------------------------------------------------------------------------------------------

#define ZELK_LOGIC_OP_ENTRIES(name)                                                                                \
  uint8_t ieee__std_logic_1164__##name##O1(uint8_t l, uint8_t r) { return scalar_op(op_##name, l, r); }           \
  void ieee__std_logic_1164__##name##O2(zelk_std_string* res, const zelk_std_string* l, const zelk_std_string* r) { \
    vector_vector_op(op_##name, res, l, r);                                                                       \
  }                                                                                                               \
  void ieee__std_logic_1164__##name##O3(zelk_std_string* res, const zelk_std_string* l, uint8_t r) {              \
    vector_scalar_op(op_##name, res, l, r);                                                                       \
  }                                                                                                               \
  void ieee__std_logic_1164__##name##O4(zelk_std_string* res, uint8_t l, const zelk_std_string* r) {              \
    scalar_vector_op(op_##name, res, l, r);                                                                       \
  }                                                                                                               \
  uint8_t ieee__std_logic_1164__##name##O5(const zelk_std_string* l) { return reduce_op(op_##name, l); }           \
  void ieee__std_logic_1164__##name##O5_RESOLV(void* instance, void* sig, const uint8_t* flags, uint32_t nbr_set, \
                                               uint32_t nbr_drivers, uint32_t nbr_ports) {                        \
    resolver<ieee__std_logic_1164__##name##O5>(sig, flags, nbr_set, nbr_drivers, nbr_ports);                      \
  }

extern "C" {

// The expansion gives the scalar, vector and mixed forms, the reduction, and a resolver that uses
// the reduction as its resolution function. "and", "or" and "xor" are operator spellings in C++;
// they work as arguments because the macro pastes the name at every use and nowhere leaves it
// bare.
ZELK_LOGIC_OP_ENTRIES(and)
ZELK_LOGIC_OP_ENTRIES(nand)
ZELK_LOGIC_OP_ENTRIES(or)
ZELK_LOGIC_OP_ENTRIES(nor)
ZELK_LOGIC_OP_ENTRIES(xor)
ZELK_LOGIC_OP_ENTRIES(xnor)

uint8_t ieee__std_logic_1164__notO1(uint8_t l) { return not_table[checked(l, line_scalar_ops)]; }

// As with the binary operators, the result is numbered 1 to n whatever bounds the operand has.
void ieee__std_logic_1164__notO2(zelk_std_string* res, const zelk_std_string* l) {
  uint32_t n = length(l);
  uint8_t* e = ascending_result(res, n);
  const uint8_t* a = elements(l);
  for (uint32_t k = 0; k < n; k++)
    e[k] = not_table[checked(a[k], line_scalar_ops)];
}

uint8_t ieee__std_logic_1164__resolved(const zelk_std_string* s) { return resolve(s); }

// Adapts resolved to the kernel's calling convention; the instance is not used, since the function
// depends on its inputs alone.
void ieee__std_logic_1164__resolved_RESOLV(void* instance, void* sig, const uint8_t* flags, uint32_t nbr_set,
                                           uint32_t nbr_drivers, uint32_t nbr_ports) {
  resolver<resolve>(sig, flags, nbr_set, nbr_drivers, nbr_ports);
}

// Positions compared as they are: no matching semantics ('0' = 'L' is false). Kept out of line
// and uncloned under link-time optimisation: the design's checks call it as compiled code does.
#ifdef __clang__
#define ZELK_OWN_CALL __attribute__((noinline))
#else
#define ZELK_OWN_CALL __attribute__((noinline, noclone))
#endif
ZELK_OWN_CALL bool ieee__std_logic_1164__std_ulogic_vector_EQ(const zelk_std_string* l, const zelk_std_string* r) {
  // Lengths are compared first because the word loads below take n from the left operand and use
  // it for both. Bounds and direction do not count.
  uint32_t n = length(l);
  if (n != length(r))
    return false;
  const uint8_t* a = elements(l);
  const uint8_t* b = elements(r);
  // A byte vector compares as words: eight positions a step, then the last eight (which may
  // overlap the step before); a shorter one as two overlapping halves of four, or one by one.
  if (n >= 8) {
    // For 20 elements the loop compares 0 to 7 and 8 to 15 and leaves n = 4. The load after it
    // then starts 4 bytes back and covers 12 to 19. It cannot reach before the vector, which had
    // at least eight elements.
    for (; n > 8; n -= 8, a += 8, b += 8) [[unlikely]]
      if (load_u64(a) != load_u64(b))
        return false;
    return load_u64(a + n - 8) == load_u64(b + n - 8);
  }
  // Five elements are compared as 0 to 3 and 1 to 4, so no load passes the end.
  if (n >= 4)
    return load_u32(a) == load_u32(b) && load_u32(a + n - 4) == load_u32(b + n - 4);
  for (; n != 0; n--, a++, b++)
    if (*a != *b)
      return false;
  return true;
}

// Returns 0 for less, 1 for equal and 2 for greater. The first differing position from the left
// decides, by its number; if there is none, the shorter vector is the lesser, so "01" against
// "011" gives 0.
uint8_t ieee__std_logic_1164__std_ulogic_vector_CMP(const zelk_std_string* l, const zelk_std_string* r) {
  uint32_t ln = length(l), rn = length(r);
  const uint8_t* a = elements(l);
  const uint8_t* b = elements(r);
  for (uint32_t k = 0; k < ln && k < rn; k++)
    if (a[k] != b[k])
      return a[k] > b[k] ? 2 : 0;
  return ln == rn ? 1 : ln > rn ? 2 : 0;
}

void ieee__std_logic_1164__std_ulogic_vector_BUILDER(array_layout* l) { l->value_size = l->bounds.length; }
void ieee__std_logic_1164__std_ulogic_vector_SIGBUILDER(array_layout* l) { l->signal_size = 8 * l->bounds.length; }

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Conversions, strength strippers, edges
// ---------------------------------------------------------------------------------------------

namespace {

inline uint8_t bit_to_std(uint8_t b) { return b != 0 ? L1 : L0; }

// 'L' and 'H' count as 0 and 1. For the other five values the caller's xmap is returned as it is,
// without a check.
inline uint8_t std_to_bit(uint8_t s, uint8_t xmap) {
  switch (checked(s, line_conversions)) {
    case L0: case L: return 0;
    case L1: case H: return 1;
    default: return xmap;
  }
}

// The caller allocates e with the length of s. Each element is checked before it indexes the
// nine-entry table.
void map_vector(uint8_t* e, const zelk_std_string* s, const std::array<uint8_t, 9>& t) {
  const uint8_t* a = elements(s);
  for (uint32_t k = 0, n = length(s); k < n; k++)
    e[k] = t[checked(a[k], line_conversions)];
}

void bits_to_std(uint8_t* e, const zelk_std_string* b) {
  const uint8_t* a = elements(b);
  for (uint32_t k = 0, n = length(b); k < n; k++)
    e[k] = bit_to_std(a[k]);
}

// Between the two std_ulogic vector types the elements are already in the right form, so they are
// copied without a position check.
void copy_vector(uint8_t* e, const zelk_std_string* s) {
  const uint8_t* a = elements(s);
  for (uint32_t k = 0, n = length(s); k < n; k++)
    e[k] = a[k];
}

// True for the five values that carry no logic level; the weak 'L' and 'H' count as known.
inline bool is_x(uint8_t s) {
  switch (checked(s, line_conversions)) {
    case U: case X: case Z: case W: case DC: return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

uint8_t ieee__std_logic_1164__to_bit(uint8_t s, uint8_t xmap) { return std_to_bit(s, xmap); }

// The leftmost element stays leftmost and gets index n - 1. The result holds bits, 0 or 1, and not
// std_ulogic positions, so xmap must be a bit as well.
void ieee__std_logic_1164__to_bitvector(zelk_std_string* res, const zelk_std_string* s, uint8_t xmap) {
  uint32_t n = length(s);
  uint8_t* e = descending_result(res, n);
  const uint8_t* a = elements(s);
  for (uint32_t k = 0; k < n; k++)
    e[k] = std_to_bit(a[k], xmap);
}

uint8_t ieee__std_logic_1164__to_stdulogic(uint8_t b) { return bit_to_std(b); }

// The result is numbered n - 1 downto 0, whereas the strength strippers further down number theirs
// 1 to n. Callers that index the result depend on the difference.
void ieee__std_logic_1164__to_stdlogicvectorO1(zelk_std_string* res, const zelk_std_string* b) {
  bits_to_std(descending_result(res, length(b)), b);
}
void ieee__std_logic_1164__to_stdlogicvectorO2(zelk_std_string* res, const zelk_std_string* s) {
  copy_vector(descending_result(res, length(s)), s);
}
void ieee__std_logic_1164__to_stdulogicvectorO1(zelk_std_string* res, const zelk_std_string* b) {
  bits_to_std(descending_result(res, length(b)), b);
}
void ieee__std_logic_1164__to_stdulogicvectorO2(zelk_std_string* res, const zelk_std_string* s) {
  copy_vector(descending_result(res, length(s)), s);
}

// All or nothing: one element outside '0', '1', 'L', 'H' makes the whole result the replacement.
void ieee__std_logic_1164__to_01O1(zelk_std_string* res, const zelk_std_string* s, uint8_t xmap) {
  uint32_t n = length(s);
  uint8_t* e = descending_result(res, n);
  const uint8_t* a = elements(s);
  // The loop goes on after a bad element, so the remaining elements still get their bound check.
  // The second pass then overwrites what was converted: with xmap 'X', "0LH1" gives "0011" but
  // "0ZH1" gives "XXXX".
  bool bad = false;
  for (uint32_t k = 0; k < n; k++) {
    switch (checked(a[k], line_conversions)) {
      case L0: case L: e[k] = L0; break;
      case L1: case H: e[k] = L1; break;
      default: bad = true; break;
    }
  }
  if (bad)
    for (uint32_t k = 0; k < n; k++)
      e[k] = xmap;
}

uint8_t ieee__std_logic_1164__to_01O2(uint8_t s, uint8_t xmap) {
  switch (checked(s, line_conversions)) {
    case L0: case L: return L0;
    case L1: case H: return L1;
    default: return xmap;
  }
}

// A bit has no undefined state, so xmap has no effect here or in the scalar form below.
void ieee__std_logic_1164__to_01O3(zelk_std_string* res, const zelk_std_string* b, uint8_t xmap) {
  bits_to_std(descending_result(res, length(b)), b);
}
uint8_t ieee__std_logic_1164__to_01O4(uint8_t b, uint8_t xmap) { return bit_to_std(b); }

#define ZELK_STRIP_ENTRIES(name)                                                                        \
  void ieee__std_logic_1164__##name##O1(zelk_std_string* res, const zelk_std_string* s) {              \
    map_vector(ascending_result(res, length(s)), s, cvt_##name);                                       \
  }                                                                                                    \
  uint8_t ieee__std_logic_1164__##name##O2(uint8_t s) { return cvt_##name[checked(s, line_conversions)]; } \
  void ieee__std_logic_1164__##name##O3(zelk_std_string* res, const zelk_std_string* b) {              \
    bits_to_std(ascending_result(res, length(b)), b);                                                  \
  }                                                                                                    \
  uint8_t ieee__std_logic_1164__##name##O4(uint8_t b) { return bit_to_std(b); }

// Each use gives a vector and a scalar form for std_ulogic, which go through the table, and the
// same two for bits, which need no stripping and just become '0' or '1'.
ZELK_STRIP_ENTRIES(to_x01)
ZELK_STRIP_ENTRIES(to_x01z)
ZELK_STRIP_ENTRIES(to_ux01)

bool ieee__std_logic_1164__OPCd(uint8_t s) { return s == L1 || s == H; }

// cvt_to_x01 of a position is '1' for '1' and 'H' alone, which are the positions that bit 2
// turns into 'H'; '0' for '0' and 'L' alone, likewise into 'L'. Tested on the byte itself, the
// edges need neither the table nor a bound check: no other byte, in range or not, is either.
constexpr bool strips_to_one(uint8_t v) { return (v | 4) == H; }
// '0' is 2 and 'L' is 6: setting bit 2 makes both 6, and no other byte ends up there.
constexpr bool strips_to_zero(uint8_t v) { return (v | 4) == L; }
// Compares both shortcuts with the table for all 256 byte values, treating those above '-' as 'X'.
// The table is rebuilt locally because the array defined above is not constexpr and cannot be read
// at compile time.
static_assert([] {
  constexpr auto x01 = table("XX01XX01X");
  for (int v = 0; v < 256; v++) {
    const uint8_t stripped = v <= DC ? x01[v] : uint8_t(X);
    if (strips_to_one(uint8_t(v)) != (stripped == L1) || strips_to_zero(uint8_t(v)) != (stripped == L0))
      return false;
  }
  return true;
}());

// On every clock resumption: the value first, which the caller hands over, so that the other
// edge of a clock is one test and the caller's frame, when it needs one, comes after it.
bool ieee__std_logic_1164__rising_edge(uint8_t val, zelk_signal* sig) {
  // The signal is read only when the new value is already '1' or 'H'. Both ends are stripped, so
  // 'L' to 'H' counts as a rising edge, while 'X' to '1' does not because the last value is not a
  // zero.
  return strips_to_one(val) && sig->event && strips_to_zero(sig->last_value.e8);
}

bool ieee__std_logic_1164__falling_edge(uint8_t val, zelk_signal* sig) {
  return strips_to_zero(val) && sig->event && strips_to_one(sig->last_value.e8);
}

bool ieee__std_logic_1164__is_xO1(const zelk_std_string* s) {
  // Stops at the first undefined element, so elements after it are not checked. An empty vector
  // gives false.
  const uint8_t* a = elements(s);
  for (uint32_t k = 0, n = length(s); k < n; k++)
    if (is_x(a[k]))
      return true;
  return false;
}

bool ieee__std_logic_1164__is_xO2(uint8_t s) { return is_x(s); }

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Body elaboration: the character tables of the text procedures
// ---------------------------------------------------------------------------------------------

extern "C" {

extern uint8_t ieee__std_logic_1164__ELABORATED;
void ieee__std_logic_1164__ELAB_SPEC(void);

// These tables hold zeros until ELAB_BODY has run, and the text procedures index them without
// testing that, so elaboration has to come first. With zeros, every character would read as 'U'.
char ieee__std_logic_1164__mvl9_to_char[9];
uint8_t ieee__std_logic_1164__char_to_mvl9[256];
// Tells a real 'U' from a character that is no literal: 'U' gives 0, and a space or a lower-case
// 'z' gives 9. The plain table gives 0 for all three, so readers test this one first.
uint8_t ieee__std_logic_1164__char_to_mvl9plus[256];
uint8_t ieee__std_logic_1164__nbsp;

void ieee__std_logic_1164__ELAB_BODY(void) {
  if (ieee__std_logic_1164__ELABORATED == 1)
    return;
  // Set before anything else, so that a unit reached from here does not elaborate the package again.
  ieee__std_logic_1164__ELABORATED = 1;
  ieee__std_logic_1164__ELAB_SPEC();

  // The order of the characters is the numbering of the positions, since the index in this string
  // becomes the stored value in both directions.
  static const char literals[] = "UX01ZWLH-";
  for (int p = 0; p < 9; p++)
    ieee__std_logic_1164__mvl9_to_char[p] = literals[p];
  for (int c = 0; c < 256; c++) {
    uint8_t plus = 9;  // not a std_ulogic literal
    for (uint8_t p = 0; p < 9; p++)
      if (literals[p] == c)
        plus = p;
    ieee__std_logic_1164__char_to_mvl9[c] = plus == 9 ? uint8_t(U) : plus;
    ieee__std_logic_1164__char_to_mvl9plus[c] = plus;
  }
  ieee__std_logic_1164__nbsp = 160;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Shift and rotate operators
// ---------------------------------------------------------------------------------------------

namespace {

// The order matters: opposite amounts are looked up in an array indexed by these values.
enum class shift_kind { SLL, SRL, ROL, ROR };

// Declared ahead because shift and opposite call each other. The recursion goes one level deep, as
// opposite passes on a positive amount.
void shift(zelk_std_string* res, const zelk_std_string* l, int32_t r, shift_kind kind);

// A negative amount goes to the opposite operator, whose result is copied into the local array.
void opposite(uint8_t* e, const zelk_std_string* l, int32_t r, shift_kind kind) {
  // The caller allocated e before this mark, so the release drops the temporary result and leaves
  // e in place. The negation below relies on the caller having dealt with INT32_MIN.
  uint64_t mark = __zelk_stack2_mark();
  zelk_std_string t;
  shift(&t, l, -r, kind);
  __zelk_memcpy(e, t.base, length(l));
  __zelk_stack2_release(mark);
}

void shift(zelk_std_string* res, const zelk_std_string* l, int32_t r, shift_kind kind) {
  uint32_t n = length(l);
  check_result_size(n);
  const uint8_t* a = elements(l);
  bool rotate = kind == shift_kind::ROL || kind == shift_kind::ROR;
  // The modulus comes first, for every amount: an empty vector cannot be rotated at all.
  uint32_t rm = rotate ? uint32_t(__zelk_i32_mod(r, int32_t(n))) : 0;
  uint8_t* e = allocate_result(res, 1, int32_t(n), DIR_TO, n);
  // The shifts write only the elements that survive and depend on this fill for the vacated
  // places, and for the whole result when the amount reaches the length. The rotations overwrite
  // all of it.
  std::memset(e, kind == shift_kind::ROL ? U : L0, n);
  if (r == INT32_MIN) {
    // No negation in 32 bits: the shifts by 2^31 places leave all '0', the rotations go by rm.
    if (rotate) {
      // Turns the right rotation into a left one, so the two copies below serve both. With n = 5,
      // -2^31 mod 5 is 2, and a right rotation by that amount is a left one by 3. The final
      // modulus keeps rm = 0 at 0 instead of n.
      if (kind == shift_kind::ROR)
        rm = (n - rm) % n;
      __zelk_memcpy(e, a + rm, n - rm);
      __zelk_memcpy(e + n - rm, a, rm);
    }
  } else if (r < 0) {
    // Indexed by the kind asked for: each shift or rotation maps to the same operation in the
    // other direction.
    static constexpr shift_kind other[] = {shift_kind::SRL, shift_kind::SLL, shift_kind::ROR, shift_kind::ROL};
    opposite(e, l, r, other[int(kind)]);
  } else {
    uint32_t m = uint32_t(r);
    switch (kind) {
      case shift_kind::SLL:
        // Testing m < n first keeps n - m from wrapping in unsigned arithmetic. "1011" shifted
        // left by 1 copies "011" to the front and keeps the filled '0' at the end: "0110".
        if (m < n)
          __zelk_memcpy(e, a + m, n - m);
        break;
      case shift_kind::SRL:
        // The mirror case: "1011" shifted right by 1 keeps the filled '0' in front and gives
        // "0101".
        if (m < n)
          __zelk_memcpy(e + m, a, n - m);
        break;
      case shift_kind::ROL:
        // The copies rely on rm lying between 0 and n - 1. "1011" rotated left by 5 has rm = 1:
        // "011" moves to the front and the first element goes to the end, giving "0111".
        __zelk_memcpy(e, a + rm, n - rm);
        __zelk_memcpy(e + n - rm, a, rm);
        break;
      case shift_kind::ROR:
        // "1011" rotated right by 1 puts "101" at index 1 and the last element in front, giving
        // "1101".
        __zelk_memcpy(e + rm, a, n - rm);
        __zelk_memcpy(e, a + n - rm, rm);
        break;
    }
  }
}

}  // namespace

extern "C" {

void ieee__std_logic_1164__sll(zelk_std_string* res, const zelk_std_string* l, int32_t r) {
  shift(res, l, r, shift_kind::SLL);
}
void ieee__std_logic_1164__srl(zelk_std_string* res, const zelk_std_string* l, int32_t r) {
  shift(res, l, r, shift_kind::SRL);
}
void ieee__std_logic_1164__rol(zelk_std_string* res, const zelk_std_string* l, int32_t r) {
  shift(res, l, r, shift_kind::ROL);
}
void ieee__std_logic_1164__ror(zelk_std_string* res, const zelk_std_string* l, int32_t r) {
  shift(res, l, r, shift_kind::ROR);
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Octal and hexadecimal strings
// ---------------------------------------------------------------------------------------------

namespace {

constexpr int32_t line_to_ostring = 1028;
constexpr int32_t line_to_hstring = 1059;

// Groups of g elements from the right end; the pad takes 'Z' only after a leading 'Z'.
void to_based_string(zelk_std_string* res, const zelk_std_string* s, uint32_t g, int32_t line) {
  uint32_t n = length(s);
  // Tested before anything else because the pad is chosen from a[0], which an empty vector does
  // not have.
  if (n == 0) [[unlikely]] {
    zelk_range_i32 range{s->bounds->left, s->bounds->right, s->bounds->dir, 0};
    __zelk_integer_index_check_failed(body_file, line, s->bounds->left, &range);
  }
  // Rounds up to whole digits. Five elements in hexadecimal give r = 2 and p = 3, so "10110" is
  // read as "0001" and "0110" and becomes "16".
  uint32_t r = (n + g - 1) / g;
  uint32_t p = g * r - n;
  const uint8_t* a = elements(s);
  // Padding with '0' would turn the first digit of "ZZZZZ" into 'X', because the group would mix
  // '0' and 'Z'; with this pad the string is "ZZ".
  uint8_t pad = a[0] == Z ? Z : L0;
  check_result_size(g * r);  // the padded value, the largest of the local arrays
  auto* b = static_cast<zelk_string_bounds*>(__zelk_stack2_allocate(sizeof(zelk_string_bounds)));
  *b = {1, int32_t(r), DIR_TO, r};
  auto* e = static_cast<char*>(__zelk_stack2_allocate(r));
  for (uint32_t i = 0; i < r; i++) {
    uint32_t value = 0;
    bool binary = true, all_z = true;
    for (uint32_t k = g * i; k < g * i + g; k++) {
      // The first p places of the padded value come from the pad and the rest from the vector,
      // shifted by p. Stripping first makes 'L' and 'H' count as '0' and '1' but keeps 'Z' apart
      // from the other undefined values.
      uint8_t v = cvt_to_x01z[checked(k < p ? pad : a[k - p], line_conversions)];
      binary = binary && (v == L0 || v == L1);
      all_z = all_z && v == Z;
      value = value * 2 + (v == L1 ? 1 : 0);
    }
    // value is used only when every element was '0' or '1', so it is at most 15. A group of
    // nothing but 'Z' prints 'Z', and a mixed one such as "1Z10" prints 'X'.
    e[i] = binary ? "0123456789ABCDEF"[value] : all_z ? 'Z' : 'X';
  }
  res->base = e;
  res->bounds = b;
}

}  // namespace

extern "C" {

void ieee__std_logic_1164__to_ostring(zelk_std_string* res, const zelk_std_string* s) {
  to_based_string(res, s, 3, line_to_ostring);
}
void ieee__std_logic_1164__to_hstring(zelk_std_string* res, const zelk_std_string* s) {
  to_based_string(res, s, 4, line_to_hstring);
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Text input and output, over std.textio's character and string procedures
// ---------------------------------------------------------------------------------------------

extern "C" {
extern char ieee__std_logic_1164__mvl9_to_char[9];
extern uint8_t ieee__std_logic_1164__char_to_mvl9[256];
extern uint8_t ieee__std_logic_1164__char_to_mvl9plus[256];
}

namespace {

// A line points at its bounds, and its characters follow directly after them in memory.
typedef zelk_string_bounds* line;

// The field order and types of these records must agree with what the called procedure expects,
// since the call passes just an untyped address.
struct textio_read_char_good {
  line l;  // inout
  uint8_t value;
  bool good;
};
struct textio_read_char {
  line l;  // inout
  uint8_t value;
};
struct textio_write_char {
  line l;  // inout
  uint8_t value;
  uint8_t justified;
  int32_t field;
};
struct textio_write_string {
  line l;  // inout
  const zelk_std_string* value;
  uint8_t justified;
  int32_t field;
};

}  // namespace

// A call hands the callee the address of its parameter record: the record type is the callee's
// own, so the link sees one type for each procedure, whatever the caller names its copy.
extern "C" {
void std__textio__readO7(void* p);
void std__textio__readO8(void* p);
void std__textio__writeO4(void* p);
void std__textio__writeO7(void* p);
}

namespace {

struct read_scalar_params {
  line l;  // inout
  uint8_t value;
  // Must not be written when reporting is true: the caller's record then ends before this field.
  bool good;  // absent in the reporting form
};
struct read_vector_params {
  line l;  // inout
  // An output although declared const: the elements behind the descriptor are overwritten, while
  // the descriptor itself stays as it is.
  const zelk_std_string* value;
  bool good;  // absent in the reporting form
};
struct write_scalar_params {
  line l;  // inout
  uint8_t value;
  uint8_t justified;
  int32_t field;
};
struct write_vector_params {
  line l;  // inout
  const zelk_std_string* value;
  uint8_t justified;
  int32_t field;
};

// One above '-', and the same number that ELAB_BODY stores for a character that is no literal.
constexpr uint8_t not_a_literal = 9;

inline const char* line_chars(line l) { return reinterpret_cast<const char*>(l + 1); }

// Looks at the first character before consuming it, so the first one that is not blank stays in
// the line for the next read. A null or empty line ends the loop.
void skip_whitespace(line& l) {
  while (l != nullptr && l->length != 0) {
    // The cast is needed for the comparison with 160: where char is signed, that byte would be
    // negative and would not match.
    uint8_t c = uint8_t(line_chars(l)[0]);
    if (c != ' ' && c != 160 && c != 9)
      return;
    textio_read_char p{l, 0};
    std__textio__readO8(&p);
    l = p.l;
  }
}

// The line is stored back even when the read fails. Callers test the returned flag before they use
// c.
bool read_char(line& l, uint8_t& c) {
  textio_read_char_good p{l, 0, false};
  std__textio__readO7(&p);
  l = p.l;
  c = p.value;
  return p.good;
}

// One message: up to three pieces joined (the middle one a character or nothing).
void report_at(const char* before, const char* c, const char* after, int32_t line, int32_t col, bool ieee) {
  char text[128];
  size_t n = 0;
  // A null piece contributes nothing, so a fixed message is passed as the first piece alone. Text
  // beyond 128 bytes is cut off.
  for (const char* piece : {before, c, after})
    for (const char* q = piece; q != nullptr && *q != 0 && n < sizeof(text); q++)
      text[n++] = *q;
  zelk_string_bounds b{1, int32_t(n), DIR_TO, uint32_t(n)};
  zelk_std_string msg{text, &b};
  zelk_source_location loc{body_file, line, col};
  if (ieee)
    __zelk_ieee_assert_failed(&msg, 2, &loc);
  else
    __zelk_report(&msg, 2, &loc);
}

// The character read is part of the message, whatever it is (a NUL included).
void report_char(const char* before, uint8_t c, const char* after, int32_t line, int32_t col, bool ieee) {
  // The two fixed pieces and the character must fit in these 128 bytes together, as the loops
  // below copy without counting. A new message has to respect that.
  char text[128];
  size_t n = 0;
  for (const char* q = before; *q != 0; q++)
    text[n++] = *q;
  // Stored on its own and not through a string loop, which would stop at a NUL and lose the
  // character.
  text[n++] = char(c);
  for (const char* q = after; *q != 0; q++)
    text[n++] = *q;
  zelk_string_bounds b{1, int32_t(n), DIR_TO, uint32_t(n)};
  zelk_std_string msg{text, &b};
  zelk_source_location loc{body_file, line, col};
  if (ieee)
    __zelk_ieee_assert_failed(&msg, 2, &loc);
  else
    __zelk_report(&msg, 2, &loc);
}

// Messages and their places for one family of reads.
struct read_messages {
  const char* end_of_string;
  int32_t eos_line, eos_col;
  const char* begins_underscore;
  int32_t begins_line;
  const char* two_underscores;
  int32_t two_line;
  // Null for the plain vector read, which takes one character per element and so has nothing to
  // drop.
  const char* truncated;  // oread, hread
  int32_t truncated_line;
};

const read_messages vector_msgs = {
    "STD_LOGIC_1164.READ(STD_ULOGIC_VECTOR) End of string encountered", 1227, 11,
    "STD_LOGIC_1164.READ(STD_ULOGIC_VECTOR) String begins with an \"_\"", 1233,
    "STD_LOGIC_1164.READ(STD_ULOGIC_VECTOR) Two underscores detected in input string \"__\"", 1237, nullptr, 0};
const read_messages oread_msgs = {"STD_LOGIC_1164.OREAD End of string encountered", 1378, 11,
                                  "STD_LOGIC_1164.OREAD String begins with an \"_\"", 1384,
                                  "STD_LOGIC_1164.OREAD Two underscores detected in input string \"__\"", 1388,
                                  "STD_LOGIC_1164.OREAD Vector truncated", 1408};
const read_messages hread_msgs = {"STD_LOGIC_1164.HREAD End of string encountered", 1521, 11,
                                  "STD_LOGIC_1164.HREAD String begins with an \"_\"", 1528,
                                  "STD_LOGIC_1164.HREAD Two underscores detected in input string \"__\"", 1532,
                                  "STD_LOGIC_1164.HREAD Vector truncated", 1552};

constexpr char bad_literal_before[] = "STD_LOGIC_1164.READ(STD_ULOGIC) Error: Character '";
constexpr char vector_bad_literal_before[] = "STD_LOGIC_1164.READ(STD_ULOGIC_VECTOR) Error: Character '";
constexpr char bad_literal_after[] = "' read, expected STD_ULOGIC literal.";
// Each sizeof includes a NUL; taking one off leaves the two texts plus the one character placed
// between them, which is the length of the finished message.
static_assert(sizeof(bad_literal_before) + sizeof(bad_literal_after) - 1 == 87);
static_assert(sizeof(vector_bad_literal_before) + sizeof(bad_literal_after) - 1 == 94);

void read_scalar(read_scalar_params* p, bool reporting) {
  // Set before any reading, so that every failure leaves 'U' in the result.
  p->value = U;
  skip_whitespace(p->l);
  uint8_t c;
  if (!read_char(p->l, c)) {
    if (reporting)
      report_at("STD_LOGIC_1164.READ(STD_ULOGIC) End of string encountered", nullptr, nullptr, 1199, 7, false);
    else
      p->good = false;
    return;
  }
  // The offending character has been taken from the line by now and is not put back.
  if (ieee__std_logic_1164__char_to_mvl9plus[c] == not_a_literal) {
    if (reporting)
      report_char(bad_literal_before, c, bad_literal_after, 1204, 7, false);
    else
      p->good = false;
    return;
  }
  p->value = ieee__std_logic_1164__char_to_mvl9[c];
  if (!reporting)
    p->good = true;
}

inline uint8_t* out_elements(const zelk_std_string* v) { return static_cast<uint8_t*>(const_cast<void*>(v->base)); }

// Both vector readers call this first, and write the real value only after a complete read. A
// failure therefore leaves the whole vector 'U' and not a partial value.
void fill_u(const zelk_std_string* v) {
  uint8_t* e = out_elements(v);
  for (uint32_t k = 0; k < length(v); k++)
    e[k] = U;
}

// Fails a vector read: the flag form clears the flag, the reporting form prints the message.
void fail(read_vector_params* p, bool reporting, const char* msg, int32_t line, int32_t col) {
  if (reporting)
    report_at(msg, nullptr, nullptr, line, col, false);
  else
    p->good = false;
}

void read_vector(read_vector_params* p, bool reporting) {
  uint32_t n = length(p->value);
  check_result_size(n);
  fill_u(p->value);
  skip_whitespace(p->l);
  // An empty vector succeeds without needing a character, though leading blanks have been consumed
  // by then.
  if (n == 0) {
    if (!reporting)
      p->good = true;
    return;
  }
  uint64_t mark = __zelk_stack2_mark();
  // The elements gather here, and the target is overwritten only once all n have arrived.
  auto* buf = static_cast<uint8_t*>(__zelk_stack2_allocate(n));
  uint8_t c;
  bool ok = read_char(p->l, c);
  // Set early and cleared by whichever failure ends the loop, so the success path has nothing left
  // to do.
  if (!reporting)
    p->good = true;
  uint32_t i = 0;
  bool underscore = false;
  const read_messages& m = vector_msgs;
  for (;;) {
    if (!ok) {
      fail(p, reporting, m.end_of_string, m.eos_line, m.eos_col);
      break;
    }
    // An underscore may separate elements but may not come first or follow another. For four
    // elements "10_1Z" is accepted, while "_101" and "1__01" fail.
    if (c == '_') {
      if (i == 0) {
        fail(p, reporting, m.begins_underscore, m.begins_line, 13);
        break;
      }
      if (underscore) {
        fail(p, reporting, m.two_underscores, m.two_line, 13);
        break;
      }
      underscore = true;
    } else if (ieee__std_logic_1164__char_to_mvl9plus[c] == not_a_literal) {
      if (reporting)
        report_char(vector_bad_literal_before, c, bad_literal_after, 1245, 11, false);
      else
        p->good = false;
      break;
    } else {
      buf[i++] = ieee__std_logic_1164__char_to_mvl9[c];
      // Leaves before the next character is read, so whatever follows the last element, even an
      // underscore, stays in the line.
      if (i == n) {
        __zelk_memcpy(out_elements(p->value), buf, n);
        break;
      }
      underscore = false;
    }
    ok = read_char(p->l, c);
  }
  __zelk_stack2_release(mark);
}

// One digit into w elements; 'Z' and 'X' stand for w of themselves.
bool digit_bits(uint8_t c, uint8_t* e, uint32_t w, bool report) {
  int d = -1;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (w == 4 && c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else if (w == 4 && c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  // The digits 8 and 9 passed the first test, which does not look at the width, and are turned
  // down here for octal.
  if (w == 3 && d > 7)
    d = -1;
  if (d >= 0) {
    // Highest bit first: 'A' is 10, and with w = 4 its elements are '1', '0', '1', '0'.
    for (uint32_t b = 0; b < w; b++)
      e[b] = (d >> (w - 1 - b)) & 1 ? L1 : L0;
    return true;
  }
  // Upper case only, unlike the hexadecimal digits: 'x' and 'z' are refused.
  if (c == 'Z' || c == 'X') {
    for (uint32_t b = 0; b < w; b++)
      e[b] = c == 'Z' ? Z : X;
    return true;
  }
  if (report) {
    if (w == 3)
      report_char("STD_LOGIC_1164.OREAD Error: Read a '", c, "', expected an Octal character (0-7).", 1298, 9, true);
    else
      report_char("STD_LOGIC_1164.HREAD Error: Read a '", c, "', expected a Hex character (0-F).", 1441, 9, true);
  }
  return false;
}

void read_based_vector(read_vector_params* p, bool reporting, uint32_t w) {
  const read_messages& m = w == 3 ? oread_msgs : hread_msgs;
  uint32_t n = length(p->value);
  // Reads whole digits, so up to w - 1 elements too many may arrive. A five-element vector in
  // hexadecimal takes ne = 2 digits into 8 elements, and the first pad = 3 of them are dropped.
  uint32_t ne = (n + w - 1) / w;
  uint32_t pad = w * ne - n;
  check_result_size(w * ne);
  uint64_t mark = __zelk_stack2_mark();
  auto* buf = static_cast<uint8_t*>(__zelk_stack2_allocate(w * ne));
  fill_u(p->value);
  skip_whitespace(p->l);
  // The buffer exists by now, so this exit has to release the mark too, as do the error exits in
  // the loop below.
  if (n == 0) {
    if (!reporting)
      p->good = true;
    __zelk_stack2_release(mark);
    return;
  }
  uint8_t c;
  bool ok = read_char(p->l, c);
  uint32_t i = 0;
  bool underscore = false;
  while (i < ne) {
    if (!ok) {
      fail(p, reporting, m.end_of_string, m.eos_line, m.eos_col);
      __zelk_stack2_release(mark);
      return;
    }
    if (c == '_') {
      if (i == 0 || underscore) {
        if (i == 0)
          fail(p, reporting, m.begins_underscore, m.begins_line, 13);
        else
          fail(p, reporting, m.two_underscores, m.two_line, 13);
        __zelk_stack2_release(mark);
        return;
      }
      underscore = true;
    } else {
      // Writes straight into the digit's own group of w elements; i moves on only after success,
      // so underscores take no space.
      if (!digit_bits(c, buf + w * i, w, reporting)) {
        if (!reporting)
          p->good = false;
        __zelk_stack2_release(mark);
        return;
      }
      i++;
      underscore = false;
    }
    // After the last digit nothing more is read, and the rest of the line is left for the next
    // call.
    if (i < ne)
      ok = read_char(p->l, c);
  }
  // 'X' and 'Z' among the dropped elements are no truncation: only an or-reduction of '1' is.
  uint8_t dropped = L0;
  // Folds the dropped elements from right to left. They need no bound check, as digit_bits stores
  // just '0', '1', 'X' and 'Z'.
  for (uint32_t k = pad; k-- > 0;)
    dropped = ieee__std_logic_1164__or_table[9 * buf[k] + dropped];
  // For five elements "1A" is "00011010": the dropped part is "000" and the result "11010". "3A"
  // drops "001", so it fails and the target stays 'U'.
  if (dropped == L1) {
    fail(p, reporting, m.truncated, m.truncated_line, 9);
  } else {
    if (!reporting)
      p->good = true;
    __zelk_memcpy(out_elements(p->value), buf + pad, n);
  }
  __zelk_stack2_release(mark);
}

// The called procedure may return a different line, so the caller's record is updated after the
// write.
void write_string(write_vector_params* p, const zelk_std_string* text) {
  textio_write_string w{p->l, text, p->justified, p->field};
  std__textio__writeO7(&w);
  p->l = w.l;
}

}  // namespace

extern "C" {

// In each pair below, the first form returns its outcome in the flag and the second reports
// failures as messages.
void ieee__std_logic_1164__readO1(read_scalar_params* p) { read_scalar(p, false); }
void ieee__std_logic_1164__readO2(read_scalar_params* p) { read_scalar(p, true); }
void ieee__std_logic_1164__readO3(read_vector_params* p) { read_vector(p, false); }
void ieee__std_logic_1164__readO4(read_vector_params* p) { read_vector(p, true); }
void ieee__std_logic_1164__oreadO1(read_vector_params* p) { read_based_vector(p, false, 3); }
void ieee__std_logic_1164__oreadO2(read_vector_params* p) { read_based_vector(p, true, 3); }
void ieee__std_logic_1164__hreadO1(read_vector_params* p) { read_based_vector(p, false, 4); }
void ieee__std_logic_1164__hreadO2(read_vector_params* p) { read_based_vector(p, true, 4); }

void ieee__std_logic_1164__writeO1(write_scalar_params* p) {
  // The position is checked before the lookup, because the character table has nine entries and no
  // spare one for other bytes.
  textio_write_char w{p->l, uint8_t(ieee__std_logic_1164__mvl9_to_char[checked(p->value, line_conversions)]),
                      p->justified, p->field};
  std__textio__writeO4(&w);
  p->l = w.l;
}

void ieee__std_logic_1164__writeO2(write_vector_params* p) {
  uint32_t n = length(p->value);
  check_result_size(n);
  // The characters live on the secondary stack just for the write below and are released after it.
  // An empty vector is passed on as an empty string with the bounds 1 to 0.
  uint64_t mark = __zelk_stack2_mark();
  auto* s = static_cast<char*>(__zelk_stack2_allocate(n));
  const uint8_t* a = elements(p->value);
  for (uint32_t k = 0; k < n; k++)
    s[k] = ieee__std_logic_1164__mvl9_to_char[checked(a[k], line_conversions)];
  zelk_string_bounds b{1, int32_t(n), DIR_TO, n};
  zelk_std_string text{s, &b};
  write_string(p, &text);
  __zelk_stack2_release(mark);
}

namespace {
// owrite and hwrite: the vector's octal or hexadecimal string, written as a string is.
void write_based(write_vector_params* p, void (*to_based)(zelk_std_string*, const zelk_std_string*)) {
  // Taken before the conversion, which leaves its string on the secondary stack. The release has
  // to wait until the write has used it.
  uint64_t mark = __zelk_stack2_mark();
  zelk_std_string text;
  to_based(&text, p->value);
  write_string(p, &text);
  __zelk_stack2_release(mark);
}
}  // namespace

// An empty vector ends in the index check of the conversion here and in hwrite, unlike the plain
// vector write, which accepts it.
void ieee__std_logic_1164__owrite(write_vector_params* p) { write_based(p, ieee__std_logic_1164__to_ostring); }

void ieee__std_logic_1164__hwrite(write_vector_params* p) { write_based(p, ieee__std_logic_1164__to_hstring); }

}  // extern "C"
