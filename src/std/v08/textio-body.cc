// std.textio, body: its elaboration and the line model shared by the read procedures.
//
// A line is the address of one heap block: its string_bounds record, then its characters. A
// block is never resized: a shorter line is a new block, and the old one is given back.
#include <cstring>

#include "zelk.h"

namespace {

constexpr const char* body_file = "../../src/std/v08/textio-body.vhdl";
constexpr int32_t line_keep_from_slice = 262;

// One element of time_names: 8 bytes of time, 3 characters, padded to 16 bytes.
struct time_unit {
  int64_t val;
  char name[3];
};
static_assert(sizeof(time_unit) == 16);

// Parameter record of line_keep_from and line_drop_through.
struct line_position_params {
  zelk_string_bounds* l;  // the line, inout
  int32_t position;
};

inline char* line_chars(zelk_string_bounds* l) { return reinterpret_cast<char*>(l + 1); }

zelk_string_bounds* new_line(int32_t left, int32_t right, uint8_t dir, uint32_t length) {
  auto* l = static_cast<zelk_string_bounds*>(__zelk_allocate(uint32_t(sizeof(zelk_string_bounds)) + length));
  *l = {left, right, dir, length};
  return l;
}

// The characters from p to the line's right end, or from the offset of p: reading procedures keep
// the index values of what remains. A slice that does not lie within the line is a bound check
// failure, as the slice L(p to L'right) would be.
// The position is taken in 64 bits so that one past either end of the integer range is fine.
void keep_from(line_position_params* params, int64_t p) {
  zelk_string_bounds* l = params->l;
  if (l == nullptr)
    return;
  int64_t left = l->left, right = l->right;
  zelk_string_bounds* nl;
  if (left < right) {
    if (p > right) {
      nl = new_line(1, 0, DIR_TO, 0);
    } else {
      int64_t off = p - left, n = right - p + 1;
      if (off < 0 || off + n > int64_t(l->length)) [[unlikely]]
        __zelk_bound_check_failed(body_file, line_keep_from_slice);
      nl = new_line(int32_t(p), int32_t(right), DIR_TO, uint32_t(n));
      std::memcpy(line_chars(nl), line_chars(l) + off, size_t(n));
    }
  } else {
    if (p < right) {
      nl = new_line(1, 0, DIR_TO, 0);
    } else {
      int64_t off = left - p, n = p - right + 1;
      if (off < 0 || off + n > int64_t(l->length)) [[unlikely]]
        __zelk_bound_check_failed(body_file, line_keep_from_slice);
      nl = new_line(int32_t(p), int32_t(right), DIR_DOWNTO, uint32_t(n));
      std::memcpy(line_chars(nl), line_chars(l) + off, size_t(n));
    }
  }
  __zelk_deallocate(l);
  params->l = nl;
}

}  // namespace

extern "C" {

extern uint8_t std__textio__ELABORATED;
void std__textio__ELAB_SPEC(void);

time_unit std__textio__time_names[8];
uint8_t std__textio__nbsp;

// 'foreign values of the three subprograms whose bodies live in the run time.
char std__textio__untruncated_text_read__foreign[14];
char std__textio__textio_read_real__foreign[14];
char std__textio__textio_write_real__foreign[14];

void std__textio__ELAB_BODY(void) {
  if (std__textio__ELABORATED == 1)
    return;
  std__textio__ELABORATED = 1;
  std__textio__ELAB_SPEC();

  static const time_unit units[8] = {
      {1, {'f', 's', ' '}},
      {1000, {'p', 's', ' '}},
      {1000000, {'n', 's', ' '}},
      {1000000000, {'u', 's', ' '}},
      {1000000000000, {'m', 's', ' '}},
      {1000000000000000, {'s', 'e', 'c'}},
      {60000000000000000, {'m', 'i', 'n'}},
      {3600000000000000000, {'h', 'r', ' '}},
  };
  std::memcpy(std__textio__time_names, units, sizeof(units));
  std__textio__nbsp = 160;
  static const char intrinsic[14] = {'Z', 'E', 'L', 'K', ' ', 'i', 'n', 't', 'r', 'i', 'n', 's', 'i', 'c'};
  std::memcpy(std__textio__untruncated_text_read__foreign, intrinsic, 14);
  std::memcpy(std__textio__textio_read_real__foreign, intrinsic, 14);
  std::memcpy(std__textio__textio_write_real__foreign, intrinsic, 14);
}

// Horizontal tab, space and non-breaking space; no other character counts as a blank.
bool std__textio__textio_is_blank(uint8_t c) { return c == 9 || c == 32 || c == 160; }

void std__textio__line_keep_from(line_position_params* params) { keep_from(params, params->position); }

// Removes the characters up to and including the position.
void std__textio__line_drop_through(line_position_params* params) {
  zelk_string_bounds* l = params->l;
  if (l == nullptr)
    return;
  keep_from(params, l->left < l->right ? int64_t(params->position) + 1 : int64_t(params->position) - 1);
}

}  // extern "C"
