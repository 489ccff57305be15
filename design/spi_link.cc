// Compiled unit of the entity spi_link and its architecture behavioral_3 (source spi_link.vhd).
#include "zelk.h"

// ---------------------------------------------------------------------------------------------
// Imports from the standard packages
// ---------------------------------------------------------------------------------------------

extern "C" {
extern const zelk_rtin_type_scalar work__RTI;
extern const zelk_rtin_subtype_scalar std__standard__natural__RTI;
extern const zelk_rtin_subtype_scalar ieee__std_logic_1164__std_logic__RTI;
extern const zelk_rtin_type_array ieee__std_logic_1164__std_ulogic_vector__RTI;
extern uint8_t ieee__std_logic_1164__ELABORATED;
void ieee__std_logic_1164__ELAB_BODY(void);
bool ieee__std_logic_1164__rising_edge(uint8_t value, zelk_signal* sig);
}

namespace {

// Positions of the std_ulogic literals used here.
enum : uint8_t { STD_U = 0, STD_0 = 2, STD_1 = 3 };

// Positions of the t_etat literals.
enum : uint8_t { ETAT_IDLE = 0, ETAT_BIT_EMIS = 1, ETAT_BIT_RECEPTIONNE = 2 };

// A port slot: the actual's kernel signal(s), index 7 first for vectors, then the address of
// the actual's value cell(s).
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
  uint8_t* val;         // value cells of the actual's elements, index 7 first
};

// State area of P0: its variables, then the direct-driver cells of the signals it drives.
struct p0_frame {
  int32_t cpt;           // variable cpt
  uint8_t etat;          // variable etat (t_etat position)
  uint8_t registre[8];   // variable registre, index 7 first
  uint8_t sclk_drv;      // driver cell of sclk
  uint8_t busy_drv;      // driver cell of busy
  uint8_t mosi_drv;      // driver cell of mosi
  int32_t state_drv;     // driver cell of state
  uint8_t dout_drv[8];   // driver cells of dout, index 7 first
};

struct instance {
  zelk_entity_link_type link;  // architecture RTI, component block of the instantiation
  port_e8 rst;                 // port rst
  port_e8 clk;                 // port clk
  port_e8 en;                  // port en
  port_vec8 din;               // port din
  port_e8 miso;                // port miso
  port_e8 sclk;                // port sclk
  port_e8 mosi;                // port mosi
  port_vec8 dout;              // port dout
  port_e8 busy;                // port busy
  port_i32 state;              // port state
  p0_frame p0;                 // state area of P0
};

// Layout record of a std_logic_vector(7 downto 0) subtype.
struct layout_vec8 {
  uint32_t val_size;     // bytes of a value
  uint32_t sig_size;     // bytes of the signal pointers
  zelk_range_i32 range;  // 7 downto 0
};

// Zero-delay assignment through a direct driver: the kernel only hears of it when the value
// changes what it drives or the signal watches its activity. The value is compared first: an
// assignment that changes it needs no other test.
inline void assign_e8(zelk_signal* sig, uint8_t* drv, uint8_t v) {
  *drv = v;
  if (sig->driving_value.e8 != v || sig->has_active) __zelk_signal_direct_assign(sig);
}

inline void assign_i32(zelk_signal* sig, int32_t* drv, int32_t v) {
  *drv = v;
  if (sig->driving_value.i32 != v || sig->has_active) __zelk_signal_direct_assign(sig);
}

constexpr uint8_t zeros_vec8[8] = {STD_0, STD_0, STD_0, STD_0, STD_0, STD_0, STD_0, STD_0};

}  // namespace

// ---------------------------------------------------------------------------------------------
// RTI
// ---------------------------------------------------------------------------------------------

