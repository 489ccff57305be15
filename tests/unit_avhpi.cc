// The introspection model over a small hand-built design, and the std_ulogic lookup over a
// package tree.
//
// The design:  entity top (library work) / architecture arch
//   generic (n : small_t; dly : dly_t (3 times); name : string); port (clk : in; q : out);
//   arch: signal s : std_ulogic; constant clk_period : time; type int_t (integer, not shown);
//         type state_t (enumeration); type word (constrained array: the subtype node shares the
//         array type's name); subtype byte_t is word-like 7 downto 0; signal v : byte_t;
//         process p; block b (signal bs); for-generate gen (i in 10 to 13, process fp);
//         if-generate ig (not elaborated); m : component comp -> entity child / carch
//         (port clk : in, process cp); u : entity child, not elaborated.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qon-avhpi.hh"
#include "qon-avhpi_utils.hh"
#include "qon-errors.hh"
#include "qon-rtis.hh"
#include "qon-rtis_types.hh"
#include "zelk.h"

using namespace qon::avhpi;

namespace {

// The address of the node itself is taken, so the argument has to be an object that outlives every
// use of the result; a temporary would leave a dangling pointer. The cast also relies on each node
// type beginning with its common header.
template <typename T>
zelk_rti_access acc(const T& n) {
  return reinterpret_cast<zelk_rti_access>(&n);
}
// Type nodes use the default depth 0, while design objects and blocks pass their nesting depth.
// The mode matters for ports only, where it carries the direction.
constexpr zelk_rti_common hdr(zelk_rtik k, uint8_t depth = 0, uint8_t mode = 0) { return {k, depth, mode, 0}; }

// The position in the list is the value of the literal, so '0' is 2 and '1' is 3; the order must
// stay as it is.
const char* const sul_names[] = {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"};
// The signals s, clk, q and bs and the elements of v all point to this one node. The type
// comparisons below depend on that sharing, because equality goes by node and not by the text of
// the name.
const zelk_rtin_type_enum std_ulogic_type{hdr(ZELK_RTIK_TYPE_E8), "std_ulogic", 9, sul_names};
const char* const state_names[] = {"idle", "busy"};
const zelk_rtin_type_enum state_type{hdr(ZELK_RTIK_TYPE_E8), "state_t", 2, state_names};
const zelk_rtin_type_scalar integer_type{hdr(ZELK_RTIK_TYPE_I32), "integer"};
const zelk_rtin_type_scalar int_t_type{hdr(ZELK_RTIK_TYPE_I32), "int_t"};
const zelk_rtin_unit64 fs_unit{hdr(ZELK_RTIK_UNIT64), "fs", 1};
const zelk_rti_access time_units[] = {acc(fs_unit)};
const zelk_rtin_type_physical time_type{hdr(ZELK_RTIK_TYPE_P64), "time", 1, time_units};
// Two literals are enough here: the type serves as the element of string and as the index of
// by_char, whose range runs from position 0 to 1.
const char* const char_names[] = {"'a'", "'b'"};
const zelk_rtin_type_enum character_type{hdr(ZELK_RTIK_TYPE_E8), "character", 2, char_names};

// Left bound, right bound, direction, then the length, which must agree with the bounds: 99 - 0 +
// 1 = 100. Type nodes refer to such data by absolute address, whereas declared objects use offsets
// into instance memory.
const zelk_range_i32 small_range{0, 99, DIR_TO, 100};
const zelk_rtin_subtype_scalar small_t{hdr(ZELK_RTIK_SUBTYPE_SCALAR), "small_t", acc(integer_type),
                                       ZELK_LOC_ADDR(&small_range)};
// The length 2147483648 does not fit a signed 32-bit integer, so the addition is done on the
// unsigned value.
const zelk_range_i32 natural_range{0, INT32_MAX, DIR_TO, uint32_t(INT32_MAX) + 1};
const zelk_rtin_subtype_scalar natural_t{hdr(ZELK_RTIK_SUBTYPE_SCALAR), "natural", acc(integer_type),
                                         ZELK_LOC_ADDR(&natural_range)};
// The 8-bit range takes one more initialiser before its length: the zero after the direction is
// not the length, the final 2 is.
const zelk_range_e8 char_range{0, 1, DIR_TO, 0, 2};
// A null name makes this an anonymous subtype, as an index constraint written in place would be.
const zelk_rtin_subtype_scalar char_index{hdr(ZELK_RTIK_SUBTYPE_SCALAR), nullptr, acc(character_type),
                                          ZELK_LOC_ADDR(&char_range)};

// Arrays: layouts hold the value size, the signal size, then one range per dimension.
struct layout1 {
  // The two sizes are in bytes and differ when a signal holds one reference per element: for
  // byte_t 8 one-byte values take 8, while 8 references of 8 bytes take 64.
  uint32_t value_size, signal_size;
  zelk_range_i32 r;
};
struct layout2 {
  uint32_t value_size, signal_size;
  zelk_range_i32 r1, r2;
};
// An index of enumeration type needs its own layout, since the range that follows the sizes has a
// different shape from the 32-bit one.
struct layout_e8 {
  uint32_t value_size, signal_size;
  zelk_range_e8 r;
};
const zelk_rti_access natural_index[] = {acc(natural_t)};
const zelk_rti_access natural_index2[] = {acc(natural_t), acc(natural_t)};
const zelk_rti_access char_indexes[] = {acc(char_index)};
const zelk_rtin_type_array time_vector{hdr(ZELK_RTIK_TYPE_ARRAY), "time_vector", acc(time_type), 1, natural_index};
// Three time values of 8 bytes give 24 for both sizes, because a reference is 8 bytes wide too.
const layout1 dly_layout{24, 24, {0, 2, DIR_TO, 3}};
const zelk_rtin_subtype_composite dly_t{hdr(ZELK_RTIK_SUBTYPE_ARRAY), "dly_t", acc(time_vector),
                                        ZELK_LOC_ADDR(&dly_layout)};
const zelk_rtin_type_array string_type{hdr(ZELK_RTIK_TYPE_ARRAY), "string", acc(character_type), 1, natural_index};
// Both word_base and word_type take this same pointer. Sharing the address, not just the text, is
// what marks the constrained node as belonging to the array type; two separate literals might or
// might not be merged.
const char* const word_name = "word";
const zelk_rtin_type_array word_base{hdr(ZELK_RTIK_TYPE_ARRAY), word_name, acc(std_ulogic_type), 1, natural_index};
const layout1 word_layout{4, 32, {3, 0, DIR_DOWNTO, 4}};
const zelk_rtin_subtype_composite word_type{hdr(ZELK_RTIK_SUBTYPE_ARRAY), word_name, acc(word_base),
                                            ZELK_LOC_ADDR(&word_layout)};
const layout1 byte_layout{8, 64, {7, 0, DIR_DOWNTO, 8}};
const zelk_rtin_subtype_composite byte_t{hdr(ZELK_RTIK_SUBTYPE_ARRAY), "byte_t", acc(word_base),
                                         ZELK_LOC_ADDR(&byte_layout)};
// Same text, another string: a subtype declaration, not the type's own node.
const char word_copy[] = "word";
// Since word_copy is an array of its own, its address is sure to differ from word_name even though
// base, layout and text are identical. Only the name pointer sets this node apart from word_type.
const zelk_rtin_subtype_composite word_lookalike{hdr(ZELK_RTIK_SUBTYPE_ARRAY), word_copy, acc(word_base),
                                                 ZELK_LOC_ADDR(&word_layout)};
const zelk_rtin_type_array time_matrix{hdr(ZELK_RTIK_TYPE_ARRAY), "time_matrix", acc(time_type), 2, natural_index2};
// Two rows of three time values: 2 * 3 * 8 = 48 bytes. The last dimension varies fastest, so a
// step in the first one skips three elements.
const layout2 grid_layout{48, 48, {0, 1, DIR_TO, 2}, {0, 2, DIR_TO, 3}};
const zelk_rtin_subtype_composite grid_t{hdr(ZELK_RTIK_SUBTYPE_ARRAY), nullptr, acc(time_matrix),
                                         ZELK_LOC_ADDR(&grid_layout)};
const zelk_rtin_type_array sl_matrix{hdr(ZELK_RTIK_TYPE_ARRAY), "sl_matrix", acc(std_ulogic_type), 2,
                                    natural_index2};
// Six one-byte values, but 6 * 8 = 48 bytes of signal references. The first dimension runs
// downwards, so index 1 comes first in memory and index 0 second.
const layout2 pm_layout{6, 48, {1, 0, DIR_DOWNTO, 2}, {0, 2, DIR_TO, 3}};
const zelk_rtin_subtype_composite pm_t{hdr(ZELK_RTIK_SUBTYPE_ARRAY), nullptr, acc(sl_matrix),
                                       ZELK_LOC_ADDR(&pm_layout)};
const zelk_rtin_type_array by_char{hdr(ZELK_RTIK_TYPE_ARRAY), "by_char", acc(time_type), 1, char_indexes};
const layout_e8 by_char_layout{16, 16, {0, 1, DIR_TO, 0, 2}};
const zelk_rtin_subtype_composite by_char_t{hdr(ZELK_RTIK_SUBTYPE_ARRAY), nullptr, acc(by_char),
                                            ZELK_LOC_ADDR(&by_char_layout)};

// Memory of one iteration of gen. The bodies lie side by side in an array, and sizeof(gen_body) is
// recorded in the generate node as the distance from one to the next.
struct gen_body {
  void* origin;  // instance holding gen
  int32_t i;     // generate parameter
  int32_t fp;    // frame of fp
};
// Memory of the entity that m is bound to. Its link leads back up to the instance statement in the
// parent, and the field m of top_instance leads down to it.
struct child_instance {
  zelk_entity_link_type link;
  void* clk;    // signal of port clk
  int32_t cp;   // frame of cp
  void* pm[6];  // signals of port pm (1 downto 0, 0 to 2)
};
// Memory of the root instance, shared by the entity's generics and ports and the architecture's
// objects. The nodes find their fields through offsetof, so a field may move as long as the nodes
// are built from the same struct.
struct top_instance {
  zelk_entity_link_type link;
  int32_t n;
  int64_t dly[3];
  zelk_std_string name;
  void* clk;
  void* q;
  void* s;
  int64_t clk_period;
  void* v[8];
  int64_t grid[6];
  int64_t by_c[2];
  // Stands for the frame of the process; the tests look at its address and not at its content.
  int32_t p;
  struct {
    void* bs;
  } b;
  gen_body* gen;
  // Both fields stay zero from the initialisation of top, and the null body is what says that no
  // alternative was elaborated.
  struct {
    void* body;
    uint32_t alt;
  } ig;
  zelk_component_link_type m;
  zelk_component_link_type u;
};

// Holds the node tree together with the instance memory it describes. Nodes, child lists and links
// point at members of the same object, so a design must stay where it was constructed: a copy
// would still point into the original.
struct design {
  zelk_rtin_type_scalar work{hdr(ZELK_RTIK_LIBRARY), "work"};
  zelk_rtin_block_filename top_ent{}, top_arch{}, child_ent{}, child_arch{};
  zelk_rtin_object g_n{}, g_dly{}, g_name{}, p_clk{}, p_q{}, s{}, clk_period{}, v{}, grid{}, by_c{}, bs{}, iter_i{},
      c_clk{}, c_pm{};
  zelk_rtin_block p{}, b{}, gen_body_rti{}, fp{}, ig{}, ig_body{}, cp{};
  zelk_rtin_generate gen{};
  zelk_rtin_instance m{}, u{};
  zelk_rtin_component comp{hdr(ZELK_RTIK_COMPONENT), "comp", 0, nullptr};
  zelk_range_i32 gen_range{10, 13, DIR_TO, 4};
  zelk_rtin_subtype_scalar gen_index{hdr(ZELK_RTIK_SUBTYPE_SCALAR), nullptr, acc(integer_type),
                                     ZELK_LOC_ADDR(&gen_range)};
  // The block nodes keep only the count and the data pointer of these vectors. Adding to one after
  // its block is built would leave the count stale and could move the storage.
  std::vector<zelk_rti_access> ent_children, arch_children, b_children, body_children, ig_children, cent_children,
      carch_children;

  // Value-initialised, so each value starts at zero and each pointer at null until the constructor
  // sets the links. The tests rely on it, for instance when n must still be 0 after a refused
  // write.
  top_instance top{};
  child_instance child{};
  // One body for each index of gen_range, 10 to 13, in that order.
  gen_body bodies[4]{};

  // Static, so that tests can fill package nodes of their own without a design. The child vector
  // must be complete on entry and outlive the node; without one, the count and the list keep the
  // zeros the caller initialised them with.
  static void block(zelk_rtin_block& n, zelk_rtik k, uint8_t depth, const char* name, uint64_t loc,
                    zelk_rti_access parent, std::vector<zelk_rti_access>* children = nullptr, uint32_t line = 0) {
    n.common = hdr(k, depth);
    n.name = name;
    n.loc = ZELK_LOC_OFF(loc);
    n.linecol = ZELK_LINECOL(line, 1);
    n.parent = parent;
    if (children != nullptr) {
      n.nbr_child = uint32_t(children->size());
      n.children = children->data();
    }
  }
  // The offset counts from the memory of the scope that declares the object: top_instance for the
  // architecture, gen_body for the generate parameter, the frame of b for bs.
  static zelk_rtin_object object(zelk_rtik k, uint8_t depth, const char* name, size_t off, zelk_rti_access type,
                                 uint32_t line, uint8_t mode = 0) {
    return {hdr(k, depth, mode), name, ZELK_LOC_OFF(off), type, ZELK_LINECOL(line, 3)};
  }

  // The address of a node may be taken before the node is filled in, which lets parents and
  // children refer to each other. The order that does matter is local: each child list is filled
  // before the call to block that records its size and data pointer.
  design() {
    g_n = object(ZELK_RTIK_GENERIC, 1, "n", offsetof(top_instance, n), acc(small_t), 2);
    g_dly = object(ZELK_RTIK_GENERIC, 1, "dly", offsetof(top_instance, dly), acc(dly_t), 2);
    g_name = object(ZELK_RTIK_GENERIC, 1, "name", offsetof(top_instance, name), acc(string_type), 2);
    p_clk =
        object(ZELK_RTIK_PORT, 1, "clk", offsetof(top_instance, clk), acc(std_ulogic_type), 3, zelk_rti_signal_mode_in);
    p_q = object(ZELK_RTIK_PORT, 1, "q", offsetof(top_instance, q), acc(std_ulogic_type), 3, zelk_rti_signal_mode_out);
    // Scans return declarations in this order, and the expected name list of the declaration test
    // follows it.
    ent_children = {acc(g_n), acc(g_dly), acc(g_name), acc(p_clk), acc(p_q)};
    block(top_ent.block, ZELK_RTIK_ENTITY, 1, "top", 0, acc(work), &ent_children, 1);
    top_ent.filename = "top.vhdl";

    s = object(ZELK_RTIK_SIGNAL, 1, "s", offsetof(top_instance, s), acc(std_ulogic_type), 7);
    clk_period = object(ZELK_RTIK_CONSTANT, 1, "clk_period", offsetof(top_instance, clk_period), acc(time_type), 8);
    v = object(ZELK_RTIK_SIGNAL, 1, "v", offsetof(top_instance, v), acc(byte_t), 9);
    grid = object(ZELK_RTIK_CONSTANT, 1, "grid", offsetof(top_instance, grid), acc(grid_t), 10);
    by_c = object(ZELK_RTIK_CONSTANT, 1, "by_c", offsetof(top_instance, by_c), acc(by_char_t), 10);
    block(p, ZELK_RTIK_PROCESS, 2, "p", offsetof(top_instance, p), acc(top_arch), nullptr, 12);
    // The offset is 0 because bs is the first field of the block's own frame; the offset of b
    // within the top instance is given by the block node.
    bs = object(ZELK_RTIK_SIGNAL, 2, "bs", 0, acc(std_ulogic_type), 14);
    b_children = {acc(bs)};
    block(b, ZELK_RTIK_BLOCK, 2, "b", offsetof(top_instance, b), acc(top_arch), &b_children, 13);
    iter_i = object(ZELK_RTIK_ITERATOR, 2, "i", offsetof(gen_body, i), acc(gen_index), 16);
    block(fp, ZELK_RTIK_PROCESS, 3, "fp", offsetof(gen_body, fp), acc(gen_body_rti), nullptr, 17);
    body_children = {acc(iter_i), acc(fp)};
    // The body carries the same name as its generate statement, and its parent is that statement,
    // not the architecture. The index in names such as gen(12) is not stored here; it comes from
    // the iteration.
    block(gen_body_rti, ZELK_RTIK_GENERATE_BODY, 2, "gen", 0, acc(gen), &body_children, 16);
    // The offset leads to a pointer to the first body, not to the bodies themselves. With the size
    // of one body, the body for index 12 is found at first + 2 * sizeof(gen_body).
    gen = {hdr(ZELK_RTIK_FOR_GENERATE, 1),
           "gen",
           ZELK_LOC_OFF(offsetof(top_instance, gen)),
           ZELK_LINECOL(16, 3),
           acc(top_arch),
           sizeof(gen_body),
           acc(gen_body_rti)};
    block(ig_body, ZELK_RTIK_GENERATE_BODY, 2, "ig", 0, acc(ig), nullptr, 19);
    ig_children = {acc(ig_body)};
    block(ig, ZELK_RTIK_IF_GENERATE, 1, "ig", offsetof(top_instance, ig), acc(top_arch), &ig_children, 19);
    // The last field tells the two instance statements apart: m names a component, u names the
    // entity directly. That is why m has a component name and u an empty one.
    m = {hdr(ZELK_RTIK_INSTANCE, 1),
         "m",
         ZELK_LINECOL(21, 3),
         ZELK_LOC_OFF(offsetof(top_instance, m)),
         acc(top_arch),
         acc(comp)};
    u = {hdr(ZELK_RTIK_INSTANCE, 1),
         "u",
         ZELK_LINECOL(22, 3),
         ZELK_LOC_OFF(offsetof(top_instance, u)),
         acc(top_arch),
         acc(child_ent)};
    // The order is part of the test data: declarations and internal regions are expected back in
    // this sequence. The type int_t is in the list on purpose, to show that a scan passes over it.
    arch_children = {
        acc(s), acc(clk_period), acc(int_t_type), acc(state_type), acc(word_type), acc(byte_t), acc(word_lookalike),
        acc(v), acc(grid),       acc(by_c),       acc(p),          acc(b),         acc(gen),    acc(ig),
        acc(m), acc(u)};
    // Built after its children because the complete list is needed here, although p, b, gen and
    // others have already stored its address as their parent.
    block(top_arch.block, ZELK_RTIK_ARCHITECTURE, 1, "arch", 0, acc(top_ent), &arch_children, 5);
    top_arch.filename = "top.vhdl";

    c_clk = object(ZELK_RTIK_PORT, 1, "clk", offsetof(child_instance, clk), acc(std_ulogic_type), 2,
                   zelk_rti_signal_mode_in);
    c_pm = object(ZELK_RTIK_PORT, 1, "pm", offsetof(child_instance, pm), acc(pm_t), 2, zelk_rti_signal_mode_in);
    cent_children = {acc(c_clk), acc(c_pm)};
    block(child_ent.block, ZELK_RTIK_ENTITY, 1, "child", 0, acc(work), &cent_children, 1);
    child_ent.filename = "child.vhdl";
    block(cp, ZELK_RTIK_PROCESS, 2, "cp", offsetof(child_instance, cp), acc(child_arch), nullptr, 5);
    carch_children = {acc(cp)};
    block(child_arch.block, ZELK_RTIK_ARCHITECTURE, 1, "carch", 0, acc(child_ent), &carch_children, 4);
    child_arch.filename = "child.vhdl";

    // The root has no instance statement above it, hence the null parent link.
    top.link = {acc(top_arch), nullptr};
    top.gen = bodies;
    // Each body points back to the top instance and holds its own index, so body 2 has i = 12.
    for (int k = 0; k < 4; k++)
      bodies[k] = {&top, 10 + k, 0};
    // The links of m run both ways: down to the child's memory here, and back up through
    // child.link below. For u the null instance means nothing was elaborated, while its node still
    // identifies the statement.
    top.m = {&child, acc(m)};
    top.u = {nullptr, acc(u)};
    child.link = {acc(child_arch), &top.m};
  }

  // Registers the design as the current top with room for no packages. The array has one element
  // only because C++ has no arrays of length zero, and it is static so that the pointer handed
  // over stays valid after the return.
  void register_top() {
    static zelk_rti_access no_packages[1];
    __zelk_rti_add_top(0, no_packages, acc(top_arch), &top);
  }
};

// Drains an iterator and checks how it ends. The loop stops at the first status other than
// success, so the check after it is what separates a regular end from an error halfway through.
std::vector<vhpihandlet> scan_all(const vhpihandlet& ref, vhpionetomanyt rel) {
  vhpihandlet it{};
  EXPECT_EQ(vhpi_iterator(rel, ref, it), AVHPIERROROK);
  std::vector<vhpihandlet> items;
  vhpihandlet h{};
  avhpierrort st;
  while ((st = vhpi_scan(it, h)) == AVHPIERROROK)
    items.push_back(h);
  EXPECT_EQ(st, AVHPIERRORITERATOREND);
  // Scanning once more past the end must give the end status again, not restart or fail in another
  // way.
  EXPECT_EQ(vhpi_scan(it, h), AVHPIERRORITERATOREND) << "an ended iterator stays ended";
  return items;
}

// The call returns the full length of the name even when the buffer is smaller, so the length is
// capped at 64 before the string is built. No terminating zero is written, which is why the length
// is passed explicitly.
std::string str(vhpistrpropertyt prop, const vhpihandlet& h) {
  char buf[64];
  int32_t len = vhpi_get_str(prop, h, buf);
  return std::string(buf, size_t(std::min<int32_t>(len, sizeof(buf))));
}

// Joins the names with single blanks, so that one string comparison checks both content and order
// of a scan.
std::string names(const std::vector<vhpihandlet>& hs) {
  std::string r;
  for (const auto& h : hs)
    r += (r.empty() ? "" : " ") + str(VHPINAMEP, h);
  return r;
}

// The first match wins. For "word", which is declared twice, that is the array type and not the
// lookalike after it. A missing name marks the test as failed but does not stop it; the caller
// goes on with the null handle.
vhpihandlet decl(const vhpihandlet& region, const std::string& name) {
  for (const auto& h : scan_all(region, VHPIDECLS))
    if (str(VHPINAMEP, h) == name)
      return h;
  ADD_FAILURE() << "no declaration " << name;
  return null_handle;
}

// Names of generate bodies include the index, so a caller asks for "gen(12)" and not for "gen".
// Nested regions are reached by calling this on the result of another call.
vhpihandlet region(const vhpihandlet& parent, const std::string& name) {
  for (const auto& h : scan_all(parent, VHPIINTERNALREGIONS))
    if (str(VHPINAMEP, h) == name)
      return h;
  ADD_FAILURE() << "no region " << name;
  return null_handle;
}

// Builds handles that no iterator would return, with the remaining fields zeroed; the internal
// error test needs such contexts.
vhpihandlet make_handle(vhpiclasskindt kind, zelk_rti_context ctx) {
  vhpihandlet h{};
  h.kind = kind;
  h.context = ctx;
  return h;
}

// Each test gets a fresh design, so values written by one test are not seen by another.
// Registration has to come before get_root_inst, which takes the root from the registered top.
class avhpi_model : public ::testing::Test {
 protected:
  design d;
  vhpihandlet root{};
  void SetUp() override {
    d.register_top();
    get_root_inst(root);
  }
};

}  // namespace

TEST_F(avhpi_model, avhpi_root_declarations_in_order) {
  EXPECT_EQ(root.kind, VHPIROOTINSTK);
  EXPECT_EQ(root.context.base, &d.top);
  EXPECT_EQ(root.context.block, acc(d.top_arch));
  std::vector<vhpihandlet> decls = scan_all(root, VHPIDECLS);
  // The entity's generics and ports first, then the architecture's; int_t is never returned.
  EXPECT_EQ(names(decls), "n dly name clk q s clk_period state_t word byte_t word v grid by_c");
  std::vector<vhpiclasskindt> kinds;
  for (const auto& h : decls) {
    kinds.push_back(h.kind);
    // Generics, ports and architecture objects all share the base of the top instance; only their
    // offsets differ.
    EXPECT_EQ(h.context.base, &d.top);
  }
  // Parallel to the name list above. The two entries called word differ here: the first is
  // reported as an array type, the lookalike as a subtype.
  std::vector<vhpiclasskindt> want = {VHPIGENERICDECLK,   VHPIGENERICDECLK, VHPIGENERICDECLK, VHPIPORTDECLK,
                                      VHPIPORTDECLK,      VHPISIGDECLK,     VHPICONSTDECLK,   VHPIENUMTYPEDECLK,
                                      VHPIARRAYTYPEDECLK, VHPISUBTYPEDECLK, VHPISUBTYPEDECLK, VHPISIGDECLK,
                                      VHPICONSTDECLK,     VHPICONSTDECLK};
  EXPECT_EQ(kinds, want);
  // Two scans of one declaration give equal handles.
  EXPECT_TRUE(decls[0] == scan_all(root, VHPIDECLS)[0]);
  // The address is the base of the context plus the offset of the node, which ends up at the field
  // itself.
  EXPECT_EQ(avhpi_get_address(decls[0]), &d.top.n);
  EXPECT_EQ(avhpi_get_rti(decls[0]), acc(d.g_n));
  EXPECT_EQ(vhpi_get_mode(decls[3]), VHPIINMODE);
  EXPECT_EQ(vhpi_get_mode(decls[4]), VHPIOUTMODE);
  // A plain signal has no direction, so the mode query answers with its error value.
  EXPECT_EQ(vhpi_get_mode(decls[5]), VHPIERRORMODE);
  int32_t line = 0;
  EXPECT_EQ(vhpi_get(VHPILINENOP, decls[1], line), AVHPIERROROK);
  EXPECT_EQ(line, 2);
  // The line number can be asked of a declaration, but not of the root instance.
  EXPECT_EQ(vhpi_get(VHPILINENOP, root, line), AVHPIERRORNOTIMPLEMENTED);
}

TEST_F(avhpi_model, avhpi_internal_regions) {
  std::vector<vhpihandlet> regions = scan_all(root, VHPIINTERNALREGIONS);
  // ig elaborated nothing; u is listed although nothing was elaborated there.
  EXPECT_EQ(names(regions), "p b gen(10) gen(11) gen(12) gen(13) m u");
  // A fatal check, since the code below indexes up to regions[7]. The eight are p, b, four bodies
  // of gen, m and u.
  ASSERT_EQ(regions.size(), 8u);
  EXPECT_EQ(regions[0].kind, VHPIPROCESSSTMTK);
  EXPECT_EQ(regions[0].context.base, &d.top.p);
  EXPECT_EQ(regions[1].kind, VHPIBLOCKSTMTK);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(regions[2 + k].kind, VHPIFORGENERATEK);
    // Each region of the generate has its own body as base, one sizeof(gen_body) after the
    // previous, and all of them share a single body node.
    EXPECT_EQ(regions[2 + k].context.base, &d.bodies[k]);
    EXPECT_EQ(regions[2 + k].context.block, acc(d.gen_body_rti));
  }
  EXPECT_EQ(regions[6].kind, VHPICOMPINSTSTMTK);
  // Asking the instance statement for its regions leads through the link into the bound
  // architecture, so the process of the child appears.
  EXPECT_EQ(names(scan_all(regions[6], VHPIINTERNALREGIONS)), "cp");
  // With nothing elaborated the iteration is still valid and simply empty; scan_all checks that it
  // ends regularly.
  EXPECT_TRUE(scan_all(regions[7], VHPIINTERNALREGIONS).empty());
  EXPECT_EQ(names(scan_all(regions[1], VHPIDECLS)), "bs");

