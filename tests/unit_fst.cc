// FST value encoding of each wire kind, read back through the FST library's reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fstapi.h"
#include "qon-fst.hh"
#include "qon-signals.hh"
#include "zelk.h"

namespace {

using namespace qon;

const char* const color_names[] = {"red", "green", "'b'"};
const zelk_rtin_type_enum color_rti = {{ZELK_RTIK_TYPE_E8, 0, 0, 0}, "color", 3, color_names};

// Signal records of one variable, their values held beside them.
struct fake_var {
  std::vector<zelk_signal> sigs;
  std::vector<zelk_signal*> ptrs;
  alignas(8) unsigned char values[64][8] = {};
  zelk_range_i32 range{};

  // n elements of one byte each, or one scalar of the given bytes.
  fake_var(std::vector<uint8_t> bytes) : sigs(bytes.size()), ptrs(bytes.size()) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      values[i][0] = bytes[i];
      sigs[i] = {};
      sigs[i].value_storage = values[i];
      ptrs[i] = &sigs[i];
    }
    range = {int32_t(bytes.size()) - 1, 0, DIR_DOWNTO, uint32_t(bytes.size())};
  }
  // The elements' bytes side by side, as the design lays out a vector's storage.
  void make_adjacent() {
    for (size_t i = 0; i < sigs.size(); ++i) {
      flat[i] = values[i][0];
      sigs[i].value_storage = &flat[i];
    }
  }
  // The value each record drives, for a wire of an out port.
  void make_driving() {
    for (size_t i = 0; i < sigs.size(); ++i)
      std::memcpy(&sigs[i].driving_value, values[i], sizeof sigs[i].driving_value);
  }
  uint8_t flat[64] = {};
  fake_var(const fake_var&) = delete;  // the records point into their own storage
  template <typename T> void set_scalar(T v) { std::memcpy(values[0], &v, sizeof v); }
  vcd::verilog_wire_info wire(vcd::vcd_var_type k) {
    vcd::verilog_wire_info w{};
    w.wire_type = k;
    w.object_address = ptrs.data();
    if (vcd::is_vector_kind(k))
      w.vector_range = &range;
    if (k == vcd::VCD_ENUM8)
      w.enum_type_rti = &color_rti.common;
    return w;
  }
};

struct fst_fixture : ::testing::Test {
  std::string path = ::testing::TempDir() + "unit_fst_" + std::to_string(getpid()) + ".fst";
  void SetUp() override {
    fst::init_package();
    fst::context = fstWriterCreate(path.c_str(), 1);
    ASSERT_NE(fst::context, nullptr);
    fstWriterEmitTimeChange(fst::context, 0);
  }
  void TearDown() override {
    fst::init_package();
    std::remove(path.c_str());
  }
  // Declares a variable of the kind and length and emits its value at time 0.
  void put(fake_var& f, vcd::vcd_var_type k, fstVarType vt, uint32_t len) {
    fstHandle h = fstWriterCreateVar2(fst::context, vt, FST_VD_IMPLICIT, len, "v", 0, nullptr, FST_SVT_VHDL_SIGNAL,
                                      FST_SDT_NONE);
    fst::fst_table.append({f.wire(k), h});
    fst::fst_put_var(fst::fst_table.last());
  }
  // Every value read back, by handle.
  std::map<fstHandle, std::string> read_back() {
    fstWriterClose(fst::context);
    fst::context = nullptr;
    void* r = fstReaderOpen(path.c_str());
    EXPECT_NE(r, nullptr);
    std::map<fstHandle, std::string> got;
    fstReaderSetFacProcessMaskAll(r);
    fstReaderIterBlocks2(
        r,
        [](void* u, uint64_t, fstHandle h, const unsigned char* v) {
          (*static_cast<std::map<fstHandle, std::string>*>(u))[h] = reinterpret_cast<const char*>(v);
        },
        [](void* u, uint64_t, fstHandle h, const unsigned char* v, uint32_t len) {
          (*static_cast<std::map<fstHandle, std::string>*>(u))[h] = std::string(reinterpret_cast<const char*>(v), len);
        },
        &got, nullptr);
    fstReaderClose(r);
    return got;
  }
};

