// Debug displays: the design and element walks, the signal name lookup, the value and kind
// texts, over a small hand-built design.
//
// The design: entity e (port p) / architecture a, holding
//   signal m : 2 x 3 matrix (0 to 1, 0 to 2); signal v : vector (3 downto 0);
//   signal c : array indexed by the literals '0' to '1'; signal r : record (f, g);
//   block b (signal hidden); if-generate ig (not elaborated); for-generate fg for i in 1 to 3.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "qon-disp.hh"
#include "qon-disp_rti.hh"
#include "qon-disp_signals.hh"
#include "qon-rtis.hh"
#include "qon-rtis_utils-walks.hh"
#include "qon-signals.hh"
#include "zelk.h"
#include "support/capture.hh"

using namespace qon::rtis_utils;
using qon::rtis_addr::rti_context;

namespace {

// Node structs begin with their zelk_rti_common header, so a pointer to the node also serves as a
// pointer to the header; readers such as rti_name cast back to the full struct after looking at
// kind. The result keeps the address of n, so n has to outlive the table that holds it.
template <typename T>
zelk_rti_access acc(const T& n) {
  return reinterpret_cast<zelk_rti_access>(&n);
}
// The depth given here is what log_step later hands to loc_to_addr together with the object's
// offset, so it has to match the frame that the offset was taken from.
constexpr zelk_rti_common hdr(zelk_rtik k, uint8_t depth = 0, uint8_t mode = 0) { return {k, depth, mode, 0}; }

// Frame of one iteration of fg. The three frames lie in one array and fg records sizeof(body_inst)
// as the stride between them; origin leads back to the enclosing inst.
struct body_inst {
  void* origin;  // enclosing instance
  int32_t i;     // iterator
};

// Hand-laid frame of the e(a) instance. The RTIs below find their objects by offsetof into it, so
// a member can move but must keep the name that OBJ uses. Composite signals are flattened into one
// pointer per scalar element, in index order with the last index varying fastest.
struct inst {
  zelk_entity_link_type link;
  zelk_signal* p;
  zelk_signal* m[6];
  zelk_signal* v[4];
  zelk_signal* c[2];
  zelk_signal* r[2];
  zelk_signal* hidden;
  // body stays null because the fixture value-initialises inst; that is how ig counts as not
  // elaborated, and the walk then lists nothing for it.
  struct {
    void* body;
    uint32_t index;
  } ig;
  // Points to the first of the iteration frames; the number of frames is not stored here but comes
  // from the range of the iterator's subtype.
  body_inst* fg;
};

const char* const logic_names[] = {"'0'", "'1'"};
const zelk_rtin_type_enum logic = {hdr(ZELK_RTIK_TYPE_E8), "logic", 2, logic_names};
const zelk_rtin_type_scalar integer = {hdr(ZELK_RTIK_TYPE_I32), "integer"};
// The fields are left, right, direction and length. The full range holds 2^32 values, and its
// length is written as 0.
const zelk_range_i32 int_range = {INT32_MIN, INT32_MAX, DIR_TO, 0};
const zelk_rtin_subtype_scalar int_sub = {hdr(ZELK_RTIK_SUBTYPE_SCALAR), "integer", acc(integer), ZELK_LOC_ADDR(&int_range)};
// The length 3 must agree with the bodies array of the fixture, whose frames hold i = 1, 2 and 3.
const zelk_range_i32 it_range = {1, 3, DIR_TO, 3};
// With no name of its own, the subtype is displayed through its base type and range, as "integer
// range 1 to 3".
const zelk_rtin_subtype_scalar it_sub = {hdr(ZELK_RTIK_SUBTYPE_SCALAR), nullptr, acc(integer), ZELK_LOC_ADDR(&it_range)};

const zelk_rti_access mat_idx[] = {acc(int_sub), acc(int_sub)};
const zelk_rtin_type_array mat = {hdr(ZELK_RTIK_TYPE_ARRAY), "mat", acc(logic), 2, mat_idx};
// Bounds block of the constrained matrix: value size and signal size in bytes, then one range per
// index in declaration order. Here 2 * 3 = 6 elements take 6 bytes as values and, with 8-byte
// signal pointers, 6 * 8 = 48 bytes as signals.
struct mat_layout {
  uint32_t vsize, ssize;
  zelk_range_i32 r0, r1;
} const mat_l = {6, 48, {0, 1, DIR_TO, 2}, {0, 2, DIR_TO, 3}};
const zelk_rtin_subtype_composite mat_sub = {hdr(ZELK_RTIK_SUBTYPE_ARRAY, 0, zelk_rti_type_anonymous), nullptr,
                                             acc(mat), ZELK_LOC_ADDR(&mat_l)};

const zelk_rti_access vec_idx[] = {acc(int_sub)};
const zelk_rtin_type_array vec = {hdr(ZELK_RTIK_TYPE_ARRAY), "vec", acc(logic), 1, vec_idx};
// The range descends, so the first slot belongs to index 3 and the last to index 0. Four elements
// give 4 value bytes and 4 * 8 = 32 signal bytes.
struct vec_layout {
  uint32_t vsize, ssize;
  zelk_range_i32 r0;
} const vec_l = {4, 32, {3, 0, DIR_DOWNTO, 4}};
const zelk_rtin_subtype_composite vec_sub = {hdr(ZELK_RTIK_SUBTYPE_ARRAY, 0, zelk_rti_type_anonymous), nullptr,
                                             acc(vec), ZELK_LOC_ADDR(&vec_l)};

const zelk_rti_access chr_idx[] = {acc(logic)};
const zelk_rtin_type_array chr = {hdr(ZELK_RTIK_TYPE_ARRAY), "chr", acc(integer), 1, chr_idx};
// The index is an enumeration, so the bounds are literal positions: 0 to 1 stands for '0' to '1'.
// The elements are 32-bit integers, hence 2 * 4 = 8 value bytes but 2 * 8 = 16 signal bytes.
struct chr_layout {
  uint32_t vsize, ssize;
  zelk_range_e8 r0;
} const chr_l = {8, 16, {0, 1, DIR_TO, 0, 2}};
const zelk_rtin_subtype_composite chr_sub = {hdr(ZELK_RTIK_SUBTYPE_ARRAY, 0, zelk_rti_type_anonymous), nullptr,
                                             acc(chr), ZELK_LOC_ADDR(&chr_l)};

// The two offsets after the type are the element's place in a value of the record and in its
// signal form. For g they are 1 and 8: one byte after f as a value, one pointer after f as a
// signal.
const zelk_rtin_element el_f = {hdr(ZELK_RTIK_ELEMENT), "f", acc(logic), 0, 0, 0};
const zelk_rtin_element el_g = {hdr(ZELK_RTIK_ELEMENT), "g", acc(logic), 1, 8, 0};
const zelk_rti_access rec_els[] = {acc(el_f), acc(el_g)};
const zelk_rtin_type_record rec = {hdr(ZELK_RTIK_TYPE_RECORD), "rec", 2, rec_els, ZELK_LOC_ADDR(nullptr)};

// The name argument does three jobs: it names the constant with an _rti suffix, gives the
// displayed string, and selects the inst member whose offset locates the signal. It must therefore
// be spelled exactly like the member.
#define OBJ(kind, name, type, depth) \
  const zelk_rtin_object name##_rti = {hdr(kind, depth), #name, ZELK_LOC_OFF(offsetof(inst, name)), type, 0}
OBJ(ZELK_RTIK_PORT, p, acc(logic), 1);
OBJ(ZELK_RTIK_SIGNAL, m, acc(mat_sub), 1);
OBJ(ZELK_RTIK_SIGNAL, v, acc(vec_sub), 1);
OBJ(ZELK_RTIK_SIGNAL, c, acc(chr_sub), 1);
OBJ(ZELK_RTIK_SIGNAL, r, acc(rec), 1);
// Although it is declared inside block b, the signal sits directly in inst, so it carries depth 1
// and an inst offset.
OBJ(ZELK_RTIK_SIGNAL, hidden, acc(logic), 1);
#undef OBJ

const zelk_rti_access blk_children[] = {acc(hidden_rti)};
// The block needs the architecture as its parent while the architecture lists the block as a
// child, so arch is declared ahead of its definition. Only its address is used until then.
extern const zelk_rtin_block_filename arch;
// Offset 0 means the block has no frame of its own and shares that of the enclosing instance.
const zelk_rtin_block blk = {hdr(ZELK_RTIK_BLOCK, 2), "b", ZELK_LOC_OFF(0), 0, acc(arch), 1, blk_children};

const zelk_rtin_block ig_body = {hdr(ZELK_RTIK_GENERATE_BODY, 2), "ig", ZELK_LOC_OFF(0), 0, nullptr, 0, nullptr};
const zelk_rti_access ig_alts[] = {acc(ig_body)};
// Located at the body and index pair in inst; the single alternative would be entered through the
// body pointer, were it not null.
const zelk_rtin_block ig = {hdr(ZELK_RTIK_IF_GENERATE, 1), "ig", ZELK_LOC_OFF(offsetof(inst, ig)), 0, nullptr, 1, ig_alts};

extern const zelk_rtin_block fg_body;
// The offset is into body_inst, not inst, so the same RTI yields a different value for each
// iteration, depending on the context it is resolved in.
const zelk_rtin_object fg_i = {hdr(ZELK_RTIK_CONSTANT, 2), "i", ZELK_LOC_OFF(offsetof(body_inst, i)), acc(it_sub), 0};
const zelk_rti_access fg_children[] = {acc(fg_i)};
extern const zelk_rtin_generate fg;
const zelk_rtin_block fg_body = {hdr(ZELK_RTIK_GENERATE_BODY, 2), nullptr, ZELK_LOC_OFF(0), 0, acc(fg), 1, fg_children};
// Located at the frame pointer in inst, with the size of one frame as the step to the next.
// Changing body_inst changes the stride with it.
const zelk_rtin_generate fg = {hdr(ZELK_RTIK_FOR_GENERATE, 1), "fg", ZELK_LOC_OFF(offsetof(inst, fg)), 0, acc(arch),
                               sizeof(body_inst), acc(fg_body)};

const zelk_rti_access ent_children[] = {acc(p_rti)};
// The entity has the same depth and offset as the architecture, so its port is found in the same
// inst frame.
const zelk_rtin_block_filename ent = {{hdr(ZELK_RTIK_ENTITY, 1), "e", ZELK_LOC_OFF(0), 0, nullptr, 1, ent_children},
                                      "e.vhd"};
// The walk visits children in this order, which also decides which name wins when one signal is
// reachable twice. The count of 7 in arch has to follow any change here.
const zelk_rti_access arch_children[] = {acc(m_rti), acc(v_rti), acc(c_rti), acc(r_rti), acc(blk), acc(ig), acc(fg)};
extern const zelk_rtin_block_filename arch;
const zelk_rtin_block_filename arch = {
    {hdr(ZELK_RTIK_ARCHITECTURE, 1), "a", ZELK_LOC_OFF(0), 0, acc(ent), 7, arch_children}, "e.vhd"};

// Each test gets a fresh design in which every scalar signal slot points into sigs, so a signal
// can be identified by its index there. Tests may rewire slots without affecting one another.
struct DispDesign : ::testing::Test {
  inst top{};
  zelk_signal sigs[16]{};
  body_inst bodies[3]{};

