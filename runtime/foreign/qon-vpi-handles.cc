#include "qon-vpi-handles.hh"

#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-rtis.hh"
#include "qon-strings.hh"
#include "qon-vpi-trace.hh"
#include "qon-vpi-values.hh"

namespace qon::vpi {

using namespace avhpi;
using namespace vcd;

namespace {

constexpr std::string_view bad_handle_message = "vpi: stale or invalid handle";

// Freed handle records wait here, oldest first, and are reused only once the queue is longer
// than free_quarantine: a handle freed recently is still recognised as freed.
constexpr int32_t free_quarantine = 64;
struct_vpihandle* free_first = nullptr;  // oldest freed record
struct_vpihandle* free_last = nullptr;   // newest freed record
int32_t free_count = 0;                  // records on the queue
// Every record allocated: clients need not free their handles, and no record is returned to the
// heap, so that any handle of the process stays readable.
struct_vpihandle* all_handles = nullptr;

char tmpstring2[1024];  // result of vpi_get_str, valid until the next call

void record_bad_handle() { refuse(bad_handle_message); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------------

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

void retire_all_handles() {
  for (struct_vpihandle* h = all_handles; h != nullptr; h = h->all_next)
    h->magic = handle_freed;
  // Freed records are not reused from here on: a handle of the run stays stale for good.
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

struct_vpihandle* checked_object(vpiHandle h) {
  struct_vpihandle* r = checked(h);
  return r != nullptr && r->mType != vpiCallback ? r : nullptr;
}

struct_vpihandle* checked_object(vpiHandle h, std::string_view notice) {
  struct_vpihandle* r = checked(h);
  if (r != nullptr && r->mType != vpiCallback) [[likely]]
    return r;
  if (r != nullptr || h == nullptr)  // a stale handle is refused as such already
    refuse(notice);
  return nullptr;
}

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
// navigate from, and a look-up then says so rather than finding nothing.
bool design_elaborated(std::string_view notice) {
  if (rtis::zelk_rti_top.parent != nullptr) [[likely]]
    return true;
  refuse(notice);
  return false;
}

// The numbers of object types and relations, IEEE 1364's, IEEE 1800's (from vpiPackage, 600) and
// the simulators' own below them: a client probes many of them to learn what a scope holds.
bool standard_type(int32_t type) { return type >= 1 && type < 1000; }

struct_vpihandle* iterate(int32_t type, vpiHandle ref) {
  // The top instances of a design are its top modules: the root instance.
  if ((type == vpiModule || type == vpiInstance) && ref == nullptr) {
    if (!design_elaborated("vpi_iterate: no design before the simulation starts (iterate in a cbStartOfSimulation routine)"))
      return nullptr;
    struct_vpihandle* h = new_handle(vpiModule);
    h->iterator = true;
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
      // A standard type that a VHDL design here never holds is an empty iteration, no refusal.
      if (!standard_type(type))
        refuse("vpi_iterate: unserved type");
      return nullptr;
  }
  struct_vpihandle* r = checked_object(ref, "vpi_iterate: no reference object");
  if (r == nullptr)
    return nullptr;
  struct_vpihandle* h = new_handle(type);
  h->iterator = true;
  // A reference that does not hold the relation (a net) has an empty iteration, as for the
  // types probed above.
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
    if (!design_elaborated("vpi_handle_by_name: no design before the simulation starts (look it up in a cbStartOfSimulation routine)"))
      return nullptr;
    get_root_scope(cur);
  } else {
    struct_vpihandle* s = checked_object(scope, "vpi_handle_by_name: no scope object");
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
  struct_vpihandle* r = checked_object(ref, "vpi_handle_by_index: no object");
  if (r == nullptr)
    return nullptr;
  // The bits of a vector are no objects of their own here.
  if (r->mType != vpiNetArray || r->iterator) {
    refuse("vpi_handle_by_index: not a net array");
    return nullptr;
  }
  vhpihandlet el{};
  if (vhpi_handle_by_array_index(r->object_handle, index, el) != AVHPIERROROK) {
    refuse("vpi_handle_by_index: index out of range");
    return nullptr;
  }
  struct_vpihandle* h = new_handle(vpiNet);
  h->object_handle = el;
  return h;
}

struct_vpihandle* handle(int32_t type, vpiHandle ref) {
  if (type != vpiScope && type != vpiLeftRange && type != vpiRightRange) {
    refuse("vpi_handle: unserved type");
    return nullptr;
  }
  struct_vpihandle* r = checked_object(ref, "vpi_handle: no reference object");
  if (r == nullptr)
    return nullptr;
  if (r->iterator) {
    refuse("vpi_handle: an iterator has no relations");
    return nullptr;
  }
  if (type == vpiScope && r->mType != vpiModule) {
    refuse("vpi_handle: vpiScope of an object that is not a module");
    return nullptr;
  }
  if (type != vpiScope && r->mType != vpiNet && r->mType != vpiPort && r->mType != vpiNetArray) {
    refuse("vpi_handle: a range of an object that is not a net");
    return nullptr;
  }
  struct_vpihandle* h = new_handle(type);
  h->object_handle = r->object_handle;
  return h;
}

int32_t get(int32_t prop, vpiHandle ref) {
  // Times are in units of the resolution, the time unit of the design as of every module.
  if (prop == vpiTimePrecision || prop == vpiTimeUnit)
    return -3 * options::time_resolution_scale;
  if (prop != vpiType && prop != vpiSize && prop != vpiVector && prop != vpiDirection) {
    refuse("vpi_get: unknown property");
    return 0;
  }
  struct_vpihandle* h = prop == vpiType ? checked(ref) : checked_object(ref, "vpi_get: no object");
  if (h == nullptr) {
    if (ref == nullptr && prop == vpiType)
      refuse("vpi_get: no object");
    return 0;
  }
  if (prop == vpiType)
    return h->mType;
  if (prop == vpiDirection) {
    switch (vhpi_get_mode(h->object_handle)) {
      case VHPIINMODE: return vpiInput;
      case VHPIOUTMODE: return vpiOutput;
      case VHPIINOUTMODE: return vpiInout;
      default: return vpiNoDirection;
    }
  }
  // Only an object with a value has a wire: a module's size is no property of it.
  verilog_wire_info w{};
  get_value_obj(h->object_handle, w);
  if (prop == vpiVector)
    return is_vector_kind(w.wire_type) ? 1 : 0;
  if (w.wire_type == VCD_BAD) {
    refuse("vpi_get: vpiSize of an object without a value");
    return vpiUndefined;
  }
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
  if (prop != vpiType && prop != vpiName && prop != vpiFullName) {
    refuse("vpi_get_str: unhandled property");
    return nullptr;
  }
  struct_vpihandle* h = prop == vpiType ? checked(ref) : checked_object(ref, "vpi_get_str: no object");
  if (h == nullptr) {
    if (ref == nullptr && prop == vpiType)
      refuse("vpi_get_str: no object");
    return nullptr;
  }
  if (prop == vpiType) {
    std::memcpy(tmpstring2, "???", 4);
    return tmpstring2;
  }
  if (h->iterator) {
    refuse("vpi_get_str: an iterator has no name");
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

}  // namespace qon::vpi

// ---------------------------------------------------------------------------------------------
// Exported VPI functions: navigation and properties
// ---------------------------------------------------------------------------------------------

using namespace qon::vpi;

extern "C" {

vpiHandle vpi_iterate(PLI_INT32 type, vpiHandle ref) noexcept {
  enter();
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
  enter();
  if (flag_trace) {
    trace_start();
    trace("vpi_scan (");
    trace_handle(iterator);
    trace(") = ");
  }
  struct_vpihandle* it = checked_object(iterator, "vpi_scan: no iterator");
  if (it != nullptr && !it->iterator) {
    // Not freed: the handle is the caller's object, not an iterator at its end.
    refuse("vpi_scan: not an iterator");
    it = nullptr;
  }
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
  enter();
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
  enter();
  if (flag_trace) {
    trace_start();
    trace("vpi_handle_by_name (");
    trace_str(name);
    trace(", ");
    trace_handle(scope);
    trace(") = ");
  }
  vpiHandle res = nullptr;
  if (name != nullptr)
    res = to_vpi(handle_by_name(name, scope));
  else
    refuse("vpi_handle_by_name: no name");
  if (flag_trace) {
    trace_handle(res);
    trace_newline();
  }
  return res;
}

vpiHandle vpi_handle_by_index(vpiHandle object, PLI_INT32 indx) noexcept {
  enter();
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
  enter();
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
  enter();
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
  enter();
  if (flag_trace) {
    trace_start();
    trace("vpi_free_object (");
    trace_handle(object);
    trace(")");
    trace_newline();
  }
  struct_vpihandle* h = checked(object);
  if (h == nullptr) {
    if (object == nullptr)
      refuse("vpi_free_object: no object");
    return 0;
  }
  // Callback handles belong to their registration.
  if (h->mType != vpiCallback)
    free_handle(h);
  return 1;
}

// Handles of one object compare equal whatever call made them: the scope of a module is the
// module. A callback and an iterator are objects of their own, equal only to themselves.
PLI_INT32 vpi_compare_objects(vpiHandle object1, vpiHandle object2) noexcept {
  enter();
  struct_vpihandle* a = checked(object1);
  struct_vpihandle* b = object1 != nullptr && a == nullptr ? nullptr : checked(object2);
  if (a == nullptr || b == nullptr) {
    if (object1 == nullptr || object2 == nullptr)
      refuse("vpi_compare_objects: no object");
    return 0;
  }
  if (a == b)
    return 1;
  if (a->mType == vpiCallback || b->mType == vpiCallback || a->iterator || b->iterator)
    return 0;
  auto designated = [](int32_t type) { return type == vpiScope ? vpiModule : type; };
  return designated(a->mType) == designated(b->mType) && a->object_handle == b->object_handle ? 1 : 0;
}

// IEEE 1800's name of vpi_free_object.
PLI_INT32 vpi_release_handle(vpiHandle object) noexcept { return vpi_free_object(object); }

}  // extern "C"
