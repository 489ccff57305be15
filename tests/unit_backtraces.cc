#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "qon-backtraces.hh"
#include "qon-errors.hh"
#include "support/capture.hh"

using namespace qon::backtraces;

namespace {


// Frames of a fake stack: the address is the index of the entry plus 1; an absent entry is an
// address that must never be asked for.
std::map<uintptr_t, frame_location> fake_frames;
bool asked_bad = false;

frame_location fake_symbolizer(uintptr_t addr) {
  auto it = fake_frames.find(addr);
  if (it == fake_frames.end()) {
    asked_bad = true;
    return {nullptr, 0, nullptr};
  }
  return it->second;
}

constexpr frame_location unknown{nullptr, 0, nullptr};

std::string listing(std::initializer_list<frame_location> frames, int32_t skip, bool with_addr = false,
                    int32_t size = -1) {
  backtrace_addrs bt{};
  fake_frames.clear();
  asked_bad = false;
  uintptr_t n = 0;
  for (const frame_location& f : frames) {
    fake_frames[n + 1] = f;
    bt.addrs[n] = reinterpret_cast<void*>(n + 1);
    ++n;
  }
  for (uintptr_t i = n; i < 32; ++i)
    bt.addrs[i] = reinterpret_cast<void*>(0xdead0000 + i);
  bt.size = size < 0 ? int32_t(n) : size;
  bt.skip = skip;
  flag_address = with_addr;
  std::string out = diagnostics([&] { put_frames(&bt, fake_symbolizer); });
  flag_address = false;
  return out;
}

}  // namespace