TEST_F(fst_fixture, fst_values_by_kind) {
  fake_var i5({0}), im1({0});
  i5.set_scalar(int32_t(5));
  im1.set_scalar(int32_t(-1));
  fake_var slv({0, 1, 2, 3, 4, 5, 6, 7});  // every std_ulogic value but '-'
  fake_var bv({1, 0, 0, 1});
  fake_var bit({7});  // any byte other than 0 is '1'
  fake_var sl({8});
  fake_var color({1});
  put(i5, vcd::VCD_INTEGER32, FST_VT_VCD_INTEGER, 32);
  put(im1, vcd::VCD_INTEGER32, FST_VT_VCD_INTEGER, 32);
  put(slv, vcd::VCD_STDLOGIC_VECTOR, FST_VT_VCD_REG, 8);
  put(bv, vcd::VCD_BITVECTOR, FST_VT_VCD_REG, 4);
  put(bit, vcd::VCD_BIT, FST_VT_VCD_REG, 1);
  put(sl, vcd::VCD_STDLOGIC, FST_VT_VCD_REG, 1);
  put(color, vcd::VCD_ENUM8, FST_VT_GEN_STRING, 1);
  auto got = read_back();
  EXPECT_EQ(got[1], std::string(29, '0') + "101");
  EXPECT_EQ(got[2], std::string(32, '1'));
  EXPECT_EQ(got[3], "UX01ZWLH");
  EXPECT_EQ(got[4], "1001");
  EXPECT_EQ(got[5], "1");
  EXPECT_EQ(got[6], "-");
  EXPECT_EQ(got[7], "green");
}

// However the element values are laid out and whichever value is observed, the same characters.
TEST_F(fst_fixture, fst_values_by_layout) {
  struct layout_case {
    vcd::vcd_var_type kind;
    std::vector<uint8_t> bytes;
    bool adjacent, driving;
    const char* expected;
  };
  const layout_case cases[] = {
      {vcd::VCD_STDLOGIC_VECTOR, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true, false, "UX01ZWLH-X"},
      {vcd::VCD_BITVECTOR, {1, 0, 2, 0, 0}, true, false, "10100"},
      {vcd::VCD_STDLOGIC_VECTOR, {3, 2, 4}, false, true, "10Z"},
      {vcd::VCD_STDLOGIC, {6}, false, true, "l"},  // the reader gives scalars in lower case
      {vcd::VCD_BIT, {1}, false, true, "1"},
      {vcd::VCD_BOOL, {0}, true, false, "0"},
  };
  std::vector<std::unique_ptr<fake_var>> vars;  // alive until the values are written
  for (const layout_case& c : cases) {
    vars.push_back(std::make_unique<fake_var>(c.bytes));
    fake_var& f = *vars.back();
    if (c.adjacent)
      f.make_adjacent();
    if (c.driving)
      f.make_driving();
    vcd::verilog_wire_info w = f.wire(c.kind);
    if (c.driving) {
      w.value_kind = vcd::VCD_DRIVING;
      for (auto& v : f.values)  // the effective values must not be what is read
        v[0] = 0xff;
    }
    fstHandle h = fstWriterCreateVar2(fst::context, FST_VT_VCD_REG, FST_VD_IMPLICIT, uint32_t(c.bytes.size()), "v", 0,
                                      nullptr, FST_SVT_VHDL_SIGNAL, FST_SDT_NONE);
    fst::fst_table.append({w, h});
    fst::fst_put_var(fst::fst_table.last());
  }
  auto got = read_back();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(got[fstHandle(i + 1)], cases[i].expected) << "case " << i;
}

// A vector longer than any seen before still gets all its characters.
TEST_F(fst_fixture, fst_values_long_vector) {
  std::vector<uint8_t> bytes(40, 3);
  bytes[39] = 2;
  fake_var v(bytes);
  put(v, vcd::VCD_STDLOGIC_VECTOR, FST_VT_VCD_REG, 40);
  EXPECT_EQ(read_back()[1], std::string(39, '1') + "0");
}

