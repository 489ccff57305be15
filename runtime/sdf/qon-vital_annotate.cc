#include "qon-vital_annotate.hh"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-avhpi_utils.hh"
#include "qon-errors.hh"
#include "qon-options.hh"

namespace qon::vital_annotate {

using namespace avhpi;

bool flag_dump = false;
bool has_sdf_option = false;
std::vector<std::string> dumped_files;
std::vector<annotated_file> annotated_files;
vhpihandlet sdf_top;
vhpihandlet sdf_inst;
vhpihandlet vitaldelaytype01;
vhpihandlet vitaldelaytype01z;
vhpihandlet vitaldelaytype01zx;
vhpihandlet vitaldelayarraytype01;
vhpihandlet vitaldelaytype;
vhpihandlet vitaldelayarraytype;

const hooks::hooks_type sdf_hooks = {
    "sdf-annotate: annotate vital generics from an sdf file",
    sdf_option,
    sdf_help,
    list_dumped_files,
    sdf_start,
    hooks::proc_hook_nil,
};

namespace {

// Slot of the SDF entry that element i (from 1) of a two- or six-element delay generic takes.
using slot_map = int32_t[13];
constexpr slot_map map_1 = {0, 1, 1, 1, 1, 1, 1};
constexpr slot_map map_2 = {0, 1, 2, 1, 1, 2, 2};
constexpr slot_map map_3 = {0, 1, 2, 3, 1, 3, 2};
constexpr slot_map map_6 = {0, 1, 2, 3, 4, 5, 6};

inline bool is_defined(const vhpihandlet& h) { return vhpi_get_kind(h) != VHPIUNDEFINED; }

// The listing's instance line is written piece by piece while its path is parsed: a diagnostic
// of the parse must not land on it.
bool dump_line_open = false;

// ---------------------------------------------------------------------------------------------
// Design lookups
// ---------------------------------------------------------------------------------------------

void extract_vital_delay_type() {
  vhpihandlet it, pkg;
  get_package_inst(it);
  bool found = false;
  while (vhpi_scan(it, pkg) == AVHPIERROROK) {
    if (avhpi_utils::name_compare(pkg, "vital_timing", VHPINAMEP) &&
        avhpi_utils::name_compare(pkg, "ieee", VHPILIBLOGICALNAMEP)) {
      found = true;
      break;
    }
  }
  if (!found)
    errors::error("package ieee.vital_timing not found, SDF annotation aborted");
  if (vhpi_iterator(VHPIDECLS, pkg, it) != AVHPIERROROK)
    errors::error("cannot iterate on vital_timing");
  struct {
    const char* name;     // declaration name
    vhpihandlet* handle;  // receives its base type
  } const wanted[] = {
      {"vitaldelaytype01", &vitaldelaytype01},       {"vitaldelaytype01z", &vitaldelaytype01z},
      {"vitaldelaytype01zx", &vitaldelaytype01zx},   {"vitaldelayarraytype01", &vitaldelayarraytype01},
      {"vitaldelaytype", &vitaldelaytype},           {"vitaldelayarraytype", &vitaldelayarraytype},
  };
  vhpihandlet decl, base;
  while (vhpi_scan(it, decl) == AVHPIERROROK) {
    vhpiclasskindt k = vhpi_get_kind(decl);
    if (k != VHPISUBTYPEDECLK && k != VHPIARRAYTYPEDECLK)
      continue;
    if (vhpi_handle(VHPIBASETYPE, decl, base) != AVHPIERROROK)
      continue;
    for (const auto& w : wanted)
      if (avhpi_utils::name_compare(decl, w.name, VHPINAMEP))
        *w.handle = base;
  }
  if (!is_defined(vitaldelaytype01))
    errors::error("cannot find VitalDelayType01 in ieee.vital_timing");
  if (!is_defined(vitaldelaytype01z))
    errors::error("cannot find VitalDelayType01Z in ieee.vital_timing");
  if (!is_defined(vitaldelaytype01zx))
    errors::error("cannot find VitalDelayType01ZX in ieee.vital_timing");
  if (!is_defined(vitaldelayarraytype01))
    errors::error("cannot find VitalDelayArrayType01 in ieee.vital_timing");
  if (!is_defined(vitaldelaytype))
    errors::error("cannot find VitalDelayType in ieee.vital_timing");
}

bool find_instance(const vhpihandlet& parent, std::string_view name, vhpihandlet& child) {
  vhpihandlet it, h;
  if (vhpi_iterator(VHPIINTERNALREGIONS, parent, it) != AVHPIERROROK)
    return false;
  while (vhpi_scan(it, h) == AVHPIERROROK) {
    if (avhpi_utils::name_compare(h, name, VHPINAMEP)) {
      child = h;
      return true;
    }
  }
  return false;
}

// The generic, then among the ports that follow the generics, the two ports (port2 empty: one).
void find_generic(std::string_view name, std::string_view port1, std::string_view port2, vhpihandlet& gen,
                  vhpihandlet& p1, vhpihandlet& p2) {
  gen = null_handle;
  p1 = null_handle;
  p2 = null_handle;
  vhpihandlet it, decl;
  if (vhpi_iterator(VHPIDECLS, sdf_inst, it) != AVHPIERROROK)
    return;
  bool more = vhpi_scan(it, decl) == AVHPIERROROK;
  for (; more && vhpi_get_kind(decl) == VHPIGENERICDECLK; more = vhpi_scan(it, decl) == AVHPIERROROK)
    if (!is_defined(gen) && avhpi_utils::name_compare(decl, name, VHPINAMEP))
      gen = decl;
  for (; more && vhpi_get_kind(decl) == VHPIPORTDECLK; more = vhpi_scan(it, decl) == AVHPIERROROK) {
    if (avhpi_utils::name_compare(decl, port1, VHPINAMEP)) {
      p1 = decl;
      if (port2.empty() || is_defined(p2))
        return;
    }
    if (!port2.empty() && avhpi_utils::name_compare(decl, port2, VHPINAMEP)) {
      p2 = decl;
      if (is_defined(p1))
        return;
    }
  }
}

struct port_bounds {
  int32_t left;    // left bound of the port's range
  int32_t length;  // number of elements
  bool up;         // ascending range
};

port_bounds generic_get_bounds(const vhpihandlet& port) {
  vhpihandlet subtype, range;
  if (vhpi_handle(VHPISUBTYPE, port, subtype) != AVHPIERROROK)
    errors::internal_error("vhpiSubtype - port");
  if (vhpi_handle_by_index(VHPICONSTRAINTS, subtype, 1, range) != AVHPIERROROK)
    errors::internal_error("vhpiIndexConstraints - port");
  int32_t left, right;
  bool up;
  if (vhpi_get(VHPILEFTBOUNDP, range, left) != AVHPIERROROK)
    errors::internal_error("vhpiLeftBoundP - port");
  if (vhpi_get(VHPIRIGHTBOUNDP, range, right) != AVHPIERROROK)
    errors::internal_error("vhpiRightBoundP - port");
  if (vhpi_get(VHPIISUPP, range, up) != AVHPIERROROK)
    errors::internal_error("vhpiIsUpP - port");
  return {left, up ? right - left + 1 : left - right + 1, up};
}

// Position of a port's bit index within the port's range, counted from its left bound; false
// for an index outside the range, whose position would address another bit's element.
inline bool index_offset(const port_bounds& b, int32_t index, int32_t& offset) {
  int64_t off = b.up ? int64_t(index) - b.left : int64_t(b.left) - index;
  if (off < 0 || off >= b.length)
    return false;
  offset = int32_t(off);
  return true;
}

// The bits of a port that a port specification covers, as positions from the port's left bound.
struct port_span {
  int32_t first;   // first position covered
  int32_t count;   // positions covered
  int32_t length;  // positions of the whole port
};

// A bit index covers its bit, a range [i:j] every bit from i to j, and a port named without an
// index every bit it has (a scalar port is one position); false for an index outside the port.
// A whole vector port stands for all its bits: annotating its first bit only would leave the
// others with their default delay in silence.
bool covered_bits(const sdf::sdf_port_type& pt, const vhpihandlet& port, port_span& span) {
  vhpihandlet subtype, range;
  if (vhpi_handle(VHPISUBTYPE, port, subtype) != AVHPIERROROK)
    errors::internal_error("vhpiSubtype - port");
  bool vector = vhpi_handle_by_index(VHPICONSTRAINTS, subtype, 1, range) == AVHPIERROROK;
  if (!vector) {
    span = {0, 1, 1};
    return pt.index_left == sdf::invalid_dnumber;
  }
  port_bounds b = generic_get_bounds(port);
  if (pt.index_left == sdf::invalid_dnumber) {
    span = {0, b.length, b.length};
    return true;
  }
  int32_t left, right;
  if (!index_offset(b, pt.index_left, left))
    return false;
  right = left;
  if (pt.index_right != sdf::invalid_dnumber && !index_offset(b, pt.index_right, right))
    return false;
  span = {std::min(left, right), std::abs(right - left) + 1, b.length};
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing values
// ---------------------------------------------------------------------------------------------

// Slot values are picoseconds; the design's time resolution is the femtosecond.
inline int64_t slot_value(const sdf::sdf_context_type& ctx, int32_t s) { return ctx.timing[s] * 1000; }

// The delay that a generic or one element of it holds, where vhpi_put_value writes it; false
// when there is no storage to read.
bool current_delay(const vhpihandlet& h, int64_t& v) {
  const void* at = vhpi_get_kind(h) == VHPIGENERICDECLK ? avhpi_get_address(h) : h.element_address;
  if (at == nullptr)
    return false;
  std::memcpy(&v, at, sizeof v);
  return true;
}

// Writes slot s into h: an ABSOLUTE value replaces the delay, an INCREMENT one adds to it, as
// SDF means it (replacing would apply the file's increments as absolute delays in silence).
void put_delay(const sdf::sdf_context_type& ctx, const vhpihandlet& h, int32_t s, std::string_view failure) {
  int64_t v = slot_value(ctx, s);
  if (ctx.increment) {
    int64_t old;
    if (!current_delay(h, old))
      errors::internal_error(failure);
    if (__builtin_add_overflow(old, v, &v))
      sdf::error_number_range();
  }
  if (vhpi_put_value(h, v) != AVHPIERROROK)
    errors::internal_error(failure);
}

bool write_td_delay_generic(const sdf::sdf_context_type& ctx, const vhpihandlet& h, int32_t n, const slot_map& map) {
  vhpihandlet it, el;
  if (vhpi_iterator(VHPIINDEXEDNAMES, h, it) != AVHPIERROROK)
    errors::internal_error("vhpiIndexedNames");
  for (int32_t i = 1; i <= n; i++) {
    if (vhpi_scan(it, el) != AVHPIERROROK)
      errors::internal_error("scan on vhpiIndexedNames");
    int32_t s = map[i];
    if (ctx.timing_set[s])
      put_delay(ctx, el, s, "vhpi_put_value");
  }
  return true;
}

[[noreturn]] void timing_mismatch() { errors::error("timing generic type mismatch SDF timing specification"); }

bool write_td_delay_generic(const sdf::sdf_context_type& ctx, const vhpihandlet& h) {
  vhpihandlet t;
  if (vhpi_handle(VHPIBASETYPE, h, t) != AVHPIERROROK)
    errors::internal_error("write_td_delay_generic: vhpiBaseType");
  if (vhpi_compare_handles(t, vitaldelaytype01)) {
    switch (ctx.timing_nbr) {
      case 1:
        return write_td_delay_generic(ctx, h, 2, map_1);
      case 2:
        return write_td_delay_generic(ctx, h, 2, map_2);
      default:
        timing_mismatch();
    }
  }
  if (vhpi_compare_handles(t, vitaldelaytype01z)) {
    switch (ctx.timing_nbr) {
      case 1:
        return write_td_delay_generic(ctx, h, 6, map_1);
      case 2:
        return write_td_delay_generic(ctx, h, 6, map_2);
      case 3:
        return write_td_delay_generic(ctx, h, 6, map_3);
      case 6:
        return write_td_delay_generic(ctx, h, 6, map_6);
      default:
        timing_mismatch();
    }
  }
  if (vhpi_compare_handles(t, vitaldelaytype)) {
    // A timing check (no rvalue count) always takes this path.
    if (ctx.timing_set[1])
      put_delay(ctx, h, 1, "vhpi_put_value (vitaldelaytype)");
    return true;
  }
  errors::internal_error("write_td_delay_generic: unhandled generic type");
}

bool annotate_generic(sdf::sdf_context_type& ctx, std::string_view name) {
  if (ctx.port_num == 1)
    ctx.ports[2].name_len = 0;
  const sdf::sdf_port_type& pt1 = ctx.ports[1];
  const sdf::sdf_port_type& pt2 = ctx.ports[2];
  vhpihandlet gen, p1, p2;
  find_generic(name, {pt1.name, size_t(pt1.name_len)}, {pt2.name, size_t(pt2.name_len)}, gen, p1, p2);
  if (!is_defined(gen) || !is_defined(p1) || (ctx.port_num == 2 && !is_defined(p2)))
    return false;
  vhpihandlet base;
  if (vhpi_handle(VHPIBASETYPE, gen, base) != AVHPIERROROK)
    errors::internal_error("vhpiBaseType");
  // Also for a scalar generic: a bit index names no bit of a scalar port, and an index outside
  // a vector port no bit of it; either would be applied to the generic in silence.
  port_span s1, s2{0, 1, 1};
  if (!covered_bits(pt1, p1, s1) || (ctx.port_num == 2 && !covered_bits(pt2, p2, s2)))
    return false;
  if (vhpi_compare_handles(base, vitaldelaytype01) || vhpi_compare_handles(base, vitaldelaytype01z) ||
      vhpi_compare_handles(base, vitaldelaytype01zx) || vhpi_compare_handles(base, vitaldelaytype))
    return write_td_delay_generic(ctx, gen);
  if (vhpi_compare_handles(base, vitaldelayarraytype01) ||
      (is_defined(vitaldelayarraytype) && vhpi_compare_handles(base, vitaldelayarraytype))) {
    // Input-major positions in a delay array indexed by input bit and output bit; every pair of
    // bits the two port specifications cover is annotated.
    for (int32_t i = s1.first; i < s1.first + s1.count; i++)
      for (int32_t j = s2.first; j < s2.first + s2.count; j++) {
        vhpihandlet el;
        if (vhpi_handle_by_index(VHPIINDEXEDNAMES, gen, i * s2.length + j, el) != AVHPIERROROK)
          errors::internal_error("vhpiIndexedNames - gen_el");
        if (!write_td_delay_generic(ctx, el))
          return false;
      }
    return true;
  }
  errors::error_s("vital: unhandled generic type for generic ");
  errors::error_e(name);
}

// ---------------------------------------------------------------------------------------------
// One --sdf= option: its TOP=FILE text
// ---------------------------------------------------------------------------------------------

[[noreturn]] void no_filename(std::string_view spec) {
  errors::error_s("no filename in sdf option '");
  errors::diag_c(spec);
  errors::error_e("'");
}

void annotate(std::string_view spec) {
  get_root_inst(sdf_top);
  size_t i = 0;
  for (;;) {
    if (i == spec.size())
      no_filename(spec);
    char c = spec[i];
    if (c == '/' || c == '.') {
      i++;
      continue;
    }
    if (c == '=')
      break;
    size_t end = spec.find_first_of("=./", i);
    if (end == std::string_view::npos)
      no_filename(spec);  // the last component is never looked up
    std::string_view component = spec.substr(i, end - i);
    vhpihandlet child;
    if (!find_instance(sdf_top, component, child)) {
      errors::error_s("cannot find instance '");
      errors::diag_c(component);
      errors::error_e("' for sdf annotation");
    }
    sdf_top = child;
    i = end;
  }
  if (i + 1 == spec.size())
    no_filename(spec);
  sdf::parse_sdf_file(spec.substr(i + 1));
}

// The TOP=FILENAME text of an --sdf= option, after its corner, which sets mtm.
std::string_view option_spec(std::string_view arg, sdf::mtm_type& mtm) {
  mtm = sdf::TYPICAL;
  if (arg.size() > 10) {
    std::string_view corner = arg.substr(6, 4);
    if (corner == "typ=")
      return arg.substr(10);
    if (corner == "min=") {
      mtm = sdf::MINIMUM;
      return arg.substr(10);
    }
    if (corner == "max=") {
      mtm = sdf::MAXIMUM;
      return arg.substr(10);
    }
  }
  return arg.substr(6);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------------------------

void init_package() {
  flag_dump = false;
  dump_line_open = false;
  dumped_files.clear();
  annotated_files.clear();
  has_sdf_option = false;
  sdf_top = null_handle;
  sdf_inst = null_handle;
  vitaldelaytype01 = null_handle;
  vitaldelaytype01z = null_handle;
  vitaldelaytype01zx = null_handle;
  vitaldelayarraytype01 = null_handle;
  vitaldelaytype = null_handle;
  vitaldelayarraytype = null_handle;
}

bool sdf_option(std::string_view option) {
  constexpr std::string_view dump_prefix = "--sdf-dump=";
  constexpr std::string_view sdf_prefix = "--sdf=";
  if (option.size() > dump_prefix.size() && option.starts_with(dump_prefix)) {
    flag_dump = true;
    dumped_files.emplace_back(option.substr(dump_prefix.size()));
    return true;
  }
  // The TOP=FILENAME text is only read when the start hook carries the options out, in order.
  if (option.starts_with(sdf_prefix)) {
    has_sdf_option = true;
    // TOP has no '=': the file name follows the first one. Without it the start hook fails.
    sdf::mtm_type mtm;
    std::string_view spec = option_spec(option, mtm);
    size_t eq = spec.find('=');
    if (eq != std::string_view::npos && eq + 1 < spec.size())
      annotated_files.push_back({std::string(option.substr(sdf_prefix.size())), std::string(spec.substr(eq + 1))});
    return true;
  }
  return false;
}

void sdf_help() {
  astdio::put_line(" --sdf=[min=|typ=|max=]TOP=FILENAME");
  astdio::put_line("    annotate TOP with SDF delay file FILENAME");
}

void sdf_start() {
  if (!has_sdf_option)
    return;
  flag_dump = false;
  extract_vital_delay_type();
  for (int32_t i = 1; i <= options::last_opt; i++) {
    std::string_view arg = options::argv[i];
    if (arg.size() <= 5 || !arg.starts_with("--sdf="))
      continue;
    annotate(option_spec(arg, sdf::sdf_mtm));
  }
}

void list_sdf_file(std::string_view filename) { sdf::parse_sdf_file(filename); }

// Listed once the outputs are checked: a file that an output also names is refused unread.
void list_dumped_files() {
  for (const std::string& f : dumped_files)
    list_sdf_file(f);
}

void register_module() { hooks::register_hooks(&sdf_hooks); }

// ---------------------------------------------------------------------------------------------
// Annotator operations
// ---------------------------------------------------------------------------------------------

void sdf_header(sdf::sdf_context_type& ctx) {
  if (!flag_dump)
    return;
  switch (ctx.version) {
    case sdf::SDF_2_1:
      astdio::put_line("found SDF file version 2.1");
      break;
    case sdf::SDF_VERSION_UNKNOWN:
      astdio::put_line("found SDF file without version");
      break;
    case sdf::SDF_VERSION_BAD:
      astdio::put_line("found SDF file with unknown version");
      break;
  }
}

void sdf_celltype(sdf::sdf_context_type& ctx) {
  if (!flag_dump) {
    // Every cell starts from the instance that TOP designates.
    sdf_inst = sdf_top;
    return;
  }
  astdio::put("celltype: ");
  astdio::put_line({ctx.celltype, size_t(ctx.celltype_len)});
  astdio::put("instance:");
  dump_line_open = true;
}

bool sdf_instance(sdf::sdf_context_type&, std::string_view name) {
  if (!flag_dump) {
    vhpihandlet child;
    if (!find_instance(sdf_inst, name, child))
      return false;
    sdf_inst = child;
    return true;
  }
  astdio::put(' ');
  astdio::put(name);
  return true;
}

bool sdf_instance_end(sdf::sdf_context_type& ctx) {
  if (!flag_dump) {
    std::string_view celltype(ctx.celltype, size_t(ctx.celltype_len));
    switch (vhpi_get_kind(sdf_inst)) {
      case VHPICOMPINSTSTMTK:
        return avhpi_utils::name_compare(sdf_inst, celltype, VHPICOMPNAMEP);
      case VHPIROOTINSTK: {
        vhpihandlet entity;
        avhpi_utils::get_root_entity(sdf_inst, entity);
        return avhpi_utils::name_compare(entity, celltype, VHPINAMEP);
      }
      default:
        return false;
    }
  }
  end_dump_line();
  return true;
}

void end_dump_line() {
  if (!dump_line_open)
    return;
  dump_line_open = false;
  astdio::new_line();
}

bool sdf_generic(sdf::sdf_context_type& ctx, std::string_view name) {
  if (!flag_dump)
    return annotate_generic(ctx, name);
  astdio::put("generic: ");
  astdio::put(name);
  // A timing check has one value, a DELAY entry every slot.
  int32_t fields = ctx.timing_nbr == 0 ? 1 : sdf::timing_slots;
  for (int32_t s = 1; s <= fields; s++) {
    astdio::put(' ');
    if (ctx.timing_set[s])
      astdio::put_i64(std_output::stream(), ctx.timing[s]);
    else
      astdio::put('?');
  }
  astdio::new_line();
  return true;
}

}  // namespace qon::vital_annotate