  // The generate parameter and the design units.
  vhpihandlet h{};
  // Position 4 is the third body, after p, b, gen(10) and gen(11), so the parameter read from its
  // memory is 12.
  ASSERT_EQ(vhpi_handle(VHPIITERSCHEME, regions[4], h), AVHPIERROROK);
  EXPECT_EQ(h.kind, VHPICONSTDECLK);
  EXPECT_EQ(*static_cast<int32_t*>(avhpi_get_address(h)), 12);
  ASSERT_EQ(vhpi_handle(VHPIDESIGNUNIT, regions[6], h), AVHPIERROROK);
  EXPECT_EQ(h.kind, VHPIARCHBODYK);
  EXPECT_EQ(str(VHPINAMEP, h), "carch");
  EXPECT_EQ(vhpi_get_entityclass(h), VHPIARCHITECTUREEC);
  // Success alone does not mean that there is a design unit: for an instance that was not
  // elaborated the status is fine and the handle is null, so callers must test the handle as well.
  ASSERT_EQ(vhpi_handle(VHPIDESIGNUNIT, regions[7], h), AVHPIERROROK);
  EXPECT_TRUE(h == null_handle);
  vhpihandlet entity{};
  qon::avhpi_utils::get_root_entity(root, entity);
  EXPECT_EQ(entity.kind, VHPIENTITYDECLK);
  EXPECT_EQ(str(VHPINAMEP, entity), "top");
  EXPECT_EQ(str(VHPILIBLOGICALNAMEP, entity), "work");