extern "C" {
extern const zelk_rtin_block_filename work__spi_link__RTI;
extern const zelk_rtin_block_filename work__spi_link__ARCH__behavioral_3__RTI;
extern const zelk_rtin_block work__spi_link__ARCH__behavioral_3__P0__RTI;
extern const zelk_rtin_object work__spi_link__rst__RTI, work__spi_link__clk__RTI, work__spi_link__en__RTI,
    work__spi_link__din__RTI, work__spi_link__miso__RTI, work__spi_link__sclk__RTI, work__spi_link__mosi__RTI,
    work__spi_link__dout__RTI, work__spi_link__busy__RTI, work__spi_link__state__RTI;
extern const uint32_t work__spi_link__ARCH__behavioral_3__INSTSIZE;

const uint32_t work__spi_link__ARCH__behavioral_3__INSTSIZE = sizeof(instance);

// Ports.
extern const layout_vec8 work__spi_link__din__OT__STL, work__spi_link__dout__OT__STL;
extern const zelk_rtin_subtype_composite work__spi_link__din__OT__RTI, work__spi_link__dout__OT__RTI;
const layout_vec8 work__spi_link__din__OT__STL = {8, 64, {7, 0, DIR_DOWNTO, 8}};
const layout_vec8 work__spi_link__dout__OT__STL = {8, 64, {7, 0, DIR_DOWNTO, 8}};
const zelk_rtin_subtype_composite work__spi_link__din__OT__RTI = {
    {ZELK_RTIK_SUBTYPE_ARRAY, 0, zelk_rti_type_anonymous, 0}, nullptr,
    &ieee__std_logic_1164__std_ulogic_vector__RTI.common, ZELK_LOC_ADDR(&work__spi_link__din__OT__STL)};
const zelk_rtin_subtype_composite work__spi_link__dout__OT__RTI = {
    {ZELK_RTIK_SUBTYPE_ARRAY, 0, zelk_rti_type_anonymous, 0}, nullptr,
    &ieee__std_logic_1164__std_ulogic_vector__RTI.common, ZELK_LOC_ADDR(&work__spi_link__dout__OT__STL)};

#define SPI_PORT(name, mode, type, line, col)                                                        \
  const zelk_rtin_object work__spi_link__##name##__RTI = {{ZELK_RTIK_PORT, 1, mode, 0}, #name,        \
                                                          ZELK_LOC_OFF(offsetof(instance, name)), type, \
                                                          ZELK_LINECOL(line, col)};
SPI_PORT(rst, zelk_rti_signal_mode_in, &ieee__std_logic_1164__std_logic__RTI.common, 6, 5)
SPI_PORT(clk, zelk_rti_signal_mode_in, &ieee__std_logic_1164__std_logic__RTI.common, 7, 5)
SPI_PORT(en, zelk_rti_signal_mode_in, &ieee__std_logic_1164__std_logic__RTI.common, 8, 5)
SPI_PORT(din, zelk_rti_signal_mode_in, &work__spi_link__din__OT__RTI.common, 9, 5)
SPI_PORT(miso, zelk_rti_signal_mode_in, &ieee__std_logic_1164__std_logic__RTI.common, 10, 5)
SPI_PORT(sclk, zelk_rti_signal_mode_out, &ieee__std_logic_1164__std_logic__RTI.common, 11, 5)
SPI_PORT(mosi, zelk_rti_signal_mode_out, &ieee__std_logic_1164__std_logic__RTI.common, 12, 5)
SPI_PORT(dout, zelk_rti_signal_mode_out, &work__spi_link__dout__OT__RTI.common, 13, 5)
SPI_PORT(busy, zelk_rti_signal_mode_out, &ieee__std_logic_1164__std_logic__RTI.common, 14, 5)
SPI_PORT(state, zelk_rti_signal_mode_out, &std__standard__natural__RTI.common, 15, 5)
#undef SPI_PORT

extern const zelk_rti_access work__spi_link__RTIARRAY[];
const zelk_rti_access work__spi_link__RTIARRAY[] = {
    &work__spi_link__rst__RTI.common,  &work__spi_link__clk__RTI.common,  &work__spi_link__en__RTI.common,
    &work__spi_link__din__RTI.common,  &work__spi_link__miso__RTI.common, &work__spi_link__sclk__RTI.common,
    &work__spi_link__mosi__RTI.common, &work__spi_link__dout__RTI.common, &work__spi_link__busy__RTI.common,
    &work__spi_link__state__RTI.common, nullptr};
