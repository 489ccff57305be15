// RTI model: registration, addressing over a small hand-built design, names and values.
//
// The design:  entity top / architecture arch, holding
//   signal s; process p0 (variable v); block b containing if-generate g1 (process gp in its
//   chosen body); instance m of entity child / architecture carch (process p0); for-generate
//   g2 for i in 10 to 13 (process fp in each body).
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qon-errors.hh"
#include "qon-names.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-rstrings.hh"
#include "qon-rtis.hh"
#include "qon-rtis_addr.hh"
#include "qon-rtis_utils.hh"
#include "qon-stack2.hh"
#include "qon-unithread.hh"
#include "qon-vstrings.hh"
#include "zelk.h"
#include "support/capture.hh"

using namespace qon::rtis_addr;
using namespace qon::rtis_utils;

namespace {

// Views a node through its common header, which works because the header is the first member of
// the node types used here, also through the nested block of zelk_rtin_block_filename. The result
// is a bare address: the node must outlive it, so do not pass a temporary.
template <typename T>
zelk_rti_access acc(const T& n) {
  return reinterpret_cast<zelk_rti_access>(&n);
}

constexpr zelk_rti_common hdr(zelk_rtik k, uint8_t depth = 0, uint8_t mode = 0) { return {k, depth, mode, 0}; }

// Types.
const char* const bool_names[] = {"false", "true"};
const zelk_rtin_type_enum boolean_type{hdr(ZELK_RTIK_TYPE_B1), "boolean", 2, bool_names};
const char* const sul_names[] = {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"};
const zelk_rtin_type_enum std_ulogic_type{hdr(ZELK_RTIK_TYPE_E8), "std_ulogic", 9, sul_names};
const char* const colour_names[] = {"red", "green", "blue"};
const zelk_rtin_type_enum colour_type{hdr(ZELK_RTIK_TYPE_E32), "colour", 3, colour_names};
const zelk_rtin_type_scalar integer_type{hdr(ZELK_RTIK_TYPE_I32), "integer"};
const zelk_rtin_type_scalar long_type{hdr(ZELK_RTIK_TYPE_I64), "long"};
const zelk_rtin_type_scalar real_type{hdr(ZELK_RTIK_TYPE_F64), "real"};
const zelk_rtin_unit64 fs_unit{hdr(ZELK_RTIK_UNIT64), "fs", 1};
const zelk_rtin_unit64 ps_unit{hdr(ZELK_RTIK_UNIT64), "ps", 1000};
// Values print in the first unit of this list, without scaling: 5000 comes out as "5000fs", not
// "5ps".
const zelk_rti_access time_units[] = {acc(fs_unit), acc(ps_unit)};
const zelk_rtin_type_physical time_type{hdr(ZELK_RTIK_TYPE_P64), "time", 2, time_units};
// A pointer unit does not say how wide its value is; the physical type it is read with does. The
// value for the 32-bit resistance type is therefore an int32_t, and the one read with the 64-bit
// time type an int64_t.
const int32_t kohm_value = 1000;
const int64_t ns_value = 1000000;
const zelk_rtin_unitptr ohm_unit{hdr(ZELK_RTIK_UNITPTR), "ohm", nullptr};
const zelk_rtin_unitptr kohm_unit{hdr(ZELK_RTIK_UNITPTR), "kohm", &kohm_value};
const zelk_rtin_unitptr ns_unit{hdr(ZELK_RTIK_UNITPTR), "ns", &ns_value};
const zelk_rti_access resistance_units[] = {acc(ohm_unit), acc(kohm_unit)};
const zelk_rtin_type_physical resistance_type{hdr(ZELK_RTIK_TYPE_P32), "resistance", 2, resistance_units};

// 10 to 13 has 4 values, which must agree with the four bodies held by the design below.
const zelk_range_i32 g2_range{10, 13, DIR_TO, 4};
// The range is given by absolute address at depth 0, so it can be found from any context. The name
// is null, and the anonymous flag in the header marks that.
const zelk_rtin_subtype_scalar g2_index{hdr(ZELK_RTIK_SUBTYPE_SCALAR, 0, zelk_rti_type_anonymous), nullptr,
                                        acc(integer_type), ZELK_LOC_ADDR(&g2_range)};

// Instances of the elaborated design.
struct frame {
  int32_t v;  // a variable
};
// The structs below stand for the memory of elaborated instances. The nodes reach their fields
// through offsetof, so fields may move, except the leading ones that are found at the start of an
// instance: the link here and the origin in the generate bodies.
struct top_instance {
  zelk_entity_link_type link;
  void* s;  // the kernel signal of s
  frame p0;
  // g1 has offset 0 within b, so the body pointer must come first here, with the index of the
  // chosen alternative right after it.
  struct {
    void* g1_body;    // body instance of the chosen alternative
    uint32_t g1_alt;  // its index
  } b;
  zelk_component_link_type m;
  // One pointer is enough for all bodies: they lie side by side, and the generate node holds the
  // size of one as the stride.
  void* g2;  // first body of g2
};
struct child_instance {
  zelk_entity_link_type link;
  frame p0;
};
struct if_body_instance {
  // This points to the whole instance, top, although g1 is declared inside block b. The step to b
  // itself comes from adding the offset of b to this address.
  void* origin;  // the instance holding g1
  frame gp;
};
struct for_body_instance {
  void* origin;  // the instance holding g2
  int32_t i;     // the iterator
  frame fp;
};

// Nodes refer to each other both ways, so they are wired at construction.
struct design {
  // The constructor stores addresses of these members in one another. A design must therefore stay
  // where it was built: a copy would still point into the original.
  zelk_rtin_block_filename top_ent{}, top_arch{}, child_ent{}, child_arch{};
  zelk_rtin_object sig_s{}, var_v{}, iter_i{};
  zelk_rtin_block p0{}, blk_b{}, g1{}, g1_other{}, g1_body{}, gp{}, cp0{}, g2_body{}, fp{};
  zelk_rtin_instance inst_m{};
  zelk_rtin_generate g2{};
  zelk_rti_access g1_children[2]{};
  zelk_rti_access g2_body_children[2]{};

  top_instance top{};
  child_instance child{};
  if_body_instance if_body{};
  for_body_instance bodies[4]{};

  // Fills the fields that the block nodes share and leaves the child list alone, so a node with
  // children needs nbr_child and children set as well. It is static so that tests can also build
  // stray nodes with it.
  static void set_block(zelk_rtin_block& n, zelk_rtik k, uint8_t depth, const char* name, uint64_t loc,
                        zelk_rti_access parent) {
    n.common = hdr(k, depth);
    n.name = name;
    n.loc = ZELK_LOC_OFF(loc);
    n.parent = parent;
  }

  design() {
    set_block(top_ent.block, ZELK_RTIK_ENTITY, 1, "top", 0, nullptr);
    top_ent.filename = "top.vhdl";
    set_block(top_arch.block, ZELK_RTIK_ARCHITECTURE, 1, "arch", 0, acc(top_ent));
    top_arch.filename = "top.vhdl";
    // The depth of 1 says that the offset counts from the architecture's instance. A process at
    // depth 2 has to climb one level before adding it.
    sig_s = {hdr(ZELK_RTIK_SIGNAL, 1, zelk_rti_signal_mode_none), "s", ZELK_LOC_OFF(offsetof(top_instance, s)),
             acc(std_ulogic_type), ZELK_LINECOL(18, 14)};
    set_block(p0, ZELK_RTIK_PROCESS, 2, "p0", offsetof(top_instance, p0), acc(top_arch));
    // The variable has the depth of its process, 2, so its offset counts from the process frame
    // and not from the instance of the architecture.
    var_v = {hdr(ZELK_RTIK_VARIABLE, 2), "v", ZELK_LOC_OFF(offsetof(frame, v)), acc(integer_type), 0};
    set_block(blk_b, ZELK_RTIK_BLOCK, 2, "b", offsetof(top_instance, b), acc(top_arch));
    // g1 keeps the depth of b, 2, because a generate statement has no frame of its own; its bodies
    // are one level deeper, at 3.
    set_block(g1, ZELK_RTIK_IF_GENERATE, 2, "g1", 0, acc(blk_b));
    g1.nbr_child = 2;
    g1.children = g1_children;
    set_block(g1_other, ZELK_RTIK_GENERATE_BODY, 3, "g1", 0, acc(g1));
    set_block(g1_body, ZELK_RTIK_GENERATE_BODY, 3, "g1", 0, acc(g1));
    // The order matters: g1_alt indexes this list. Alternative 0 is the body not chosen, and
    // alternative 1 is the one that is elaborated.
    g1_children[0] = acc(g1_other);
    g1_children[1] = acc(g1_body);
    set_block(gp, ZELK_RTIK_PROCESS, 4, "gp", offsetof(if_body_instance, gp), acc(g1_body));

    set_block(child_ent.block, ZELK_RTIK_ENTITY, 1, "child", 0, nullptr);
    child_ent.filename = "child.vhdl";
    set_block(child_arch.block, ZELK_RTIK_ARCHITECTURE, 1, "carch", 0, acc(child_ent));
    child_arch.filename = "child.vhdl";
    // It shares the name "p0" with the process in top, so the two can be told apart only by the
    // path leading to them.
    set_block(cp0, ZELK_RTIK_PROCESS, 2, "p0", offsetof(child_instance, p0), acc(child_arch));
    // The node names the entity child, not an architecture. Which architecture was bound is known
    // only from the link at the start of the child's instance.
    inst_m = {hdr(ZELK_RTIK_INSTANCE, 1), "m", 0, ZELK_LOC_OFF(offsetof(top_instance, m)), acc(top_arch),
              acc(child_ent)};

    // Here the location comes before the zero line and column, the reverse of the instance node
    // above. The size is the step from one body to the next in memory.
    g2 = {hdr(ZELK_RTIK_FOR_GENERATE, 1), "g2", ZELK_LOC_OFF(offsetof(top_instance, g2)), 0, acc(top_arch),
          sizeof(for_body_instance), acc(g2_body)};
    set_block(g2_body, ZELK_RTIK_GENERATE_BODY, 2, "g2", 0, acc(g2));
    iter_i = {hdr(ZELK_RTIK_ITERATOR, 2), "i", ZELK_LOC_OFF(offsetof(for_body_instance, i)), acc(g2_index), 0};
    set_block(fp, ZELK_RTIK_PROCESS, 3, "fp", offsetof(for_body_instance, fp), acc(g2_body));
    // The iterator comes first in the list: its subtype leads to g2_range, which gives the
    // generate its length.
    g2_body_children[0] = acc(iter_i);
    g2_body_children[1] = acc(fp);
    g2_body.nbr_child = 2;
    g2_body.children = g2_body_children;

    // The null parent link marks the root of the hierarchy, where a walk upwards ends.
    top.link = {acc(top_arch), nullptr};
    top.m = {&child, acc(inst_m)};
    top.b = {&if_body, 1};
    top.g2 = &bodies[0];
    // The child points back to the component link inside top, not to top itself. That link holds
    // inst_m, whose offset, taken from the link's address, leads back to the start of top.
    child.link = {acc(child_arch), &top.m};
    if_body.origin = &top;
    for (int k = 0; k < 4; k++)
      bodies[k] = {&top, 10 + k, {}};
  }

  // A context pairs a node with the address of its own frame or instance, and the two must match.
  // The helpers below give the pairs that belong together in this design.
  rti_context arch_ctx() { return {&top, acc(top_arch)}; }
  rti_context p0_ctx() { return {&top.p0, acc(p0)}; }
  rti_context b_ctx() { return {&top.b, acc(blk_b)}; }
  rti_context gp_ctx() { return {&if_body.gp, acc(gp)}; }
  rti_context child_ctx() { return {&child, acc(child_arch)}; }
  rti_context cp0_ctx() { return {&child.p0, acc(cp0)}; }
  // k is the position of the body, not the iterator value: body 2 has i = 12.
  rti_context body_ctx(int k) { return {&bodies[k], acc(g2_body)}; }
  rti_context fp_ctx(int k) { return {&bodies[k].fp, acc(fp)}; }
};

void expect_ctx(rti_context got, rti_context want, const char* what) {
  EXPECT_EQ(got.base, want.base) << what;
  EXPECT_EQ(got.block, want.block) << what;
}

// The text is copied out before the rstring is freed, since the view refers to the rstring's own
// memory.
std::string path_name(rti_context ctx, char sep, bool instance_mode) {
  qon::rstrings::rstring r;
  get_path_name(r, ctx, sep, instance_mode);
  std::string s(qon::rstrings::view(r));
  qon::rstrings::free(r);
  return s;
}

std::string value_text(zelk_scalar_value v, zelk_rti_access t) {
  // Four characters are fewer than several of the expected values need, such as "-1099511627776",
  // so those cases also check that the buffer grows. Any growth has to be released by the free
  // below.
  qon::vstrings::sized_vstring<4> buf;
  get_value(buf, v, t);
  std::string s(qon::vstrings::view(buf));
  qon::vstrings::free(buf);
  return s;
}

// Diagnostics go to stdout by default; death tests read stderr.
std::string internal_error_regex(const std::string& tag) {
  // Builds a pattern for a literal tag: "loc_to_addr" stays as it is, while "range(1)" would
  // become "range\(1\)", since bare parentheses would group instead of matching. There is no
  // anchor at the start, so whatever program name precedes the colon is accepted.
  std::string re = ":internal error: ";
  for (char c : tag) {
    if (std::strchr("().[]\\*+?{}|^$", c) != nullptr)
      re += '\\';
    re += c;
  }
  return re + "\n";
}

class rti : public ::testing::Test {
 protected:
  // Each test gets a newly built design, so a test may clear links or pointers in it without harm
  // to the others.
  design d;
};

}  // namespace

TEST(rtis, rtis_registration_of_top_and_packages) {
  design d;
  zelk_rtin_block_filename pkgs[3]{};
  const char* names[] = {"standard", "textio", "std_logic_1164"};
  for (int i = 0; i < 3; i++)
    design::set_block(pkgs[i].block, ZELK_RTIK_PACKAGE, 1, names[i], 0, nullptr);
  // The caller provides the array of packages, and the count passed with it is its capacity.
  // Registration fills the slots in call order, and nbr_child counts those filled so far.
  zelk_rti_access room[3] = {};
  __zelk_rti_add_top(3, room, acc(d.top_arch), &d.top);
  for (auto& p : pkgs)
    __zelk_rti_add_package(acc(p));

  const zelk_rtin_block& top = qon::rtis::zelk_rti_top;
  EXPECT_EQ(top.common.kind, ZELK_RTIK_TOP);
  EXPECT_EQ(qon::rtis::max_top_pkg, 3);
  ASSERT_EQ(top.nbr_child, 3u);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(top.children[i], acc(pkgs[i]));
  // The parent of the top node leads down to the root architecture; together with the top instance
  // it forms the top context checked below.
  EXPECT_EQ(top.parent, acc(d.top_arch));
  EXPECT_EQ(__zelk_rti_top_instance, &d.top);
  expect_ctx(get_top_context(), d.arch_ctx(), "top context");

  // One more than announced would write past the compiled code's array.
  EXPECT_EXIT(__zelk_rti_add_package(acc(pkgs[0])), ::testing::KilledBySignal(SIGABRT), "");

  // Leave no pointer into this test's frame behind.
  qon::rtis::zelk_rti_top = {};
  qon::rtis::max_top_pkg = 0;
  __zelk_rti_top_instance = nullptr;
}

TEST(rtis, rtis_add_package_before_top_bad) {
  zelk_rtin_block_filename pkg{};
  // Clearing the top node happens in the child process, so the registration state of this process
  // is not touched. With no array announced, there is no slot to put the package in, and the call
  // aborts.
  EXPECT_EXIT(
      {
        qon::rtis::zelk_rti_top = {};
        __zelk_rti_add_package(acc(pkg));
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(rti, rtis_addr_parent_context) {
  // Two kinds of step are covered. Processes and blocks subtract their offset from the base, so
  // &top.p0 becomes &top. Generate bodies follow their origin pointer instead. From an
  // architecture to its entity the base stays the same, and the step does not leave the instance:
  // the child's architecture leads to the child's entity, not to top.
  struct {
    const char* what;
    rti_context from, want;
  } cases[] = {
      {"architecture -> entity", d.arch_ctx(), {&d.top, acc(d.top_ent)}},
      {"process -> architecture", d.p0_ctx(), d.arch_ctx()},
      {"block -> architecture", d.b_ctx(), d.arch_ctx()},
      {"if-generate body in a block -> block", {&d.if_body, acc(d.g1_body)}, d.b_ctx()},
      {"process in if body -> body", d.gp_ctx(), {&d.if_body, acc(d.g1_body)}},
      {"for-generate body -> architecture", d.body_ctx(2), d.arch_ctx()},
      {"process in for body -> body", d.fp_ctx(2), d.body_ctx(2)},
      {"child architecture -> child entity", d.child_ctx(), {&d.child, acc(d.child_ent)}},
  };
  for (const auto& c : cases)
    expect_ctx(get_parent_context(c.from), c.want, c.what);
}

TEST_F(rti, rtis_addr_instances_and_generates) {
  // Crossing from an instance to the one that holds it takes this call, because get_parent_context
  // stops at the entity. The result gives both the instance statement and the context it stands
  // in.
  instance_link link = get_instance_link(&d.child);
  EXPECT_EQ(link.stmt, &d.inst_m);
  expect_ctx(link.parent, d.arch_ctx(), "link of m");

  link = get_instance_link(&d.top);
  EXPECT_EQ(link.stmt, nullptr);
  expect_ctx(link.parent, null_context, "link of top");

  expect_ctx(get_instance_context(&d.inst_m, d.arch_ctx()), d.child_ctx(), "instance m");
  // A null instance pointer means that nothing was elaborated below m, and the null context
  // reports that to the caller.
  d.top.m.instance = nullptr;
  expect_ctx(get_instance_context(&d.inst_m, d.arch_ctx()), null_context, "m not elaborated");

  // The base comes from the body pointer and the node from the index: alternative 1 selects
  // g1_children[1], which is g1_body.
  expect_ctx(get_if_case_generate_child(d.b_ctx(), acc(d.g1)), {&d.if_body, acc(d.g1_body)}, "g1 chosen");
  // Only the pointer is cleared and the index stays 1, so it is the null pointer alone that says
  // no alternative was chosen.
  d.top.b.g1_body = nullptr;
  expect_ctx(get_if_case_generate_child(d.b_ctx(), acc(d.g1)), null_context, "g1 none");

  EXPECT_EQ(get_for_generate_length(acc(d.g2), d.arch_ctx()), 4u);
}

TEST_F(rti, rtis_addr_loc_to_addr) {
  static int32_t static_obj;
  // Depth 0: an absolute address, whatever the context.
  EXPECT_EQ(loc_to_addr(0, ZELK_LOC_ADDR(&static_obj), null_context), &static_obj);
  // The process context must not shift the result; adding the frame base here would give a wrong
  // address.
  EXPECT_EQ(loc_to_addr(0, ZELK_LOC_ADDR(&static_obj), d.p0_ctx()), &static_obj);
  // Same depth: frame base plus offset.
  EXPECT_EQ(loc_to_addr(d.var_v.common.depth, d.var_v.loc, d.p0_ctx()), &d.top.p0.v);
  // A signal of the architecture seen from its process: one step up.
  EXPECT_EQ(loc_to_addr(d.sig_s.common.depth, d.sig_s.loc, d.p0_ctx()), &d.top.s);
  // The iterator seen from a process of the body.
  EXPECT_EQ(loc_to_addr(d.iter_i.common.depth, d.iter_i.loc, d.fp_ctx(3)), &d.bodies[3].i);
}

TEST_F(rti, rtis_utils_path_names) {
  // Instance mode adds the architecture in parentheses and, for an instance, "@" with its entity.
  // A for-generate shows the iterator value of the body, so body 2 gives "g2(12)", while an
  // if-generate shows its label alone. An entity context finds its architecture through the link
  // of its instance, hence ":top(arch)".
  struct {
    rti_context ctx;
    char sep;
    bool instance_mode;
    const char* want;
  } cases[] = {
      {d.cp0_ctx(), ':', false, ":top:m:p0"},
      {d.cp0_ctx(), '.', true, ".top(arch).m@child(carch).p0"},
      {d.p0_ctx(), ':', false, ":top:p0"},
      {d.fp_ctx(2), ':', false, ":top:g2(12):fp"},
      {d.fp_ctx(0), '.', true, ".top(arch).g2(10).fp"},
      {d.gp_ctx(), ':', false, ":top:b:g1:gp"},
      {{&d.top, acc(d.top_ent)}, ':', true, ":top(arch)"},
      {null_context, ':', false, "???"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_name(c.ctx, c.sep, c.instance_mode), c.want);

  // An entity whose instance has no architecture yet names the entity alone.
  d.child.link.rti = nullptr;
  EXPECT_EQ(path_name({&d.child, acc(d.child_ent)}, ':', false), "child");
}

TEST_F(rti, rtis_utils_put_and_filename) {
  // put takes no separator or mode: it writes the same text as the '.' case in instance mode
  // above.
  EXPECT_EQ(written([&](FILE* f) { put(f, d.cp0_ctx()); }), ".top(arch).m@child(carch).p0");

  EXPECT_STREQ(get_filename(d.cp0_ctx()), "child.vhdl");
  // The process gp has no file name of its own. The search climbs through the generate body, g1
  // and b to the architecture, which has one.
  EXPECT_STREQ(get_filename(d.gp_ctx()), "top.vhdl");
  EXPECT_STREQ(get_filename(d.fp_ctx(1)), "top.vhdl");
}

TEST(rtis_utils, rtis_utils_linecol) {
  // 4622 is 18 * 256 + 14: the low eight bits hold the column and the bits above them the line. It
  // is the position given to signal s in the design.
  EXPECT_EQ(get_linecol_line(4622), 18);
  EXPECT_EQ(get_linecol_col(4622), 14);
}

TEST(rtis_utils, rtis_utils_get_value) {
  // Each value sets the union member that fits the kind of its type. For enumerations the number
  // is a position in the name list: 3 in std_ulogic_type is "'1'". The 64-bit case is -(2 to the
  // power 40), which would be lost if only 32 bits were read.
  struct {
    zelk_scalar_value v;
    zelk_rti_access t;
    const char* want;
  } cases[] = {
      {{.b1 = 1}, acc(boolean_type), "true"},
      {{.b1 = 0}, acc(boolean_type), "false"},
      {{.e8 = 3}, acc(std_ulogic_type), "'1'"},
      {{.e32 = 2}, acc(colour_type), "blue"},
      {{.i32 = -42}, acc(integer_type), "-42"},
      {{.i64 = -(int64_t(1) << 40)}, acc(long_type), "-1099511627776"},
      {{.f64 = 1.5}, acc(real_type), "1.5"},
      {{.i64 = 5000}, acc(time_type), "5000fs"},
      {{.i32 = -7}, acc(resistance_type), "-7ohm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value_text(c.v, c.t), c.want);

  // The rstring form reads the value from memory and goes before the text already there.
  qon::rstrings::rstring r;
  qon::rstrings::prepend(r, ')');
  // The object must have the width that its type is read with: one byte for std_ulogic, four for
  // integer.
  const uint8_t pos = 3;
  get_value(r, &pos, acc(std_ulogic_type));
  const int32_t n = -5;
  get_value(r, &n, acc(integer_type));
  // The text grows to the left: ")" becomes "'1')" and then "-5'1')", so the value added last
  // stands first.
  EXPECT_EQ(qon::rstrings::view(r), "-5'1')");
  qon::rstrings::free(r);

  EXPECT_EQ(written([](FILE* f) { disp_value(f, {.i64 = 5000}, acc(time_type)); }), "5000fs");
}

TEST(rtis_utils, rtis_utils_physical_units) {
  EXPECT_STREQ(get_physical_unit_name(acc(ps_unit)), "ps");
  EXPECT_STREQ(get_physical_unit_name(acc(kohm_unit)), "kohm");
  // ps_unit holds its value in the node, while the pointer units below need the physical type to
  // tell how many bytes to read.
  EXPECT_EQ(get_physical_unit_value(acc(ps_unit), acc(time_type)), 1000);
  EXPECT_EQ(get_physical_unit_value(acc(kohm_unit), acc(resistance_type)), 1000);
  EXPECT_EQ(get_physical_unit_value(acc(ns_unit), acc(time_type)), 1000000);
  const int32_t neg = -3;
  const zelk_rtin_unitptr neg_unit{hdr(ZELK_RTIK_UNITPTR), "neg", &neg};
  EXPECT_EQ(get_physical_unit_value(acc(neg_unit), acc(resistance_type)), -3);  // sign-extended
}

// A two-dimensional array indexed by std_ulogic then integer: an 8-byte range then a 16-byte one.
namespace {
const zelk_rtin_subtype_scalar sul_index{hdr(ZELK_RTIK_SUBTYPE_SCALAR), "sul_index", acc(std_ulogic_type),
                                         ZELK_LOC_OFF(0)};
const zelk_rti_access matrix_indexes[] = {acc(sul_index), acc(integer_type)};
const zelk_rtin_type_array matrix_type{hdr(ZELK_RTIK_TYPE_ARRAY), "matrix", acc(std_ulogic_type), 2,
                                       matrix_indexes};
// The complex flag changes how an object of this type is stored: the object holds a pointer to the
// data instead of the data itself.
const zelk_rtin_subtype_composite matrix_sub{hdr(ZELK_RTIK_SUBTYPE_ARRAY, 0, zelk_rti_type_complex), "m4",
                                             acc(matrix_type), ZELK_LOC_OFF(0)};
// Its base is matrix_sub, itself a subtype, so finding matrix_type takes two steps.
const zelk_rtin_subtype_composite matrix_ubsub{hdr(ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY), "mu", acc(matrix_sub),
                                               ZELK_LOC_OFF(0)};
}  // namespace

TEST(rtis_addr, rtis_addr_extract_range_alignment) {
  // The buffer is aligned to 8, so the offsets used below tell directly how an address is aligned.
  alignas(8) unsigned char mem[64] = {};
  auto* r0 = reinterpret_cast<zelk_range_e8*>(mem + 4);
  *r0 = {2, 3, DIR_TO, 0, 2};
  auto* r1 = reinterpret_cast<zelk_range_i32*>(mem + 12);
  *r1 = {7, 0, DIR_DOWNTO, 8};

  const void* bounds = mem + 1;  // rounded up to 4 before the first range
  // The call returns the range and moves bounds past it. From offset 1 it rounds up to 4, and the
  // 8-byte range ends at 12. That is already a multiple of 4, so the 16-byte integer range starts
  // there and ends at 28.
  const void* got0 = extract_range(bounds, acc(std_ulogic_type));
  EXPECT_EQ(got0, mem + 4);
  EXPECT_EQ(bounds, mem + 12);
  const void* got1 = extract_range(bounds, acc(integer_type));
  EXPECT_EQ(got1, mem + 12);
  EXPECT_EQ(bounds, mem + 28);
  EXPECT_EQ(range_to_length(got0, acc(std_ulogic_type)), 2u);
  EXPECT_EQ(range_to_length(got1, acc(integer_type)), 8u);

  // Offset 13 rounds up to 16, and a 32-bit enumeration range takes 16 bytes like the integer one,
  // which leaves the pointer at 32.
  const void* odd = mem + 13;
  EXPECT_EQ(extract_range(odd, acc(colour_type)), mem + 16);
  EXPECT_EQ(odd, mem + 32);

  // No range: a null pointer, or an index kind that layouts do not hold.
  const void* none = nullptr;
  EXPECT_EQ(extract_range(none, acc(integer_type)), nullptr);
  EXPECT_EQ(none, nullptr);
  const void* keep = mem;
  EXPECT_EQ(extract_range(keep, acc(long_type)), nullptr);
  EXPECT_EQ(keep, mem);

  // Through a layout: two size words, then the ranges of both dimensions.
  alignas(8) unsigned char layout[40] = {};
  const void* ranges[2] = {};
  // The bounds start after the two size words, at offset 8. The first range takes 8 bytes, so the
  // second starts at 16 with no padding between them.
  bound_to_range(array_layout_to_bounds(layout), acc(matrix_type), ranges);
  EXPECT_EQ(ranges[0], layout + 8);
  EXPECT_EQ(ranges[1], layout + 16);
}

TEST(rtis_addr, rtis_addr_types) {
  EXPECT_EQ(get_base_type(acc(g2_index)), acc(integer_type));
  EXPECT_EQ(get_base_type(acc(matrix_ubsub)), acc(matrix_type));
  EXPECT_EQ(get_base_type(acc(time_type)), acc(time_type));
  EXPECT_EQ(get_base_array_type(acc(matrix_ubsub)), &matrix_type);
  EXPECT_TRUE(rti_complex_type(acc(matrix_sub)));
  EXPECT_FALSE(rti_complex_type(acc(matrix_type)));
  EXPECT_TRUE(rti_anonymous_type(acc(g2_index)));
  EXPECT_FALSE(rti_anonymous_type(acc(sul_index)));

  unsigned char layout[16];
  // No elements are needed, because the calls below look at the kind of the type and not at its
  // contents.
  const zelk_rtin_type_record urec{hdr(ZELK_RTIK_TYPE_UNBOUNDED_RECORD), "ur", 0, nullptr, ZELK_LOC_ADDR(nullptr)};
  // An array layout starts with two size words, so its element part begins 8 bytes in, also when
  // reached through a subtype. A record layout has nothing to skip, and a scalar has no layout,
  // which gives null.
  EXPECT_EQ(array_layout_to_element(layout, acc(matrix_type)), layout + 8);
  EXPECT_EQ(array_layout_to_element(layout, acc(matrix_ubsub)), layout + 8);
  EXPECT_EQ(array_layout_to_element(layout, acc(urec)), layout);
  EXPECT_EQ(array_layout_to_element(layout, acc(integer_type)), nullptr);
}

TEST(rtis_utils, rtis_utils_composite_access) {
  alignas(8) unsigned char obj[64] = {};
  alignas(8) unsigned char data[8];
  zelk_string_bounds bounds{};
  // Unbounded: a fat pointer.
  void* fat[2] = {data, &bounds};
  base_bounds bb = object_to_base_bounds(acc(matrix_type), fat);
  EXPECT_EQ(bb.base, data);
  EXPECT_EQ(bb.bounds, &bounds);
  // Complex: a pointer to the data.
  void* ptr = data;
  // The bounds come back null here: a constrained type already knows its own, unlike the unbounded
  // array above, whose object carries them.
  bb = object_to_base_bounds(acc(matrix_sub), &ptr);
  EXPECT_EQ(bb.base, data);
  EXPECT_EQ(bb.bounds, nullptr);
  // Otherwise the object is its data.
  bb = object_to_base_bounds(acc(integer_type), obj);
  EXPECT_EQ(bb.base, obj);
  EXPECT_EQ(bb.bounds, nullptr);

  // Record elements: complex and unbounded ones find their offset in the layout.
  alignas(8) unsigned char layout[64] = {};
  *reinterpret_cast<int32_t*>(layout + 12) = 20;  // complex element's value offset
  *reinterpret_cast<int32_t*>(layout + 16) = 24;  // unbounded element's value offset
  const zelk_rtin_type_record urec{hdr(ZELK_RTIK_TYPE_UNBOUNDED_RECORD), "ur", 0, nullptr, ZELK_LOC_ADDR(nullptr)};
  // The offsets 4 and 8 belong to the value and to the signal form of the record. The flag is_sig
  // picks between them, so the same element is found at obj + 4 or at obj + 8.
  const zelk_rtin_element e_static{hdr(ZELK_RTIK_ELEMENT, 0, zelk_rti_element_static), "a", acc(integer_type), 4,
                                   8, 0};
  // For a complex element 12 is not the place in the record but the place in the layout where the
  // offset is stored. The word at layout + 12 holds 20, so the element is at obj + 20.
  const zelk_rtin_element e_complex{hdr(ZELK_RTIK_ELEMENT, 0, zelk_rti_element_complex), "b", acc(matrix_sub), 12,
                                    12, 0};
  // The last number is where the element's own layout starts. For an array its bounds come after
  // two size words, at 32 + 8 = 40; the record element below starts at 40 and skips nothing, so
  // both reach layout + 40 by different ways.
  const zelk_rtin_element e_array{hdr(ZELK_RTIK_ELEMENT, 0, zelk_rti_element_unbounded), "c", acc(matrix_type),
                                  16, 16, 32};
  const zelk_rtin_element e_rec{hdr(ZELK_RTIK_ELEMENT, 0, zelk_rti_element_unbounded), "d", acc(urec), 16, 16, 40};
  struct {
    const zelk_rtin_element* el;
    bool is_sig;
    void* addr;
    const void* bounds;
  } cases[] = {
      {&e_static, false, obj + 4, nullptr},      {&e_static, true, obj + 8, nullptr},
      {&e_complex, false, obj + 20, nullptr},    {&e_array, false, obj + 24, layout + 32 + 8},
      {&e_rec, false, obj + 24, layout + 40},
  };
  for (const auto& c : cases) {
    element_place p = record_to_element(obj, c.el, c.is_sig, layout);
    EXPECT_EQ(p.addr, c.addr) << c.el->name;
    EXPECT_EQ(p.bounds, c.bounds) << c.el->name;
  }
}

// The attribute entry points allocate on the secondary stack of the current process.
class names : public rti {
 protected:
  // The process must be current before the mark is taken, since the mark belongs to the secondary
  // stack of the current process.
  void SetUp() override {
    saved_ = qon::unithread::current_process;
    proc_.state = qon::processes::STATE_READY;
    __zelk_set_current_process(&proc_);
    mark_ = __zelk_stack2_mark();
  }
  // The order matters: the release works on the current process, so it comes before the stack is
  // destroyed and before the earlier process is put back.
  void TearDown() override {
    __zelk_stack2_release(mark_);
    qon::stack2::destroy(proc_.stack2);
    qon::unithread::current_process = saved_;
  }
  // Checks that the bounds are 1 to length before copying the characters. The length comes from
  // the bounds, so no terminating zero is relied on.
  static std::string text(const zelk_std_string& s) {
    EXPECT_EQ(s.bounds->left, 1);
    EXPECT_EQ(s.bounds->dir, DIR_TO);
    EXPECT_EQ(s.bounds->right, int32_t(s.bounds->length));
    return std::string(static_cast<const char*>(s.base), s.bounds->length);
  }
  qon::processes::process_type proc_{};
  qon::processes::process_type* saved_ = nullptr;
  uint64_t mark_ = 0;
};

TEST_F(names, names_path_and_instance_name) {
  const zelk_name_string s{1, "s"};
  // A package and its body, outside the instance tree.
  const zelk_rtin_type_scalar lib{hdr(ZELK_RTIK_LIBRARY), "work"};
  // The package hangs below a library and the body below its package. The body adds no second
  // "pkg" to the path, so both contexts give ":work:pkg:s".
  const zelk_rtin_block_filename pkg{
      {hdr(ZELK_RTIK_PACKAGE, 1), "pkg", ZELK_LOC_ADDR(nullptr), 0, acc(lib), 0, nullptr}, "pkg.vhd"};
  const zelk_rtin_block_filename body{
      {hdr(ZELK_RTIK_PACKAGE_BODY, 1), "pkg", ZELK_LOC_ADDR(nullptr), 0, acc(pkg), 0, nullptr}, "pkg.vhd"};
  // Only an address is needed to make the context non-null; these bytes stand for an instance
  // without contents.
  char pkg_instance[8] = {};
  struct {
    rti_context ctx;
    const char* path;
    const char* instance;
  } cases[] = {
      {d.arch_ctx(), ":top:s", ":top(arch):s"},
      {d.child_ctx(), ":top:m:s", ":top(arch):m@child(carch):s"},
      {d.fp_ctx(1), ":top:g2(11):fp:s", ":top(arch):g2(11):fp:s"},
      {{pkg_instance, acc(pkg)}, ":work:pkg:s", ":work:pkg:s"},
      {{pkg_instance, acc(body)}, ":work:pkg:s", ":work:pkg:s"},
  };
  for (const auto& c : cases) {
    // The results are allocated on the secondary stack and released together in TearDown. text()
    // copies the characters, so reusing res for the second call is fine.
    zelk_std_string res{};
    __zelk_get_path_name(&res, c.ctx, &s);
    EXPECT_EQ(text(res), c.path);
    __zelk_get_instance_name(&res, c.ctx, &s);
    EXPECT_EQ(text(res), c.instance);
  }
}

TEST_F(names, names_null_context_shares_name) {
  const char chars[] = "sig_x";
  const zelk_name_string name{5, chars};
  zelk_std_string res{};
  __zelk_get_path_name(&res, null_context, &name);
  // Comparing the addresses shows that with no path to put in front, the name is handed back
  // without a copy. The result is then valid only as long as the caller's characters.
  EXPECT_EQ(res.base, chars);
  EXPECT_EQ(text(res), "sig_x");
}

TEST_F(rti, rti_internal_errors_bad) {
  // Works on copies and stray nodes, each with one broken rule, and leaves the shared design
  // intact. An architecture starts where its instance starts, so an offset of 8 breaks that rule.
  zelk_rtin_block_filename bad_arch = d.top_arch;
  bad_arch.block.loc = ZELK_LOC_OFF(8);
  zelk_rtin_block stray_body{};
  // The parent of a generate body must be a generate statement; here it is a process. The array
  // below provides the origin pointer that such a body starts with.
  design::set_block(stray_body, ZELK_RTIK_GENERATE_BODY, 3, "x", 0, acc(d.p0));
  void* stray_instance[1] = {&d.top};
  zelk_rtin_generate bad_for = d.g2;
  zelk_rtin_object bad_iter = d.iter_i;
  // A plain integer type in place of the index subtype has no range, so the length of the generate
  // cannot be found.
  bad_iter.obj_type = acc(integer_type);
  zelk_rti_access bad_children[1] = {acc(bad_iter)};
  zelk_rtin_block bad_for_body = d.g2_body;
  bad_for_body.children = bad_children;
  bad_for.child = acc(bad_for_body);
  const zelk_rtin_element e_bad{hdr(ZELK_RTIK_ELEMENT, 0, 3), "z", acc(integer_type), 0, 0, 0};
  // The matrix has two dimensions but this array has room for one range, and bound_to_range
  // compares the two counts.
  const void* one_range[1] = {};
  unsigned char mem[32] = {};
  const zelk_rtin_type_record rec{hdr(ZELK_RTIK_TYPE_RECORD), "r", 0, nullptr, ZELK_LOC_ADDR(nullptr)};

  // Some cases pass sound nodes to the wrong call: an entity has no parent context to return, and
  // an object at depth 3 cannot be reached from a process at depth 2, because the search only
  // climbs outwards.
  struct {
    const char* tag;
    std::function<void()> run;
  } cases[] = {
      {"get_parent_context(1)", [&] { get_parent_context({&d.top, acc(d.top_ent)}); }},
      {"get_parent_context(2)", [&] { get_parent_context({stray_instance, acc(stray_body)}); }},
      {"get_parent_context(3)", [&] { get_parent_context({&d.top, acc(bad_arch)}); }},
      {"loc_to_addr", [&] { loc_to_addr(3, ZELK_LOC_OFF(0), d.p0_ctx()); }},
      {"get_for_generate_length(1)", [&] { get_for_generate_length(acc(bad_for), d.arch_ctx()); }},
      {"range_to_length", [&] { range_to_length(mem, acc(long_type)); }},
      {"rtis_addr.bound_to_range", [&] { bound_to_range(mem, acc(matrix_type), one_range); }},
      {"rtis_addr.get_base_type", [&] { get_base_type(acc(e_bad)); }},
      {"rtis_addr.get_base_array_type", [&] { get_base_array_type(acc(rec)); }},
      {"qon.rtis_utils.get_value", [&] { value_text({.i64 = 1}, acc(rec)); }},
      {"qon.rtis_utils.get_value(rstr)",
       [&] {
         qon::rstrings::rstring r;
         get_value(r, mem, acc(time_type));
       }},
      {"qon.rtis_utils.get_path_name", [&] { path_name({&d.top, acc(d.sig_s)}, ':', false); }},
      {"rtis_utils.physical_unit_name", [&] { get_physical_unit_name(acc(boolean_type)); }},
      {"get_physical_unit_value(1)", [&] { get_physical_unit_value(acc(kohm_unit), acc(integer_type)); }},
      {"get_physical_unit_value(2)", [&] { get_physical_unit_value(acc(boolean_type), acc(time_type)); }},
      {"record_to_element", [&] { record_to_element(mem, &e_bad, false, mem); }},
  };
  // Each case ends its process with status 1, so it runs in a child process. The closures are
  // called there and still see the nodes built above.
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          c.run();
        },
        ::testing::ExitedWithCode(1), internal_error_regex(c.tag))
        << c.tag;
  }
}

// A block the heap cannot give is the run time's out-of-memory error, from every entry point;
// a block of no bytes is a block. (The sanitizers' allocator reports such a request itself.)
#ifndef ZELK_SANITIZE
TEST(rti_memory, out_of_memory) {
  qon::options::progname = "P";
  // Half the address range is more than a heap can give, so the request fails without using up
  // memory first.
  for (int which = 0; which < 2; which++)
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          which == 0 ? __zelk_malloc(SIZE_MAX / 2) : __zelk_malloc0(SIZE_MAX / 2);
        },
        testing::ExitedWithCode(1), "^P:error: out of memory\n")
        << which;
  // The pointers go to std::free, so blocks from these entry points must come from the C heap,
  // also when their size is zero.
  for (void* p : {__zelk_malloc(0), __zelk_malloc0(0), __zelk_allocate(0)}) {
    EXPECT_NE(p, nullptr);
    std::free(p);
  }
}
#endif
