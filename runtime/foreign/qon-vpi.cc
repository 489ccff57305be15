#include "qon-vpi.hh"

#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "qon-astdio.hh"
#include "qon-cvpi.hh"
#include "qon-errors.hh"
#include "qon-foreign.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-rtis.hh"
#include "qon-rtis_addr.hh"
#include "qon-rtis_types.hh"
#include "qon-strings.hh"
#include "qon-unithread.hh"

namespace qon::vpi {

using namespace avhpi;
using namespace vcd;

lib_cell* vpi_libraries = nullptr;
bool flag_trace = false;
char* trace_filename = nullptr;
std::vector<std::string> trace_replaced;
FILE* trace_file = nullptr;
int32_t trace_indent = 0;
vstrings::sized_vstring<64> buf_value;

callback_list g_cbendofcompile;
callback_list g_cbstartofsimulation;
callback_list g_cbendofsimulation;

namespace {
constexpr const char* default_message = "(no error message)";
constexpr const char* unknown_file = "(no file)";
constexpr std::string_view bad_handle_message = "vpi: stale or invalid handle";
}  // namespace

int32_t err_status = 0;
const char* err_message = default_message;
const char* err_code = nullptr;
const char* err_file = unknown_file;
int32_t err_line = 0;

const char* const product = "ZELK";
const char* const zelkversion = "0.1 (zelk run time, g++) [Lochan edition]";

namespace {

lib_cell* last_library = nullptr;  // tail of vpi_libraries, so that appending keeps option order

// Freed handle records wait here, oldest first, and are reused only once the queue is longer
// than free_quarantine: a handle freed recently is still recognised as freed.
constexpr int32_t free_quarantine = 64;
struct_vpihandle* free_first = nullptr;  // oldest freed record
struct_vpihandle* free_last = nullptr;   // newest freed record
int32_t free_count = 0;                  // records on the queue
// Every record allocated: clients need not free their handles, the run frees them at its end.
struct_vpihandle* all_handles = nullptr;

char tmpstring2[1024];  // result of vpi_get_str, valid until the next call

constexpr char map_std_e8[] = "UX01ZWLH-";
constexpr int32_t map_std_e8_int[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
constexpr char map_std_b1[] = "01";

// std_ulogic positions.
constexpr uint8_t pos_u = 0, pos_x = 1, pos_0 = 2, pos_1 = 3, pos_z = 4, pos_w = 5, pos_l = 6,
                  pos_h = 7, pos_dash = 8;

std::vector<uint8_t> digits;  // digit array of vpi_put_value, kept between calls

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------------

namespace {

struct_vpihandle* new_handle(int32_t type) {
  struct_vpihandle* h;
  if (free_count > free_quarantine) {
    h = free_first;
    free_first = free_first->cb_next;
    --free_count;
    struct_vpihandle* next = h->all_next;
    *h = {};
    h->all_next = next;
  } else {
    void* mem = std::malloc(sizeof(struct_vpihandle));
    if (mem == nullptr)
      errors::error("cannot allocate a VPI handle");
    h = new (mem) struct_vpihandle{};
    h->all_next = all_handles;
    all_handles = h;
  }
  h->magic = handle_live;
  h->mType = type;
  return h;
}

// Once the end-of-simulation callbacks ran, no handle is used again.
void free_all_handles() {
  while (all_handles != nullptr) {
    struct_vpihandle* next = all_handles->all_next;
    std::free(all_handles);
    all_handles = next;
  }
  free_first = nullptr;
  free_last = nullptr;
  free_count = 0;
}

void free_handle(struct_vpihandle* h) {
  h->magic = handle_freed;
  h->cb_next = nullptr;
  if (free_last == nullptr)
    free_first = h;
  else
    free_last->cb_next = h;
  free_last = h;
  ++free_count;
}

void record_bad_handle() {
  err_status = vpiError;
  err_message = bad_handle_message.data();
  dbgput_line(bad_handle_message);
}

// The record behind a handle from foreign code; null for a null, freed or foreign handle (the
// last two are reported and recorded for vpi_chk_error).
struct_vpihandle* checked(vpiHandle h) {
  if (h == nullptr)
    return nullptr;
  auto* r = reinterpret_cast<struct_vpihandle*>(h);
  if (r->magic != handle_live) [[unlikely]] {
    record_bad_handle();
    return nullptr;
  }
  return r;
}

// A handle designating an object, not a callback.
struct_vpihandle* checked_object(vpiHandle h) {
  struct_vpihandle* r = checked(h);
  return r != nullptr && r->mType != vpiCallback ? r : nullptr;
}

vpiHandle to_vpi(struct_vpihandle* h) { return reinterpret_cast<vpiHandle>(h); }

}  // namespace

void reset_error() {
  err_status = 0;
  err_message = default_message;
  err_code = nullptr;
  err_file = unknown_file;
  err_line = 0;
}

void dbgput_line(std::string_view text) {
  FILE* err = __zelk_get_stderr();
  astdio::put(err, text);
  astdio::new_line(err);
}

// ---------------------------------------------------------------------------------------------
// Call trace
// ---------------------------------------------------------------------------------------------

namespace {

FILE* trace_stream() { return trace_file != nullptr ? trace_file : stdout; }

void trace_start() {
  FILE* f = trace_stream();
  for (int32_t i = 0; i < trace_indent; ++i)
    astdio::put(f, ' ');
}
void trace(std::string_view s) { astdio::put(trace_stream(), s); }
void trace_handle(const void* h) { astdio::put(trace_stream(), h); }
void trace_i32(int32_t v) { astdio::put_i32(trace_stream(), v); }
void trace_str(const char* s) { foreign::put_c_string(trace_stream(), s); }
void trace_time(zelk_time t) { astdio::vhdl::put_time(trace_stream(), t); }
// Each line reaches the file at once: a plug-in that aborts leaves the lines that explain it.
void trace_newline() {
  astdio::new_line(trace_stream());
  std::fflush(trace_stream());
}

const char* vpi_name(int32_t v) {
  switch (v) {
    case vpiUndefined: return "vpiUndefined";
    case vpiType: return "vpiType";
    case vpiName: return "vpiName";
    case vpiFullName: return "vpiFullName";
    case vpiSize: return "vpiSize";
    case vpiFile: return "vpiFile";
    case vpiLineNo: return "vpiLineNo";
    case vpiDefName: return "vpiDefName";
    case vpiTimePrecision: return "vpiTimePrecision";
    case vpiDefFile: return "vpiDefFile";
    case vpiScalar: return "vpiScalar";
    case vpiVector: return "vpiVector";
    case vpiModule: return "vpiModule";
    case vpiNet: return "vpiNet";
    case vpiParameter: return "vpiParameter";
    case vpiPort: return "vpiPort";
    case vpiStop: return "vpiStop";
    case vpiFinish: return "vpiFinish";
    case vpiReset: return "vpiReset";
    case vpiLeftRange: return "vpiLeftRange";
    case vpiRightRange: return "vpiRightRange";
    case vpiScope: return "vpiScope";
    case vpiInternalScope: return "vpiInternalScope";
    case vpiNetArray: return "vpiNetArray";
    case vpiRange: return "vpiRange";
    default: return nullptr;
  }
}

const char* format_name(int32_t v) {
  static constexpr const char* names[] = {"BinStr", "OctStr", "DecStr", "HexStr", "Scalar",
                                          "Int",    "Real",   "String", "Vector", "Strength",
                                          "Time",   "ObjType", "Suppress"};
  return v >= 1 && v <= 13 ? names[v - 1] : nullptr;
}

const char* reason_name(int32_t v) {
  switch (v) {
    case cbValueChange: return "cbValueChange";
    case cbReadWriteSynch: return "cbReadWriteSynch";
    case cbReadOnlySynch: return "cbReadOnlySynch";
    case cbNextSimTime: return "cbNextSimTime";
    case cbAfterDelay: return "cbAfterDelay";
    case cbEndOfCompile: return "cbEndOfCompile";
    case cbStartOfSimulation: return "cbStartOfSimulation";
    case cbEndOfSimulation: return "cbEndOfSimulation";
    default: return nullptr;
  }
}

const char* time_type_name(int32_t v) { return v == vpiSimTime ? "vpiSimTime" : nullptr; }

// A name from one of the tables, or the value in decimal.
void trace_name(const char* name, int32_t v) {
  if (name != nullptr)
    trace(name);
  else
    trace_i32(v);
}

// The member of a value record that its format selects.
void trace_value(const s_vpi_value* v, bool served_only) {
  switch (v->format) {
    case vpiBinStrVal:
      trace_str(v->value.str);
      break;
    case vpiOctStrVal:
    case vpiDecStrVal:
    case vpiHexStrVal:
    case vpiStringVal:
      // vpi_get_value leaves these untouched: the caller may not have set the pointer.
      if (!served_only)
        trace_str(v->value.str);
      break;
    case vpiIntVal:
      trace_i32(v->value.integer);
      break;
    case vpiScalarVal:
      if (!served_only)
        trace_i32(v->value.integer);
      break;
    default:
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------------------------

int32_t vhpi_handle_to_vpi_prop(const vhpihandlet& h) {
  switch (vhpi_get_kind(h)) {
    case VHPIARCHBODYK:
    case VHPIBLOCKSTMTK:
    case VHPICOMPINSTSTMTK:
    case VHPIENTITYDECLK:
    case VHPIFORGENERATEK:
    case VHPIIFGENERATEK:
      return vpiModule;
    case VHPICONSTDECLK:
    case VHPIGENERICDECLK: {
      verilog_wire_info w{};
      get_verilog_wire(h, w);
      if (w.wire_type == VCD_BAD)
        return vpiUndefined;
      return vhpi_get_kind(h) == VHPICONSTDECLK ? vpiConstant : vpiParameter;
    }
    case VHPIPORTDECLK:
    case VHPISIGDECLK: {
      verilog_wire_info w{};
      get_verilog_wire(h, w);
      switch (w.wire_type) {
        case VCD_ARRAY:
          return vpiNetArray;
        case VCD_ENUM8:
        case VCD_BOOL:
        case VCD_INTEGER32:
        case VCD_BIT:
        case VCD_STDLOGIC:
        case VCD_BITVECTOR:
        case VCD_STDLOGIC_VECTOR:
          return vpiNet;
        default:
          return vpiUndefined;
      }
    }
    default:
      return vpiUndefined;
  }
}

namespace {

struct_vpihandle* build_vpihandle(const vhpihandlet& obj, int32_t type) {
  switch (type) {
    case vpiConstant:
    case vpiModule:
    case vpiNet:
    case vpiParameter:
    case vpiPort:
    case vpiNetArray: {
      struct_vpihandle* h = new_handle(type);
      h->object_handle = obj;
      return h;
    }
    default:
      return nullptr;
  }
}

// Start-up routines run before elaboration: until the top is registered there is no root to
// navigate from.
bool design_elaborated() { return rtis::zelk_rti_top.parent != nullptr; }

struct_vpihandle* iterate(int32_t type, vpiHandle ref) {
  if (type == vpiModule && ref == nullptr) {
    if (!design_elaborated())
      return nullptr;
    struct_vpihandle* h = new_handle(vpiModule);
    get_root_inst(h->object_handle);
    return h;
  }
  vhpionetomanyt rel;
  switch (type) {
    case vpiModule:
    case vpiInternalScope:
      rel = VHPIINTERNALREGIONS;
      break;
    case vpiNet:
    case vpiPort:
      rel = VHPIDECLS;
      break;
    default:
      return nullptr;
  }
  struct_vpihandle* r = checked_object(ref);
  if (r == nullptr)
    return nullptr;
  struct_vpihandle* h = new_handle(type);
  if (vhpi_iterator(rel, r->object_handle, h->object_handle) != AVHPIERROROK) {
    free_handle(h);
    return nullptr;
  }
  return h;
}

struct_vpihandle* scan(struct_vpihandle* it) {
  if (it->mType == vpiModule) {
    if (vhpi_get_kind(it->object_handle) == VHPIUNDEFINED)
      return nullptr;
    if (vhpi_get_kind(it->object_handle) == VHPIROOTINSTK) {
      // The top-level iterator yields the root instance once.
      struct_vpihandle* h = new_handle(vpiModule);
      h->object_handle = it->object_handle;
      it->object_handle = vhpihandlet{};
      return h;
    }
  }
  int32_t expected;
  switch (it->mType) {
    case vpiModule:
    case vpiInternalScope:
      expected = vpiModule;
      break;
    case vpiNet:
      expected = vpiNet;
      break;
    case vpiPort:
      expected = vpiPort;
      break;
    default:
      expected = vpiUndefined;
  }
  vhpihandlet obj{};
  while (vhpi_scan(it->object_handle, obj) == AVHPIERROROK) {
    if (vhpi_handle_to_vpi_prop(obj) == expected)
      return build_vpihandle(obj, expected);
  }
  return nullptr;
}

// The first object of relation rel of region whose simple name matches name, ignoring the case
// of the query only.
bool find_by_name(const vhpihandlet& region, vhpionetomanyt rel, std::string_view name,
                  vhpihandlet& res) {
  vhpihandlet it{};
  if (vhpi_iterator(rel, region, it) != AVHPIERROROK)
    return false;
  while (vhpi_scan(it, res) == AVHPIERROROK) {
    const char* base = avhpi_get_base_name(res);
    if (base == nullptr || std::strlen(base) != name.size())
      continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = strings::to_lower(name[i]) == base[i];
    if (same)
      return true;
  }
  return false;
}

struct_vpihandle* handle_by_name(const char* name, vpiHandle scope) {
  vhpihandlet cur{};
  if (scope == nullptr) {
    if (!design_elaborated())
      return nullptr;
    get_root_scope(cur);
  } else {
    struct_vpihandle* s = checked_object(scope);
    if (s == nullptr)
      return nullptr;
    cur = s->object_handle;
  }
  std::string_view text(name);
  size_t start = 0;
  while (start < text.size()) {
    // A backslash opens or closes an extended identifier, inside which '.' is a character.
    bool escaped = text[start] == '\\';
    size_t i = start + 1;
    for (; i < text.size(); ++i) {
      if (text[i] == '\\')
        escaped = !escaped;
      else if (text[i] == '.' && !escaped)
        break;
    }
    std::string_view comp = text.substr(start, i - start);
    vhpihandlet found{};
    if (!find_by_name(cur, VHPIDECLS, comp, found) && !find_by_name(cur, VHPIINTERNALREGIONS, comp, found))
      return nullptr;
    cur = found;
    start = i + 1;
  }
  return build_vpihandle(cur, vhpi_handle_to_vpi_prop(cur));
}

struct_vpihandle* handle_by_index(vpiHandle ref, int32_t index) {
  struct_vpihandle* r = checked_object(ref);
  if (r == nullptr || r->mType != vpiNetArray)
    return nullptr;
  vhpihandlet el{};
  if (vhpi_handle_by_array_index(r->object_handle, index, el) != AVHPIERROROK)
    return nullptr;
  struct_vpihandle* h = new_handle(vpiNet);
  h->object_handle = el;
  return h;
}

struct_vpihandle* handle(int32_t type, vpiHandle ref) {
  struct_vpihandle* r = checked_object(ref);
  if (r == nullptr)
    return nullptr;
  bool valid = false;
  if (type == vpiScope)
    valid = r->mType == vpiModule;
  else if (type == vpiLeftRange || type == vpiRightRange)
    valid = r->mType == vpiNet || r->mType == vpiPort || r->mType == vpiNetArray;
  if (!valid)
    return nullptr;
  struct_vpihandle* h = new_handle(type);
  h->object_handle = r->object_handle;
  return h;
}

int32_t get(int32_t prop, vpiHandle ref) {
  if (prop == vpiTimePrecision)
    return -3 * options::time_resolution_scale;
  struct_vpihandle* h = checked(ref);
  if (prop != vpiType && prop != vpiSize && prop != vpiVector && prop != vpiDirection) {
    dbgput_line("vpi_get: unknown property");
    return 0;
  }
  if (h == nullptr)
    return 0;
  if (prop == vpiType)
    return h->mType;
  if (h->mType == vpiCallback)
    return 0;
  if (prop == vpiDirection) {
    switch (vhpi_get_mode(h->object_handle)) {
      case VHPIINMODE: return vpiInput;
      case VHPIOUTMODE: return vpiOutput;
      case VHPIINOUTMODE: return vpiInout;
      default: return vpiNoDirection;
    }
  }
  verilog_wire_info w{};
  get_verilog_wire(h->object_handle, w);
  if (prop == vpiVector)
    return is_vector_kind(w.wire_type) ? 1 : 0;
  switch (w.wire_type) {
    case VCD_ENUM8: return 8;
    case VCD_INTEGER32: return 32;
    case VCD_BOOL:
    case VCD_BIT:
    case VCD_STDLOGIC:
    case VCD_ARRAY:
      return 1;
    case VCD_BITVECTOR:
    case VCD_STDLOGIC_VECTOR:
      return int32_t(get_wire_length(w));
    default:
      return 0;
  }
}

char* get_str(int32_t prop, vpiHandle ref) {
  struct_vpihandle* h = checked(ref);
  if (h == nullptr)
    return nullptr;
  if (prop == vpiType) {
    std::memcpy(tmpstring2, "???", 4);
    return tmpstring2;
  }
  if ((prop != vpiName && prop != vpiFullName) || h->mType == vpiCallback) {
    if (prop != vpiName && prop != vpiFullName)
      dbgput_line("vpi_get_str: unhandled property");
    return nullptr;
  }
  // Longer names are cut to what fits with the terminator.
  int32_t len = avhpi::vhpi_get_str(prop == vpiName ? VHPINAMEP : VHPIFULLNAMEP, h->object_handle,
                                    std::span<char>(tmpstring2, sizeof tmpstring2 - 1));
  if (len < 0)
    len = 0;
  if (len > int32_t(sizeof tmpstring2 - 1))
    len = sizeof tmpstring2 - 1;
  tmpstring2[len] = '\0';
  if (prop == vpiName)
    return tmpstring2;
  if (h->mType == vpiParameter || h->mType == vpiConstant) {
    // The introspection path of a generic or constant stops at its region: add the name.
    const char* base = avhpi_get_base_name(h->object_handle);
    size_t n = base != nullptr ? std::strlen(base) : 0;
    if (n > 0 && size_t(len) + 1 + n < sizeof tmpstring2) {
      tmpstring2[len] = '.';
      std::memcpy(tmpstring2 + len + 1, base, n + 1);
      len += int32_t(n + 1);
    }
  }
  for (int32_t i = 0; i < len; ++i)
    if (tmpstring2[i] == ':')
      tmpstring2[i] = '.';
  return len > 0 ? tmpstring2 + 1 : tmpstring2;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------------------------

namespace {

void get_value_obj(const struct_vpihandle* h, verilog_wire_info& w) {
  w = verilog_wire_info{};
  switch (vhpi_get_kind(h->object_handle)) {
    case VHPICONSTDECLK:
    case VHPIGENERICDECLK:
    case VHPIINDEXEDNAMEK:
    case VHPIPORTDECLK:
    case VHPISIGDECLK:
      get_verilog_wire(h->object_handle, w);
      break;
    default:
      break;
  }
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

void append_bin(uint32_t v, int nbits) {
  for (int i = nbits - 1; i >= 0; --i)
    vstrings::append(buf_value, char('0' + ((v >> i) & 1)));
}

char* vpi_get_value_bin(const verilog_wire_info& w) {
  vstrings::reset(buf_value);
  switch (w.wire_type) {
    case VCD_ENUM8:
      append_bin(scalar_u8(w), 8);
      break;
    case VCD_BOOL:
    case VCD_BIT:
      vstrings::append(buf_value, map_std_b1[scalar_u8(w) != 0]);
      break;
    case VCD_INTEGER32:
      append_bin(uint32_t(scalar_i32(w)), 32);
      break;
    case VCD_STDLOGIC:
      vstrings::append(buf_value, std_char(scalar_u8(w)));
      break;
    case VCD_BITVECTOR:
      for (uint32_t i = 0, n = get_wire_length(w); i < n; ++i)
        vstrings::append(buf_value, map_std_b1[vector_element(w, i) != 0]);
      break;
    case VCD_STDLOGIC_VECTOR:
      for (uint32_t i = 0, n = get_wire_length(w); i < n; ++i)
        vstrings::append(buf_value, std_char(vector_element(w, i)));
      break;
    default:
      return nullptr;
  }
  vstrings::append(buf_value, '\0');
  return vstrings::get_c_string(buf_value);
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
      dbgput_line("vpi_get_value: vpiIntVal, unknown mType");
      return -1;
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

int32_t vpi_get_value_range(const struct_vpihandle* h) {
  verilog_wire_info w{};
  get_value_obj(h, w);
  bool left = h->mType == vpiLeftRange;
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

// The notice of a format that neither vpi_get_value nor vpi_put_value serves.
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
  FILE* err = __zelk_get_stderr();
  astdio::put(err, fn);
  astdio::put(err, ": ");
  astdio::put(err, what);
  astdio::new_line(err);
}

void get_value(const struct_vpihandle* h, s_vpi_value* v) {
  verilog_wire_info w{};
  switch (v->format) {
    case vpiBinStrVal:
      get_value_obj(h, w);
      v->value.str = vpi_get_value_bin(w);
      break;
    case vpiIntVal:
      vstrings::reset(buf_value);
      if (h->mType == vpiLeftRange || h->mType == vpiRightRange) {
        v->value.integer = vpi_get_value_range(h);
      } else {
        get_value_obj(h, w);
        v->value.integer = vpi_get_value_int(w);
      }
      break;
    default:
      unserved_format("vpi_get_value", v->format);
  }
}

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

void force_b1(const verilog_wire_info& w, zelk_signal* s, uint8_t v) {
  if (w.value_kind == VCD_DRIVING)
    __zelk_signal_force_drv_b1(s, v);
  else
    __zelk_signal_force_eff_b1(s, v);
}
void force_e8(const verilog_wire_info& w, zelk_signal* s, uint8_t v) {
  if (w.value_kind == VCD_DRIVING)
    __zelk_signal_force_drv_e8(s, v);
  else
    __zelk_signal_force_eff_e8(s, v);
}
void force_i32(const verilog_wire_info& w, zelk_signal* s, int32_t v) {
  if (w.value_kind == VCD_DRIVING)
    __zelk_signal_force_drv_i32(s, v);
  else
    __zelk_signal_force_eff_i32(s, v);
}

// Whether v lies in the range of the scalar (sub)type of obj: an enumeration position past
// the last literal, or an integer outside the subtype, would give the signal a value its type
// does not have.
bool in_subtype(const vhpihandlet& obj, int64_t v) {
  zelk_rti_access t = rtis_addr::as<zelk_rtin_object>(obj.object_rti)->obj_type;
  switch (t->kind) {
    case ZELK_RTIK_TYPE_E8:
      return v < int64_t(rtis_addr::as<zelk_rtin_type_enum>(t)->nbr);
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

bool value_in_range(const vhpihandlet& obj, int64_t v) {
  if (in_subtype(obj, v))
    return true;
  dbgput_line("vpi_put_value: value out of range");
  return false;
}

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
    if (w.value_kind == VCD_DRIVING)
      __zelk_signal_release_drv(sigs[i]);
    else
      __zelk_signal_release_eff(sigs[i]);
  }
}

void put_value(const struct_vpihandle* h, const s_vpi_value* v, int32_t flags) {
  vhpiclasskindt kind = vhpi_get_kind(h->object_handle);
  if (kind != VHPIPORTDECLK && kind != VHPISIGDECLK)
    return;
  verilog_wire_info w{};
  get_verilog_wire(h->object_handle, w);
  if (w.wire_type == VCD_BAD)
    return;
  uint32_t n = get_wire_length(w);
  if (n == 0)
    return;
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
      dbgput_line("vpi_put_value: bad object kind");
      return;
    default:
      return;
  }
  // A release needs no value; every other delay mode forces.
  if ((flags & ~vpiReturnEvent) == vpiReleaseFlag) {
    release(w);
    return;
  }
  if (v == nullptr)
    return;
  if (digits.size() < width) [[unlikely]]
    digits.resize(width);
  switch (v->format) {
    case vpiBinStrVal:
      ii_vpi_put_value_bin_str(v->value.str, width);
      break;
    case vpiIntVal:
      ii_vpi_put_value_int(v->value.integer, width);
      break;
    default:
      unserved_format("vpi_put_value", v->format);
      return;
  }
  ii_vpi_put_value(h->object_handle, w, width);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------------------------

namespace {

// The delay of a time record, or -1 when it is not a vpiSimTime with a non-negative high word.
int64_t vpi_time_to_time(const s_vpi_time* t) {
  if (t == nullptr || t->type != vpiSimTime || int32_t(t->high) < 0)
    return -1;
  return int64_t((uint64_t(t->high) << 32) | t->low);
}

zelk_time due_time(int64_t delay) {
  return delay > INT64_MAX - __zelk_now ? INT64_MAX : __zelk_now + delay;
}

void execute_callback(struct_vpihandle* h) {
  if (flag_trace) {
    trace_start();
    trace("vpi call callback ");
    trace_handle(h);
    trace(" ");
    trace_name(reason_name(h->cb_data.reason), h->cb_data.reason);
    trace_newline();
    ++trace_indent;
  }
  // The last process that ran is still recorded; a fault in the routine is not its doing.
  processes::process_type* proc = unithread::current_process;
  unithread::current_process = nullptr;
  h->cb_data.cb_rtn(&h->cb_data);
  unithread::current_process = proc;
  if (flag_trace) {
    --trace_indent;
    trace_start();
    trace("vpi end callback ");
    trace_handle(h);
    trace_newline();
  }
}

void call_callback(void* arg) {
  auto* h = static_cast<struct_vpihandle*>(arg);
  ++h->cb_refcount;
  execute_callback(h);
  --h->cb_refcount;
  int32_t reason = h->cb_data.reason;
  if (reason == cbValueChange) {
    if (h->cb_refcount == 0)
      free_handle(h);  // removed by its own routine
  } else if (reason >= cbReadWriteSynch && reason <= cbEndOfSimulation) {
    free_handle(h);
  }
}

void call_valuechange_callback(void* arg) {
  auto* h = static_cast<struct_vpihandle*>(arg);
  if (verilog_wire_event(h->cb_wire))
    call_callback(h);
}

void resched_callback(void* arg) {
  auto* h = static_cast<struct_vpihandle*>(arg);
  callbacks::callback_list& list =
      h->cb_data.reason == cbReadWriteSynch ? hooks::cb_last_known_delta : hooks::cb_end_of_time_step;
  h->cb_hook = callbacks::register_callback(list, callbacks::ONESHOT, call_callback, h);
}

void append_callback(callback_list& list, struct_vpihandle* h) {
  h->cb_next = nullptr;
  h->cb_prev = list.last;
  if (list.last != nullptr)
    list.last->cb_next = h;
  else
    list.first = h;
  list.last = h;
}

void execute_callback_list(const callback_list& list) {
  for (struct_vpihandle* h = list.first; h != nullptr;) {
    struct_vpihandle* next = h->cb_next;
    execute_callback(h);
    h = next;
  }
}

struct_vpihandle* register_cb(const s_cb_data* data, int64_t delay) {
  if (data->cb_rtn == nullptr)
    return nullptr;
  struct_vpihandle* obj = nullptr;
  switch (data->reason) {
    case cbValueChange:
      obj = checked_object(data->obj);
      if (obj == nullptr)
        return nullptr;
      break;
    case cbReadWriteSynch:
    case cbReadOnlySynch:
    case cbAfterDelay:
      if (delay < 0)
        return nullptr;
      break;
    case cbNextSimTime:
    case cbEndOfCompile:
    case cbStartOfSimulation:
    case cbEndOfSimulation:
      break;
    default:
      dbgput_line("vpi_register_cb: unknown callback reason");
      return nullptr;
  }
  struct_vpihandle* h = new_handle(vpiCallback);
  h->cb_data = *data;
  h->cb_refcount = 1;
  switch (data->reason) {
    case cbValueChange:
      get_value_obj(obj, h->cb_wire);
      h->cb_hook = callbacks::register_callback(hooks::cb_signals_updated, callbacks::REPEAT,
                                                call_valuechange_callback, h);
      break;
    case cbReadWriteSynch:
    case cbReadOnlySynch:
      if (delay == 0)
        resched_callback(h);
      else
        h->cb_hook = callbacks::register_callback_at(hooks::cb_after_delay, due_time(delay), resched_callback, h);
      break;
    case cbNextSimTime:
      h->cb_hook = callbacks::register_callback(hooks::cb_next_time_step, callbacks::ONESHOT, call_callback, h);
      break;
    case cbAfterDelay:
      h->cb_hook = callbacks::register_callback_at(hooks::cb_after_delay, due_time(delay), call_callback, h);
      break;
    case cbEndOfCompile:
      append_callback(g_cbendofcompile, h);
      break;
    case cbStartOfSimulation:
      append_callback(g_cbstartofsimulation, h);
      break;
    default:
      append_callback(g_cbendofsimulation, h);
      break;
  }
  return h;
}

// True when the handle was freed.
bool remove_cb(struct_vpihandle* h, int32_t& res) {
  res = 0;
  switch (h->cb_data.reason) {
    case cbValueChange:
    case cbReadWriteSynch:
    case cbReadOnlySynch:
      callbacks::delete_callback(h->cb_hook);
      res = 1;
      if (--h->cb_refcount == 0) {
        free_handle(h);
        return true;
      }
      return false;  // removed from inside its routine: call_callback frees it
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------------------------

const hooks::hooks_type vpi_hooks = {
    "vpi: vpi compatible API", vpi_option, vpi_help, vpi_init, vpi_start, vpi_end,
};

void init_package() {
  vpi_libraries = nullptr;
  last_library = nullptr;
  flag_trace = false;
  trace_filename = nullptr;
  trace_replaced.clear();
  trace_file = nullptr;
  trace_indent = 0;
  vstrings::free(buf_value);
  g_cbendofcompile = {};
  g_cbstartofsimulation = {};
  g_cbendofsimulation = {};
  reset_error();
}

bool vpi_option(std::string_view option) {
  constexpr std::string_view lib_prefix = "--vpi=";
  if (option.size() > lib_prefix.size() && option.starts_with(lib_prefix)) {
    foreign::append_library(vpi_libraries, last_library,
                            {foreign::copy_c_string(option.substr(lib_prefix.size())), nullptr});
    return true;
  }
  return foreign::trace_option(option, "--vpi-trace", flag_trace, trace_filename, trace_replaced);
}

void vpi_help() {
  astdio::put_line(" --vpi=FILENAME      load VPI library");
  astdio::put_line(" --vpi-trace[=FILE]  trace vpi calls to stdout or provided FILE");
}

void vpi_init() {
  if (flag_trace)
    trace_file = foreign::open_trace_file(trace_filename, trace_replaced, "cannot open vpi trace file '");
  for (lib_cell* c = vpi_libraries; c != nullptr; c = c->next) {
    if (loadVpiModule(c->file_name) != 0) {
      errors::error_s("cannot load VPI module '");
      errors::diag_c(c->file_name);
      errors::error_e("'");
    }
  }
}

void vpi_start() {
  if (vpi_libraries == nullptr)
    return;
  rtis_types::search_types_rti();
  execute_callback_list(g_cbendofcompile);
  execute_callback_list(g_cbstartofsimulation);
}

void vpi_end() {
  execute_callback_list(g_cbendofsimulation);
  vstrings::free(buf_value);
  g_cbendofcompile = {};
  g_cbstartofsimulation = {};
  g_cbendofsimulation = {};
  free_all_handles();
}

void register_module() { hooks::register_hooks(&vpi_hooks); }

}  // namespace qon::vpi

// ---------------------------------------------------------------------------------------------
// Exported VPI functions
// ---------------------------------------------------------------------------------------------

using namespace qon::vpi;

extern "C" {

vpiHandle vpi_iterate(PLI_INT32 type, vpiHandle ref) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_iterate (");
    trace_name(vpi_name(type), type);
    trace(", ");
    trace_handle(ref);
    trace(") = ");
  }
  vpiHandle res = to_vpi(iterate(type, ref));
  if (flag_trace) {
    trace_handle(res);
    trace_newline();
  }
  return res;
}

vpiHandle vpi_scan(vpiHandle iterator) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_scan (");
    trace_handle(iterator);
    trace(") = ");
  }
  struct_vpihandle* it = checked_object(iterator);
  struct_vpihandle* res = it != nullptr ? scan(it) : nullptr;
  if (res == nullptr && it != nullptr)
    free_handle(it);
  if (flag_trace) {
    trace_handle(res);
    trace_newline();
  }
  return to_vpi(res);
}

vpiHandle vpi_handle(PLI_INT32 type, vpiHandle ref) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_handle (");
    trace_name(vpi_name(type), type);
    trace(", ");
    trace_handle(ref);
    trace(") = ");
  }
  vpiHandle res = to_vpi(handle(type, ref));
  if (flag_trace) {
    trace_handle(res);
    trace_newline();
  }
  return res;
}

vpiHandle vpi_handle_by_name(PLI_BYTE8* name, vpiHandle scope) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_handle_by_name (");
    trace_str(name);
    trace(", ");
    trace_handle(scope);
    trace(") = ");
  }
  vpiHandle res = name != nullptr ? to_vpi(handle_by_name(name, scope)) : nullptr;
  if (flag_trace) {
    trace_handle(res);
    trace_newline();
  }
  return res;
}

vpiHandle vpi_handle_by_index(vpiHandle object, PLI_INT32 indx) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_handle_by_index (");
    trace_handle(object);
    trace(", ");
    trace_i32(indx);
    trace(") = ");
  }
  vpiHandle res = to_vpi(handle_by_index(object, indx));
  if (flag_trace) {
    trace_handle(res);
    trace_newline();
  }
  return res;
}

PLI_INT32 vpi_get(PLI_INT32 property, vpiHandle object) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_get (");
    trace_name(vpi_name(property), property);
    trace(", ");
    trace_handle(object);
    trace(") = ");
  }
  int32_t res = get(property, object);
  if (flag_trace) {
    if (property == vpiType)
      trace_name(vpi_name(res), res);
    else
      trace_i32(res);
    trace_newline();
  }
  return res;
}

PLI_BYTE8* vpi_get_str(PLI_INT32 property, vpiHandle object) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_get_str (");
    trace_name(vpi_name(property), property);
    trace(", ");
    trace_handle(object);
    trace(") = ");
  }
  char* res = get_str(property, object);
  if (flag_trace) {
    trace_str(res);
    trace_newline();
  }
  return res;
}

PLI_INT32 vpi_free_object(vpiHandle object) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_free_object (");
    trace_handle(object);
    trace(")");
    trace_newline();
  }
  // Callback handles belong to their registration.
  if (struct_vpihandle* h = checked_object(object))
    free_handle(h);
  return 1;
}

void vpi_get_value(vpiHandle expr, p_vpi_value value_p) noexcept {
  reset_error();
  if (value_p == nullptr)
    return;
  if (flag_trace) {
    trace_start();
    trace("vpi_get_value (");
    trace_handle(expr);
    trace(", {format=");
    trace_name(format_name(value_p->format), value_p->format);
    trace("}) = ");
  }
  if (struct_vpihandle* h = checked_object(expr))
    get_value(h, value_p);
  if (flag_trace) {
    trace_value(value_p, true);
    trace_newline();
  }
}

vpiHandle vpi_put_value(vpiHandle object, p_vpi_value value_p, p_vpi_time, PLI_INT32 flags) noexcept {
  reset_error();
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
  if (struct_vpihandle* h = checked_object(object))
    put_value(h, value_p, flags);
  return nullptr;
}

void vpi_get_time(vpiHandle object, p_vpi_time time_p) noexcept {
  reset_error();
  if (time_p == nullptr)
    return;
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
    dbgput_line("vpi_get_time: unhandled");
  }
  if (flag_trace) {
    if (served)
      trace_time(__zelk_now);
    trace_newline();
  }
}

vpiHandle vpi_register_cb(p_cb_data cb_data_p) noexcept {
  reset_error();
  if (cb_data_p == nullptr)
    return nullptr;
  int64_t delay = vpi_time_to_time(cb_data_p->time);
  bool timed = cb_data_p->reason == cbReadWriteSynch || cb_data_p->reason == cbReadOnlySynch ||
               cb_data_p->reason == cbAfterDelay;
  if (!timed)
    delay = 0;
  if (flag_trace) {
    trace_start();
    trace("vpi_register_cb ({reason=");
    trace_name(reason_name(cb_data_p->reason), cb_data_p->reason);
    trace(", obj=");
    trace_handle(cb_data_p->obj);
    if (cb_data_p->reason == cbAfterDelay && delay >= 0) {
      trace(", time=");
      trace_time(delay);
    }
    trace("}) = ");
  }
  vpiHandle res = to_vpi(register_cb(cb_data_p, delay));
  if (flag_trace) {
    trace_handle(res);
    trace_newline();
  }
  return res;
}

PLI_INT32 vpi_remove_cb(vpiHandle cb_obj) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_remove_cb (");
    trace_handle(cb_obj);
    trace(") = ");
  }
  struct_vpihandle* h = checked(cb_obj);
  int32_t res = 0;
  bool freed = h != nullptr && h->mType == vpiCallback && remove_cb(h, res);
  if (flag_trace) {
    trace(freed ? "[free] " : "[not free] ");
    trace_i32(res);
    trace_newline();
  }
  return res;
}

PLI_INT32 vpi_control_np(PLI_INT32 operation, PLI_INT32 status) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_control (");
    trace_name(vpi_name(operation), operation);
    trace(", ");
    trace_i32(status);
    trace(")");
    trace_newline();
  }
  if (operation == vpiStop || operation == vpiFinish) {
    qon::processes::request_stop();
    return 1;
  }
  return 0;
}

PLI_INT32 vpi_chk_error(p_vpi_error_info error_info_p) noexcept {
  // Reads the record of the previous call, so it must not reset it.
  if (error_info_p != nullptr) {
    error_info_p->state = vpiRun;
    error_info_p->level = vpiError;
    error_info_p->message = const_cast<char*>(err_message);
    error_info_p->product = const_cast<char*>(product);
    error_info_p->code = const_cast<char*>(err_code);
    error_info_p->file = const_cast<char*>(err_file);
    error_info_p->line = err_line;
  }
  return err_status;
}

PLI_INT32 vpi_get_vlog_info(p_vpi_vlog_info vlog_info_p) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_get_vlog_info");
    trace_newline();
  }
  if (vlog_info_p != nullptr) {
    vlog_info_p->argc = qon::options::argc;
    vlog_info_p->argv = qon::options::argv;
    vlog_info_p->product = const_cast<char*>(product);
    vlog_info_p->version = const_cast<char*>(zelkversion);
  }
  return 1;
}

vpiHandle vpi_register_systf(p_vpi_systf_data systf_data_p) noexcept {
  reset_error();
  if (flag_trace) {
    trace_start();
    trace("vpi_register_systf(");
    trace_str(systf_data_p != nullptr ? systf_data_p->tfname : nullptr);
    trace(")");
    trace_newline();
  }
  return nullptr;
}

PLI_UINT32 vpi_mcd_open(PLI_BYTE8*) noexcept { return 0; }
PLI_UINT32 vpi_mcd_close(PLI_UINT32) noexcept { return 0; }
PLI_BYTE8* vpi_mcd_name(PLI_UINT32) noexcept { return nullptr; }

PLI_INT32 vpi_vprintf(PLI_BYTE8* format, va_list ap) noexcept { return std::vprintf(format, ap); }

}  // extern "C"
