// Compiled unit of the testbench entity test_spi_link1 and its architecture behavior
// (source test_spi_link1.vhd).
#include "zelk.h"

// ---------------------------------------------------------------------------------------------
// Imports from the standard packages
// ---------------------------------------------------------------------------------------------

extern "C" {
extern const zelk_rtin_type_scalar work__RTI;
extern const zelk_rtin_subtype_scalar std__standard__natural__RTI;
extern const zelk_rtin_subtype_scalar std__standard__time__RTI;
extern const zelk_rtin_subtype_scalar ieee__std_logic_1164__std_logic__RTI;
extern const zelk_rtin_type_array ieee__std_logic_1164__std_ulogic_vector__RTI;
extern uint8_t ieee__std_logic_1164__ELABORATED;
void ieee__std_logic_1164__ELAB_BODY(void);
void ieee__std_logic_1164__resolved_RESOLV(void* instance, void* resolv_ptr, const uint8_t* flags, uint32_t nbr_set,
                                           uint32_t nbr_drivers, uint32_t nbr_ports);
bool ieee__std_logic_1164__falling_edge(uint8_t value, zelk_signal* sig);
bool ieee__std_logic_1164__std_ulogic_vector_EQ(const zelk_std_string* l, const zelk_std_string* r);
}

namespace {

enum : uint8_t { STD_U = 0, STD_0 = 2, STD_1 = 3 };

constexpr zelk_time fs_per_ns = 1000000;
// The constant clk_period is locally static: the expressions of it fold at compile time.
constexpr zelk_time clk_period = 10 * fs_per_ns;

// A signal slot: the kernel signal(s), index 7 first for vectors, then the value cell(s).
struct sig_e8 {
  zelk_signal* sig;  // kernel signal
  uint8_t val;       // effective value
};
struct sig_i32 {
  zelk_signal* sig;  // kernel signal
  int32_t val;       // effective value
};
struct sig_vec8 {
  zelk_signal* sig[8];  // kernel signals of the elements, index 7 first
  uint8_t val[8];       // effective values, index 7 first
};

// A port slot of the component: the actual's signal(s), then the address of its value cell(s).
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

// Component block of the instance m: the component link, then one slot per formal port.
struct m_block {
  zelk_component_link_type link;  // entity instance, instantiation statement RTI
  port_e8 rst;                    // formal rst, actual reset
  port_e8 clk;                    // formal clk
  port_e8 en;                     // formal en
  port_vec8 din;                  // formal din
  port_e8 miso;                   // formal miso
  port_e8 sclk;                   // formal sclk
  port_e8 mosi;                   // formal mosi
  port_vec8 dout;                 // formal dout
  port_e8 busy;                   // formal busy
  port_i32 state;                 // formal state
};

struct clk_process_frame {
  int32_t point;    // resumption point
  uint8_t clk_drv;  // driver cell of clk
};

struct stim_proc_frame {
  int32_t point;       // resumption point
  uint8_t reset_drv;   // driver cell of reset
  uint8_t din_drv[8];  // driver cells of din, index 7 first
  uint8_t en_drv;      // driver cell of en
};

struct genere_miso_frame {
  int32_t cpt;       // variable cpt
  uint8_t miso_drv;  // driver cell of miso
};

struct instance {
  zelk_entity_link_type link;     // architecture RTI; no parent
  sig_i32 state;                  // signal state
  sig_e8 clk;                     // signal clk
  sig_e8 reset;                   // signal reset
  sig_e8 en;                      // signal en
  sig_vec8 din;                   // signal din
  sig_e8 miso;                    // signal miso
  sig_e8 busy;                    // signal busy
  sig_vec8 dout;                  // signal dout
  sig_e8 sclk;                    // signal sclk
  sig_e8 mosi;                    // signal mosi
  sig_e8 busy_ref;                // signal busy_ref
  sig_vec8 dout_ref;              // signal dout_ref
  sig_e8 sclk_ref;                // signal sclk_ref
  sig_e8 mosi_ref;                // signal mosi_ref
  zelk_time clk_period;           // constant clk_period
  m_block m;                      // component block of m
  clk_process_frame clk_process;  // state area of clk_process
  stim_proc_frame stim_proc;      // state area of stim_proc
  genere_miso_frame genere_miso;  // state area of genere_miso
  // The fat pointers of dout and dout_ref as array values (P4's equality): their cells and
  // bounds never move once elaborated, so they are built once there.
  zelk_std_string dout_value;      // dout, 7 downto 0
  zelk_std_string dout_ref_value;  // dout_ref, 7 downto 0
};

// Layout record of a std_logic_vector(7 downto 0) subtype.
struct layout_vec8 {
  uint32_t val_size;     // bytes of a value
  uint32_t sig_size;     // bytes of the signal pointers
  zelk_range_i32 range;  // 7 downto 0
};

// Zero-delay assignment through a direct driver (see spi_link).
inline void assign_e8(zelk_signal* sig, uint8_t* drv, uint8_t v) {
  *drv = v;
  if (sig->driving_value.e8 != v || sig->has_active) __zelk_signal_direct_assign(sig);
}

inline void assign_vec8(zelk_signal* const* sig, uint8_t* drv, const uint8_t* v) {
  for (int k = 0; k < 8; ++k) assign_e8(sig[k], &drv[k], v[k]);
}

// Vector literals, index 7 first.
constexpr uint8_t din_first[8] = {STD_1, STD_0, STD_1, STD_1, STD_0, STD_1, STD_0, STD_1};   // "10110101"
constexpr uint8_t din_second[8] = {STD_0, STD_0, STD_1, STD_1, STD_0, STD_1, STD_0, STD_0};  // "00110100"
constexpr uint8_t all_u[8] = {STD_U, STD_U, STD_U, STD_U, STD_U, STD_U, STD_U, STD_U};
constexpr uint8_t all_0[8] = {STD_0, STD_0, STD_0, STD_0, STD_0, STD_0, STD_0, STD_0};

// One element of a reference waveform.
struct wave_elem {
  int32_t after_ns;  // delay from time 0
  uint8_t value;     // std_ulogic position
};

// Lays down a waveform on the current process's driver of sig.
void assign_waveform(zelk_signal* sig, const wave_elem* w, int n) {
  __zelk_signal_start_assign_e8(sig, 0, w[0].value, w[0].after_ns * fs_per_ns);
  for (int i = 1; i < n; ++i) __zelk_signal_next_assign_e8(sig, w[i].value, w[i].after_ns * fs_per_ns);
}

constexpr wave_elem busy_ref_wave[] = {{0, STD_0}, {205, STD_1}, {365, STD_0}, {425, STD_1}, {585, STD_0}};

constexpr wave_elem mosi_ref_wave[] = {{0, STD_U},   {205, STD_1}, {225, STD_0}, {245, STD_1}, {285, STD_0},
                                       {305, STD_1}, {325, STD_0}, {345, STD_1}, {425, STD_0}, {465, STD_1},
                                       {505, STD_0}, {525, STD_1}, {545, STD_0}};

constexpr wave_elem sclk_ref_wave[] = {
    {0, STD_1},                                                                        //
    {205, STD_0}, {215, STD_1}, {225, STD_0}, {235, STD_1}, {245, STD_0}, {255, STD_1},  //
    {265, STD_0}, {275, STD_1}, {285, STD_0}, {295, STD_1}, {305, STD_0}, {315, STD_1},  //
    {325, STD_0}, {335, STD_1}, {345, STD_0}, {355, STD_1},                              //
    {425, STD_0}, {435, STD_1}, {445, STD_0}, {455, STD_1}, {465, STD_0}, {475, STD_1},  //
    {485, STD_0}, {495, STD_1}, {505, STD_0}, {515, STD_1}, {525, STD_0}, {535, STD_1},  //
    {545, STD_0}, {555, STD_1}, {565, STD_0}, {575, STD_1}};
static_assert(sizeof(sclk_ref_wave) / sizeof(sclk_ref_wave[0]) == 33);

constexpr uint8_t dout_ref_365[8] = {STD_1, STD_0, STD_0, STD_1, STD_1, STD_0, STD_1, STD_1};  // "10011011"
constexpr uint8_t dout_ref_585[8] = {STD_1, STD_0, STD_1, STD_1, STD_0, STD_0, STD_1, STD_1};  // "10110011"

// Messages and locations of the checks of P4.
constexpr zelk_string_bounds msg_bounds = {1, 9, DIR_TO, 9};
constexpr zelk_std_string msg_mosi = {"mosi faux", &msg_bounds};
constexpr zelk_std_string msg_sclk = {"sclk faux", &msg_bounds};
constexpr zelk_std_string msg_busy = {"busy faux", &msg_bounds};
constexpr zelk_std_string msg_dout = {"dout faux", &msg_bounds};
constexpr zelk_source_location loc_mosi = {"test_spi_link1.vhd", 189, 7};
constexpr zelk_source_location loc_sclk = {"test_spi_link1.vhd", 191, 7};
constexpr zelk_source_location loc_busy = {"test_spi_link1.vhd", 193, 7};
constexpr zelk_source_location loc_dout = {"test_spi_link1.vhd", 195, 7};
constexpr uint8_t SEVERITY_ERROR = 2;
constexpr zelk_string_bounds vec8_bounds = {7, 0, DIR_DOWNTO, 8};

}  // namespace

