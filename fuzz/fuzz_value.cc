// 'value of every scalar kind on any text with any string bounds. The first byte picks the kind
// and the bounds, the rest is the text.
#include <vector>

#include "harness.hh"
#include "zelk.h"

extern "C" {
extern const zelk_rtin_type_enum std__standard__boolean__RTI;
extern const zelk_rtin_type_enum std__standard__bit__RTI;
extern const zelk_rtin_type_enum std__standard__character__RTI;
extern const zelk_rtin_type_enum std__standard__severity_level__RTI;
extern const zelk_rtin_type_physical std__standard__time__BT__RTI;
extern const zelk_rtin_subtype_scalar std__standard__time__RTI;
extern const zelk_rtin_type_enum ieee__std_logic_1164__std_ulogic__RTI;
// The library of ieee.std_logic_1164, which the design's units would provide.
extern const zelk_rtin_type_scalar ieee__RTI;
const zelk_rtin_type_scalar ieee__RTI = {{ZELK_RTIK_LIBRARY, 0, 0, 0}, "ieee"};
}

namespace {

// A 32-bit physical type and an enumeration too long for 8 bits, which the standard packages
// do not have.
const zelk_rtin_unit64 m_unit = {{ZELK_RTIK_UNIT64, 0, 0, 0}, "m", 1};
const zelk_rtin_unit64 km_unit = {{ZELK_RTIK_UNIT64, 0, 0, 0}, "km", 1000};
const zelk_rtin_unit64 mm_unit = {{ZELK_RTIK_UNIT64, 0, 0, 0}, "mm", 1000000};
const zelk_rti_access dist_units[] = {&m_unit.common, &km_unit.common, &mm_unit.common};
const zelk_rtin_type_physical dist_rti = {{ZELK_RTIK_TYPE_P32, 0, 0, 0}, "dist", 3, dist_units};

struct wide_enum {
  char names[300][8];
  const char* table[300];
  zelk_rtin_type_enum rti;
  wide_enum() : rti{{ZELK_RTIK_TYPE_E32, 0, 0, 0}, "wide", 300, table} {
    for (int i = 0; i < 300; i++) {
      std::snprintf(names[i], sizeof names[i], "w%d", i);
      table[i] = names[i];
    }
  }
};
const wide_enum wide;

struct input {
  uint8_t kind;
  const zelk_std_string* str;
};

void body(void* p) {
  auto* in = static_cast<input*>(p);
  const zelk_std_string* s = in->str;
  switch (in->kind % 11) {
    case 0: __zelk_value_b1(s, &std__standard__boolean__RTI.common); break;
    case 1: __zelk_value_b1(s, &std__standard__bit__RTI.common); break;
    case 2: __zelk_value_e8(s, &std__standard__character__RTI.common); break;
    case 3: __zelk_value_e8(s, &std__standard__severity_level__RTI.common); break;
    case 4: __zelk_value_e8(s, &ieee__std_logic_1164__std_ulogic__RTI.common); break;
    case 5: __zelk_value_e32(s, &wide.rti.common); break;
    case 6: __zelk_value_i32(s); break;
    case 7: __zelk_value_i64(s); break;
    case 8: __zelk_value_f64(s); break;
    case 9: __zelk_value_p64(s, &std__standard__time__BT__RTI.common); break;
    default: __zelk_value_p32(s, &dist_rti.common); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  fuzz::init_run_time();
  uint8_t sel = data[0];
  uint32_t n = uint32_t(size - 1);
  uint8_t dir = (sel >> 6) & 1 ? DIR_DOWNTO : DIR_TO;
  // Exactly the text's bytes, so that a read past its end is seen.
  char* text = static_cast<char*>(std::malloc(n > 0 ? n : 1));
  std::memcpy(text, data + 1, n);
  zelk_string_bounds b = fuzz::text_bounds(uint8_t(sel >> 4), n, dir, -7);
  zelk_std_string s{text, &b};
  input in{uint8_t(sel % 16), &s};
  fuzz::guarded(body, &in);
  std::free(text);
  return 0;
}
