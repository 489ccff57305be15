#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qon-backtraces.hh"
#include "qon-errors.hh"
#include "support/capture.hh"

using namespace qon::backtraces;

namespace {


// Frames of a fake stack: the address is the index of the entry plus 1; an absent entry is an
// address that must never be asked for. A frame has one level per inline level, innermost first.
struct fake_frame {
  std::vector<frame_location> levels;
  bool plugin = false;    // in a module of its own, not in the run time's
  bool exported = false;  // a function the run time's module exports (the VPI, the VHPI)
  fake_frame(frame_location l) : levels{l} {}
  fake_frame(std::initializer_list<frame_location> ls) : levels(ls) {}
};
fake_frame in_plugin(fake_frame f) {
  f.plugin = true;
  return f;
}
fake_frame exported(fake_frame f) {
  f.exported = true;
  return f;
}
std::map<uintptr_t, fake_frame> fake_frames;
bool asked_bad = false;
std::vector<uintptr_t> asked_exact;  // addresses asked for as the instruction itself

frame_levels fake_symbolizer(uintptr_t addr, bool return_address) {
  frame_levels res{1, {{nullptr, 0, nullptr}}, true, false};
  if (!return_address)
    asked_exact.push_back(addr);
  auto it = fake_frames.find(addr);
  if (it == fake_frames.end()) {
    asked_bad = true;
    return res;
  }
  res.count = int32_t(it->second.levels.size());
  for (int32_t k = 0; k < res.count; ++k)
    res.level[k] = it->second.levels[size_t(k)];
  // A frame of which nothing is known lies in no module.
  const frame_location& fn = res.level[res.count - 1];
  res.in_run_time = !it->second.plugin && (fn.subprg != nullptr || fn.filename != nullptr);
  res.entry_point = it->second.exported;
  return res;
}

constexpr frame_location unknown{nullptr, 0, nullptr};

std::string listing(std::initializer_list<fake_frame> frames, int32_t skip, bool with_addr = false,
                    int32_t size = -1, uint32_t exact = 0) {
  backtrace_addrs bt{};
  fake_frames.clear();
  asked_bad = false;
  asked_exact.clear();
  bt.exact = exact;
  uintptr_t n = 0;
  for (const fake_frame& f : frames) {
    fake_frames.emplace(n + 1, f);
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
      // C++ names as a debugger shows them: scopes, no parameters.
      {"_ZN12_GLOBAL__N_16p_bodyEPv", "(anonymous namespace)::p_body"},
      {"_ZNK3qon5table4lastEv", "qon::table::last"},
      {"_ZZN3qon4main3runEvENKUlvE_clEv", "qon::main::run()::{lambda()#1}::operator()"},
      {"_ZN1S1fEPFviE", "S::f"},
      {"_ZN1SclEv", "S::operator()"},
      {"_ZNO1S1gEv", "S::g"},
      {"_ZN3qonltERKiS1_", "qon::operator<"},
      // Names of other shapes are C or foreign names: written as they are.
      {"On_OVERFLOW__cb", "On_OVERFLOW__cb"},
      {"__libc_start_call_main", "__libc_start_call_main"},
      {"main", "main"},
      {"bt_probe_caller", "bt_probe_caller"},
      {"work__", "work__"},
      {"work_x-y__z", "work_x-y__z"},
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
      {"qon__processes__run", false},  // compiled VHDL of a library named qon
      {"_ZN3qon9processes13run_processesEb", true},
      {"_ZNK3qon5table4lastEv", true},
      {"_ZZN3qon4main3runEvENKUlvE_clEv", true},
      {"_ZN12_GLOBAL__N_16p_bodyEPv", false},
      {"qon::lib::do_report", true},
      {"qon::std_logic_1164::(anonymous namespace)::array_match_eq", true},
      {"(anonymous namespace)::body_assert", false},
      {"qonx::f", false},
      {"_ZN4qonx1fEv", false},
      {"work__bt__ARCH__behav__p__PROC", false},
      {"__zelk_ELABORATE", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_run_time(c.symbol), c.run_time) << c.symbol;
  EXPECT_TRUE(is_entry_point("__zelk_std_ulogic_match_lt"));
  EXPECT_TRUE(is_entry_point("__zelk_assert_failed"));
  EXPECT_TRUE(is_entry_point("zelk_main"));
  // The VPI and VHPI are known by address, as what the run time's modules export: a VHDL
  // library may begin with their prefixes.
  EXPECT_FALSE(is_entry_point("vpi_models__pkg__f"));
  EXPECT_FALSE(is_entry_point("vhpi_lib__pkg__f"));
  EXPECT_FALSE(is_entry_point("zelk_main_x"));
  EXPECT_FALSE(is_entry_point("__zelk_ELABORATE"));
  EXPECT_FALSE(is_entry_point("work__bt__ARCH__behav__p__PROC"));
}

// Inline levels are frames of their own, each with its own position; whose frame it is comes
// from the function the code lies in.
TEST(backtraces, listing_inline_levels) {
  frame_location proc{"bt.cc", 30, "work__bt__ARCH__behav__p__PROC"};
  frame_location helper{"fixture.h", 35, "_ZN12_GLOBAL__N_16p_bodyEPv"};
  frame_location func{"bt.cc", 21, "work__bt__OPLe"};
  frame_location rt_inline{"qon-std_logic_1164.cc", 40, "_ZN3qon14std_logic_11645checkEh"};
  frame_location entry{"qon-std_logic_1164.cc", 79, "__zelk_std_ulogic_match_lt"};
  frame_location kernel{"qon-processes.cc", 350, "_ZN3qon9processes13run_processesEb"};
  frame_location elab{"elab.cc", 4, "__zelk_ELABORATE"};

  EXPECT_EQ(listing({{helper, func, proc}, kernel}, 0),
            "  from: (anonymous namespace)::p_body at fixture.h:35\n"
            "  from: work.bt.\"<=\" at bt.cc:21\n"
            "  from: process work.bt(behav).p at bt.cc:30\n");
  // A run-time entry point is left out with the helpers inlined into it; the kernel ends the list.
  EXPECT_EQ(listing({{rt_inline, entry}, func, kernel, proc}, 0), "  from: work.bt.\"<=\" at bt.cc:21\n");
  EXPECT_EQ(listing({entry, {unknown, func}, elab}, 0),
            "  from: [unknown caller]\n"
            "  from: work.bt.\"<=\" at bt.cc:21\n"
            "  from: Elaboration of design at elab.cc:4\n");
  // Run-time code inlined into a kernel function is the kernel's: the listing stops there.
  EXPECT_EQ(listing({func, {helper, kernel}, proc}, 0), "  from: work.bt.\"<=\" at bt.cc:21\n");
  EXPECT_EQ(listing({{helper, proc}}, 0, true),
            "  from: 0x0000000000000001 (anonymous namespace)::p_body at fixture.h:35\n"
            "  from: 0x0000000000000001 process work.bt(behav).p at bt.cc:30\n");
  EXPECT_FALSE(asked_bad);
}

// The run time's innermost frames, entry points and their helpers alike, inlined or not, are
// left out up to the first frame of other code; below it, the run time ends the list.
TEST(backtraces, listing_run_time_frames) {
  frame_location caller{"bt.cc", 21, "work__bt__OPLe"};
  frame_location proc{"bt.cc", 30, "work__bt__ARCH__behav__p__PROC"};
  frame_location report{"qon-lib.cc", 35, "qon::lib::do_report"};
  frame_location assert_failed{"qon-lib.cc", 60, "__zelk_ieee_assert_failed"};
  frame_location helper{"qon-std_logic_1164.cc", 64, "qon::std_logic_1164::(anonymous namespace)::array_match_eq"};
  frame_location helper_mangled{"qon-std_logic_1164.cc", 64, "_ZN3qon14std_logic_116412_GLOBAL__N_114array_match_eqEPKhjS3_j"};
  frame_location entry{"qon-std_logic_1164.cc", 100, "__zelk_std_ulogic_array_match_eq"};
  frame_location kernel{"qon-processes.cc", 350, "qon::processes::run_processes"};
  const std::string expected = "  from: work.bt.\"<=\" at bt.cc:21\n  from: process work.bt(behav).p at bt.cc:30\n";
  // The helper out of line (Debug), inlined into the entry point (Release), with a report on top.
  EXPECT_EQ(listing({helper, entry, caller, proc, kernel}, 0), expected);
  EXPECT_EQ(listing({helper_mangled, entry, caller, proc, kernel}, 0), expected);
  EXPECT_EQ(listing({{helper, entry}, caller, proc, kernel}, 0), expected);
  EXPECT_EQ(listing({report, assert_failed, helper, entry, caller, proc, kernel}, 0), expected);
  // An entry point below other code (a callback into the design) is left out; the kernel ends the list.
  EXPECT_EQ(listing({caller, entry, proc, kernel, proc}, 0), expected);
  // An error of the run time's own lists no frame: nothing below the process entry is shown.
  // zelk_main lies between the kernel and main, the kernel's start-up inlined into it or not.
  frame_location main_fn{"main.cc", 5, "main"};
  frame_location libc{nullptr, 0, "__libc_start_call_main"};
  frame_location zelk_main{"qon-main.cc", 203, "zelk_main"};
  frame_location run_simul{"qon-main.cc", 120, "qon::main::run_simul"};
  frame_location run{"qon-main.cc", 140, "qon::main::run"};
  frame_location guard{"jumps.cc", 180, "__zelk_run_through_longjump"};
  EXPECT_EQ(listing({helper, entry, kernel, guard, run_simul, run, zelk_main, main_fn, libc}, 0), "");
  EXPECT_EQ(listing({helper, kernel, guard, {run_simul, run, zelk_main}, main_fn, libc}, 0), "");
  EXPECT_EQ(listing({caller, main_fn, libc}, 0), "  from: work.bt.\"<=\" at bt.cc:21\n");
  // A VHDL library named like the VPI is the design's: only what the module exports is an entry.
  frame_location models{"m.cc", 7, "vpi_models__pkg__f"};
  EXPECT_EQ(listing({helper, entry, models, proc, kernel}, 0),
            "  from: vpi_models.pkg.f at m.cc:7\n  from: process work.bt(behav).p at bt.cc:30\n");
  // A plug-in's bad handle faults in the VPI layer: its entry points and helpers are left out,
  // inlined or not, and the loader that ran the plug-in ends the list.
  frame_location checked{"qon-vpi-handles.cc", 93, "qon::vpi::checked"};
  frame_location get_str{"qon-vpi.cc", 300, "qon::vpi::(anonymous namespace)::get_str"};
  frame_location vpi_get_str{"qon-vpi.cc", 310, "vpi_get_str"};
  frame_location vpi_get_value{"qon-vpi-values.cc", 529, "vpi_get_value"};
  frame_location plugin{"p.c", 9, "bad_handle"};
  frame_location startup{"p.c", 20, "startup"};
  frame_location loader{"qon-vpi.cc", 900, "qon::vpi::load_module"};
  const std::string plugin_stack = "  from: bad_handle at p.c:9\n  from: startup at p.c:20\n";
  EXPECT_EQ(listing({checked, get_str, exported(vpi_get_str), plugin, startup, loader, zelk_main, main_fn}, 0),
            plugin_stack);
  EXPECT_EQ(listing({exported({checked, vpi_get_value}), plugin, startup, {loader, zelk_main}, main_fn}, 0),
            plugin_stack);
  // A plug-in's own functions are its frames whatever their names: the entry points, the run
  // time's names and the process's entry are the run time's only in its own modules.
  frame_location own_vpi{"p.c", 4, "vpi_my_helper"};
  frame_location own_vhpi{"p.c", 12, "vhpi_walk"};
  frame_location own_entry{"p.c", 14, "__zelk_helper"};
  frame_location own_qon{"p.cc", 15, "qon::util::f"};
  frame_location own_main{"p.c", 16, "main"};
  EXPECT_EQ(listing({checked, exported(vpi_get_str), in_plugin(own_vpi), in_plugin({own_vpi, own_vhpi}), in_plugin(own_entry),
                     in_plugin(own_qon), in_plugin(own_main), in_plugin(startup), loader, zelk_main, main_fn},
                    0),
            "  from: vpi_my_helper at p.c:4\n"
            "  from: vpi_my_helper at p.c:4\n"
            "  from: vhpi_walk at p.c:12\n"
            "  from: __zelk_helper at p.c:14\n"
            "  from: qon::util::f at p.cc:15\n"
            "  from: main at p.c:16\n"
            "  from: startup at p.c:20\n");
  EXPECT_FALSE(asked_bad);
}

// The first frame of a fault is the faulting instruction: it is looked up where it is, every
// other frame is a return address.
TEST(backtraces, listing_fault_frame) {
  frame_location func{"bt.cc", 21, "work__bt__OPLe"};
  frame_location proc{"bt.cc", 30, "work__bt__ARCH__behav__p__PROC"};
  listing({func, func, proc}, 1, false, -1, 1u << 1);
  EXPECT_EQ(asked_exact, std::vector<uintptr_t>{2});
  listing({func, func, proc}, 0, false, -1, 0);
  EXPECT_TRUE(asked_exact.empty());
  // A faulting run-time helper is left out like any other run-time frame.
  frame_location helper{"qon-x.cc", 3, "qon::x::f"};
  EXPECT_EQ(listing({helper, func}, 0, false, -1, 1u << 0), "  from: work.bt.\"<=\" at bt.cc:21\n");
  EXPECT_EQ(asked_exact, std::vector<uintptr_t>{1});
  // Under a plug-in's own signal handler: the trampoline and the frame it interrupted are where
  // they are; the frames beyond are return addresses again.
  frame_location handler{"p.c", 7, "on_signal"};
  frame_location trampoline{nullptr, 0, "__restore_rt"};
  frame_location kill{"pthread_kill.c", 44, "__pthread_kill_implementation"};
  listing({handler, trampoline, kill, func, proc}, 0, false, -1, 1u << 1 | 1u << 2);
  EXPECT_EQ(asked_exact, (std::vector<uintptr_t>{2, 3}));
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
  EXPECT_EQ(listing({frame_location{nullptr, 0, "work__bt__f"}, frame_location{"a/b.cc", 9, nullptr},
                     frame_location{"c.cc", 0, "work__bt__g"}, frame_location{"/odd/", 3, "work__bt__h"}},
                    0),
            "  from: work.bt.f\n"
            "  from: at b.cc:9\n"
            "  from: work.bt.g\n"
            "  from: work.bt.h at /odd/:3\n");
  // A file name alone, line 0, is no position: the frame is unknown.
  EXPECT_EQ(listing({frame_location{"c.cc", 0, nullptr}, func}, 0),
            "  from: [unknown caller]\n"
            "  from: work.bt.\"<=\" at bt.cc:21\n");
  EXPECT_FALSE(asked_bad);
}

TEST(backtraces, listing_addresses) {
  frame_location func{"bt.cc", 21, "work__bt__OPLe"};
  EXPECT_EQ(listing({func, frame_location{"a.cc", 2, nullptr}}, 0, true),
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
  fake_frames.emplace(77, func);
  bt.addrs[31] = reinterpret_cast<void*>(77);
  asked_bad = false;
  // Its slots are full: the callers beyond them are said to be left out.
  EXPECT_EQ(diagnostics([&] { put_frames(&bt, fake_symbolizer); }),
            "  from: work.bt.\"<=\" at bt.cc:21\n  from: [callers beyond the 32 frames captured]\n");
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

// A helper inlined into its caller, at every optimisation level: the return address lies in
// both functions at once.
static inline __attribute__((always_inline)) void* bt_probe_inlined(int* line) {
  *line = __LINE__ + 1;
  void* ret = bt_probe_callee();
  asm volatile("" ::: "memory");
  return ret;
}

extern "C" __attribute__((noinline)) void* bt_probe_inline_caller(int* helper_line, int* call_line) {
  *call_line = __LINE__ + 1;
  void* ret = bt_probe_inlined(helper_line);
  asm volatile("" ::: "memory");
  return ret;
}

// A function whose first instruction reads through its argument, after another function: a
// fault there lies at the function's first byte, just after the code of the one before.
extern "C" __attribute__((noinline)) int bt_probe_before(int a) { return a * 3 + 1; }
extern "C" __attribute__((noinline)) int bt_probe_first(const volatile int* p) { return *p; }
const int bt_probe_first_line = __LINE__ - 1;

namespace {
__attribute__((noinline)) void* bt_probe_scoped(int) {
  void* ret = bt_probe_callee();
  asm volatile("" ::: "memory");
  return ret;
}
inline __attribute__((always_inline)) void* bt_probe_scoped_inlined(int) {
  void* ret = bt_probe_callee();
  asm volatile("" ::: "memory");
  return ret;
}
}  // namespace

// A stack captured under a signal handler that is not the run time's (a plug-in's own): the
// trampoline the handler returns to is no frame and is left out; the frame the signal interrupted
// is marked, nothing else.
backtrace_addrs under_handler;
extern "C" void bt_probe_on_signal(int) { qon_save_backtrace(&under_handler, 0); }

TEST(backtraces, capture_under_signal_handler) {
  qon_signal_setup();  // the run time learns the trampoline as it installs its handlers
  qon_signal_restore();
  struct sigaction sa = {}, old = {};
  sa.sa_handler = bt_probe_on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, &old);
  raise(SIGUSR2);
  struct sigaction cur = {};
  sigaction(SIGUSR2, nullptr, &cur);
  sigaction(SIGUSR2, &old, nullptr);
  ASSERT_NE(cur.sa_restorer, nullptr);
  ASSERT_GT(under_handler.size, under_handler.skip + 2);
  for (int i = 0; i < under_handler.size; ++i)
    EXPECT_NE(under_handler.addrs[i], reinterpret_cast<void*>(cur.sa_restorer)) << i;
  EXPECT_EQ(__builtin_popcount(under_handler.exact), 1);
  backtrace_addrs plain;
  qon_save_backtrace(&plain, 0);
  EXPECT_EQ(plain.exact, 0u);
}

TEST(backtraces, symbolizer_fault_frame) {
  EXPECT_EQ(bt_probe_before(1), 4);
  frame_levels at = gcc::symbolizer(reinterpret_cast<uintptr_t>(&bt_probe_first), false);
  ASSERT_NE(at.level[at.count - 1].subprg, nullptr);
  EXPECT_STREQ(at.level[at.count - 1].subprg, "bt_probe_first");
  EXPECT_EQ(at.level[at.count - 1].line, bt_probe_first_line);
  // As a return address the same address is the code before it; each answer stays what it was
  // when asked again.
  for (int round = 0; round < 2; ++round) {
    frame_levels ret = gcc::symbolizer(reinterpret_cast<uintptr_t>(&bt_probe_first), true);
    const char* name = ret.level[ret.count - 1].subprg;
    EXPECT_TRUE(name == nullptr || strcmp(name, "bt_probe_first") != 0) << name;
    frame_levels again = gcc::symbolizer(reinterpret_cast<uintptr_t>(&bt_probe_first), false);
    ASSERT_NE(again.level[again.count - 1].subprg, nullptr);
    EXPECT_STREQ(again.level[again.count - 1].subprg, "bt_probe_first");
    EXPECT_EQ(again.level[again.count - 1].line, bt_probe_first_line);
  }
}

// A function in a scope has one name, as a debugger shows it, out of line and inlined alike.
TEST(backtraces, symbolizer_scoped_names) {
  frame_levels out = gcc::symbolizer(reinterpret_cast<uintptr_t>(bt_probe_scoped(1)));
  ASSERT_NE(out.level[0].subprg, nullptr);
  EXPECT_STREQ(out.level[0].subprg, "(anonymous namespace)::bt_probe_scoped");
  frame_levels in = gcc::symbolizer(reinterpret_cast<uintptr_t>(bt_probe_scoped_inlined(1)));
  ASSERT_GE(in.count, 2);
  ASSERT_NE(in.level[0].subprg, nullptr);
  EXPECT_STREQ(in.level[0].subprg, "(anonymous namespace)::bt_probe_scoped_inlined");
  ASSERT_NE(in.level[in.count - 1].subprg, nullptr);
  EXPECT_STREQ(in.level[in.count - 1].subprg, "backtraces_symbolizer_scoped_names_Test::TestBody");
}

TEST(backtraces, symbolizer) {
  int line = 0;
  void* ret = bt_probe_caller(&line);
  frame_levels levels = gcc::symbolizer(reinterpret_cast<uintptr_t>(ret));
  ASSERT_EQ(levels.count, 1);
  frame_location loc = levels.level[0];
  ASSERT_NE(loc.subprg, nullptr);
  EXPECT_STREQ(loc.subprg, "bt_probe_caller");
  ASSERT_NE(loc.filename, nullptr);
  EXPECT_STREQ(file_basename(loc.filename), "unit_backtraces.cc");
  EXPECT_EQ(loc.line, line);

  // The run time's own code is recognised from its symbol, in its own module; the C library's
  // code lies in another.
  frame_levels rt = gcc::symbolizer(reinterpret_cast<uintptr_t>(&file_basename) + 1);
  ASSERT_NE(rt.level[rt.count - 1].subprg, nullptr);
  EXPECT_TRUE(is_run_time(rt.level[rt.count - 1].subprg)) << rt.level[rt.count - 1].subprg;
  EXPECT_TRUE(rt.in_run_time);
  EXPECT_TRUE(levels.in_run_time);
  EXPECT_FALSE(gcc::symbolizer(reinterpret_cast<uintptr_t>(&strtol) + 1).in_run_time);
  // The library plug-ins link against forwards to the run time: its vpi_* are the run time's.
  void* lib = dlopen(ZELK_LIBZELKVPI, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  void* forwarder = dlsym(lib, "vpi_printf");
  ASSERT_NE(forwarder, nullptr);
  EXPECT_TRUE(gcc::symbolizer(reinterpret_cast<uintptr_t>(forwarder) + 1).in_run_time);
  // A module without debug information: its function is named by its symbol, without a place.
  void* bare = dlopen(ZELK_BT_FRAMES_NODEBUG, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(bare, nullptr) << dlerror();
  void* bare_fn = dlsym(bare, "bt_frames_call");
  ASSERT_NE(bare_fn, nullptr);
  frame_levels by_symbol = gcc::symbolizer(reinterpret_cast<uintptr_t>(bare_fn) + 1);
  ASSERT_EQ(by_symbol.count, 1);
  ASSERT_NE(by_symbol.level[0].subprg, nullptr);
  EXPECT_STREQ(by_symbol.level[0].subprg, "bt_frames_call");
  EXPECT_EQ(by_symbol.level[0].filename, nullptr);
  EXPECT_EQ(by_symbol.level[0].line, 0);
  EXPECT_FALSE(by_symbol.in_run_time);

  // An address outside every module has no location.
  frame_levels none = gcc::symbolizer(16);
  ASSERT_EQ(none.count, 1);
  EXPECT_EQ(none.level[0].subprg, nullptr);
  EXPECT_EQ(none.level[0].filename, nullptr);
  EXPECT_EQ(none.level[0].line, 0);
}

TEST(backtraces, symbolizer_inline_levels) {
  int helper_line = 0, call_line = 0;
  void* ret = bt_probe_inline_caller(&helper_line, &call_line);
  frame_levels levels = gcc::symbolizer(reinterpret_cast<uintptr_t>(ret));
  ASSERT_EQ(levels.count, 2);
  const frame_location& helper = levels.level[0];
  const frame_location& caller = levels.level[1];
  ASSERT_NE(helper.subprg, nullptr);
  EXPECT_STREQ(helper.subprg, "bt_probe_inlined");
  ASSERT_NE(helper.filename, nullptr);
  EXPECT_STREQ(file_basename(helper.filename), "unit_backtraces.cc");
  EXPECT_EQ(helper.line, helper_line);
  ASSERT_NE(caller.subprg, nullptr);
  EXPECT_STREQ(caller.subprg, "bt_probe_inline_caller");
  ASSERT_NE(caller.filename, nullptr);
  EXPECT_STREQ(file_basename(caller.filename), "unit_backtraces.cc");
  EXPECT_EQ(caller.line, call_line);
}

// Where the heap may not be used, the line tables read in place from the mapped module place each
// address as the symboliser's debug information does: the innermost level's file and line. (A
// module whose debug information is a separate file, as the C library's, is not placed so.)
TEST(backtraces, symbol_table_positions) {
  backtrace_addrs bt;
  qon_save_backtrace(&bt, 0);
  int line = 0;
  std::vector<uintptr_t> returns;
  returns.push_back(reinterpret_cast<uintptr_t>(bt_probe_caller(&line)));
  Dl_info own = {}, at = {};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&put_frames), &own), 0);
  for (int i = 0; i < bt.size; ++i)
    if (bt.addrs[i] != nullptr && dladdr(bt.addrs[i], &at) != 0 && at.dli_fbase == own.dli_fbase)
      returns.push_back(reinterpret_cast<uintptr_t>(bt.addrs[i]));
  std::vector<uintptr_t> exact;
  for (uintptr_t k = 0; k < 64; k += 7)
    exact.push_back(reinterpret_cast<uintptr_t>(&file_basename) + k);
  for (uintptr_t k = 0; k < 200; k += 13)
    exact.push_back(reinterpret_cast<uintptr_t>(&put_frames) + k);
  int placed = 0;
  auto same = [&](uintptr_t addr, bool return_address) {
    SCOPED_TRACE(testing::Message() << std::hex << addr << (return_address ? " (return)" : ""));
    const frame_levels full = gcc::symbolizer(addr, return_address);
    const frame_levels bare = symbol_table_symbolizer(addr, return_address);
    const frame_location& want = full.level[0];
    if (want.filename == nullptr || want.line == 0)
      return;
    ++placed;
    ASSERT_NE(bare.level[0].filename, nullptr);
    EXPECT_STREQ(file_basename(bare.level[0].filename), file_basename(want.filename));
    EXPECT_EQ(bare.level[0].line, want.line);
  };
  for (uintptr_t a : returns)
    same(a, true);
  for (uintptr_t a : exact)
    same(a, false);
  EXPECT_GE(placed, 20);
}
