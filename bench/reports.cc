// A design that reports at every clock edge: a clock process toggles clk every 5 ns and a
// process sensitive to clk calls a subprogram that reports a note, as a testbench's trace does.
// For the cost of a report, alone and with its call stack (--backtrace-severity=note). Built with
// ZELK_REPORT_DEPTH=N, the process calls the reporting procedure through N - 2 others, for a call
// stack of N frames (2 by default).
#include <cstddef>

#include "zelk.h"

namespace {

constexpr zelk_time half_period = 5000000;  // 5 ns in femtoseconds

struct instance {
  zelk_entity_link_type link;
  uint8_t clk;           // effective value of clk
  uint8_t clk_drv;       // direct driver cell of the clock process
  zelk_signal* clk_sig;  // signal record of clk
  int32_t p_state;       // frame of the reporting process
};

const char* const bit_names[] = {"'0'", "'1'"};
const zelk_rtin_type_enum bit_rti = {{ZELK_RTIK_TYPE_E8, 0, 0, 0}, "bit", 2, bit_names};
extern zelk_rtin_block_filename arch_rti;
const zelk_rtin_block_filename entity_rti = {
    {{ZELK_RTIK_ENTITY, 1, 0, 0}, "reports", ZELK_LOC_OFF(0), 0, nullptr, 0, nullptr}, "reports.vhd"};
const zelk_rtin_object clk_rti = {{ZELK_RTIK_SIGNAL, 1, 0, 0}, "clk", ZELK_LOC_OFF(offsetof(instance, clk_sig)),
                                  &bit_rti.common, 0};
const zelk_rtin_block clock_rti = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "clock", ZELK_LOC_OFF(0), 0, &arch_rti.block.common, 0, nullptr};
const zelk_rtin_block p_rti = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "p", ZELK_LOC_OFF(offsetof(instance, p_state)),
                               ZELK_LINECOL(12, 3), &arch_rti.block.common, 0, nullptr};
zelk_rti_access arch_children[] = {&clk_rti.common, &clock_rti.common, &p_rti.common};
zelk_rtin_block_filename arch_rti = {
    {{ZELK_RTIK_ARCHITECTURE, 1, 0, 0}, "behav", ZELK_LOC_OFF(0), 0, &entity_rti.block.common, 3, arch_children},
    "reports.vhd"};
zelk_rti_access packages[1];

zelk_string_bounds edge_bounds = {1, 4, DIR_TO, 4};
const zelk_std_string edge = {"edge", &edge_bounds};

void clock_body(void* inst) {
  auto* top = static_cast<instance*>(inst);
  top->clk_drv = uint8_t(top->clk ^ 1);
  __zelk_signal_direct_assign(top->clk_sig);
  __zelk_process_wait_timeout(half_period, "reports.vhd", 10);
}

}  // namespace

extern "C" {

// procedure tell is report "edge"; end;
__attribute__((noinline)) void work__reports__tell(void) {
  zelk_source_location loc{"reports.vhd", 5, 5};
  __zelk_report(&edge, 0, &loc);
  asm volatile("" ::: "memory");  // keeps this frame: no tail call
}

}

#ifndef ZELK_REPORT_DEPTH
#define ZELK_REPORT_DEPTH 2
#endif

namespace {
// A procedure that calls the next one down, then tell at the bottom.
template <int Below>
__attribute__((noinline)) void down() {
  if constexpr (Below == 0)
    work__reports__tell();
  else
    down<Below - 1>();
  asm volatile("" ::: "memory");
}
}  // namespace

extern "C" {

void work__reports__ARCH__behav__p__PROC(void*) {
  if constexpr (ZELK_REPORT_DEPTH <= 2)
    work__reports__tell();
  else
    down<ZELK_REPORT_DEPTH - 3>();
}

const char __zelk_flag_string[] = "08iT-";

void __zelk_ELABORATE(void) {
  auto* top = static_cast<instance*>(__zelk_malloc0(sizeof(instance)));
  top->link.rti = &arch_rti.block.common;
  __zelk_rti_add_top(0, packages, &arch_rti.block.common, top);
  __zelk_signal_name_rti(&clk_rti.common, &arch_rti.block.common, top);
  top->clk_sig = __zelk_create_signal_e8(&top->clk, nullptr, nullptr);
  __zelk_process_register(top, clock_body, &clock_rti.common, top);
  __zelk_signal_add_direct_driver(top->clk_sig, &top->clk_drv);
  __zelk_sensitized_process_register(top, work__reports__ARCH__behav__p__PROC, &p_rti.common, &top->p_state);
  __zelk_process_add_sensitivity(top->clk_sig);
}
}
