// What a VPI plug-in hands the VPI layer, on the real design: vpi_put_value in every format,
// flag and delay mode, with or without a value and a time record, on every net and port (and on
// a module, a range handle, a freed handle); vpi_get_value in every format; vpi_handle_by_name
// on any text, from the root or from any handle. Each input is a list of operations; the design
// then runs one cycle, so that the forces and releases are applied and the clearing of the
// layer's pending forces is exercised.
#include <vector>

#include "harness.hh"
#include "qon-rtis_types.hh"
#include "zelk-vpi_user.h"

extern "C" {
int32_t __zelk_simulation_init(void);
int32_t __zelk_simulation_step(void);
}

namespace {

std::vector<vpiHandle> pool;  // nets and ports of every module, a module, a range, a freed handle

// Depth first over the modules below scope.
void collect(vpiHandle scope) {
  vpiHandle it = vpi_iterate(vpiNet, scope);
  while (vpiHandle h = vpi_scan(it))
    pool.push_back(h);
  it = vpi_iterate(vpiInternalScope, scope);
  while (vpiHandle m = vpi_scan(it))
    collect(m);
}

void start(void*) {
  qon::rtis_types::search_types_rti();
  __zelk_simulation_init();
  vpiHandle it = vpi_iterate(vpiModule, nullptr);
  vpiHandle top = vpi_scan(it);
  vpi_free_object(it);
  collect(top);
  pool.push_back(top);
  pool.push_back(vpi_handle(vpiLeftRange, pool.front()));
  vpiHandle freed = vpi_handle_by_name(const_cast<PLI_BYTE8*>("test_spi_link1.clk"), nullptr);
  vpi_free_object(freed);
  pool.push_back(freed);
}

struct reader {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = v << 8 | byte();
    return v;
  }
  vpiHandle handle() {
    uint8_t b = byte();
    return b == 255 ? nullptr : pool[b % pool.size()];
  }
  // A NUL-terminated text of up to 255 bytes, copied into buf (which holds 256).
  char* text(char* buf) {
    size_t n = byte();
    size_t k = 0;
    for (; k < n && p < end; ++k)
      buf[k] = char(*p++);
    buf[k] = '\0';
    return buf;
  }
};

char texts[2][256];  // text arguments of the current operation

void put(reader& r) {
  vpiHandle h = r.handle();
  s_vpi_value v{};
  v.format = r.byte() % 15;
  uint8_t sel = r.byte();
  if (v.format == vpiIntVal || v.format == vpiScalarVal)
    v.value.integer = PLI_INT32(r.u32());
  else if (sel & 1)
    v.value.str = r.text(texts[0]);
  uint8_t f = r.byte();
  PLI_INT32 flags = f & 0x80 ? PLI_INT32(r.u32()) : (f % 8) | (f & 0x40 ? vpiReturnEvent : 0);
  s_vpi_time t{PLI_INT32(r.byte() % 5), r.u32(), r.u32(), 0.0};
  vpi_put_value(h, sel & 2 ? nullptr : &v, sel & 4 ? &t : nullptr, flags);
}

void get(reader& r) {
  vpiHandle h = r.handle();
  s_vpi_value v{};
  v.format = r.byte() % 15;
  vpi_get_value(h, &v);
}

void by_name(reader& r) {
  vpiHandle scope = r.byte() & 1 ? r.handle() : nullptr;
  vpiHandle h = vpi_handle_by_name(r.text(texts[1]), scope);
  if (h != nullptr)
    vpi_free_object(h);
}

void run(void* data) {
  auto* r = static_cast<reader*>(data);
  for (int ops = 0; r->more() && ops < 64; ++ops) {
    switch (r->byte() % 3) {
      case 0: put(*r); break;
      case 1: get(*r); break;
      default: by_name(*r); break;
    }
  }
  __zelk_simulation_step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    fuzz::init_elaborated();
    // The layer's notices (unserved formats, values out of range, stale handles) go to the C
    // stream stderr; the fuzzer keeps its own copy of the stream for its reports.
    stderr = std::fopen("/dev/null", "w");
    if (stderr == nullptr || fuzz::guarded(start, nullptr) < 0 || pool.empty())
      std::abort();
    started = true;
  }
  reader r{data, data + size};
  fuzz::guarded(run, &r);
  return 0;
}
