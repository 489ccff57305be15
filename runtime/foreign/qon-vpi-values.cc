#include "qon-vpi-values.hh"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qon-astdio.hh"
#include "qon-callbacks.hh"
#include "qon-hooks.hh"
#include "qon-rtis_addr.hh"
#include "qon-signals.hh"
#include "qon-vpi-callbacks.hh"
#include "qon-vpi-handles.hh"
#include "qon-vpi-trace.hh"

namespace qon::vpi {

using namespace avhpi;
using namespace vcd;

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

void get_value_obj(const vhpihandlet& obj, verilog_wire_info& w) {
  w = verilog_wire_info{};
  switch (vhpi_get_kind(obj)) {
    case VHPICONSTDECLK:
    case VHPIGENERICDECLK:
    case VHPIINDEXEDNAMEK:
    case VHPIPORTDECLK:
    case VHPISIGDECLK:
      get_verilog_wire(obj, w);
      break;
    default:
      break;
  }
}

void get_value_obj(const struct_vpihandle* h, verilog_wire_info& w) { get_value_obj(h->object_handle, w); }

namespace {

constexpr int32_t map_std_e8_int[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
constexpr char map_std_b1[] = "01";

// std_ulogic positions.
constexpr uint8_t pos_u = 0, pos_x = 1, pos_0 = 2, pos_1 = 3, pos_z = 4, pos_w = 5, pos_l = 6,
                  pos_h = 7, pos_dash = 8;

std::vector<uint8_t> digits;  // digit array of vpi_put_value, kept between calls

// A force this layer queued that the kernel has not applied yet. The kernel ignores a release
// in the update that applies a force of the same signal, so a client's release after its own
// force in one cycle turns that force into the release instead.
struct pending_force {
  zelk_signal* sig;            // forced signal
  uint8_t mode;                // signals::FORCE_DRIVING or signals::FORCE_EFFECTIVE
  signals::force_value* req;   // its request in the kernel's queue; null once withdrawn
};
std::vector<pending_force> pending_forces;  // forces of the current cycle, in put order
bool clear_armed = false;                   // a cell on cb_signals_updated will clear them

// After the update that applied them, the forces are no longer pending.
void clear_pending_forces(void*) {
  pending_forces.clear();
  clear_armed = false;
}

// Records the force just queued for sig (the last request of the kernel's queue).
void note_force(zelk_signal* sig, uint8_t mode) {
  pending_forces.push_back({sig, mode, signals::force_value_last});
  if (!clear_armed) {
    callbacks::register_callback(hooks::cb_signals_updated, callbacks::ONESHOT, clear_pending_forces, nullptr);
    clear_armed = true;
  }
}

// Turns the pending forces of sig that this layer queued into releases; false when it has none.
bool withdraw_forces(zelk_signal* sig, uint8_t mode) {
  bool any = false;
  for (pending_force& p : pending_forces) {
    if (p.sig != sig || p.mode != mode || p.req == nullptr)
      continue;
    for (signals::force_value* r = signals::force_value_first; r != nullptr; r = r->next)
      if (r == p.req && r->kind == signals::FORCE && r->sig == sig && r->mode == mode) {
        r->kind = signals::RELEASE;
        any = true;
        break;
      }
    p.req = nullptr;
  }
  return any;
}

// Element idx of a vector wire; constants and generics are read from their storage, whose
// elements are bytes in element order.
uint8_t vector_element(const verilog_wire_info& w, uint32_t idx) {
  if (w.value_kind == VCD_VARIABLE)
    return static_cast<const uint8_t*>(w.object_address)[idx];
  return *static_cast<const uint8_t*>(verilog_wire_val(w, idx));
}

uint8_t scalar_u8(const verilog_wire_info& w) { return *static_cast<const uint8_t*>(verilog_wire_val(w)); }
int32_t scalar_i32(const verilog_wire_info& w) {
  int32_t v;
  std::memcpy(&v, verilog_wire_val(w), sizeof v);
  return v;
}

char std_char(uint8_t pos) { return pos <= 8 ? map_std_e8[pos] : '?'; }

char* put_bin(char* p, uint32_t v, int nbits) {
  for (int i = nbits - 1; i >= 0; --i)
    *p++ = char('0' + ((v >> i) & 1));
  return p;
}

// The number of characters of the binary text of w; 0 for a wire that has none.
uint32_t bin_length(const verilog_wire_info& w) {
  switch (w.wire_type) {
    case VCD_ENUM8: return 8;
    case VCD_BOOL:
    case VCD_BIT:
    case VCD_STDLOGIC: return 1;
    case VCD_INTEGER32: return 32;
    case VCD_BITVECTOR:
    case VCD_STDLOGIC_VECTOR: return get_wire_length(w);
    default: return 0;
  }
}

// The n = bin_length(w) characters of the text of w, at p.
void write_bin(const verilog_wire_info& w, char* p, uint32_t n) {
  switch (w.wire_type) {
    case VCD_ENUM8:
      put_bin(p, scalar_u8(w), 8);
      break;
    case VCD_BOOL:
    case VCD_BIT:
      *p = map_std_b1[scalar_u8(w) != 0];
      break;
    case VCD_INTEGER32:
      put_bin(p, uint32_t(scalar_i32(w)), 32);
      break;
    case VCD_STDLOGIC:
      *p = std_char(scalar_u8(w));
      break;
    case VCD_BITVECTOR:
      for (uint32_t i = 0; i < n; ++i)
        *p++ = map_std_b1[vector_element(w, i) != 0];
      break;
    default:
      for (uint32_t i = 0; i < n; ++i)
        *p++ = std_char(vector_element(w, i));
      break;
  }
}

// The text is written in place, its length known first.
__attribute__((noinline)) char* vpi_get_value_bin_general(const verilog_wire_info& w) {
  vstrings::reset(buf_value);
  const uint32_t n = bin_length(w);
  if (n == 0) {
    refuse("vpi_get_value: vpiBinStrVal, unknown mType");
    return nullptr;
  }
  char* p = vstrings::extend(buf_value, int32_t(n + 1));
  write_bin(w, p, n);
  p[n] = '\0';
  return vstrings::get_c_string(buf_value);
}

// A bit or std_ulogic scalar, as a client reads at each change it is told of (cocotb's edges):
// its character in the buffer it already has, left as the general path leaves it.
inline char* vpi_get_value_bin(const verilog_wire_info& w) {
  if ((w.wire_type == VCD_STDLOGIC || w.wire_type == VCD_BIT || w.wire_type == VCD_BOOL) && buf_value.max >= 2) [[likely]] {
    const uint8_t v = scalar_u8(w);
    char* p = buf_value.str;
    p[0] = w.wire_type == VCD_STDLOGIC ? std_char(v) : map_std_b1[v != 0];
    p[1] = '\0';
    buf_value.len = 2;
    return p;
  }
  return vpi_get_value_bin_general(w);
}

int32_t std_int(uint8_t pos) { return pos <= 8 ? map_std_e8_int[pos] : 0; }

int32_t vpi_get_value_int(const verilog_wire_info& w) {
  uint32_t res = 0;  // vectors wrap: only the last 32 elements count
  switch (w.wire_type) {
    case VCD_ENUM8:
      return scalar_u8(w);
    case VCD_BOOL:
    case VCD_BIT:
      return scalar_u8(w) != 0;
    case VCD_INTEGER32:
      return scalar_i32(w);
    case VCD_STDLOGIC:
      return std_int(scalar_u8(w));
    case VCD_BITVECTOR:
      for (uint32_t i = 0, n = get_wire_length(w); i < n; ++i)
        res = res * 2 + (vector_element(w, i) != 0);
      return int32_t(res);
    case VCD_STDLOGIC_VECTOR:
      for (uint32_t i = 0, n = get_wire_length(w); i < n; ++i)
        res = res * 2 + uint32_t(std_int(vector_element(w, i)));
      return int32_t(res);
    default:
      refuse("vpi_get_value: vpiIntVal, unknown mType");
      return -1;
  }
}

// One bit as an IEEE 1364 scalar: a weak '0' or '1' reads as the strong one, and every value
// with no logic level ('U', 'X', 'W', '-') as vpiX. Any other object has no scalar value, and
// gets none that a client could take for one.
int32_t vpi_get_value_scalar(const verilog_wire_info& w) {
  switch (w.wire_type) {
    case VCD_BOOL:
    case VCD_BIT:
      return scalar_u8(w) != 0 ? vpi1 : vpi0;
    case VCD_STDLOGIC:
      switch (scalar_u8(w)) {
        case pos_0:
        case pos_l:
          return vpi0;
        case pos_1:
        case pos_h:
          return vpi1;
        case pos_z:
          return vpiZ;
        default:
          return vpiX;
      }
    default:
      refuse("vpi_get_value: vpiScalarVal of an object that is not one bit");
      return vpiUndefined;
  }
}

int32_t range_bound(const void* range, zelk_rti_access base, bool left) {
  switch (base->kind) {
    case ZELK_RTIK_TYPE_B1:
    case ZELK_RTIK_TYPE_E8: {
      auto* r = static_cast<const zelk_range_e8*>(range);
      return left ? r->left : r->right;
    }
    case ZELK_RTIK_TYPE_E32: {
      auto* r = static_cast<const zelk_range_e32*>(range);
      return int32_t(left ? r->left : r->right);
    }
    case ZELK_RTIK_TYPE_I32: {
      auto* r = static_cast<const zelk_range_i32*>(range);
      return left ? r->left : r->right;
    }
    case ZELK_RTIK_TYPE_I64: {
      auto* r = static_cast<const zelk_range_i64*>(range);
      return int32_t(left ? r->left : r->right);
    }
    default:
      return 0;
  }
}

int32_t vpi_get_value_range(int32_t type, const vhpihandlet& obj) {
  verilog_wire_info w{};
  get_value_obj(obj, w);
  bool left = type == vpiLeftRange;
  if (is_vector_kind(w.wire_type))
    return left ? w.vector_range->left : w.vector_range->right;
  if (w.wire_type == VCD_ARRAY) {
    const zelk_rtin_type_array* arr = rtis_addr::get_base_array_type(w.array_type_rti);
    zelk_rti_access index_base = rtis_addr::get_base_type(arr->indexes[0]);
    const void* bounds = w.array_bounds;
    const void* range = rtis_addr::extract_range(bounds, index_base);
    return range != nullptr ? range_bound(range, index_base, left) : 0;
  }
  return 0;
}

}  // namespace

// The notice of a format that vpi_get_value, vpi_put_value or a value-change registration does
// not serve.
void unserved_format(std::string_view fn, int32_t format) {
  const char* what;
  switch (format) {
    case vpiOctStrVal: what = "vpiNet, vpiOctStrVal"; break;
    case vpiDecStrVal: what = "vpiNet, vpiDecStrVal"; break;
    case vpiHexStrVal: what = "vpiNet, vpiHexStrVal"; break;
    case vpiScalarVal: what = "vpiNet, vpiScalarVal"; break;
    case vpiRealVal: what = "vpiRealVal"; break;
    case vpiStringVal: what = "vpiStringVal"; break;
    case vpiVectorVal: what = "vpiVectorVal"; break;
    case vpiStrengthVal: what = "vpiStrengthVal"; break;
    case vpiTimeVal: what = "vpiTimeVal"; break;
    case vpiObjTypeVal: what = "vpiObjTypeVal"; break;
    default: what = "unknown mFormat"; break;
  }
  char text[128];
  const int n = std::snprintf(text, sizeof text, "%.*s: %s", int(fn.size()), fn.data(), what);
  refuse(std::string_view(text, std::min(size_t(n), sizeof text - 1)));
}

namespace {

// A value not given is none: each member of the record is null or zero, so that a client that
// reads it as given finds a null text, vector or time rather than what it held before.
// A scalar of zero would be vpi0: a refused scalar is vpiUndefined, no scalar value.
void refused_value(s_vpi_value* v) {
  std::memset(&v->value, 0, sizeof v->value);
  if (v->format == vpiScalarVal)
    v->value.scalar = vpiUndefined;
}

}  // namespace

bool change_format_served(int32_t type, const verilog_wire_info& w, int32_t format) {
  const bool range = type == vpiLeftRange || type == vpiRightRange;
  switch (format) {
    case vpiSuppressVal:
      return true;
    case vpiBinStrVal:
      if (bin_length(w) != 0)
        return true;
      refuse("vpi_register_cb: vpiBinStrVal, unknown mType");
      return false;
    case vpiIntVal:
      if (range || bin_length(w) != 0)
        return true;
      refuse("vpi_register_cb: vpiIntVal, unknown mType");
      return false;
    case vpiScalarVal:
      if (w.wire_type == VCD_BOOL || w.wire_type == VCD_BIT || w.wire_type == VCD_STDLOGIC)
        return true;
      refuse("vpi_register_cb: vpiScalarVal of an object that is not one bit");
      return false;
    default:
      unserved_format("vpi_register_cb", format);
      return false;
  }
}

void prepare_change_value(struct_vpihandle* h) {
  if (h->cb_value.format != vpiBinStrVal)
    return;
  h->cb_text.assign(bin_length(h->cb_wire), '0');
  // A signal's value stays where its record says for the whole run.
  if (h->cb_wire.wire_type == VCD_STDLOGIC)
    h->cb_std_logic = static_cast<const uint8_t*>(verilog_wire_val(h->cb_wire));
}

void get_change_value(struct_vpihandle* h) {
  s_vpi_value& v = h->cb_value;
  const verilog_wire_info& w = h->cb_wire;
  switch (v.format) {
    case vpiBinStrVal: {
      // A bit or std_ulogic scalar, as at most changes a client is told of: its one character.
      char* p = h->cb_text.data();
      if (w.wire_type == VCD_STDLOGIC) [[likely]]
        *p = std_char(scalar_u8(w));
      else
        write_bin(w, p, uint32_t(h->cb_text.size()));
      v.value.str = p;
      break;
    }
    case vpiIntVal:
      v.value.integer = h->cb_obj_type == vpiLeftRange || h->cb_obj_type == vpiRightRange
                            ? vpi_get_value_range(h->cb_obj_type, h->object_handle)
                            : vpi_get_value_int(w);
      break;
    case vpiScalarVal:
      v.value.scalar = vpi_get_value_scalar(w);
      break;
    default:
      break;  // vpiSuppressVal: no value
  }
}

void get_value(int32_t type, const vhpihandlet& obj, s_vpi_value* v) {
  verilog_wire_info w{};
  switch (v->format) {
    case vpiBinStrVal:
      get_value_obj(obj, w);
      v->value.str = vpi_get_value_bin(w);
      break;
    case vpiIntVal:
      vstrings::reset(buf_value);
      if (type == vpiLeftRange || type == vpiRightRange) {
        v->value.integer = vpi_get_value_range(type, obj);
      } else {
        get_value_obj(obj, w);
        v->value.integer = vpi_get_value_int(w);
      }
      break;
    case vpiScalarVal:
      vstrings::reset(buf_value);
      get_value_obj(obj, w);
      v->value.scalar = vpi_get_value_scalar(w);
      break;
    default:
      unserved_format("vpi_get_value", v->format);
      refused_value(v);
  }
}

void reset_values() {
  digits.clear();
  pending_forces.clear();
  clear_armed = false;
}

namespace {

uint8_t char_to_pos(char c) {
  switch (c) {
    case '0': return pos_0;
    case '1': return pos_1;
    case 'X': case 'x': return pos_x;
    case 'Z': case 'z': return pos_z;
    case 'W': case 'w': return pos_w;
    case 'L': case 'l': return pos_l;
    case 'H': case 'h': return pos_h;
    case '-': return pos_dash;
    default: return pos_u;
  }
}

bool digit_one(uint8_t d) { return d == pos_1 || d == pos_h; }

void ii_vpi_put_value_bin_str(const char* str, uint32_t width) {
  std::fill(digits.begin(), digits.begin() + width, pos_0);
  size_t len = str != nullptr ? std::strlen(str) : 0;
  // Right-aligned: characters beyond the width at the text's left end are dropped.
  for (uint32_t k = 0; k < width && k < len; ++k)
    digits[width - 1 - k] = char_to_pos(str[len - 1 - k]);
}

void ii_vpi_put_value_int(int32_t v, uint32_t width) {
  for (uint32_t k = 0; k < width; ++k)
    digits[width - 1 - k] = ((v >> (k < 31 ? k : 31)) & 1) ? pos_1 : pos_0;
}

uint8_t force_mode(const verilog_wire_info& w) {
  return w.value_kind == VCD_DRIVING ? signals::FORCE_DRIVING : signals::FORCE_EFFECTIVE;
}

void force_b1(const verilog_wire_info& w, zelk_signal* s, uint8_t v) {
  if (w.value_kind == VCD_DRIVING)
    __zelk_signal_force_drv_b1(s, v);
  else
    __zelk_signal_force_eff_b1(s, v);
  note_force(s, force_mode(w));
}
void force_e8(const verilog_wire_info& w, zelk_signal* s, uint8_t v) {
  if (w.value_kind == VCD_DRIVING)
    __zelk_signal_force_drv_e8(s, v);
  else
    __zelk_signal_force_eff_e8(s, v);
  note_force(s, force_mode(w));
}
void force_i32(const verilog_wire_info& w, zelk_signal* s, int32_t v) {
  if (w.value_kind == VCD_DRIVING)
    __zelk_signal_force_drv_i32(s, v);
  else
    __zelk_signal_force_eff_i32(s, v);
  note_force(s, force_mode(w));
}

// Whether v lies in the range of the scalar (sub)type of obj: an enumeration position past
// the last literal, or an integer outside the subtype, would give the signal a value its type
// does not have.
bool in_subtype(const vhpihandlet& obj, int64_t v) {
  zelk_rti_access t = rtis_addr::as<zelk_rtin_object>(obj.object_rti)->obj_type;
  switch (t->kind) {
    case ZELK_RTIK_TYPE_E8:
      return v >= 0 && v < int64_t(rtis_addr::as<zelk_rtin_type_enum>(t)->nbr);
    case ZELK_RTIK_SUBTYPE_SCALAR: {
      auto* st = rtis_addr::as<zelk_rtin_subtype_scalar>(t);
      const void* r = rtis_addr::loc_to_addr(t->depth, st->range_loc, obj.context);
      int64_t left, right;
      bool to;
      if (st->basetype->kind == ZELK_RTIK_TYPE_E8) {
        auto* re8 = static_cast<const zelk_range_e8*>(r);
        left = re8->left, right = re8->right, to = re8->dir == DIR_TO;
      } else if (st->basetype->kind == ZELK_RTIK_TYPE_I32) {
        auto* ri32 = static_cast<const zelk_range_i32*>(r);
        left = ri32->left, right = ri32->right, to = ri32->dir == DIR_TO;
      } else {
        return true;
      }
      return to ? left <= v && v <= right : right <= v && v <= left;
    }
    default:
      return true;  // a base integer type takes every 32-bit value
  }
}

bool refuse_value() {
  refuse("vpi_put_value: value out of range");
  return false;
}

bool value_in_range(const vhpihandlet& obj, int64_t v) { return in_subtype(obj, v) || refuse_value(); }

void ii_vpi_put_value(const vhpihandlet& obj, const verilog_wire_info& w, uint32_t width) {
  zelk_signal* const* sigs = wire_signals(w);
  switch (w.wire_type) {
    case VCD_ENUM8: {
      uint32_t v = 0;
      for (uint32_t d = 0; d < 8 && d < width; ++d)
        v |= uint32_t(digit_one(digits[width - 1 - d])) << d;
      if (value_in_range(obj, v))
        force_e8(w, sigs[0], uint8_t(v));
      break;
    }
    case VCD_INTEGER32: {
      uint32_t v = 0;
      for (uint32_t i = 0; i < width; ++i)
        v = v * 2 + digit_one(digits[i]);
      if (value_in_range(obj, int32_t(v)))
        force_i32(w, sigs[0], int32_t(v));
      break;
    }
    case VCD_BOOL:
    case VCD_BIT:
    case VCD_BITVECTOR:
      for (uint32_t i = 0; i < width; ++i)
        force_b1(w, sigs[i], digit_one(digits[i]));
      break;
    case VCD_STDLOGIC:
    case VCD_STDLOGIC_VECTOR:
      for (uint32_t i = 0; i < width; ++i)
        force_e8(w, sigs[i], digits[i]);
      break;
    default:
      break;
  }
}

// Gives every element of the wire back to its drivers, from the next update on.
void release(const verilog_wire_info& w) {
  zelk_signal* const* sigs = wire_signals(w);
  for (uint32_t i = 0, n = get_wire_length(w); i < n; ++i) {
    if (withdraw_forces(sigs[i], force_mode(w)))
      continue;
    if (w.value_kind == VCD_DRIVING)
      __zelk_signal_release_drv(sigs[i]);
    else
      __zelk_signal_release_eff(sigs[i]);
  }
}

// The text of a vpiBinStrVal put, right-aligned on the digits; false, refused, for a text that
// is no value of the object: none, a character that is no logic value, or digits beyond the
// width that are not leading zeros.
bool put_bin_str(const char* str, uint32_t width) {
  if (str == nullptr) {
    refuse("vpi_put_value: vpiBinStrVal without a text");
    return false;
  }
  const size_t len = std::strlen(str);
  for (size_t k = 0; k < len; ++k) {
    if (char_to_pos(str[k]) == pos_u && str[k] != 'U' && str[k] != 'u') {
      refuse("vpi_put_value: bad character in a vpiBinStrVal text");
      return false;
    }
    if (k + width < len && str[k] != '0') {
      refuse("vpi_put_value: value wider than the object");
      return false;
    }
  }
  ii_vpi_put_value_bin_str(str, width);
  return true;
}

// An integer fits a width of fewer than 32 digits as an unsigned or as a two's-complement
// number: 300 on 8 bits is refused, -1 is all ones.
bool int_fits(int32_t v, uint32_t width) {
  if (width >= 32)
    return true;
  const int64_t top = int64_t(1) << width;
  return (v >= 0 && v < top) || (v < 0 && v >= -top / 2) || refuse_value();
}

// One bit in vpiScalarVal: the character the same value has in a vpiBinStrVal text.
bool put_scalar(const verilog_wire_info& w, int32_t scalar) {
  if (w.wire_type != VCD_BOOL && w.wire_type != VCD_BIT && w.wire_type != VCD_STDLOGIC) {
    refuse("vpi_put_value: vpiScalarVal on an object that is not one bit");
    return false;
  }
  switch (scalar) {
    case vpi0: digits[0] = pos_0; return true;
    case vpi1: digits[0] = pos_1; return true;
    case vpiZ: digits[0] = pos_z; return true;
    case vpiX: digits[0] = pos_x; return true;
    case vpiH: digits[0] = pos_h; return true;
    case vpiL: digits[0] = pos_l; return true;
    default: return refuse_value();
  }
}

// A bit, a boolean, an integer or an enumeration takes logic levels only: 'X', 'Z' and the like
// are no value of it (nor a digit of its number).
bool digits_fit(const verilog_wire_info& w, uint32_t width) {
  if (w.wire_type == VCD_STDLOGIC || w.wire_type == VCD_STDLOGIC_VECTOR)
    return true;
  for (uint32_t i = 0; i < width; ++i)
    if (digits[i] != pos_0 && digits[i] != pos_1 && digits[i] != pos_l && digits[i] != pos_h)
      return refuse_value();
  return true;
}

void refuse_target() { refuse("vpi_put_value: not a signal or port"); }

// Whether the time of a put in a delay mode asks for no delay. Every put forces at once: one
// after a delay is refused rather than applied now. A time that is not read (vpiNoDelay, a force
// or a release, or none given) asks for none.
bool delay_served(int32_t mode, const s_vpi_time* t) {
  if ((mode != vpiInertialDelay && mode != vpiTransportDelay && mode != vpiPureTransportDelay) || t == nullptr)
    return true;
  bool zero;
  switch (t->type) {
    case vpiSimTime: zero = t->high == 0 && t->low == 0; break;
    case vpiScaledRealTime: zero = t->real == 0.0; break;
    case vpiSuppressTime: zero = true; break;
    default:
      refuse("vpi_put_value: unknown time type");
      return false;
  }
  if (!zero)
    refuse("vpi_put_value: a delay above 0 not served (every put forces at once)");
  return zero;
}

void put_value(const struct_vpihandle* h, const s_vpi_value* v, const s_vpi_time* t, int32_t flags) {
  const int32_t mode = flags & ~vpiReturnEvent;
  if (mode == vpiCancelEvent) {
    refuse("vpi_put_value: vpiCancelEvent not served");
    return;
  }
  // No flag at all is taken as vpiNoDelay.
  if (mode < 0 || mode > vpiReleaseFlag) {
    refuse("vpi_put_value: unknown flags");
    return;
  }
  if (!delay_served(mode, t))
    return;
  vhpiclasskindt kind = vhpi_get_kind(h->object_handle);
  if (h->iterator || (kind != VHPIPORTDECLK && kind != VHPISIGDECLK))
    return refuse_target();
  verilog_wire_info w{};
  get_verilog_wire(h->object_handle, w);
  if (w.wire_type == VCD_BAD)
    return refuse_target();
  uint32_t n = get_wire_length(w);
  if (n == 0)
    return refuse_target();
  uint32_t width;
  switch (w.wire_type) {
    case VCD_ENUM8: width = 8 * n; break;
    case VCD_INTEGER32: width = 32 * n; break;
    case VCD_BOOL:
    case VCD_BIT:
    case VCD_STDLOGIC:
    case VCD_BITVECTOR:
    case VCD_STDLOGIC_VECTOR:
      width = n;
      break;
    case VCD_ARRAY:
      refuse("vpi_put_value: bad object kind");
      return;
    default:
      return refuse_target();
  }
  // A release needs no value; every other delay mode forces.
  if (mode == vpiReleaseFlag) {
    release(w);
    return;
  }
  if (v == nullptr) {
    refuse("vpi_put_value: no value record");
    return;
  }
  if (digits.size() < width) [[unlikely]]
    digits.resize(width);
  bool given;
  switch (v->format) {
    case vpiBinStrVal:
      given = put_bin_str(v->value.str, width);
      break;
    case vpiIntVal:
      // An enumeration's whole value is checked against its literals, so that 258 is not
      // taken for 2.
      given = w.wire_type == VCD_ENUM8 ? value_in_range(h->object_handle, v->value.integer)
                                       : int_fits(v->value.integer, width);
      if (given)
        ii_vpi_put_value_int(v->value.integer, width);
      break;
    case vpiScalarVal:
      given = put_scalar(w, v->value.scalar);
      break;
    default:
      unserved_format("vpi_put_value", v->format);
      return;
  }
  if (given && digits_fit(w, width))
    ii_vpi_put_value(h->object_handle, w, width);
}

}  // namespace


}  // namespace qon::vpi

// ---------------------------------------------------------------------------------------------
// Exported VPI functions: values and time
// ---------------------------------------------------------------------------------------------

using namespace qon::vpi;

extern "C" {

void vpi_get_value(vpiHandle expr, p_vpi_value value_p) noexcept {
  enter();
  if (value_p == nullptr) {
    refuse("vpi_get_value: no value record");
    return;
  }
  if (flag_trace) {
    trace_start();
    trace("vpi_get_value (");
    trace_handle(expr);
    trace(", {format=");
    trace_name(format_name(value_p->format), value_p->format);
    trace("}) = ");
  }
  if (struct_vpihandle* h = checked_object(expr, "vpi_get_value: no object"))
    get_value(h->mType, h->object_handle, value_p);
  else
    refused_value(value_p);
  if (flag_trace) {
    trace_value(value_p, true);
    trace_newline();
  }
}

vpiHandle vpi_put_value(vpiHandle object, p_vpi_value value_p, p_vpi_time time_p, PLI_INT32 flags) noexcept {
  enter();
  if (flag_trace) {
    trace_start();
    trace("vpi_put_value (");
    trace_handle(object);
    trace(", ");
    if (value_p != nullptr)
      trace_value(value_p, false);
    trace(")");
    trace_newline();
  }
  // A write in the read-only phase would start the ended time step again.
  if (in_read_only()) {
    refuse("vpi_put_value: refused in a read-only synch callback");
    return nullptr;
  }
  // No update follows the end of the simulation: the value would never be applied.
  if (simulation_ended()) {
    refuse("vpi_put_value: the simulation has ended");
    return nullptr;
  }
  if (struct_vpihandle* h = checked_object(object, "vpi_put_value: no object"))
    put_value(h, value_p, time_p, flags);
  return nullptr;
}

void vpi_get_time(vpiHandle object, p_vpi_time time_p) noexcept {
  enter();
  if (time_p == nullptr) {
    refuse("vpi_get_time: no time record");
    return;
  }
  if (flag_trace) {
    trace_start();
    trace("vpi_get_time (");
    trace_handle(object);
    trace(", {mtype=");
    trace_name(time_type_name(time_p->type), time_p->type);
    trace("}) = ");
  }
  bool served = object == nullptr && time_p->type == vpiSimTime;
  if (served) {
    time_p->high = uint32_t(uint64_t(__zelk_now) >> 32);
    time_p->low = uint32_t(uint64_t(__zelk_now));
    time_p->real = 0.0;
  } else {
    // Not a silent zero: the record stays as it was, and the refusal is recorded.
    refuse("vpi_get_time: unhandled");
  }
  if (flag_trace) {
    if (served)
      trace_time(__zelk_now);
    trace_newline();
  }
}

}  // extern "C"
