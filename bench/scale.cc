// N independent clocked pairs: a clock process toggling clk(i) every 5 ns through a direct
// driver, and a sensitized process copying clk(i) to q(i). Built for several N to show how the
// cost of one event grows with the size of the design.
#include "zelk.h"

#ifndef ZELK_SCALE_N
#define ZELK_SCALE_N 10
#endif

namespace {

constexpr int n = ZELK_SCALE_N;
constexpr zelk_time half_period = 5000000;  // 5 ns in femtoseconds

struct pair {
  uint8_t clk;           // effective value of clk(i)
  uint8_t q;             // effective value of q(i)
  uint8_t clk_drv;       // direct driver cell of the clock process
  uint8_t q_drv;         // direct driver cell of the follower
  zelk_signal* clk_sig;  // signal records
  zelk_signal* q_sig;
};

struct instance {
  zelk_entity_link_type link;
  pair pairs[n];
};

const char* const bit_names[] = {"'0'", "'1'"};
const zelk_rtin_type_enum bit_rti = {{ZELK_RTIK_TYPE_E8, 0, 0, 0}, "bit", 2, bit_names};
extern const zelk_rtin_block_filename arch_rti;
const zelk_rtin_block_filename entity_rti = {
    {{ZELK_RTIK_ENTITY, 1, 0, 0}, "scale", ZELK_LOC_OFF(0), 0, nullptr, 0, nullptr}, "scale.vhd"};
const zelk_rtin_object clk_rti = {{ZELK_RTIK_SIGNAL, 1, 0, 0}, "clk", ZELK_LOC_OFF(0), &bit_rti.common, 0};
const zelk_rtin_object q_rti = {{ZELK_RTIK_SIGNAL, 1, 0, 0}, "q", ZELK_LOC_OFF(0), &bit_rti.common, 0};
const zelk_rtin_block clock_rti = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "clock", ZELK_LOC_OFF(0), 0, &arch_rti.block.common, 0, nullptr};
const zelk_rtin_block follow_rti = {{ZELK_RTIK_PROCESS, 2, 0, 0}, "follow", ZELK_LOC_OFF(0), 0, &arch_rti.block.common, 0, nullptr};
const zelk_rti_access arch_children[] = {&clk_rti.common, &q_rti.common, &clock_rti.common, &follow_rti.common};
const zelk_rtin_block_filename arch_rti = {
    {{ZELK_RTIK_ARCHITECTURE, 1, 0, 0}, "behav", ZELK_LOC_OFF(0), 0, &entity_rti.block.common, 4, arch_children},
    "scale.vhd"};
zelk_rti_access packages[1];

inline void direct(zelk_signal* s, uint8_t* cell, uint8_t v) {
  *cell = v;
  if (s->has_active || s->driving_value.e8 != v)
    __zelk_signal_direct_assign(s);
}

void clock_body(void* inst) {
  auto* p = static_cast<pair*>(inst);
  direct(p->clk_sig, &p->clk_drv, uint8_t(p->clk ^ 1));
  __zelk_process_wait_timeout(half_period, "scale.vhd", 10);
}

void follow_body(void* inst) {
  auto* p = static_cast<pair*>(inst);
  direct(p->q_sig, &p->q_drv, p->clk);
}

}  // namespace

extern "C" {
const char __zelk_flag_string[] = "08iT-";

void __zelk_ELABORATE(void) {
  auto* top = static_cast<instance*>(__zelk_malloc0(sizeof(instance)));
  top->link.rti = &arch_rti.block.common;
  __zelk_rti_add_top(0, packages, &arch_rti.block.common, top);
  for (pair& p : top->pairs) {
    __zelk_signal_name_rti(&clk_rti.common, &arch_rti.block.common, top);
    p.clk_sig = __zelk_create_signal_e8(&p.clk, nullptr, nullptr);
    __zelk_signal_name_rti(&q_rti.common, &arch_rti.block.common, top);
    p.q_sig = __zelk_create_signal_e8(&p.q, nullptr, nullptr);
  }
  for (pair& p : top->pairs) {
    __zelk_process_register(&p, clock_body, &clock_rti.common, &p);
    __zelk_signal_add_direct_driver(p.clk_sig, &p.clk_drv);
    __zelk_sensitized_process_register(&p, follow_body, &follow_rti.common, &p);
    __zelk_process_add_sensitivity(p.clk_sig);
    __zelk_signal_add_direct_driver(p.q_sig, &p.q_drv);
  }
}
}
