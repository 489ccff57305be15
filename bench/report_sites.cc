// A design whose package body holds ZELK_SITES_N subprograms, each reporting a note from a site
// of its own: a process sensitive to a clock of 10 ns calls the next one at every edge, so that
// each report of the first ZELK_SITES_N comes from a new site. For the cost of the first call
// stack of a site (--backtrace-severity=note), in a small and in a large unit.
#include <cstddef>
#include <utility>

#include "zelk.h"

namespace {

constexpr zelk_time half_period = 5000000;  // 5 ns in femtoseconds

struct instance {
  zelk_entity_link_type link;
  uint8_t clk;
  uint8_t clk_drv;
  zelk_signal* clk_sig;
  int32_t p_state;  // the next site
};

const char* const bit_names[] = {"'0'", "'1'"};
const zelk_rtin_type_enum bit_rti = {{ZELK_RTIK_TYPE_E8, 0, 0, 0}, "bit", 2, bit_names};
extern zelk_rtin_block_filename arch_rti;
const zelk_rtin_block_filename entity_rti = {
    {{ZELK_RTIK_ENTITY, 1, 0, 0}, "sites", ZELK_LOC_OFF(0), 0, nullptr, 0, nullptr}, "sites.vhd"};
const zelk_rtin_object clk_rti = {{ZELK_RTIK_SIGNAL, 1, 0, 0}, "clk", ZELK_LOC_OFF(offsetof(instance, clk_sig)),
                                  &bit_rti.common, 0};
const zelk_rtin_block clock_rti = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "clock", ZELK_LOC_OFF(0), 0, &arch_rti.block.common, 0, nullptr};
const zelk_rtin_block p_rti = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "p", ZELK_LOC_OFF(offsetof(instance, p_state)),
                               ZELK_LINECOL(12, 3), &arch_rti.block.common, 0, nullptr};
zelk_rti_access arch_children[] = {&clk_rti.common, &clock_rti.common, &p_rti.common};
zelk_rtin_block_filename arch_rti = {
    {{ZELK_RTIK_ARCHITECTURE, 1, 0, 0}, "behav", ZELK_LOC_OFF(0), 0, &entity_rti.block.common, 3, arch_children},
    "sites.vhd"};
zelk_rti_access packages[1];

zelk_string_bounds edge_bounds = {1, 4, DIR_TO, 4};
const zelk_std_string edge = {"edge", &edge_bounds};

void clock_body(void* inst) {
  auto* top = static_cast<instance*>(inst);
  top->clk_drv = uint8_t(top->clk ^ 1);
  __zelk_signal_direct_assign(top->clk_sig);
  __zelk_process_wait_timeout(half_period, "sites.vhd", 10);
}

// procedure site_I is report "edge"; end;
template <int I>
__attribute__((noinline)) void site() {
  zelk_source_location loc{"sites.vhd", 100 + I, 5};
  __zelk_report(&edge, 0, &loc);
  asm volatile("" ::: "memory");  // keeps this frame: no tail call
}

using site_fn = void (*)();
template <size_t... I>
constexpr auto table(std::index_sequence<I...>) {
  struct t {
    site_fn f[sizeof...(I)];
  };
  return t{{site<int(I)>...}};
}
constexpr auto sites = table(std::make_index_sequence<ZELK_SITES_N>());

void p_body(void* inst) {
  auto* top = static_cast<instance*>(inst);
  sites.f[top->p_state]();
  top->p_state = (top->p_state + 1) % ZELK_SITES_N;
}

}  // namespace

extern "C" {

const char __zelk_flag_string[] = "08iT-";

void __zelk_ELABORATE(void) {
  auto* top = static_cast<instance*>(__zelk_malloc0(sizeof(instance)));
  top->link.rti = &arch_rti.block.common;
  __zelk_rti_add_top(0, packages, &arch_rti.block.common, top);
  __zelk_signal_name_rti(&clk_rti.common, &arch_rti.block.common, top);
  top->clk_sig = __zelk_create_signal_e8(&top->clk, nullptr, nullptr);
  __zelk_process_register(top, clock_body, &clock_rti.common, top);
  __zelk_signal_add_direct_driver(top->clk_sig, &top->clk_drv);
  __zelk_sensitized_process_register(top, p_body, &p_rti.common, &top->p_state);
  __zelk_process_add_sensitivity(top->clk_sig);
}
}