  // Below the root scope there is the root instance only.
  vhpihandlet scope{};
  get_root_scope(scope);
  // The root scope lies one level above the root instance, and scanning it must give a handle
  // equal to the one from get_root_inst.
  std::vector<vhpihandlet> top = scan_all(scope, VHPIINTERNALREGIONS);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_TRUE(top[0] == root);
}

TEST_F(avhpi_model, avhpi_instance_ports_and_names) {
  vhpihandlet m = region(root, "m");
  std::vector<vhpihandlet> ports = scan_all(m, VHPIDECLS);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].kind, VHPIPORTDECLK);
  EXPECT_EQ(vhpi_get_mode(ports[0]), VHPIINMODE);
  // The ports come from the bound entity, so their addresses lie in the child's memory and not in
  // the parent's.
  EXPECT_EQ(avhpi_get_address(ports[0]), &d.child.clk);

  // Full names show which kinds add their own name: signals, ports and regions do, while the
  // constant clk_period yields just the path of its instance. File names are known for a process
  // directly in the architecture, but not for one inside a generate body, whose parent is the body
  // node.
  struct {
    vhpihandlet h;
    vhpistrpropertyt prop;
    const char* want;
  } cases[] = {
      {ports[0], VHPIFULLNAMEP, ":top:m:clk"},
      {m, VHPIFULLNAMEP, ":top:m"},
      {region(root, "u"), VHPIFULLNAMEP, ":top:u"},
      {decl(root, "s"), VHPIFULLNAMEP, ":top:s"},
      {decl(root, "clk_period"), VHPIFULLNAMEP, ":top"},
      {region(region(root, "gen(12)"), "fp"), VHPIFULLNAMEP, ":top:gen(12):fp"},
      {root, VHPINAMEP, "top"},
      {m, VHPICOMPNAMEP, "comp"},
      {region(root, "u"), VHPICOMPNAMEP, ""},
      {region(root, "p"), VHPIFILENAMEP, "top.vhdl"},
      {region(region(root, "gen(11)"), "fp"), VHPIFILENAMEP, ""},
      {m, VHPIFILENAMEP, "top.vhdl"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(c.prop, c.h), c.want) << c.want;
  // For the same query the form with a buffer gives length 0 and the form without one gives a null
  // pointer, so the absence of a file name looks different to the two kinds of caller.
  EXPECT_EQ(vhpi_get_str(VHPIFILENAMEP, region(region(root, "gen(11)"), "fp")), nullptr);
  // The base name leaves out the index that the name property appends.
  EXPECT_STREQ(avhpi_get_base_name(region(root, "gen(13)")), "gen");
}