  void SetUp() override {
    top.link.rti = acc(arch);
    // The position in this list becomes the signal number expected by the tests: p is 0, m is 1 to
    // 6, v is 7 to 10, c is 11 and 12, r is 13 and 14, hidden is 15. Reordering it shifts all the
    // expected numbers.
    zelk_signal** slots[] = {&top.p,    &top.m[0], &top.m[1], &top.m[2], &top.m[3], &top.m[4], &top.m[5], &top.v[0],
                             &top.v[1], &top.v[2], &top.v[3], &top.c[0], &top.c[1], &top.r[0], &top.r[1], &top.hidden};
    for (int i = 0; i < 16; i++)
      *slots[i] = &sigs[i];
    // Frame 0 holds iterator value 1, so index and iterator differ by one: bodies[1] is fg(2).
    for (int i = 0; i < 3; i++)
      bodies[i] = {&top, i + 1};
    top.fg = bodies;
  }
  rti_context ctx() { return {&top, acc(arch)}; }
};

// Every RTI offered by the walk, and every scalar element with its suffix and signal number.
struct walk_log {
  // Gives log_scalar the base of sigs, from which signal numbers are computed.
  DispDesign* d;
  std::vector<std::string> lines;
  // The RTI itself is still logged; what is left out is what lies beneath it.
  zelk_rti_access skip = nullptr;
  zelk_rti_access stop = nullptr;
  // Number of visits to stop at which the walk ends, counting that last one. It matters only when
  // stop is set.
  int stop_after = 0;
};

// The kind selects the struct to cast to, since the name is not at a common place in the header.
// Entities and architectures fall to the default, as their struct starts with a zelk_rtin_block.
// Bodies of fg have a null name and become "<body>".
std::string rti_name(zelk_rti_access r) {
  switch (r->kind) {
    case ZELK_RTIK_FOR_GENERATE:
      return reinterpret_cast<const zelk_rtin_generate*>(r)->name;
    case ZELK_RTIK_PORT:
    case ZELK_RTIK_SIGNAL:
    case ZELK_RTIK_CONSTANT:
      return reinterpret_cast<const zelk_rtin_object*>(r)->name;
    default: {
      const char* n = reinterpret_cast<const zelk_rtin_block*>(r)->name;
      return n != nullptr ? n : "<body>";
    }
  }
}

// sig is the address of a slot, so *sig is the signal and its distance from the start of sigs is
// its number. That subtraction holds only for signals of the fixture's array.
void log_scalar(void* data, zelk_signal** sig, const qon::vstrings::vstring& suffix, zelk_rti_access,
                const rti_object& obj) {
  auto l = static_cast<walk_log*>(data);
  l->lines.push_back("  " + rti_name(obj.obj) + std::string(qon::vstrings::view(suffix)) + "=" +
                     std::to_string(*sig - l->d->sigs));
}

// The line is logged before skip and stop are tested, so a skipped or stopping RTI still appears.
// Scalars come last and are logged only for RTIs that let the walk go on.
traverse_result log_step(void* data, rti_context c, zelk_rti_access r) {
  auto l = static_cast<walk_log*>(data);
  std::string line = rti_name(r);
  // Reading the iterator through the context c checks that the walk moved to the right frame: the
  // three visits must log i=1, i=2 and i=3.
  if (r->kind == ZELK_RTIK_CONSTANT)
    line += "=" + std::to_string(*static_cast<int32_t*>(qon::rtis_addr::loc_to_addr(r->depth,
                                                                                   reinterpret_cast<const zelk_rtin_object*>(r)->loc, c)));
  l->lines.push_back(line);
  if (r == l->skip)
    return TRAVERSE_SKIP;
  // The counter goes down only on a match, as && evaluates its right side just then.
  if (r == l->stop && --l->stop_after == 0)
    return TRAVERSE_STOP;
  if (is_signal_object(r)) {
    auto o = reinterpret_cast<const zelk_rtin_object*>(r);
    // The RTI and context are passed on as an rti_object so that log_scalar can prefix each
    // element's suffix with the name of the whole signal.
    foreach_scalar(c, o->obj_type, qon::rtis_addr::loc_to_addr(r->depth, o->loc, c), rti_object{r, c}, log_scalar, l);
  }
  return TRAVERSE_OK;
}

// The entity and its ports precede the architecture although the walk starts from the latter's
// context. Neither generate statement is listed itself: fg shows only through its three bodies,
// and ig not at all.
TEST_F(DispDesign, walk_order_and_suffixes) {
  walk_log l{this, {}};
  EXPECT_EQ(traverse_blocks(ctx(), log_step, &l), TRAVERSE_OK);
  std::vector<std::string> want = {
      "e", "p", "  p=0",
      "a", "m", "  m(0,0)=1", "  m(0,1)=2", "  m(0,2)=3", "  m(1,0)=4", "  m(1,1)=5", "  m(1,2)=6",
      "v", "  v(3)=7", "  v(2)=8", "  v(1)=9", "  v(0)=10",
      "c", "  c('0')=11", "  c('1')=12",
      "r", "  r.f=13", "  r.g=14",
      "b", "hidden", "  hidden=15",
      "<body>", "i=1", "<body>", "i=2", "<body>", "i=3"};
  EXPECT_EQ(l.lines, want);
}

TEST_F(DispDesign, walk_skip_and_stop) {
  walk_log skip{this, {}};
  skip.skip = acc(blk);
  traverse_blocks(ctx(), log_step, &skip);
  EXPECT_EQ(std::count(skip.lines.begin(), skip.lines.end(), "hidden"), 0);
  // Skipping the block leaves its later siblings in the walk, so the last iteration of fg is still
  // reached.
  EXPECT_EQ(skip.lines.back(), "i=3");

  // Stopping inside the second iteration ends the walk there.
  walk_log stop{this, {}};
  stop.stop = acc(fg_i);
  stop.stop_after = 2;
  EXPECT_EQ(traverse_blocks(ctx(), log_step, &stop), TRAVERSE_STOP);
  EXPECT_EQ(stop.lines.back(), "i=2");
}

std::string name_of(const zelk_signal* s) {
  return written([&](FILE* f) { qon::disp_signals::put_signal_name(f, s); });
}

TEST_F(DispDesign, signal_names) {
  // The name lookup starts from these process-wide globals, so they are pointed at the fixture and
  // put back at the end. The EXPECT macros do not return on failure, so the restore is reached
  // even then.
  zelk_rtin_block saved_top = qon::rtis::zelk_rti_top;
  void* saved_inst = __zelk_rti_top_instance;
  qon::rtis::zelk_rti_top.parent = acc(arch);
  __zelk_rti_top_instance = &top;
  zelk_signal stranger{};
  EXPECT_EQ(name_of(&sigs[0]), ".e(a).p");
  // Signal 5 is m[4], and with three columns 4 = 1 * 3 + 1, giving row 1, column 1.
  EXPECT_EQ(name_of(&sigs[5]), ".e(a).m(1,1)");
  EXPECT_EQ(name_of(&sigs[12]), ".e(a).c('1')");
  EXPECT_EQ(name_of(&sigs[14]), ".e(a).r.g");
  EXPECT_EQ(name_of(&sigs[15]), ".e(a).b.hidden");
  EXPECT_EQ(name_of(&stranger), "(unknown signal)");
  // A signal reached through two elements is named by the first.
  top.v[0] = &sigs[1];
  EXPECT_EQ(name_of(&sigs[1]), ".e(a).m(0,0)");
  qon::rtis::zelk_rti_top = saved_top;
  __zelk_rti_top_instance = saved_inst;
}

// Captures what f prints to stdout. Only one capture can be active at a time, so f must not call
// out_of itself.
template <typename F>
std::string out_of(F f) {
  ::testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The pieces of a trace line: the short names of process contexts, transaction lists and the
// line of one signal.
TEST_F(DispDesign, trace_line_pieces) {
  using namespace qon::disp_signals;
  using namespace qon::signals;
  std::string ctxs = out_of([&] {
    // From no context at all, through entity alone and architecture, to a nested block and an
    // iteration; the last prints fg(2) because the frame's iterator is 2, not because its index is
    // 1.
    for (rti_context c : {rti_context{nullptr, nullptr}, rti_context{&top, acc(ent)}, ctx(), rti_context{&top, acc(blk)},
                          rti_context{&bodies[1], acc(fg_body)}}) {
      disp_context(c);
      std::fputc('|', stdout);
    }
  });
  EXPECT_EQ(ctxs, "?|e|e(a)|e(a).b|e(a).fg(2)|");

  uint8_t cell = 1;
  // The list is built from its tail, each transaction pointing to the one declared before it, so
  // it displays as first, direct, null, err. Times are in femtoseconds: 3000000 prints as 3ns.
  zelk_transaction err{TRANS_ERROR, 7, nullptr, 3000000, {}};
  zelk_transaction null{TRANS_NULL, 0, &err, 2000000, {}};
  zelk_transaction direct{TRANS_DIRECT, 0, &null, 0, {}};
  // A direct transaction holds no value but points to the driver cell, so the '1' displayed is
  // read from cell. No time is printed for it.
  direct.val_ptr = &cell;
  zelk_transaction first{TRANS_VALUE, 0, &direct, 0, {}};
  first.val.e8 = 0;
  EXPECT_EQ(out_of([&] { disp_transaction(&first, acc(logic), 1); }), "'0'@0ms, '1'[DIRECT], NULL@2ns, ERROR@3ns");
  // Without a type the value is written by its value mode.
  EXPECT_EQ(out_of([&] { disp_transaction(&direct, nullptr, 1); }), "1[DIRECT], NULL@2ns, ERROR@3ns");

  // The effective value is read through value_storage and the driving value from the record. They
  // are set to 1 and 0 so that swapping them would show in the line.
  zelk_signal sig{};
  sig.mode = 1;  // e8
  sig.active = 1;
  sig.has_active = 1;
  sig.flags[1] = 1;  // driving value forced
  sig.last_event = 0;
  sig.last_active = 5000000;
  sig.value_storage = &cell;
  sig.driving_value.e8 = 0;
  char addr[20];
  // Sixteen hexadecimal digits and the terminator take 17 bytes of addr.
  std::snprintf(addr, sizeof addr, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(&sig));
  std::string line = std::string(" ") + addr + "  e8 -A-a-F- last_event=0ms last_active=5ns val='1'; drv='0'";
  EXPECT_EQ(out_of([&] { disp_simple_signal(&sig, acc(logic), false); }), line + "\n");
  EXPECT_EQ(out_of([&] { disp_simple_signal(&sig, acc(logic), true); }), line + "; no driver\n");
}

TEST(disp, propagation_kind_and_mode_words) {
  std::string all = out_of([] {
    // Runs over the numeric values up to and including PROP_END, so a kind added before it needs
    // its word at the same position in the expected text.
    for (uint8_t k = 0; k <= qon::signals::PROP_END; k++) {
      qon::disp::disp_propagation_kind(k);
      std::fputc('|', stdout);
    }
    // Mode words are padded to three characters, which is why b1 and e8 have a leading blank and
    // the rest run together.
    for (uint8_t m = 0; m <= MODE_F64; m++)
      qon::disp::disp_mode(m);
  });
  EXPECT_EQ(all,
            "Drv error |Drv (1 drv) |Eff (1 drv) |Drv (1 prt) |Eff (1 prt) |Drv 1 resolved |Eff 1 resolved |"
            "Drv multiple |Eff multiple |Eff Actual |Forward |Forward_Build |Guard |Stable |Quiet |Transaction |"
            "Delayed |Above|In conv |Out conv |end | b1 e8e32i32i64f64");
}

TEST(disp, values_and_ranges) {
  std::string s = out_of([] {
    // One value is reused: the member matching the mode has to be set before each call, as the
    // mode alone tells disp_value which one to read.
    zelk_scalar_value v{};
    v.b1 = 1;
    qon::disp::disp_value(v, MODE_B1);
    v.b1 = 0;
    qon::disp::disp_value(v, MODE_B1);
    std::fputc(' ', stdout);
    v.e8 = 200;
    qon::disp::disp_value(v, MODE_E8);
    std::fputc(' ', stdout);
    v.i32 = -5;
    qon::disp::disp_value(v, MODE_I32);
    std::fputc(' ', stdout);
    v.f64 = 2.5;
    qon::disp::disp_value(v, MODE_F64);
    std::fputc(' ', stdout);
    // Equal ends collapse to a single number, while 4 and 11 print as "4-11".
    qon::disp::put_sig_range(4, 4);
    std::fputc(' ', stdout);
    qon::disp::put_sig_range(4, 11);
  });
  EXPECT_EQ(s, "TF 200 -5 2.5 4 4-11");
}

TEST(disp, propagation_table) {
  using namespace qon::signals;
  zelk_signal a{}, b{};
  // Set so that the Forward line, which prints the net, can be told from lines that print a
  // position in sig_table.
  a.net = 7;
  int32_t saved_sigs = sig_table.last(), saved_prop = propagation.last();
  sig_table.append(&a);
  sig_table.append(&b);
  // Positions are taken after both appends, since the table may already hold signals from
  // elsewhere; the expected text is built from them.
  int32_t ia = sig_table.last() - 1, ib = sig_table.last();
  zelk_resolved_signal res{};
  res.sig_range = {4, 11};
  // Emptying the table makes the new entries number from 1, as in the expected text.
  propagation.set_last(0);
  propagation_type e{};
  e.kind = PROP_END;
  propagation.append(e);
  e.kind = DRV_MULTIPLE;
  e.resolv = &res;
  propagation.append(e);
  e.kind = IMP_ABOVE;
  e.sig = &b;
  propagation.append(e);
  e.kind = IMP_FORWARD;
  e.sig = &a;
  propagation.append(e);
  // The signal is still a from the previous entry, so this line prints ia where Forward printed 7.
  e.kind = EFF_ONE_DRIVER;
  propagation.append(e);
  std::string s = out_of([] { qon::disp::disp_signals_order(); });
  // Both tables are cut back before the test returns, because the appended entries point to its
  // local signals.
  propagation.set_last(saved_prop);
  sig_table.set_last(saved_sigs);
  EXPECT_EQ(s, "1: end \n2: Drv multiple 4-11\n3: Above" + std::to_string(ib) + "\n4: Forward 7\n5: Eff (1 drv) " +
                   std::to_string(ia) + "\n");
}

// Kinds without a word of their own are printed as # and their number, so this also pins the
// numeric values of two enumerators.
TEST(disp_rti, kind_names) {
  std::string s = out_of([] {
    qon::disp_rti::disp_kind(ZELK_RTIK_TOP);
    std::fputc(' ', stdout);
    qon::disp_rti::disp_kind(ZELK_RTIK_SUBTYPE_SCALAR);
    std::fputc(' ', stdout);
    qon::disp_rti::disp_kind(ZELK_RTIK_TYPE_F64);
    std::fputc(' ', stdout);
    qon::disp_rti::disp_kind(ZELK_RTIK_LIBRARY);
    std::fputc(' ', stdout);
    qon::disp_rti::disp_kind(ZELK_RTIK_PSL_ENDPOINT);
  });
  EXPECT_EQ(s, "zelk_rtik_top zelk_rtik_subtype_scalar zelk_rtik_#29 zelk_rtik_#1 zelk_rtik_psl_endpoint");
}

// nul has no quotes, unlike the character literals, so a string containing it is split: positions
// 1, 2, 0, 3 display as "ab" & nul & "c".
const char* const char_names[] = {"nul", "'a'", "'b'", "'c'"};
const zelk_rtin_type_enum character = {hdr(ZELK_RTIK_TYPE_E8), "character", 4, char_names};
const zelk_rti_access str_idx[] = {acc(int_sub)};
const zelk_rtin_type_array string_t = {hdr(ZELK_RTIK_TYPE_ARRAY), "string", acc(character), 1, str_idx};
const zelk_rtin_type_array ints_t = {hdr(ZELK_RTIK_TYPE_ARRAY), "ints", acc(integer), 1, str_idx};
const zelk_rtin_unit64 fs_unit = {hdr(ZELK_RTIK_UNIT64), "fs", 1};
const zelk_rti_access time_units[] = {acc(fs_unit)};
const zelk_rtin_type_physical time_t_ = {hdr(ZELK_RTIK_TYPE_P64), "time", 1, time_units};
const zelk_rtin_subtype_scalar time_sub = {hdr(ZELK_RTIK_SUBTYPE_SCALAR), "time", acc(time_t_), ZELK_LOC_ADDR(&int_range)};

TEST(disp_rti, values) {
  const rti_context none{nullptr, nullptr};
  std::string s = out_of([&] {
    using qon::disp_rti::disp_value;
    const uint8_t chars[] = {1, 2, 0, 3};
    const zelk_range_i32 r4 = {1, 4, DIR_TO, 4};
    disp_value(stdout, acc(string_t), none, chars, &r4, false);
    std::fputc('|', stdout);
    // A null range, 1 to 0 with length 0: no element of chars belongs to either array, and the two
    // calls together write (<>).
    const zelk_range_i32 r0 = {1, 0, DIR_TO, 0};
    disp_value(stdout, acc(ints_t), none, chars, &r0, false);
    disp_value(stdout, acc(string_t), none, chars, &r0, false);
    std::fputc('|', stdout);
    const int32_t ints[] = {3, -4};
    const zelk_range_i32 r2 = {0, 1, DIR_TO, 2};
    disp_value(stdout, acc(ints_t), none, ints, &r2, false);
    std::fputc('|', stdout);
    const int64_t t = 10000000;
    disp_value(stdout, acc(time_sub), none, &t, nullptr, false);
    std::fputc('|', stdout);
    const uint8_t recv[] = {1, 0};
    disp_value(stdout, acc(rec), none, recv, nullptr, false);
    std::fputc('|', stdout);
    // Signals show their effective value, read through the signal record.
    uint8_t eff = 1;
    zelk_signal sig{};
    sig.value_storage = &eff;
    sig.driving_value.e8 = 0;
    // Signal data is passed as the address of a signal pointer, just like a slot of inst, hence
    // &sp rather than &sig.
    zelk_signal* sp = &sig;
    disp_value(stdout, acc(logic), none, &sp, nullptr, true);
  });
  EXPECT_EQ(s, "\"ab\" & nul & \"c\"|(<>)|(3, -4)|10000000 fs|(f => '1', g => '0')|'1'");
}

// Arrays step from element to element by the element's size, padding of static records included.
const zelk_rtin_type_array recs_t = {hdr(ZELK_RTIK_TYPE_ARRAY), "recs", acc(rec), 1, str_idx};
const zelk_rtin_element el_n = {hdr(ZELK_RTIK_ELEMENT), "n", acc(integer), 0, 0, 0};
// b follows the 4-byte n at value offset 4; alignment then rounds the 5 bytes used up to 8.
const zelk_rtin_element el_b = {hdr(ZELK_RTIK_ELEMENT), "b", acc(logic), 4, 8, 0};
const zelk_rti_access padded_els[] = {acc(el_n), acc(el_b)};
const zelk_rtin_type_record padded = {hdr(ZELK_RTIK_TYPE_RECORD), "padded", 2, padded_els, ZELK_LOC_ADDR(nullptr)};
const zelk_rtin_type_array paddeds_t = {hdr(ZELK_RTIK_TYPE_ARRAY), "paddeds", acc(padded), 1, str_idx};
const zelk_rtin_type_fileacc file_t = {hdr(ZELK_RTIK_TYPE_FILE), "text", acc(character)};
const zelk_rtin_type_array files_t = {hdr(ZELK_RTIK_TYPE_ARRAY), "files", acc(file_t), 1, str_idx};

TEST(disp_rti, arrays_of_records_and_files) {
  const rti_context none{nullptr, nullptr};
  const zelk_range_i32 r2 = {0, 1, DIR_TO, 2};
  struct padded_value {
    int32_t n;
    uint8_t b;
  };
  // The second element starts at byte 8, not 5, so a step without the padding would misread -6.
  const padded_value pv[] = {{5, 1}, {-6, 0}};
  const uint8_t pairs[] = {1, 0, 0, 1};
  // A file value is a 32-bit index, displayed as File# and the number.
  const int32_t files[] = {3, 4};
  std::string s = out_of([&] {
    using qon::disp_rti::disp_value;
    disp_value(stdout, acc(recs_t), none, pairs, &r2, false);
    std::fputc('|', stdout);
    disp_value(stdout, acc(paddeds_t), none, pv, &r2, false);
    std::fputc('|', stdout);
    disp_value(stdout, acc(files_t), none, files, &r2, false);
  });
  EXPECT_EQ(s, "((f => '1', g => '0'), (f => '0', g => '1'))|((n => 5, b => '1'), (n => -6, b => '0'))|"
               "(File#3, File#4)");
}

TEST(disp_rti, subtype_indications) {
  std::string s = out_of([] {
    qon::disp_rti::disp_subtype_indication(acc(vec_sub), {nullptr, nullptr}, nullptr);
    std::fputc('|', stdout);
    qon::disp_rti::disp_subtype_indication(acc(it_sub), {nullptr, nullptr}, nullptr);
    std::fputc('|', stdout);
    const zelk_range_i32 r5 = {1, 5, DIR_TO, 5};
    // An unconstrained array has no bounds in its type, so they come from the object: a pair of
    // data and bounds pointers. The data pointer can be null here because only the bounds are
    // needed.
    const void* fat[2] = {nullptr, &r5};
    qon::disp_rti::disp_subtype_indication(acc(string_t), {nullptr, nullptr}, fat);
  });
  EXPECT_EQ(s, "vec (3 downto 0)|integer range 1 to 3|string (1 to 5)");
}

}  // namespace