TEST(backtraces, demangle) {
  struct {
    const char* symbol;
    const char* text;
  } cases[] = {
      {"work__spi_link__ARCH__behavioral_3__P0__PROC", "process work.spi_link(behavioral_3).P0"},
      {"work__spi_link__ARCH__behavioral_3__DECL_ELAB", "work.spi_link(behavioral_3).DECL_ELAB"},
      {"work__spi_link__ELAB", "elaboration of work.spi_link"},
      {"std__textio__writeO7", "std.textio.write"},
      {"ieee__std_logic_1164__OPCd", "ieee.std_logic_1164.\"??\""},
      {"ieee__std_logic_1164__OPQL", "ieee.std_logic_1164.\"?<\""},
      {"ieee__std_logic_1164__OPQl", "ieee.std_logic_1164.\"?<=\""},
      {"ieee__std_logic_1164__OPQi", "ieee.std_logic_1164.\"?/=\""},
      {"work__p__OPXY", "work.p.OPXY"},
      {"work__e__ARCH__a", "work.e(a)"},
      {"a___PROC", "process a_"},
      {"work__fOo", "work.fo"},
      {"__zelk_ELABORATE", "Elaboration of design"},
      {"_ZN12_GLOBAL__N_16p_bodyEPv", "(anonymous namespace)::p_body(void*)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(diagnostics([&] { demangle_err(c.symbol); }), c.text) << c.symbol;
}

TEST(backtraces, text_helpers) {
  struct {
    const char* name;
    const char* base;
  } names[] = {{"/a/b/spi.vhd", "spi.vhd"}, {"spi.vhd", "spi.vhd"}, {"a\\b\\spi.vhd", "spi.vhd"},
               {"/a\\b/c", "c"},           {"dir/", "dir/"},       {"", ""}};
  for (const auto& n : names)
    EXPECT_STREQ(file_basename(n.name), n.base) << n.name;

  auto image = [](uint64_t a) {
    std::array<char, 16> i = address_image(a);
    return std::string(i.data(), i.size());
  };
  EXPECT_EQ(image(0), "0000000000000000");
  EXPECT_EQ(image(0x7f12ab34cd56), "00007f12ab34cd56");
  EXPECT_EQ(image(UINT64_MAX), "ffffffffffffffff");

  EXPECT_TRUE(is_eq("__ELAB", "__ELAB"));
  EXPECT_FALSE(is_eq("__ELABX", "__ELAB"));
  EXPECT_FALSE(is_eq("__ELA", "__ELAB"));
}

TEST(backtraces, option) {
  EXPECT_FALSE(backtrace_option("--backtrace-add"));
  EXPECT_FALSE(backtrace_option("--backtrace-addrs"));
  EXPECT_FALSE(flag_address);
  EXPECT_TRUE(backtrace_option("--backtrace-addr"));
  EXPECT_TRUE(flag_address);
  flag_address = false;
}

TEST(backtraces, run_time_frames) {
  struct {
    const char* symbol;
    bool run_time;
  } cases[] = {
      {"qon__processes__run", true},
      {"_ZN3qon9processes13run_processesEb", true},
      {"_ZNK3qon5table4lastEv", true},
      {"_ZZN3qon4main3runEvENKUlvE_clEv", true},
      {"_ZN12_GLOBAL__N_16p_bodyEPv", false},
      {"_ZN4qonx1fEv", false},
      {"work__bt__ARCH__behav__p__PROC", false},
      {"__zelk_ELABORATE", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_run_time(c.symbol), c.run_time) << c.symbol;
}

TEST(backtraces, listing) {
  frame_location proc{"/src/bt.cc", 30, "work__bt__ARCH__behav__p__PROC"};
  frame_location func{"bt.cc", 21, "work__bt__OPLe"};
  frame_location kernel{"qon-processes.cc", 350, "_ZN3qon9processes13run_processesEb"};

  EXPECT_EQ(listing({}, 0), "");
  EXPECT_EQ(listing({proc}, 1), "");
  EXPECT_EQ(listing({proc}, 5), "");
  EXPECT_EQ(listing({func, proc, kernel, proc}, 0),
            "  from: work.bt.\"<=\" at bt.cc:21\n"
            "  from: process work.bt(behav).p at bt.cc:30\n");
  EXPECT_EQ(listing({kernel, func, proc}, 1),
            "  from: work.bt.\"<=\" at bt.cc:21\n"
            "  from: process work.bt(behav).p at bt.cc:30\n");
  // One line for a run of unknown frames; none for unknown frames at the end.
  EXPECT_EQ(listing({unknown, unknown, func, unknown, proc, unknown, unknown}, 0),
            "  from: [unknown caller]\n"
            "  from: work.bt.\"<=\" at bt.cc:21\n"
            "  from: [unknown caller]\n"
            "  from: process work.bt(behav).p at bt.cc:30\n");
  // A name without position, a position without name, a file without line, a file ending in a slash.
  EXPECT_EQ(listing({{nullptr, 0, "work__bt__f"}, {"a/b.cc", 9, nullptr}, {"c.cc", 0, "work__bt__g"},
                     {"/odd/", 3, "work__bt__h"}},
                    0),
            "  from: work.bt.f\n"
            "  from: at b.cc:9\n"
            "  from: work.bt.g\n"
            "  from: work.bt.h at /odd/:3\n");
  // A file name alone, line 0, is no position: the frame is unknown.
  EXPECT_EQ(listing({{"c.cc", 0, nullptr}, func}, 0),
            "  from: [unknown caller]\n"
            "  from: work.bt.\"<=\" at bt.cc:21\n");
  EXPECT_FALSE(asked_bad);
}

TEST(backtraces, listing_addresses) {
  frame_location func{"bt.cc", 21, "work__bt__OPLe"};
  EXPECT_EQ(listing({func, {"a.cc", 2, nullptr}}, 0, true),
            "  from: 0x0000000000000001 work.bt.\"<=\" at bt.cc:21\n"
            "  from: 0x0000000000000002 at a.cc:2\n");
}

TEST(backtraces, listing_reads_only_captured_frames) {
  frame_location func{"bt.cc", 21, "work__bt__OPLe"};
  listing({func, func, func}, 1);
  EXPECT_FALSE(asked_bad);
  // A size beyond the capacity is cut to the 32 addresses there are.
  backtrace_addrs bt{};
  bt.size = 40;
  bt.skip = 31;
  fake_frames.clear();
  fake_frames[77] = func;
  bt.addrs[31] = reinterpret_cast<void*>(77);
  asked_bad = false;
  EXPECT_EQ(diagnostics([&] { put_frames(&bt, fake_symbolizer); }), "  from: work.bt.\"<=\" at bt.cc:21\n");
  EXPECT_FALSE(asked_bad);
}

// The real symboliser, on return addresses of this file.
extern "C" __attribute__((noinline)) void* bt_probe_callee() { return __builtin_return_address(0); }

extern "C" __attribute__((noinline)) void* bt_probe_caller(int* line) {
  *line = __LINE__ + 1;
  void* ret = bt_probe_callee();
  asm volatile("" ::: "memory");
  return ret;
}

TEST(backtraces, symbolizer) {
  int line = 0;
  void* ret = bt_probe_caller(&line);
  frame_location loc = gcc::symbolizer(reinterpret_cast<uintptr_t>(ret));
  ASSERT_NE(loc.subprg, nullptr);
  EXPECT_STREQ(loc.subprg, "bt_probe_caller");
  ASSERT_NE(loc.filename, nullptr);
  EXPECT_STREQ(file_basename(loc.filename), "unit_backtraces.cc");
  EXPECT_EQ(loc.line, line);

  // The run time's own code is recognised from its symbol.
  frame_location rt = gcc::symbolizer(reinterpret_cast<uintptr_t>(&file_basename) + 1);
  ASSERT_NE(rt.subprg, nullptr);
  EXPECT_TRUE(is_run_time(rt.subprg)) << rt.subprg;

  // An address outside every module has no location.
  frame_location none = gcc::symbolizer(16);
  EXPECT_EQ(none.subprg, nullptr);
  EXPECT_EQ(none.filename, nullptr);
  EXPECT_EQ(none.line, 0);
}
