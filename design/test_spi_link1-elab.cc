// Elaboration unit of the top design test_spi_link1: the design flag string, the library nodes,
// the default configurations and the elaboration entry.
#include "zelk.h"

extern "C" {
extern const zelk_rtin_block_filename std__standard__RTI;
extern uint8_t ieee__std_logic_1164__ELABORATED;
void ieee__std_logic_1164__ELAB_BODY(void);

extern const zelk_rtin_block_filename work__test_spi_link1__ARCH__behavior__RTI;
extern const zelk_rtin_instance work__test_spi_link1__ARCH__behavior__m__RTI;
extern const uint32_t work__test_spi_link1__ARCH__behavior__INSTSIZE;
extern const uint32_t work__spi_link__ARCH__behavioral_3__INSTSIZE;
void work__test_spi_link1__PKG_ELAB(void);
void work__test_spi_link1__ARCH__behavior__DECL_ELAB(void* instance);
void work__test_spi_link1__ARCH__behavior__STMT_ELAB(void* instance);
void work__spi_link__PKG_ELAB(void);
void work__spi_link__ARCH__behavioral_3__DECL_ELAB(void* instance);
void work__spi_link__ARCH__behavioral_3__STMT_ELAB(void* instance);
}

namespace {

enum : uint8_t { STD_U = 0 };

// The port slots of spi_link, laid out alike in the component block of m and in the entity
// instance: the actual's signal(s), index 7 first, then the address of its value cell(s).
struct port_e8 {
  zelk_signal* sig;  // signal of the actual
  uint8_t* val;      // value cell of the actual
};
struct port_i32 {
  zelk_signal* sig;  // signal of the actual
  int32_t* val;      // value cell of the actual
};
struct port_vec8 {
  zelk_signal* sig[8];  // signals of the actual's elements, index 7 first
  uint8_t* val;         // value cells of the actual's elements
};
struct spi_link_ports {
  port_e8 rst;      // in
  port_e8 clk;      // in
  port_e8 en;       // in
  port_vec8 din;    // in
  port_e8 miso;     // in
  port_e8 sclk;     // out
  port_e8 mosi;     // out
  port_vec8 dout;   // out
  port_e8 busy;     // out
  port_i32 state;   // out
};

struct m_block {
  zelk_component_link_type link;  // entity instance, instantiation statement RTI
  spi_link_ports ports;           // formals bound to the testbench's signals
};

// The part of the spi_link instance that the binding fills.
struct spi_link_head {
  zelk_entity_link_type link;  // architecture RTI, component block of m
  spi_link_ports ports;        // copies of the component block's port slots
};

}  // namespace

extern "C" {
// Library nodes.
extern const zelk_rtin_type_scalar work__RTI, ieee__RTI;
const zelk_rtin_type_scalar work__RTI = {{ZELK_RTIK_LIBRARY, 1, 0, 0}, "work"};
const zelk_rtin_type_scalar ieee__RTI = {{ZELK_RTIK_LIBRARY, 0, 0, 0}, "ieee"};

const char __zelk_flag_string[] = "08iT-";

// Package slots of the top RTI node: std.standard, std.textio, ieee.std_logic_1164.
zelk_rti_access __zelk_top_RTIARRAY[3];

extern const uint32_t work__test_spi_link1__LASTARCH__INSTSIZE, work__spi_link__LASTARCH__INSTSIZE;
const uint32_t work__test_spi_link1__LASTARCH__INSTSIZE = work__test_spi_link1__ARCH__behavior__INSTSIZE;
const uint32_t work__spi_link__LASTARCH__INSTSIZE = work__spi_link__ARCH__behavioral_3__INSTSIZE;

void work__spi_link__ARCH__behavioral_3__DEFAULT_CONFIG(void* instance) {}

// Default binding of m to spi_link(behavioral_3).
void work__test_spi_link1__ARCH__behavior__DEFAULT_CONFIG__spi_link(void* block, void* parent) {
  auto* m = static_cast<m_block*>(block);
  auto* ent = static_cast<spi_link_head*>(__zelk_malloc0(work__spi_link__ARCH__behavioral_3__INSTSIZE));
  m->link.instance = ent;
  ent->link.parent = m;
  work__spi_link__PKG_ELAB();

  const spi_link_ports& from = m->ports;
  spi_link_ports& to = ent->ports;
  to.rst = from.rst;
  to.clk = from.clk;
  to.en = from.en;
  to.din = from.din;
  to.miso = from.miso;
  to.sclk = from.sclk;
  __zelk_signal_init_e8(to.sclk.sig, STD_U);
  to.mosi = from.mosi;
  __zelk_signal_init_e8(to.mosi.sig, STD_U);
  to.dout = from.dout;
  for (zelk_signal* s : to.dout.sig) __zelk_signal_init_e8(s, STD_U);
  to.busy = from.busy;
  __zelk_signal_init_e8(to.busy.sig, STD_U);
  to.state = from.state;
  __zelk_signal_init_i32(to.state.sig, 0);

  work__spi_link__ARCH__behavioral_3__DECL_ELAB(ent);
  work__spi_link__ARCH__behavioral_3__STMT_ELAB(ent);
  work__spi_link__ARCH__behavioral_3__DEFAULT_CONFIG(ent);
}

void work__test_spi_link1__ARCH__behavior__DEFAULT_CONFIG(void* instance) {
  // The instantiation's location is the offset of its component block.
  void* block = static_cast<char*>(instance) + work__test_spi_link1__ARCH__behavior__m__RTI.loc.off;
  work__test_spi_link1__ARCH__behavior__DEFAULT_CONFIG__spi_link(block, instance);
}

// Bindings to the last analysed architecture of each entity.
void work__test_spi_link1__LASTARCH__DECL_ELAB(void* instance) {
  work__test_spi_link1__ARCH__behavior__DECL_ELAB(instance);
}
void work__test_spi_link1__LASTARCH__STMT_ELAB(void* instance) {
  work__test_spi_link1__ARCH__behavior__STMT_ELAB(instance);
}
void work__test_spi_link1__LASTARCH__DEFAULT_CONFIG(void* instance) {
  work__test_spi_link1__ARCH__behavior__DEFAULT_CONFIG(instance);
}
void work__spi_link__LASTARCH__DECL_ELAB(void* instance) { work__spi_link__ARCH__behavioral_3__DECL_ELAB(instance); }
void work__spi_link__LASTARCH__STMT_ELAB(void* instance) { work__spi_link__ARCH__behavioral_3__STMT_ELAB(instance); }
void work__spi_link__LASTARCH__DEFAULT_CONFIG(void* instance) {
  work__spi_link__ARCH__behavioral_3__DEFAULT_CONFIG(instance);
}

void __zelk_ELABORATE(void) {
  auto* top = static_cast<zelk_entity_link_type*>(__zelk_malloc0(work__test_spi_link1__ARCH__behavior__INSTSIZE));
  top->parent = nullptr;
  __zelk_rti_add_top(3, __zelk_top_RTIARRAY, &work__test_spi_link1__ARCH__behavior__RTI.block.common, top);
  __zelk_rti_add_package(&std__standard__RTI.block.common);
  work__test_spi_link1__PKG_ELAB();
  __zelk_init_top_generics();
  work__test_spi_link1__ARCH__behavior__DECL_ELAB(top);
  work__test_spi_link1__ARCH__behavior__STMT_ELAB(top);
  work__test_spi_link1__ARCH__behavior__DEFAULT_CONFIG(top);
}
}