const zelk_rtin_block_filename work__spi_link__RTI = {
    {{ZELK_RTIK_ENTITY, 1, 0, 0}, "spi_link", ZELK_LOC_OFF(0), ZELK_LINECOL(4, 8), &work__RTI.common, 10,
     work__spi_link__RTIARRAY},
    "spi_link.vhd"};

// Type t_etat.
extern const char* const work__spi_link__ARCH__behavioral_3__t_etat__RTINAMES[];
extern const zelk_range_e8 work__spi_link__ARCH__behavioral_3__t_etat__BTR;
extern const zelk_rtin_type_enum work__spi_link__ARCH__behavioral_3__t_etat__RTI;
const char* const work__spi_link__ARCH__behavioral_3__t_etat__RTINAMES[] = {"idle", "bit_emis", "bit_receptionne"};
const zelk_range_e8 work__spi_link__ARCH__behavioral_3__t_etat__BTR = {ETAT_IDLE, ETAT_BIT_RECEPTIONNE, DIR_TO, 0, 3};
const zelk_rtin_type_enum work__spi_link__ARCH__behavioral_3__t_etat__RTI = {
    {ZELK_RTIK_TYPE_E8, 0, 0, 0}, "t_etat", 3, work__spi_link__ARCH__behavioral_3__t_etat__RTINAMES};

// Process P0 and its variables.
extern const layout_vec8 work__spi_link__ARCH__behavioral_3__P0__registre__OT__STL;
extern const zelk_rtin_subtype_composite work__spi_link__ARCH__behavioral_3__P0__registre__OT__RTI;
extern const zelk_rtin_object work__spi_link__ARCH__behavioral_3__P0__cpt__RTI,
    work__spi_link__ARCH__behavioral_3__P0__etat__RTI, work__spi_link__ARCH__behavioral_3__P0__registre__RTI;
const layout_vec8 work__spi_link__ARCH__behavioral_3__P0__registre__OT__STL = {8, 0, {7, 0, DIR_DOWNTO, 8}};
const zelk_rtin_subtype_composite work__spi_link__ARCH__behavioral_3__P0__registre__OT__RTI = {
    {ZELK_RTIK_SUBTYPE_ARRAY, 0, zelk_rti_type_anonymous, 0}, nullptr,
    &ieee__std_logic_1164__std_ulogic_vector__RTI.common,
    ZELK_LOC_ADDR(&work__spi_link__ARCH__behavioral_3__P0__registre__OT__STL)};
const zelk_rtin_object work__spi_link__ARCH__behavioral_3__P0__cpt__RTI = {
    {ZELK_RTIK_VARIABLE, 2, 0, 0}, "cpt", ZELK_LOC_OFF(offsetof(p0_frame, cpt)), &std__standard__natural__RTI.common,
    ZELK_LINECOL(21, 12)};
const zelk_rtin_object work__spi_link__ARCH__behavioral_3__P0__etat__RTI = {
    {ZELK_RTIK_VARIABLE, 2, 0, 0}, "etat", ZELK_LOC_OFF(offsetof(p0_frame, etat)),
    &work__spi_link__ARCH__behavioral_3__t_etat__RTI.common, ZELK_LINECOL(22, 12)};
const zelk_rtin_object work__spi_link__ARCH__behavioral_3__P0__registre__RTI = {
    {ZELK_RTIK_VARIABLE, 2, 0, 0}, "registre", ZELK_LOC_OFF(offsetof(p0_frame, registre)),
    &work__spi_link__ARCH__behavioral_3__P0__registre__OT__RTI.common, ZELK_LINECOL(23, 12)};

extern const zelk_rti_access work__spi_link__ARCH__behavioral_3__P0__RTIARRAY[];
const zelk_rti_access work__spi_link__ARCH__behavioral_3__P0__RTIARRAY[] = {
    &work__spi_link__ARCH__behavioral_3__P0__cpt__RTI.common, &work__spi_link__ARCH__behavioral_3__P0__etat__RTI.common,
    &work__spi_link__ARCH__behavioral_3__P0__registre__RTI.common, nullptr};