// The time steps: each variable whose signals changed in a step is given to the library with
// its new value, scalars by their own record and every other kind through its full layout,
// the others not at all.
struct fst_steps_fixture : fst_fixture {
  void SetUp() override {
    signals::reset_watches();
    fst::init_package();
    fst::context = fstWriterCreate(path.c_str(), 1);
    ASSERT_NE(fst::context, nullptr);
  }
  void TearDown() override {
    fst_fixture::TearDown();
    signals::reset_active_flag();
    signals::reset_watches();
    __zelk_now = 0;
  }
  void declare(fake_var& f, vcd::vcd_var_type k, uint32_t len, bool driving = false) {
    vcd::verilog_wire_info w = f.wire(k);
    if (driving)
      w.value_kind = vcd::VCD_DRIVING;
    fstVarType vt = k == vcd::VCD_INTEGER32 ? FST_VT_VCD_INTEGER : k == vcd::VCD_ENUM8 ? FST_VT_GEN_STRING : FST_VT_VCD_REG;
    fstHandle h = fstWriterCreateVar2(fst::context, vt, FST_VD_IMPLICIT, len, "v", 0, nullptr, FST_SVT_VHDL_SIGNAL,
                                      FST_SDT_NONE);
    fst::fst_table.append({w, h});
  }
  // Element i takes the value bytes, as the kernel's update leaves a signal with an event: the
  // value where the wire reads it, and the signal on the list of the cycle's active ones.
  static void change(fake_var& f, size_t i, std::vector<uint8_t> bytes, bool driving = false) {
    zelk_signal& s = f.sigs[i];
    if (driving)
      std::memcpy(&s.driving_value, bytes.data(), bytes.size());
    else
      std::memcpy(s.value_storage, bytes.data(), bytes.size());
    s.last_active = s.last_event = __zelk_now;
    s.clear_link = signals::active_clear_list;
    signals::active_clear_list = &s;
  }
  // Every value change read back, by handle, as "time=value".
  std::map<fstHandle, std::vector<std::string>> read_changes() {
    fstWriterClose(fst::context);
    fst::context = nullptr;
    void* r = fstReaderOpen(path.c_str());
    EXPECT_NE(r, nullptr);
    std::map<fstHandle, std::vector<std::string>> got;
    fstReaderSetFacProcessMaskAll(r);
    fstReaderIterBlocks2(
        r,
        [](void* u, uint64_t t, fstHandle h, const unsigned char* v) {
          (*static_cast<std::map<fstHandle, std::vector<std::string>>*>(u))[h].push_back(
              std::to_string(t) + "=" + reinterpret_cast<const char*>(v));
        },
        [](void* u, uint64_t t, fstHandle h, const unsigned char* v, uint32_t len) {
          (*static_cast<std::map<fstHandle, std::vector<std::string>>*>(u))[h].push_back(
              std::to_string(t) + "=" + std::string(reinterpret_cast<const char*>(v), len));
        },
        &got, nullptr);
    fstReaderClose(r);
    return got;
  }
};

TEST_F(fst_steps_fixture, fst_changes_by_kind_in_steps) {
  fake_var sl({2}), bit({0}), slv({2, 3, 2}), bv({0, 1}), num({0}), color({0}), out({2});
  slv.make_adjacent();  // bv's elements stay apart
  out.make_driving();
  declare(sl, vcd::VCD_STDLOGIC, 1);
  declare(bit, vcd::VCD_BIT, 1);
  declare(slv, vcd::VCD_STDLOGIC_VECTOR, 3);
  declare(bv, vcd::VCD_BITVECTOR, 2);
  declare(num, vcd::VCD_INTEGER32, 32);
  declare(color, vcd::VCD_ENUM8, 1);
  declare(out, vcd::VCD_STDLOGIC, 1, true);
  fst::fst_build_steps();
  fst::fed_context = fst::context;

  __zelk_now = 0;
  fst::fst_cycle();  // every value
  signals::end_watched_step();
  signals::reset_active_flag();
  __zelk_now = 10;
  change(sl, 0, {3});
  change(slv, 1, {4});
  change(num, 0, {6, 1, 0, 0});  // 262
  change(out, 0, {4}, true);
  fst::fst_cycle();
  signals::end_watched_step();
  signals::reset_active_flag();
  __zelk_now = 20;
  change(bit, 0, {1});
  change(bv, 0, {1});
  change(color, 0, {2});
  change(sl, 0, {6});
  fst::fst_cycle();
  signals::end_watched_step();
  signals::reset_active_flag();
  __zelk_now = 30;
  fst::fst_cycle();  // nothing changed

  using seq = std::vector<std::string>;
  auto got = read_changes();
  EXPECT_EQ(got[1], (seq{"0=0", "10=1", "20=l"}));  // the reader gives scalars in lower case
  EXPECT_EQ(got[2], (seq{"0=0", "20=1"}));
  EXPECT_EQ(got[3], (seq{"0=010", "10=0Z0"}));
  EXPECT_EQ(got[4], (seq{"0=01", "20=11"}));
  EXPECT_EQ(got[5], (seq{"0=" + std::string(32, '0'), "10=" + std::string(23, '0') + "100000110"}));
  EXPECT_EQ(got[6], (seq{"0=red", "20='b'"}));
  EXPECT_EQ(got[7], (seq{"0=0", "10=z"}));
}

}  // namespace