TEST_F(avhpi_model, avhpi_name_into_small_buffer) {
  vhpihandlet c = decl(root, "clk_period");
  // The fourth byte is a sentinel: the calls are told of at most 3 bytes, and it must survive.
  char buf[4] = {'#', '#', '#', '#'};
  // The result is the length of the whole name, 10 for clk_period, although only "clk" fits. A
  // caller detects truncation by comparing the result with its capacity.
  EXPECT_EQ(vhpi_get_str(VHPINAMEP, c, std::span<char>(buf, 3)), 10);
  EXPECT_EQ(std::string(buf, 4), "clk#");
  // With capacity 0 nothing is written, yet the length is still reported, which allows asking for
  // the size first.
  EXPECT_EQ(vhpi_get_str(VHPINAMEP, c, std::span<char>(buf, 0)), 10);
  EXPECT_EQ(std::string(buf, 4), "clk#");
  // The appended part of a full name obeys the same capacity.
  vhpihandlet port = scan_all(region(root, "m"), VHPIDECLS)[0];
  char full[8] = {};
  // The whole name is ":top:m:clk", 4 + 2 + 4 = 10 characters. Seven fit, which cuts it just
  // before the port's own name.
  EXPECT_EQ(vhpi_get_str(VHPIFULLNAMEP, port, std::span<char>(full, 7)), 10);
  // The explicit length 8 brings the final zero byte into the comparison, proving that the byte
  // past the capacity was left alone.
  EXPECT_EQ(std::string(full, 8), std::string(":top:m:\0", 8));
  EXPECT_TRUE(qon::avhpi_utils::name_compare(c, "clk_period", VHPINAMEP));
  // A prefix must not count as equal, so the comparison has to look at the length too.
  EXPECT_FALSE(qon::avhpi_utils::name_compare(c, "clk", VHPINAMEP));
}