const zelk_rtin_block work__spi_link__ARCH__behavioral_3__P0__RTI = {
    {ZELK_RTIK_PROCESS, 2, 0, 0}, "P0", ZELK_LOC_OFF(offsetof(instance, p0)), ZELK_LINECOL(20, 7),
    &work__spi_link__ARCH__behavioral_3__RTI.block.common, 3, work__spi_link__ARCH__behavioral_3__P0__RTIARRAY};

// Architecture.
extern const zelk_rti_access work__spi_link__ARCH__behavioral_3__RTIARRAY[];
const zelk_rti_access work__spi_link__ARCH__behavioral_3__RTIARRAY[] = {
    &work__spi_link__ARCH__behavioral_3__t_etat__RTI.common, &work__spi_link__ARCH__behavioral_3__P0__RTI.common,
    nullptr};
const zelk_rtin_block_filename work__spi_link__ARCH__behavioral_3__RTI = {
    {{ZELK_RTIK_ARCHITECTURE, 1, 0, 0}, "behavioral_3", ZELK_LOC_OFF(0), ZELK_LINECOL(18, 14),
     &work__spi_link__RTI.block.common, 2, work__spi_link__ARCH__behavioral_3__RTIARRAY},
    "spi_link.vhd"};

// ---------------------------------------------------------------------------------------------
// Elaboration
// ---------------------------------------------------------------------------------------------

void work__spi_link__PKG_ELAB(void) {
  if (ieee__std_logic_1164__ELABORATED != 1) ieee__std_logic_1164__ELAB_BODY();
}

// Ports take the signals of their actuals; only the has-active request of the port RTI is merged.
void work__spi_link__DECL_ELAB(void* p) {
  auto* self = static_cast<instance*>(p);
  __zelk_signal_merge_rti(self->rst.sig, &work__spi_link__rst__RTI.common);
  __zelk_signal_merge_rti(self->clk.sig, &work__spi_link__clk__RTI.common);
  __zelk_signal_merge_rti(self->en.sig, &work__spi_link__en__RTI.common);
  for (zelk_signal* s : self->din.sig) __zelk_signal_merge_rti(s, &work__spi_link__din__RTI.common);
  __zelk_signal_merge_rti(self->miso.sig, &work__spi_link__miso__RTI.common);
  __zelk_signal_merge_rti(self->sclk.sig, &work__spi_link__sclk__RTI.common);
  __zelk_signal_merge_rti(self->mosi.sig, &work__spi_link__mosi__RTI.common);
  for (zelk_signal* s : self->dout.sig) __zelk_signal_merge_rti(s, &work__spi_link__dout__RTI.common);
  __zelk_signal_merge_rti(self->busy.sig, &work__spi_link__busy__RTI.common);
  __zelk_signal_merge_rti(self->state.sig, &work__spi_link__state__RTI.common);
}

void work__spi_link__STMT_ELAB(void* p) {}

void work__spi_link__ARCH__behavioral_3__P0__PROC(void* p);

void work__spi_link__ARCH__behavioral_3__DECL_ELAB(void* p) {
  auto* self = static_cast<instance*>(p);
  self->link.rti = &work__spi_link__ARCH__behavioral_3__RTI.block.common;
  work__spi_link__DECL_ELAB(p);
}

void work__spi_link__ARCH__behavioral_3__STMT_ELAB(void* p) {
  auto* self = static_cast<instance*>(p);
  work__spi_link__STMT_ELAB(p);
  p0_frame* f = &self->p0;
  __zelk_sensitized_process_register(self, work__spi_link__ARCH__behavioral_3__P0__PROC,
                                     &work__spi_link__ARCH__behavioral_3__P0__RTI.common, f);
  f->cpt = 0;
  f->etat = ETAT_IDLE;
  __zelk_memcpy(f->registre, zeros_vec8, 8);
  f->sclk_drv = STD_U;
  __zelk_signal_add_direct_driver(self->sclk.sig, &f->sclk_drv);
  f->busy_drv = STD_U;
  __zelk_signal_add_direct_driver(self->busy.sig, &f->busy_drv);
  f->mosi_drv = STD_U;
  __zelk_signal_add_direct_driver(self->mosi.sig, &f->mosi_drv);
  f->state_drv = 0;
  __zelk_signal_add_direct_driver(self->state.sig, &f->state_drv);
  for (int k = 0; k < 8; ++k) {
    f->dout_drv[k] = STD_U;
    __zelk_signal_add_direct_driver(self->dout.sig[k], &f->dout_drv[k]);
  }
  __zelk_process_add_sensitivity(self->clk.sig);
  __zelk_process_add_sensitivity(self->rst.sig);
}

