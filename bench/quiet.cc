// A clock and 1,000 signals that never change: a clock process toggles clk every 5 ns, the
// signals q0 to q999 keep their initial value. For VPI clients that watch many quiet objects.
#include <cstddef>
#include <cstdio>

#include "zelk.h"

namespace {

constexpr int n = 1000;
constexpr zelk_time half_period = 5000000;  // 5 ns in femtoseconds

struct instance {
  zelk_entity_link_type link;
  uint8_t clk;           // effective value of clk
  uint8_t clk_drv;       // direct driver cell of the clock process
  zelk_signal* clk_sig;  // signal record of clk
  uint8_t q[n];          // effective values of the quiet signals
  zelk_signal* q_sig[n];
};

const char* const bit_names[] = {"'0'", "'1'"};
const zelk_rtin_type_enum bit_rti = {{ZELK_RTIK_TYPE_E8, 0, 0, 0}, "bit", 2, bit_names};
extern zelk_rtin_block_filename arch_rti;
const zelk_rtin_block_filename entity_rti = {
    {{ZELK_RTIK_ENTITY, 1, 0, 0}, "quiet", ZELK_LOC_OFF(0), 0, nullptr, 0, nullptr}, "quiet.vhd"};
const zelk_rtin_object clk_rti = {{ZELK_RTIK_SIGNAL, 1, 0, 0}, "clk", ZELK_LOC_OFF(offsetof(instance, clk_sig)),
                                  &bit_rti.common, 0};
char q_names[n][8];
zelk_rtin_object q_rti[n];
const zelk_rtin_block clock_rti = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "clock", ZELK_LOC_OFF(0), 0, &arch_rti.block.common, 0, nullptr};
zelk_rti_access arch_children[n + 2];
zelk_rtin_block_filename arch_rti = {
    {{ZELK_RTIK_ARCHITECTURE, 1, 0, 0}, "behav", ZELK_LOC_OFF(0), 0, &entity_rti.block.common, n + 2, arch_children},
    "quiet.vhd"};
zelk_rti_access packages[1];

void clock_body(void* inst) {
  auto* top = static_cast<instance*>(inst);
  top->clk_drv = uint8_t(top->clk ^ 1);
  __zelk_signal_direct_assign(top->clk_sig);
  __zelk_process_wait_timeout(half_period, "quiet.vhd", 10);
}

}  // namespace

extern "C" {
const char __zelk_flag_string[] = "08iT-";

void __zelk_ELABORATE(void) {
  auto* top = static_cast<instance*>(__zelk_malloc0(sizeof(instance)));
  arch_children[0] = &clk_rti.common;
  for (int i = 0; i < n; ++i) {
    std::snprintf(q_names[i], sizeof q_names[i], "q%d", i);
    q_rti[i] = {{ZELK_RTIK_SIGNAL, 1, 0, 0}, q_names[i], ZELK_LOC_OFF(offsetof(instance, q_sig) + i * sizeof(zelk_signal*)),
                &bit_rti.common, 0};
    arch_children[i + 1] = &q_rti[i].common;
  }
  arch_children[n + 1] = &clock_rti.common;
  top->link.rti = &arch_rti.block.common;
  __zelk_rti_add_top(0, packages, &arch_rti.block.common, top);
  __zelk_signal_name_rti(&clk_rti.common, &arch_rti.block.common, top);
  top->clk_sig = __zelk_create_signal_e8(&top->clk, nullptr, nullptr);
  for (int i = 0; i < n; ++i) {
    __zelk_signal_name_rti(&q_rti[i].common, &arch_rti.block.common, top);
    top->q_sig[i] = __zelk_create_signal_e8(&top->q[i], nullptr, nullptr);
  }
  __zelk_process_register(top, clock_body, &clock_rti.common, top);
  __zelk_signal_add_direct_driver(top->clk_sig, &top->clk_drv);
}
}