TEST_F(avhpi_model, avhpi_types_and_relations) {
  vhpihandlet word = decl(root, "word"), byte = decl(root, "byte_t"), dly = decl(root, "dly"),
              name = decl(root, "name"), clk = decl(root, "clk"), s = decl(root, "s"), h{};
  EXPECT_EQ(word.type_rti, acc(word_type));
  ASSERT_EQ(vhpi_handle(VHPIBASETYPE, byte, h), AVHPIERROROK);
  EXPECT_EQ(h.kind, VHPIARRAYTYPEDECLK);
  EXPECT_EQ(h.type_rti, acc(word_base));
  // The same handle is reference and result here, which must work even though the result is
  // overwritten.
  ASSERT_EQ(vhpi_handle(VHPIBASETYPE, h, h), AVHPIERROROK);
  EXPECT_EQ(h.type_rti, acc(word_base)) << "an array type is its own base";
  ASSERT_EQ(vhpi_handle(VHPIBASETYPE, name, h), AVHPIERROROK);
  EXPECT_TRUE(h == name) << "an unconstrained object is its own base";
  // Objects of scalar type have no base type relation in this model, and the result is reset to
  // null rather than left with the previous handle.
  EXPECT_EQ(vhpi_handle(VHPIBASETYPE, clk, h), AVHPIERRORNOTIMPLEMENTED);
  EXPECT_TRUE(h == null_handle);
  EXPECT_EQ(vhpi_handle(VHPIBASETYPE, s, h), AVHPIERRORNOTIMPLEMENTED);
  ASSERT_EQ(vhpi_handle(VHPIELEMSUBTYPE, byte, h), AVHPIERROROK);
  EXPECT_EQ(h.kind, VHPIENUMTYPEDECLK);
  EXPECT_EQ(str(VHPINAMEP, h), "std_ulogic");

  vhpihandlet si{}, range{};
  ASSERT_EQ(vhpi_handle(VHPISUBTYPE, dly, si), AVHPIERROROK);
  // Constraints are numbered by dimension starting from 1, unlike element positions, which start
  // from 0.
  ASSERT_EQ(vhpi_handle_by_index(VHPICONSTRAINTS, si, 1, range), AVHPIERROROK);
  EXPECT_EQ(range.kind, VHPIINTRANGEK);
  // The starting values differ from the expected 0, 2 and true, so a call that reports success
  // without storing anything is noticed.
  int32_t left = -1, right = -1;
  bool up = false;
  EXPECT_EQ(vhpi_get(VHPILEFTBOUNDP, range, left), AVHPIERROROK);
  EXPECT_EQ(vhpi_get(VHPIRIGHTBOUNDP, range, right), AVHPIERROROK);
  EXPECT_EQ(vhpi_get(VHPIISUPP, range, up), AVHPIERROROK);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 2);
  EXPECT_TRUE(up);
  // The index of by_c is of an enumeration type, so its constraint has another kind, and the
  // direction query used above is refused for it.
  ASSERT_EQ(vhpi_handle(VHPISUBTYPE, decl(root, "by_c"), si), AVHPIERROROK);
  ASSERT_EQ(vhpi_handle_by_index(VHPICONSTRAINTS, si, 1, range), AVHPIERROROK);
  EXPECT_EQ(range.kind, VHPIENUMRANGEK);
  EXPECT_EQ(vhpi_get(VHPIISUPP, range, up), AVHPIERRORBADREL);

  // Type identity: node identity, for enumeration types too.
  vhpihandlet s_si{}, clk_si{}, e1{}, e2{};
  ASSERT_EQ(vhpi_handle(VHPISUBTYPE, s, s_si), AVHPIERROROK);
  ASSERT_EQ(vhpi_handle(VHPISUBTYPE, clk, clk_si), AVHPIERROROK);
  // Two different objects, s and clk, give equal subtypes because both point to the same
  // std_ulogic node.
  EXPECT_TRUE(vhpi_compare_handles(s_si, clk_si));
  ASSERT_EQ(vhpi_handle(VHPITYPEMARK, s_si, e1), AVHPIERROROK);
  ASSERT_EQ(vhpi_handle(VHPIELEMSUBTYPE, byte, e2), AVHPIERROROK);
  EXPECT_EQ(e1.kind, VHPIENUMTYPEDECLK);
  EXPECT_TRUE(vhpi_compare_handles(e1, e2));
  EXPECT_FALSE(vhpi_compare_handles(e1, decl(root, "state_t")));
  // The two share the base word_base, yet they are separate nodes and therefore different types to
  // the comparison.
  EXPECT_FALSE(vhpi_compare_handles(word, byte));
}