// ---------------------------------------------------------------------------------------------
// Process P0, sensitive to clk and rst
// ---------------------------------------------------------------------------------------------

#line 20 "spi_link.vhd"
void work__spi_link__ARCH__behavioral_3__P0__PROC(void* p) {
#line 258 "spi_link.cc"
  static const zelk_range_i32 registre_range = {7, 0, DIR_DOWNTO, 8};
  auto* self = static_cast<instance*>(p);
  p0_frame* f = &self->p0;

  if (*self->rst.val == STD_0) {
    f->cpt = 0;
    f->etat = ETAT_IDLE;
    __builtin_memcpy(f->registre, zeros_vec8, 8);
    assign_e8(self->sclk.sig, &f->sclk_drv, STD_1);
    assign_e8(self->busy.sig, &f->busy_drv, STD_0);
    return;
  }
  if (!ieee__std_logic_1164__rising_edge(*self->clk.val, self->clk.sig)) return;

  // A link waits in idle most of the time: its state is tested first.
  switch (f->etat) {
    [[likely]] case ETAT_IDLE:
      if (*self->en.val == STD_1) {
        __builtin_memcpy(f->registre, self->din.val, 8);
        assign_e8(self->mosi.sig, &f->mosi_drv, f->registre[0]);
        assign_e8(self->busy.sig, &f->busy_drv, STD_1);
        assign_e8(self->sclk.sig, &f->sclk_drv, STD_0);
        f->cpt = 7;
        f->etat = ETAT_BIT_EMIS;
        assign_i32(self->state.sig, &f->state_drv, 1);
      }
      break;
    case ETAT_BIT_EMIS: {
      assign_e8(self->sclk.sig, &f->sclk_drv, STD_1);
      uint32_t pos = uint32_t(7 - f->cpt);  // registre(cpt) in a 7 downto 0 vector
      if (__builtin_expect(pos > 7, 0))
#line 47 "spi_link.vhd"
        __zelk_integer_index_check_failed("spi_link.vhd", 47, f->cpt, &registre_range);
#line 292 "spi_link.cc"
      f->registre[pos] = *self->miso.val;
      f->etat = ETAT_BIT_RECEPTIONNE;
      assign_i32(self->state.sig, &f->state_drv, 2);
      break;
    }
    case ETAT_BIT_RECEPTIONNE:
      if (f->cpt == 0) {
        assign_e8(self->busy.sig, &f->busy_drv, STD_0);
        for (int k = 0; k < 8; ++k) assign_e8(self->dout.sig[k], &f->dout_drv[k], f->registre[k]);
        f->etat = ETAT_IDLE;
        assign_i32(self->state.sig, &f->state_drv, 0);
      } else {
        int32_t cpt = f->cpt - 1;
#line 58 "spi_link.vhd"
        if (__builtin_expect(cpt < 0, 0)) __zelk_bound_check_failed("spi_link.vhd", 58);
#line 308 "spi_link.cc"
        f->cpt = cpt;
        assign_e8(self->sclk.sig, &f->sclk_drv, STD_0);
        uint32_t pos = uint32_t(7 - cpt);
#line 60 "spi_link.vhd"
        if (__builtin_expect(pos > 7, 0)) __zelk_integer_index_check_failed("spi_link.vhd", 60, cpt, &registre_range);
#line 314 "spi_link.cc"
        assign_e8(self->mosi.sig, &f->mosi_drv, f->registre[pos]);
        f->etat = ETAT_BIT_EMIS;
        assign_i32(self->state.sig, &f->state_drv, 1);
      }
      break;
  }
}
}