// ---------------------------------------------------------------------------------------------
// RTI
// ---------------------------------------------------------------------------------------------

#define TB(x) work__test_spi_link1__ARCH__behavior__##x

extern "C" {
extern const zelk_rtin_block_filename work__test_spi_link1__RTI;
extern const zelk_rtin_block_filename TB(RTI);
extern const uint32_t TB(INSTSIZE);
const uint32_t TB(INSTSIZE) = sizeof(instance);

extern const zelk_rti_access work__test_spi_link1__RTIARRAY[];
const zelk_rti_access work__test_spi_link1__RTIARRAY[] = {nullptr};
const zelk_rtin_block_filename work__test_spi_link1__RTI = {
    {{ZELK_RTIK_ENTITY, 1, 0, 0}, "test_spi_link1", ZELK_LOC_OFF(0), ZELK_LINECOL(4, 8), &work__RTI.common, 0,
     work__test_spi_link1__RTIARRAY},
    "test_spi_link1.vhd"};

// Anonymous subtypes (7 downto 0) of the component ports and the vector signals.
#define TB_VEC8_SUBTYPE(obj, sig_size)                                                                     \
  extern const layout_vec8 TB(obj##__OT__STL);                                                             \
  extern const zelk_rtin_subtype_composite TB(obj##__OT__RTI);                                             \
  const layout_vec8 TB(obj##__OT__STL) = {8, sig_size, {7, 0, DIR_DOWNTO, 8}};                             \
  const zelk_rtin_subtype_composite TB(obj##__OT__RTI) = {                                                 \
      {ZELK_RTIK_SUBTYPE_ARRAY, 0, zelk_rti_type_anonymous, 0}, nullptr,                                   \
      &ieee__std_logic_1164__std_ulogic_vector__RTI.common, ZELK_LOC_ADDR(&TB(obj##__OT__STL))};
TB_VEC8_SUBTYPE(spi_link__din, 64)
TB_VEC8_SUBTYPE(spi_link__dout, 64)
TB_VEC8_SUBTYPE(din, 64)
TB_VEC8_SUBTYPE(dout, 64)
TB_VEC8_SUBTYPE(dout_ref, 64)
#undef TB_VEC8_SUBTYPE

// Component spi_link: its ports lie in the component block of m.
#define TB_COMP_PORT(name, mode, type, line)                                                               \
  extern const zelk_rtin_object TB(spi_link__##name##__RTI);                                               \
  const zelk_rtin_object TB(spi_link__##name##__RTI) = {{ZELK_RTIK_PORT, 2, mode, 0}, #name,              \
                                                        ZELK_LOC_OFF(offsetof(m_block, name)), type,      \
                                                        ZELK_LINECOL(line, 12)};
TB_COMP_PORT(rst, zelk_rti_signal_mode_in, &ieee__std_logic_1164__std_logic__RTI.common, 10)
TB_COMP_PORT(clk, zelk_rti_signal_mode_in, &ieee__std_logic_1164__std_logic__RTI.common, 11)
TB_COMP_PORT(en, zelk_rti_signal_mode_in, &ieee__std_logic_1164__std_logic__RTI.common, 12)
TB_COMP_PORT(din, zelk_rti_signal_mode_in, &TB(spi_link__din__OT__RTI).common, 13)
TB_COMP_PORT(miso, zelk_rti_signal_mode_in, &ieee__std_logic_1164__std_logic__RTI.common, 14)
TB_COMP_PORT(sclk, zelk_rti_signal_mode_out, &ieee__std_logic_1164__std_logic__RTI.common, 15)
TB_COMP_PORT(mosi, zelk_rti_signal_mode_out, &ieee__std_logic_1164__std_logic__RTI.common, 16)
TB_COMP_PORT(dout, zelk_rti_signal_mode_out, &TB(spi_link__dout__OT__RTI).common, 17)
TB_COMP_PORT(busy, zelk_rti_signal_mode_out, &ieee__std_logic_1164__std_logic__RTI.common, 18)
TB_COMP_PORT(state, zelk_rti_signal_mode_out, &std__standard__natural__RTI.common, 19)
#undef TB_COMP_PORT

extern const zelk_rti_access TB(spi_link__RTIARRAY)[];
const zelk_rti_access TB(spi_link__RTIARRAY)[] = {
    &TB(spi_link__rst__RTI).common,  &TB(spi_link__clk__RTI).common,  &TB(spi_link__en__RTI).common,
    &TB(spi_link__din__RTI).common,  &TB(spi_link__miso__RTI).common, &TB(spi_link__sclk__RTI).common,
    &TB(spi_link__mosi__RTI).common, &TB(spi_link__dout__RTI).common, &TB(spi_link__busy__RTI).common,
    &TB(spi_link__state__RTI).common, nullptr};
extern const zelk_rtin_component TB(spi_link__RTI);
const zelk_rtin_component TB(spi_link__RTI) = {{ZELK_RTIK_COMPONENT, 2, 0, 0}, "spi_link", 10,
                                               TB(spi_link__RTIARRAY)};

// Signals and the constant.
#define TB_OBJECT(kind, name, type, line, col)                                                             \
  extern const zelk_rtin_object TB(name##__RTI);                                                           \
  const zelk_rtin_object TB(name##__RTI) = {                                                               \
      {kind, 1, 0, 0}, #name, ZELK_LOC_OFF(offsetof(instance, name)), type, ZELK_LINECOL(line, col)};
#define STD_LOGIC_T &ieee__std_logic_1164__std_logic__RTI.common
TB_OBJECT(ZELK_RTIK_SIGNAL, state, &std__standard__natural__RTI.common, 23, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, clk, STD_LOGIC_T, 26, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, reset, STD_LOGIC_T, 27, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, en, STD_LOGIC_T, 28, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, din, &TB(din__OT__RTI).common, 29, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, miso, STD_LOGIC_T, 30, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, busy, STD_LOGIC_T, 33, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, dout, &TB(dout__OT__RTI).common, 34, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, sclk, STD_LOGIC_T, 35, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, mosi, STD_LOGIC_T, 36, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, busy_ref, STD_LOGIC_T, 39, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, dout_ref, &TB(dout_ref__OT__RTI).common, 40, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, sclk_ref, STD_LOGIC_T, 41, 10)
TB_OBJECT(ZELK_RTIK_SIGNAL, mosi_ref, STD_LOGIC_T, 42, 10)
TB_OBJECT(ZELK_RTIK_CONSTANT, clk_period, &std__standard__time__RTI.common, 45, 12)
#undef STD_LOGIC_T
#undef TB_OBJECT

// The instantiation m: its loc is the component block.
extern const zelk_rtin_instance TB(m__RTI);
const zelk_rtin_instance TB(m__RTI) = {{ZELK_RTIK_INSTANCE, 1, 0, 0}, "m", ZELK_LINECOL(49, 3),
                                       ZELK_LOC_OFF(offsetof(instance, m)), &TB(RTI).block.common,
                                       &TB(spi_link__RTI).common};

// Processes. Those without a state area point at the end of the instance.
extern const zelk_rti_access TB(no_children__RTIARRAY)[];
const zelk_rti_access TB(no_children__RTIARRAY)[] = {nullptr};
#define TB_PROCESS(name, loc, line, col, nbr, children)                                                    \
  extern const zelk_rtin_block TB(name##__RTI);                                                            \
  const zelk_rtin_block TB(name##__RTI) = {{ZELK_RTIK_PROCESS, 2, 0, 0}, #name, ZELK_LOC_OFF(loc),         \
                                           ZELK_LINECOL(line, col), &TB(RTI).block.common, nbr, children};

extern const zelk_rtin_object TB(genere_miso__cpt__RTI);
const zelk_rtin_object TB(genere_miso__cpt__RTI) = {{ZELK_RTIK_VARIABLE, 2, 0, 0}, "cpt",
                                                    ZELK_LOC_OFF(offsetof(genere_miso_frame, cpt)),
                                                    &std__standard__natural__RTI.common, ZELK_LINECOL(107, 14)};
extern const zelk_rti_access TB(genere_miso__RTIARRAY)[];
const zelk_rti_access TB(genere_miso__RTIARRAY)[] = {&TB(genere_miso__cpt__RTI).common, nullptr};

TB_PROCESS(clk_process, offsetof(instance, clk_process), 62, 3, 0, TB(no_children__RTIARRAY))
TB_PROCESS(stim_proc, offsetof(instance, stim_proc), 72, 3, 0, TB(no_children__RTIARRAY))
TB_PROCESS(genere_miso, offsetof(instance, genere_miso), 105, 3, 1, TB(genere_miso__RTIARRAY))
TB_PROCESS(P0, sizeof(instance), 128, 3, 0, TB(no_children__RTIARRAY))
TB_PROCESS(P1, sizeof(instance), 134, 3, 0, TB(no_children__RTIARRAY))
TB_PROCESS(P2, sizeof(instance), 138, 3, 0, TB(no_children__RTIARRAY))
TB_PROCESS(P3, sizeof(instance), 152, 3, 0, TB(no_children__RTIARRAY))
TB_PROCESS(P4, sizeof(instance), 186, 3, 0, TB(no_children__RTIARRAY))
#undef TB_PROCESS

// Architecture.
extern const zelk_rti_access TB(RTIARRAY)[];
const zelk_rti_access TB(RTIARRAY)[] = {
    &TB(spi_link__RTI).common, &TB(state__RTI).common,    &TB(clk__RTI).common,      &TB(reset__RTI).common,
    &TB(en__RTI).common,       &TB(din__RTI).common,      &TB(miso__RTI).common,     &TB(busy__RTI).common,
    &TB(dout__RTI).common,     &TB(sclk__RTI).common,     &TB(mosi__RTI).common,     &TB(busy_ref__RTI).common,
    &TB(dout_ref__RTI).common, &TB(sclk_ref__RTI).common, &TB(mosi_ref__RTI).common, &TB(clk_period__RTI).common,
    &TB(m__RTI).common,        &TB(clk_process__RTI).common, &TB(stim_proc__RTI).common,
    &TB(genere_miso__RTI).common, &TB(P0__RTI).common,    &TB(P1__RTI).common,       &TB(P2__RTI).common,
    &TB(P3__RTI).common,       &TB(P4__RTI).common,       nullptr};
static_assert(sizeof(TB(RTIARRAY)) / sizeof(TB(RTIARRAY)[0]) == 26);
const zelk_rtin_block_filename TB(RTI) = {
    {{ZELK_RTIK_ARCHITECTURE, 1, 0, 0}, "behavior", ZELK_LOC_OFF(0), ZELK_LINECOL(7, 14),
     &work__test_spi_link1__RTI.block.common, 25, TB(RTIARRAY)},
    "test_spi_link1.vhd"};

// ---------------------------------------------------------------------------------------------
// Elaboration
// ---------------------------------------------------------------------------------------------

void work__test_spi_link1__PKG_ELAB(void) {
  if (ieee__std_logic_1164__ELABORATED != 1) ieee__std_logic_1164__ELAB_BODY();
}

void work__test_spi_link1__DECL_ELAB(void* p) {}
void work__test_spi_link1__STMT_ELAB(void* p) {}

// Binds the formals of m to the testbench's signals; out ports start from their default value.
void TB(m__COMP_ELAB)(void* p) {
  auto* self = static_cast<instance*>(p);
  m_block* m = &self->m;
  m->link.stmt = &TB(m__RTI).common;
  m->rst = {self->reset.sig, &self->reset.val};
  m->clk = {self->clk.sig, &self->clk.val};
  m->en = {self->en.sig, &self->en.val};
  for (int k = 0; k < 8; ++k) m->din.sig[k] = self->din.sig[k];
  m->din.val = self->din.val;
  m->miso = {self->miso.sig, &self->miso.val};
  m->sclk = {self->sclk.sig, &self->sclk.val};
  __zelk_signal_init_e8(m->sclk.sig, STD_U);
  m->mosi = {self->mosi.sig, &self->mosi.val};
  __zelk_signal_init_e8(m->mosi.sig, STD_U);
  for (int k = 0; k < 8; ++k) m->dout.sig[k] = self->dout.sig[k];
  m->dout.val = self->dout.val;
  for (zelk_signal* s : m->dout.sig) __zelk_signal_init_e8(s, STD_U);
  m->busy = {self->busy.sig, &self->busy.val};
  __zelk_signal_init_e8(m->busy.sig, STD_U);
  m->state = {self->state.sig, &self->state.val};
  __zelk_signal_init_i32(m->state.sig, 0);
}

}

namespace {

void create_e8(sig_e8* s, const zelk_rtin_object* rti, void* inst, uint8_t init) {
  __zelk_signal_name_rti(&rti->common, &TB(RTI).block.common, inst);
  s->val = init;
  s->sig = __zelk_create_signal_e8(&s->val, ieee__std_logic_1164__resolved_RESOLV, nullptr);
}

void create_vec8(sig_vec8* s, const zelk_rtin_object* rti, void* inst, const uint8_t* init) {
  __zelk_signal_name_rti(&rti->common, &TB(RTI).block.common, inst);
  for (int k = 0; k < 8; ++k) s->val[k] = init[k];
  for (int k = 0; k < 8; ++k) s->sig[k] = __zelk_create_signal_e8(&s->val[k], ieee__std_logic_1164__resolved_RESOLV, nullptr);
}

}  // namespace

extern "C" {
void TB(DECL_ELAB)(void* p) {
  auto* self = static_cast<instance*>(p);
  self->link.rti = &TB(RTI).block.common;
  work__test_spi_link1__DECL_ELAB(p);
  __zelk_signal_name_rti(&TB(state__RTI).common, &TB(RTI).block.common, p);
  self->state.val = 0;
  self->state.sig = __zelk_create_signal_i32(&self->state.val, nullptr, nullptr);
  create_e8(&self->clk, &TB(clk__RTI), p, STD_0);
  create_e8(&self->reset, &TB(reset__RTI), p, STD_0);
  create_e8(&self->en, &TB(en__RTI), p, STD_0);
  create_vec8(&self->din, &TB(din__RTI), p, all_0);
  create_e8(&self->miso, &TB(miso__RTI), p, STD_0);
  create_e8(&self->busy, &TB(busy__RTI), p, STD_U);
  create_vec8(&self->dout, &TB(dout__RTI), p, all_u);
  create_e8(&self->sclk, &TB(sclk__RTI), p, STD_U);
  create_e8(&self->mosi, &TB(mosi__RTI), p, STD_U);
  create_e8(&self->busy_ref, &TB(busy_ref__RTI), p, STD_U);
  create_vec8(&self->dout_ref, &TB(dout_ref__RTI), p, all_u);
  create_e8(&self->sclk_ref, &TB(sclk_ref__RTI), p, STD_U);
  create_e8(&self->mosi_ref, &TB(mosi_ref__RTI), p, STD_U);
  self->clk_period = clk_period;
  self->dout_value = {self->dout.val, &vec8_bounds};
  self->dout_ref_value = {self->dout_ref.val, &vec8_bounds};
  TB(m__COMP_ELAB)(p);
}

void TB(clk_process__PROC)(void* p);
void TB(stim_proc__PROC)(void* p);
void TB(genere_miso__PROC)(void* p);
void TB(P0__PROC)(void* p);
void TB(P1__PROC)(void* p);
void TB(P2__PROC)(void* p);
void TB(P3__PROC)(void* p);
void TB(P4__PROC)(void* p);

void TB(STMT_ELAB)(void* p) {
  auto* self = static_cast<instance*>(p);
  work__test_spi_link1__STMT_ELAB(p);
  void* end = self + 1;  // state area of the processes that have none

  clk_process_frame* c = &self->clk_process;
  __zelk_process_register(self, TB(clk_process__PROC), &TB(clk_process__RTI).common, c);
  c->clk_drv = self->clk.val;
  __zelk_signal_add_direct_driver(self->clk.sig, &c->clk_drv);
  c->point = 0;

  stim_proc_frame* s = &self->stim_proc;
  __zelk_process_register(self, TB(stim_proc__PROC), &TB(stim_proc__RTI).common, s);
  s->reset_drv = self->reset.val;
  __zelk_signal_add_direct_driver(self->reset.sig, &s->reset_drv);
  __zelk_memcpy(s->din_drv, self->din.val, 8);
  for (int k = 0; k < 8; ++k) __zelk_signal_add_direct_driver(self->din.sig[k], &s->din_drv[k]);
  s->en_drv = self->en.val;
  __zelk_signal_add_direct_driver(self->en.sig, &s->en_drv);
  s->point = 0;

  genere_miso_frame* g = &self->genere_miso;
  __zelk_sensitized_process_register(self, TB(genere_miso__PROC), &TB(genere_miso__RTI).common, g);
  g->cpt = 0;
  g->miso_drv = self->miso.val;
  __zelk_signal_add_direct_driver(self->miso.sig, &g->miso_drv);
  __zelk_process_add_sensitivity(self->clk.sig);
  __zelk_process_add_sensitivity(self->reset.sig);

  __zelk_sensitized_process_register(self, TB(P0__PROC), &TB(P0__RTI).common, end);
  __zelk_process_add_driver(self->busy_ref.sig);
  __zelk_sensitized_process_register(self, TB(P1__PROC), &TB(P1__RTI).common, end);
  for (zelk_signal* sig : self->dout_ref.sig) __zelk_process_add_driver(sig);
  __zelk_sensitized_process_register(self, TB(P2__PROC), &TB(P2__RTI).common, end);
  __zelk_process_add_driver(self->mosi_ref.sig);
  __zelk_sensitized_process_register(self, TB(P3__PROC), &TB(P3__RTI).common, end);
  __zelk_process_add_driver(self->sclk_ref.sig);
  __zelk_sensitized_process_register(self, TB(P4__PROC), &TB(P4__RTI).common, end);
  __zelk_process_add_sensitivity(self->clk.sig);
}

// ---------------------------------------------------------------------------------------------
// Processes
// ---------------------------------------------------------------------------------------------

// loop clk <= '0'; wait for clk_period/2; clk <= '1'; wait for clk_period/2; end loop;
#line 62 "test_spi_link1.vhd"
void TB(clk_process__PROC)(void* p) {
#line 458 "test_spi_link1.cc"
  auto* self = static_cast<instance*>(p);
  clk_process_frame* f = &self->clk_process;
  // The resumption point is set before the wait, which then ends the body: nothing of the
  // instance is live across a call, so the half period's path keeps no frame. The second wait
  // ends the loop's body, so its resumption is the loop's start.
  switch (f->point) {
    case 0:
      assign_e8(self->clk.sig, &f->clk_drv, STD_0);
      f->point = 1;
#line 65 "test_spi_link1.vhd"
      __zelk_process_wait_timeout(clk_period / 2, "test_spi_link1.vhd", 65);
#line 470 "test_spi_link1.cc"
      return;
    case 1:
      assign_e8(self->clk.sig, &f->clk_drv, STD_1);
      f->point = 0;
#line 67 "test_spi_link1.vhd"
      __zelk_process_wait_timeout(clk_period / 2, "test_spi_link1.vhd", 67);
#line 477 "test_spi_link1.cc"
      return;
    default:
#line 62 "test_spi_link1.vhd"
      __zelk_program_error("test_spi_link1.vhd", 62, 6);
#line 482 "test_spi_link1.cc"
  }
}

#line 72 "test_spi_link1.vhd"
void TB(stim_proc__PROC)(void* p) {
#line 488 "test_spi_link1.cc"
  auto* self = static_cast<instance*>(p);
  stim_proc_frame* f = &self->stim_proc;
  switch (f->point) {
    case 0:
#line 75 "test_spi_link1.vhd"
      __zelk_process_wait_timeout(100 * fs_per_ns, "test_spi_link1.vhd", 75);
#line 495 "test_spi_link1.cc"
      f->point = 1;
      return;
    case 1:
      assign_e8(self->reset.sig, &f->reset_drv, STD_1);
#line 78 "test_spi_link1.vhd"
      __zelk_process_wait_timeout(clk_period * 10, "test_spi_link1.vhd", 78);
#line 502 "test_spi_link1.cc"
      f->point = 2;
      return;
    case 2:
      assign_vec8(self->din.sig, f->din_drv, din_first);
      assign_e8(self->en.sig, &f->en_drv, STD_1);
#line 86 "test_spi_link1.vhd"
      __zelk_process_wait_timeout(clk_period, "test_spi_link1.vhd", 86);
#line 510 "test_spi_link1.cc"
      f->point = 3;
      return;
    case 3:
      assign_e8(self->en.sig, &f->en_drv, STD_0);
      assign_vec8(self->din.sig, f->din_drv, all_u);
#line 91 "test_spi_link1.vhd"
      __zelk_process_wait_timeout(clk_period * 21, "test_spi_link1.vhd", 91);
#line 518 "test_spi_link1.cc"
      f->point = 4;
      return;
    case 4:
      assign_vec8(self->din.sig, f->din_drv, din_second);
      assign_e8(self->en.sig, &f->en_drv, STD_1);
#line 97 "test_spi_link1.vhd"
      __zelk_process_wait_timeout(clk_period, "test_spi_link1.vhd", 97);
#line 526 "test_spi_link1.cc"
      f->point = 5;
      return;
    case 5:
      assign_e8(self->en.sig, &f->en_drv, STD_0);
      assign_vec8(self->din.sig, f->din_drv, all_u);
      __zelk_process_wait_exit();
      f->point = 6;
      return;
    case 6:
#line 102 "test_spi_link1.vhd"
      __zelk_program_error("test_spi_link1.vhd", 102, 6);
#line 538 "test_spi_link1.cc"
    default:
#line 72 "test_spi_link1.vhd"
      __zelk_program_error("test_spi_link1.vhd", 72, 6);
#line 542 "test_spi_link1.cc"
  }
}

// Counts the falling edges of clk modulo 7 once out of reset; miso is '1' for counts 3 to 6.
#line 105 "test_spi_link1.vhd"
void TB(genere_miso__PROC)(void* p) {
#line 549 "test_spi_link1.cc"
  auto* self = static_cast<instance*>(p);
  genere_miso_frame* f = &self->genere_miso;
  if (self->reset.val == STD_0) {
    assign_e8(self->miso.sig, &f->miso_drv, STD_0);
    f->cpt = 0;
  } else if (ieee__std_logic_1164__falling_edge(self->clk.val, self->clk.sig)) {
    // cpt is a natural, so cpt + 1 is positive and mod 7 is its remainder: itself below 7,
    // where every value the process gives cpt leaves it, so the division is the rare path.
    uint32_t next = uint32_t(f->cpt) + 1;
    if (next >= 7) [[unlikely]]
      next %= 7;
    int32_t cpt = int32_t(next);
#line 115 "test_spi_link1.vhd"
    if (__builtin_expect(cpt < 0, 0)) __zelk_bound_check_failed("test_spi_link1.vhd", 115);
#line 564 "test_spi_link1.cc"
    f->cpt = cpt;
    assign_e8(self->miso.sig, &f->miso_drv, cpt > 2 ? STD_1 : STD_0);
  }
}

// The reference waveforms: each process runs once, at initialization.
#line 128 "test_spi_link1.vhd"
void TB(P0__PROC)(void* p) {
#line 573 "test_spi_link1.cc"
  auto* self = static_cast<instance*>(p);
  assign_waveform(self->busy_ref.sig, busy_ref_wave, sizeof(busy_ref_wave) / sizeof(busy_ref_wave[0]));
}

#line 134 "test_spi_link1.vhd"
void TB(P1__PROC)(void* p) {
#line 580 "test_spi_link1.cc"
  auto* self = static_cast<instance*>(p);
  for (zelk_signal* sig : self->dout_ref.sig) __zelk_signal_start_assign_e8(sig, 0, STD_U, 0);
  for (int k = 0; k < 8; ++k) __zelk_signal_next_assign_e8(self->dout_ref.sig[k], dout_ref_365[k], 365 * fs_per_ns);
  for (int k = 0; k < 8; ++k) __zelk_signal_next_assign_e8(self->dout_ref.sig[k], dout_ref_585[k], 585 * fs_per_ns);
}

#line 138 "test_spi_link1.vhd"
void TB(P2__PROC)(void* p) {
#line 589 "test_spi_link1.cc"
  auto* self = static_cast<instance*>(p);
  assign_waveform(self->mosi_ref.sig, mosi_ref_wave, sizeof(mosi_ref_wave) / sizeof(mosi_ref_wave[0]));
}

#line 152 "test_spi_link1.vhd"
void TB(P3__PROC)(void* p) {
#line 596 "test_spi_link1.cc"
  auto* self = static_cast<instance*>(p);
  assign_waveform(self->sclk_ref.sig, sclk_ref_wave, sizeof(sclk_ref_wave) / sizeof(sclk_ref_wave[0]));
}

// On every falling edge of clk, compare the outputs of m with the references.
#line 186 "test_spi_link1.vhd"
void TB(P4__PROC)(void* p) {
#line 604 "test_spi_link1.cc"
  auto* self = static_cast<instance*>(p);
  if (!ieee__std_logic_1164__falling_edge(self->clk.val, self->clk.sig)) return;
#line 189 "test_spi_link1.vhd"
  if (self->mosi.val != self->mosi_ref.val) __zelk_assert_failed(&msg_mosi, SEVERITY_ERROR, &loc_mosi);
#line 191 "test_spi_link1.vhd"
  if (self->sclk.val != self->sclk_ref.val) __zelk_assert_failed(&msg_sclk, SEVERITY_ERROR, &loc_sclk);
#line 193 "test_spi_link1.vhd"
  if (self->busy.val != self->busy_ref.val) __zelk_assert_failed(&msg_busy, SEVERITY_ERROR, &loc_busy);
#line 613 "test_spi_link1.cc"
  // dout = dout_ref: the predefined equality of std_ulogic_vector, both indexed 7 downto 0.
#line 195 "test_spi_link1.vhd"
  if (!ieee__std_logic_1164__std_ulogic_vector_EQ(&self->dout_value, &self->dout_ref_value)) __zelk_assert_failed(&msg_dout, SEVERITY_ERROR, &loc_dout);
#line 617 "test_spi_link1.cc"
}
}