TEST_F(avhpi_model, avhpi_elements_and_values) {
  vhpihandlet dly = decl(root, "dly");
  std::vector<vhpihandlet> els = scan_all(dly, VHPIINDEXEDNAMES);
  ASSERT_EQ(els.size(), 3u);
  for (int k = 0; k < 3; k++) {
    // During a scan the position shows in the address only, in steps of one 8-byte time value; the
    // element index stays 0.
    EXPECT_EQ(els[k].element_address, &d.top.dly[k]);
    EXPECT_EQ(els[k].element_index, 0);
    // Values go straight into the memory of the generic: 1000, 2000 and 3000 for the three
    // elements.
    EXPECT_EQ(vhpi_put_value(els[k], 1000 * (k + 1)), AVHPIERROROK);
  }
  EXPECT_EQ(d.top.dly[2], 3000);
  // Both dimensions are flattened into one sequence, 2 * 3 = 6 elements.
  EXPECT_EQ(scan_all(decl(root, "grid"), VHPIINDEXEDNAMES).size(), 6u);
  vhpihandlet it{};
  // Neither scalar has elements, but the status differs: a signal is reported as not implemented,
  // a constant as a bad relation.
  EXPECT_EQ(vhpi_iterator(VHPIINDEXEDNAMES, decl(root, "s"), it), AVHPIERRORNOTIMPLEMENTED);
  EXPECT_EQ(vhpi_iterator(VHPIINDEXEDNAMES, decl(root, "clk_period"), it), AVHPIERRORBADREL);

  vhpihandlet e{};
  // Positions count from 0 in memory order, so 1 is the second element whatever the bounds of the
  // index range are.
  ASSERT_EQ(vhpi_handle_by_index(VHPIINDEXEDNAMES, dly, 1, e), AVHPIERROROK);
  EXPECT_EQ(e.element_address, &d.top.dly[1]);
  EXPECT_EQ(e.element_index, 1);
  EXPECT_FALSE(e == els[1]) << "by index and by scan differ in their element index";
  vhpihandlet whole{};
  // The base name of an element leads back to the array, with the element's address and index no
  // longer set.
  ASSERT_EQ(vhpi_handle(VHPIBASENAME, e, whole), AVHPIERROROK);
  EXPECT_TRUE(whole == dly);

  // The elements of a std_ulogic vector signal: one signal reference each, index 7 first.
  vhpihandlet v = decl(root, "v");
  // The index is a VHDL index, translated through the range 7 downto 0: index 7 becomes position 0
  // and index 0 becomes position 7. Steps are one reference wide, not one value byte.
  ASSERT_EQ(vhpi_handle_by_array_index(v, 7, e), AVHPIERROROK);
  EXPECT_EQ(e.element_address, &d.top.v[0]);
  ASSERT_EQ(vhpi_handle_by_array_index(v, 0, e), AVHPIERROROK);
  EXPECT_EQ(e.element_address, &d.top.v[7]);
  // Of the 2 x 3 grid, index 1 names the second row: its first element follows the whole first row.
  ASSERT_EQ(vhpi_handle_by_array_index(decl(root, "grid"), 1, e), AVHPIERROROK);
  EXPECT_EQ(e.element_index, 3);
  EXPECT_EQ(e.element_address, &d.top.grid[3]);
  // A port holds signal references as a signal does: of the 2 x 3 port indexed 1 downto 0 first,
  // index 0 names the second row, over both dimensions.
  vhpihandlet pm = scan_all(region(root, "m"), VHPIDECLS)[1];
  ASSERT_EQ(pm.kind, VHPIPORTDECLK);
  ASSERT_EQ(vhpi_handle_by_array_index(pm, 1, e), AVHPIERROROK);
  EXPECT_EQ(e.element_index, 0);
  EXPECT_EQ(e.element_address, &d.child.pm[0]);
  // Index 0 of 1 downto 0 is position 1 in the first dimension; times the 3 elements of the
  // second, that gives element 3.
  ASSERT_EQ(vhpi_handle_by_array_index(pm, 0, e), AVHPIERROROK);
  EXPECT_EQ(e.element_index, 3);
  EXPECT_EQ(e.element_address, &d.child.pm[3]);
  EXPECT_EQ(vhpi_handle_by_array_index(pm, 2, e), AVHPIERRORBADINDEX);

  // Time values only, and only into generics or their elements.
  EXPECT_EQ(vhpi_put_value(decl(root, "n"), 5), AVHPIERRORHANDLE);
  EXPECT_EQ(d.top.n, 0);
  EXPECT_EQ(vhpi_put_value(decl(root, "clk_period"), 5), AVHPIERRORNOTIMPLEMENTED);
}

