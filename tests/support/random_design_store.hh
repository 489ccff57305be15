// A random design as one line of numbers, so that a design that once showed a kernel fault stays
// as it was drawn, whatever the generator draws from its seed later. The numbers follow the
// description's fields in order and its enumerations' values, which only grow at their ends; a
// field added after a design was stored is absent from its line and keeps its default.
#ifndef ZELK_RANDOM_DESIGN_STORE_HH
#define ZELK_RANDOM_DESIGN_STORE_HH

#include <cinttypes>
#include <cstdlib>
#include <string>

#include "random_design_desc.hh"

namespace rdesign {

// Written for any description with these fields, an older generator's too (version 2 added the
// guarded kinds, version 3 the conversions, version 4 the direct drivers of late processes).
template <class Design>
std::string encode(const Design& d) {
  std::string out;
  auto put = [&](long long v) { out += std::to_string(v) + ' '; };
  auto put_u = [&](unsigned long long v) { out += std::to_string(v) + ' '; };
  constexpr bool v2 = requires { d.sigs[0].kind; };
  constexpr bool v3 = requires { d.sigs[0].conv; };
  constexpr bool v4 = requires { d.drivers[0].direct; };
  put(v4 ? 4 : v3 ? 3 : v2 ? 2 : 1);
  put(int64_t(d.sigs.size()));
  for (const auto& s : d.sigs) {
    put(s.mode), put(s.res), put(s.direct), put(s.logic), put(s.init), put(s.actual), put(s.group);
    put(s.byte), put(s.watched), put(s.reads_active);
    if constexpr (v2)
      put(s.kind), put(s.disconnect);
    if constexpr (v3)
      put(s.conv);
  }
  put(int64_t(d.groups.size()));
  for (const auto& g : d.groups)
    put(g.first), put(g.count), put(g.resolved);
  put(int64_t(d.imps.size()));
  for (const auto& m : d.imps)
    put(m.kind), put_u(m.prefixes), put(m.t);
  put(int64_t(d.procs.size()));
  for (const auto& p : d.procs) {
    put(p.kind), put(p.late), put_u(p.sens), put(int64_t(p.ops.size()));
    for (const auto& o : p.ops) {
      put(o.kind), put(o.sig), put(o.count), put(o.drv), put_u(o.sens), put(o.val), put(o.val2), put(o.t),
          put(o.t2), put(o.timeout);
      if constexpr (v2)
        put(o.guard);
    }
  }
  put(int64_t(d.drivers.size()));
  for (const auto& dv : d.drivers) {
    put(dv.proc), put(dv.sig);
    if constexpr (v4)
      put(dv.direct);
  }
  put(d.stop_time), put(d.stop_delta), put(d.writer);
  out.pop_back();
  return out;
}

// Reads encode()'s line; *whole tells whether it held a number for every field and no more.
inline design decode(const char* text, bool* whole = nullptr) {
  const char* p = text;
  bool ok = true;
  auto get = [&]() {
    char* end;
    const long long v = std::strtoll(p, &end, 10);
    ok &= end != p;
    p = end;
    return v;
  };
  auto get_u = [&]() {
    char* end;
    const unsigned long long v = std::strtoull(p, &end, 10);
    ok &= end != p;
    p = end;
    return uint64_t(v);
  };
  design d;
  const long long version = get();
  d.sigs.resize(size_t(get()));
  for (sig_desc& s : d.sigs) {
    s.mode = sig_mode(get()), s.res = res_kind(get()), s.direct = get(), s.logic = get();
    s.init = int32_t(get()), s.actual = int8_t(get()), s.group = int8_t(get());
    s.byte = get(), s.watched = get(), s.reads_active = get();
    if (version >= 2)
      s.kind = guard_kind(get()), s.disconnect = get();
    if (version >= 3)
      s.conv = get();
  }
  d.groups.resize(size_t(get()));
  for (group_desc& g : d.groups)
    g.first = uint8_t(get()), g.count = uint8_t(get()), g.resolved = get();
  d.imps.resize(size_t(get()));
  for (imp_desc& m : d.imps)
    m.kind = imp_kind(get()), m.prefixes = get_u(), m.t = get();
  d.procs.resize(size_t(get()));
  for (proc_desc& pr : d.procs) {
    pr.kind = proc_kind(get()), pr.late = get(), pr.sens = get_u();
    pr.ops.resize(size_t(get()));
    for (op& o : pr.ops) {
      o.kind = op_kind(get()), o.sig = uint8_t(get()), o.count = uint8_t(get()), o.drv = get();
      o.sens = get_u(), o.val = int32_t(get()), o.val2 = int32_t(get()), o.t = get(), o.t2 = get();
      o.timeout = get();
      if (version >= 2)
        o.guard = int8_t(get());
    }
  }
  d.drivers.resize(size_t(get()));
  for (driver_desc& dv : d.drivers) {
    dv.proc = int(get()), dv.sig = uint8_t(get());
    if (version >= 4)
      dv.direct = get();
  }
  d.stop_time = get(), d.stop_delta = int32_t(get()), d.writer = get();
  if (whole != nullptr)
    *whole = ok && *p == '\0';
  return d;
}

}  // namespace rdesign

#endif