TEST_F(avhpi_model, avhpi_bad_indexes) {
  vhpihandlet dly = decl(root, "dly"), v = decl(root, "v"), si{};
  ASSERT_EQ(vhpi_handle(VHPISUBTYPE, dly, si), AVHPIERROROK);
  // A handle that is not null, so that a result left untouched can be told from one that was
  // reset.
  const vhpihandlet marker = decl(root, "s");
  // The cases refer to si, dly and v by reference, so these handles must stay alive and unchanged
  // while the loop runs.
  struct {
    const char* what;
    int rel;  // 0 constraint, 1 element position, 2 VHDL index
    const vhpihandlet& ref;
    int32_t index;
    bool reset;  // the result becomes the null handle, else it is left untouched
  } cases[] = {
      {"dimension 0", 0, si, 0, true},           {"dimension 2 of 1", 0, si, 2, true},
      {"negative dimension", 0, si, -1, true},   {"position -1", 1, dly, -1, false},
      {"position 3 of 3", 1, dly, 3, false},     {"position 8 of 8", 1, v, 8, false},
      {"index 8 of 7 downto 0", 2, v, 8, false}, {"index -1 of 7 downto 0", 2, v, -1, false},
      {"index 3 of 0 to 2", 2, dly, 3, false},
  };
  // Each case starts from the marker. Constraint lookups with a bad dimension must reset it, while
  // element lookups, by position or by VHDL index, must leave it as it was.
  for (const auto& c : cases) {
    vhpihandlet res = marker;
    avhpierrort st = c.rel == 0   ? vhpi_handle_by_index(VHPICONSTRAINTS, c.ref, c.index, res)
                     : c.rel == 1 ? vhpi_handle_by_index(VHPIINDEXEDNAMES, c.ref, c.index, res)
                                  : vhpi_handle_by_array_index(c.ref, c.index, res);
    EXPECT_EQ(st, AVHPIERRORBADINDEX) << c.what;
    EXPECT_TRUE(res == (c.reset ? null_handle : marker)) << c.what;
  }
  // The last element is still reachable.
  vhpihandlet e{};
  // The highest valid position, 2 of 3, guards against a bound check that is too strict by one.
  EXPECT_EQ(vhpi_handle_by_index(VHPIINDEXEDNAMES, dly, 2, e), AVHPIERROROK);
  EXPECT_EQ(e.element_address, &d.top.dly[2]);
}

TEST(avhpi, avhpi_package_iterator_ends) {
  // Room for the two packages added later; the capacity passed to __zelk_rti_add_top has to match
  // this array.
  zelk_rti_access room[2] = {};
  design d;
  __zelk_rti_add_top(2, room, acc(d.top_arch), &d.top);
  vhpihandlet it{}, pkg{};
  get_package_inst(it);
  // With no package added yet, the very first scan reports the end.
  EXPECT_EQ(vhpi_scan(it, pkg), AVHPIERRORITERATOREND);

  zelk_rtin_type_scalar lib{hdr(ZELK_RTIK_LIBRARY), "ieee"};
  zelk_rtin_block_filename p1{}, p2{};
  design::block(p1.block, ZELK_RTIK_PACKAGE, 1, "one", 0, acc(lib));
  design::block(p2.block, ZELK_RTIK_PACKAGE, 1, "two", 0, acc(lib));
  __zelk_rti_add_package(acc(p1));
  __zelk_rti_add_package(acc(p2));
  // A new iterator is fetched, since the earlier one had already ended.
  get_package_inst(it);
  std::string seen;
  while (vhpi_scan(it, pkg) == AVHPIERROROK) {
    EXPECT_EQ(pkg.kind, VHPIPACKINSTK);
    // A package handle carries no instance memory here, only its node, so the base is null.
    EXPECT_EQ(pkg.context.base, nullptr);
    seen += str(VHPINAMEP, pkg) + "/" + str(VHPILIBLOGICALNAMEP, pkg) + " ";
  }
  EXPECT_EQ(seen, "one/ieee two/ieee ");
  EXPECT_EQ(vhpi_scan(it, pkg), AVHPIERRORITERATOREND);
  // A package handle is valid but is no iterator; the scan must say so instead of reporting an
  // end.
  vhpihandlet not_iter = pkg;
  EXPECT_EQ(vhpi_scan(not_iter, pkg), AVHPIERRORHANDLE);
}

TEST(rtis_types, rtis_types_std_ulogic_found_once) {
  // Packages: std.standard, a std_logic_1164 of library work, a long name beginning with
  // std_logic_1164, then ieee.std_logic_1164 (whose body holds the declarations of its package
  // first) declaring std_ulogic after other declarations.
  zelk_rtin_type_scalar std_lib{hdr(ZELK_RTIK_LIBRARY), "std"}, work{hdr(ZELK_RTIK_LIBRARY), "work"},
      ieee{hdr(ZELK_RTIK_LIBRARY), "ieee"};
  const char* const x01_names[] = {"'X'", "'0'", "'1'"};
  // A decoy with the same name and literals as the wanted node, in the wrong library. Only the
  // comparison of node addresses at the end can tell them apart, which is why ieee_sul and
  // long_sul are separate objects.
  zelk_rtin_type_enum work_sul{hdr(ZELK_RTIK_TYPE_E8), "std_ulogic", 9, sul_names};
  zelk_rtin_type_enum x01{hdr(ZELK_RTIK_TYPE_E8), "x01", 3, x01_names};
  zelk_rtin_type_enum ieee_sul{hdr(ZELK_RTIK_TYPE_E8), "std_ulogic", 9, sul_names};
  zelk_rtin_type_enum long_sul{hdr(ZELK_RTIK_TYPE_E8), "std_ulogic", 9, sul_names};
  // Its name begins with std_ulogic, and it comes before the type, so a search by prefix or one
  // that ignores the node kind would stop at it.
  zelk_rtin_object c{hdr(ZELK_RTIK_CONSTANT), "std_ulogic_c", ZELK_LOC_ADDR(nullptr), acc(ieee_sul), 0};
  std::vector<zelk_rti_access> work_decls = {acc(work_sul)}, long_decls = {acc(long_sul)},
                               ieee_decls = {acc(c), acc(x01), acc(ieee_sul)};
  zelk_rtin_block_filename standard{}, work_pkg{}, long_pkg{}, ieee_pkg{}, ieee_body{};
  design::block(standard.block, ZELK_RTIK_PACKAGE, 1, "standard", 0, acc(std_lib));
  design::block(work_pkg.block, ZELK_RTIK_PACKAGE, 1, "std_logic_1164", 0, acc(work), &work_decls);
  design::block(long_pkg.block, ZELK_RTIK_PACKAGE, 1, "std_logic_1164_extras", 0, acc(ieee), &long_decls);
  design::block(ieee_pkg.block, ZELK_RTIK_PACKAGE, 1, "std_logic_1164", 0, acc(ieee), &ieee_decls);
  // The body has no children of its own; its parent is the package node that holds them. Only the
  // body is registered below, so the search has to go from it to its parent.
  design::block(ieee_body.block, ZELK_RTIK_PACKAGE_BODY, 1, "std_logic_1164", 0, acc(ieee_pkg));

  design d;
  // One slot for each of the four packages registered below.
  zelk_rti_access room[4] = {};
  __zelk_rti_add_top(4, room, acc(d.top_arch), &d.top);
  for (auto* p : {&standard, &work_pkg, &long_pkg, &ieee_body})
    __zelk_rti_add_package(acc(*p));

  using namespace qon::rtis_types;
  // Flag and pointer are globals that outlive a test, so both are reset; with the flag still set
  // the search would return at once.
  search_types_rti_done = false;
  ieee_std_logic_1164_std_ulogic_rti_ptr = nullptr;
  search_types_rti();
  EXPECT_TRUE(search_types_rti_done);
  EXPECT_EQ(ieee_std_logic_1164_std_ulogic_rti_ptr, acc(ieee_sul));
  // Never searched again.
  ieee_std_logic_1164_std_ulogic_rti_ptr = nullptr;
  // The pointer was cleared while the flag stayed set, so a null result proves that the second
  // call did no search.
  search_types_rti();
  EXPECT_EQ(ieee_std_logic_1164_std_ulogic_rti_ptr, nullptr);

  // Without an ieee package of that name the pointer stays null.
  zelk_rti_access room2[2] = {};
  // Registering the top again starts a new package list, so the ieee package added before is no
  // longer found.
  __zelk_rti_add_top(2, room2, acc(d.top_arch), &d.top);
  __zelk_rti_add_package(acc(standard));
  __zelk_rti_add_package(acc(work_pkg));
  search_types_rti_done = false;
  search_types_rti();
  EXPECT_EQ(ieee_std_logic_1164_std_ulogic_rti_ptr, nullptr);
}

TEST_F(avhpi_model, avhpi_internal_errors_bad) {
  // A root instance handle whose block is a block statement instead of an architecture: its
  // declarations cannot be walked.
  vhpihandlet in_block = make_handle(VHPIROOTINSTK, {&d.top.b, acc(d.b)});
  zelk_rtin_block_filename orphan{};
  // Without a parent there is no library node from which a logical name could be read.
  design::block(orphan.block, ZELK_RTIK_PACKAGE, 1, "orphan", 0, nullptr);
  vhpihandlet orphan_pkg = make_handle(VHPIPACKINSTK, {nullptr, acc(orphan)});
  // Looked up here, outside the exit checks, so that a failure in the lookup is not mistaken for
  // the expected exit.
  vhpihandlet u = region(root, "u");
  vhpihandlet s = decl(root, "s");
  struct {
    const char* tag;
    std::function<void()> run;
  } cases[] = {
      {"vhpi_scan_decls", [&] { scan_all(in_block, VHPIDECLS); }},
      {"VhpiLibLogicalNameP", [&] { str(VHPILIBLOGICALNAMEP, orphan_pkg); }},
      {"VhpiDesignUnit",
       [&] {
         vhpihandlet e;
         // A signal handle has no design unit, so the relation itself fails inside
         // get_root_entity, hence the tag of the relation.
         qon::avhpi_utils::get_root_entity(s, e);
       }},
      {"get_root_entity",
       [&] {
         vhpihandlet e;
         // For u the relation succeeds with a null handle, so the error comes one step later and
         // carries the function's own tag.
         qon::avhpi_utils::get_root_entity(u, e);
       }},
  };
  for (const auto& c : cases) {
    // The statement runs in a child process, so neither the exit nor the change of the error
    // stream reaches the remaining cases. Exit code 1 and the tagged message on stderr are both
    // required.
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          c.run();
        },
        ::testing::ExitedWithCode(1), std::string(":internal error: ") + c.tag + "\n")
        << c.tag;
  }
}
