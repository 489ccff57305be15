// The capture of a report's call stack against libgcc's unwinder walking the same stack: the same
// return addresses through every shape of frame, whether the capture follows its kept frame rules
// or leaves the stack to libgcc; and the listings of the same stack, made again, the same.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#include <signal.h>
#include <unwind.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#include "jumps-internal.hh"
#include "jumps-modules.hh"
#include "jumps.hh"
#include "qon-backtraces.hh"
#include "support/capture.hh"

namespace {

// A capture and libgcc's walk, one after the other in one function.
struct capture_pair {
  backtrace_addrs bt;
  void* frames[32];
  int n;
};

_Unwind_Reason_Code take_libgcc_frame(_Unwind_Context* ctx, void* data) {
  auto* c = static_cast<capture_pair*>(data);
  if (c->n == 32)
    return _URC_END_OF_STACK;
  c->frames[c->n++] = reinterpret_cast<void*>(_Unwind_GetIP(ctx));
  return _URC_NO_REASON;
}

void* restorer() {
  struct sigaction cur = {};
  sigaction(SIGUSR2, nullptr, &cur);
  return reinterpret_cast<void*>(cur.sa_restorer);
}

}  // namespace

extern "C" {

__attribute__((noinline)) void bt_walk_capture(void* data) {
  auto* c = static_cast<capture_pair*>(data);
  qon_save_backtrace(&c->bt, 0);
  c->n = 0;
  _Unwind_Backtrace(take_libgcc_frame, c);
  asm volatile("" ::: "memory");
}

// A frame sized at run time: its rule is kept, relative to rbp.
__attribute__((noinline)) void bt_walk_sized(void* data, int32_t n) {
  char* scratch = static_cast<char*>(__builtin_alloca(size_t(n)));
  asm volatile("" : : "r"(scratch) : "memory");
  bt_walk_capture(data);
  asm volatile("" ::: "memory");
}

// A realigned stack sized at run time: its rule is an expression, left to libgcc.
__attribute__((noinline)) void bt_walk_realigned(void* data, int32_t n) {
  alignas(64) char line[64];
  char* scratch = static_cast<char*>(__builtin_alloca(size_t(n)));
  asm volatile("" : : "r"(line), "r"(scratch) : "memory");
  bt_walk_capture(data);
  asm volatile("" ::: "memory");
}

__attribute__((noinline)) void bt_walk_deep(void* data, int32_t depth) {
  if (depth == 0)
    bt_walk_capture(data);
  else
    bt_walk_deep(data, depth - 1);
  asm volatile("" ::: "memory");
}

// Calls fn(data) from a frame whose CFA is kept in rbx: a rule of another register.
void bt_walk_through_rbx(void (*fn)(void*), void* data);
asm(R"(
  .text
  .p2align 4
  .type bt_walk_through_rbx, @function
bt_walk_through_rbx:
  .cfi_startproc
  pushq %rbx
  .cfi_def_cfa_offset 16
  .cfi_offset %rbx, -16
  movq %rsp, %rbx
  .cfi_def_cfa_register %rbx
  movq %rdi, %rax
  movq %rsi, %rdi
  callq *%rax
  movq %rbx, %rsp
  .cfi_def_cfa_register %rsp
  popq %rbx
  .cfi_def_cfa_offset 8
  ret
  .cfi_endproc
  .size bt_walk_through_rbx, .-bt_walk_through_rbx
)");

// Two callers of the capture with frames of one size: called from the same place, the capture
// starts from the same registers, with another return address on the stack.
__attribute__((noinline)) void bt_walk_by_a(void* data) {
  bt_walk_capture(data);
  asm volatile("" ::: "memory");
}
__attribute__((noinline)) void bt_walk_by_b(void* data) {
  bt_walk_capture(data);
  asm volatile("" ::: "memory");
}
__attribute__((noinline)) void bt_walk_through(void (*fn)(void*), void* data) {
  fn(data);
  asm volatile("" ::: "memory");
}

capture_pair* on_signal_pair = nullptr;
void bt_walk_on_signal(int) { bt_walk_capture(on_signal_pair); }
}

namespace {

// Past the capturing function, the capture holds libgcc's frames, without the signal trampolines
// (the frames a signal interrupted follow the handler's), up to 32 frames counting its own.
void expect_same_frames(const capture_pair& c, const char* what) {
  SCOPED_TRACE(what);
  void* const tramp = restorer();
  std::vector<void*> libgcc;
  for (int i = 0; i < c.n; ++i)
    if (tramp == nullptr || c.frames[i] != tramp)
      libgcc.push_back(c.frames[i]);
  ASSERT_GE(c.bt.size, 4);
  const int common = std::min(c.bt.size - 2, int(libgcc.size()) - 1);
  for (int k = 0; k < common; ++k)
    EXPECT_EQ(c.bt.addrs[2 + k], libgcc[size_t(1 + k)]) << "frame " << k;
  if (c.n < 32) {
    EXPECT_EQ(c.bt.size - 1, int(libgcc.size()));
  }
  EXPECT_EQ(c.bt.skip, 1);
}

class backtrace_walk : public testing::Test {
 protected:
  // The run's thread knows its stack's bounds, which the walk by kept rules needs.
  void SetUp() override { qon::jumps::prepare_thread(); }
};

void run_on_signal(capture_pair* c, bool own_stack) {
  qon_signal_setup();  // the run time learns the trampoline as it installs its handlers
  qon_signal_restore();
  struct sigaction sa = {}, old = {};
  sa.sa_handler = bt_walk_on_signal;
  sa.sa_flags = own_stack ? SA_ONSTACK : 0;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR2, &sa, &old);
  on_signal_pair = c;
  raise(SIGUSR2);
  sigaction(SIGUSR2, &old, nullptr);
}

TEST_F(backtrace_walk, same_frames_as_libgcc) {
  struct shape {
    const char* what;
    void (*capture)(capture_pair*);
  };
  const shape shapes[] = {
      {"plain calls", [](capture_pair* c) { bt_walk_capture(c); }},
      {"a frame sized at run time", [](capture_pair* c) { bt_walk_sized(c, 40); }},
      {"a stack deeper than a capture", [](capture_pair* c) { bt_walk_deep(c, 40); }},
      {"a realigned frame", [](capture_pair* c) { bt_walk_realigned(c, 40); }},
      {"a frame whose CFA is in another register", [](capture_pair* c) { bt_walk_through_rbx(bt_walk_capture, c); }},
      {"a signal handler on the thread's stack", [](capture_pair* c) { run_on_signal(c, false); }},
      {"a signal handler on its own stack", [](capture_pair* c) { run_on_signal(c, true); }},
      {"a thread whose stack is not known", [](capture_pair* c) { std::thread([c] { bt_walk_capture(c); }).join(); }},
  };
  // Twice each: the second walk follows the rules the first one kept.
  for (int round = 0; round < 2; ++round)
    for (const shape& s : shapes) {
      capture_pair c{};
      s.capture(&c);
      expect_same_frames(c, s.what);
    }
}

// A walk from the registers of an earlier one is taken as it was only when the stack still holds
// what that one read.
TEST_F(backtrace_walk, same_registers_other_stack) {
  void* seen[2] = {};
  for (int round = 0; round < 6; ++round) {
    capture_pair c{};
    bt_walk_through(round % 2 == 0 ? bt_walk_by_a : bt_walk_by_b, &c);
    expect_same_frames(c, round % 2 == 0 ? "through a" : "through b");
    seen[round % 2] = c.bt.addrs[2];
  }
  EXPECT_NE(seen[0], seen[1]);
}

using call_fn = void (*)(void (*)(void*), void*);

call_fn library_call(void* lib) { return reinterpret_cast<call_fn>(dlsym(lib, "bt_frames_call")); }

// A library unloaded leaves its addresses to the next one loaded: the rules kept for the first
// are not those of the second.
TEST_F(backtrace_walk, library_loaded_in_place_of_another) {
  void* seen_base = nullptr;
  bool same_place = false;
  for (const char* path : {ZELK_BT_FRAMES_SMALL, ZELK_BT_FRAMES_LARGE, ZELK_BT_FRAMES_SMALL}) {
    SCOPED_TRACE(path);
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    call_fn call = library_call(lib);
    ASSERT_NE(call, nullptr);
    same_place = same_place || reinterpret_cast<void*>(call) == seen_base;
    seen_base = reinterpret_cast<void*>(call);
    for (int round = 0; round < 2; ++round) {
      capture_pair c{};
      call(bt_walk_capture, &c);
      expect_same_frames(c, "through the library");
    }
    dlclose(lib);
  }
  // Else the case was not met (the loader chose another place), though nothing failed.
  EXPECT_TRUE(same_place);
}

qon::backtraces::frame_levels fresh_symbolizer(uintptr_t addr, bool return_address) {
  return qon::backtraces::gcc::symbolizer(addr, return_address);
}

int marker_line(const std::string& file, const std::string& marker) {
  std::ifstream in(std::string(ZELK_SOURCE_DIR) + "/" + file);
  std::string text;
  for (int n = 1; std::getline(in, text); ++n)
    if (text.find(marker) != std::string::npos)
      return n;
  return 0;
}

// A library loaded after the first listing is named; the same stack listed again gives the same
// lines, as does a listing that builds each line afresh.
TEST_F(backtrace_walk, listings_of_a_library_loaded_later) {
  capture_pair first{};
  bt_walk_capture(&first);
  const std::string before = diagnostics([&] { qon::backtraces::put_err_backtrace(&first.bt); });
  ASSERT_NE(before.find("  from: bt_walk_capture at unit_backtrace_walk.cc:"), std::string::npos) << before;

  void* lib = dlopen(ZELK_BT_FRAMES_SMALL, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  capture_pair c{};
  library_call(lib)(bt_walk_capture, &c);
  expect_same_frames(c, "through the library loaded later");
  std::string listings[3];
  for (std::string& l : listings)
    l = diagnostics([&] { qon::backtraces::put_err_backtrace(&c.bt); });
  const std::string afresh = diagnostics([&] { qon::backtraces::put_frames(&c.bt, fresh_symbolizer); });
  dlclose(lib);
  const std::string call_line =
      "  from: bt_frames_call at bt_frames.c:" + std::to_string(marker_line("tests/support/bt_frames.c", "@call")) + "\n";
  EXPECT_NE(listings[0].find(call_line), std::string::npos) << listings[0];
  EXPECT_EQ(listings[1], listings[0]);
  EXPECT_EQ(listings[2], listings[0]);
  EXPECT_EQ(afresh, listings[0]);
}

// A library loaded, reported through and unloaded, again and again: each time the registry drops
// the library's session at the next look-up, and what the run holds stays as it was after the
// first cycles (an unload once kept a session of every module for the rest of the run, megabytes
// each time).
size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST_F(backtrace_walk, unloaded_library_released) {
  auto cycle = [] {
    void* lib = dlopen(ZELK_BT_FRAMES_SMALL, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    capture_pair c{};
    library_call(lib)(bt_walk_capture, &c);
    const std::string listing = diagnostics([&] { qon::backtraces::put_err_backtrace(&c.bt); });
    EXPECT_NE(listing.find("  from: bt_frames_call at bt_frames.c:"), std::string::npos) << listing;
    dlclose(lib);
  };
  // A listing in the run's own modules after the unload: the next look-up.
  auto look_up = [] {
    capture_pair c{};
    bt_walk_capture(&c);
    diagnostics([&] { qon::backtraces::put_err_backtrace(&c.bt); });
  };
  look_up();
  for (int i = 0; i < 3; ++i)
    cycle();
  look_up();
  const size_t sessions = qon::jumps::modules::live_sessions();
  [[maybe_unused]] const size_t held = heap_in_use();  // read by the plain build only
  for (int i = 0; i < 50; ++i) {
    cycle();
    if (i == 0) {
      EXPECT_EQ(qon::jumps::modules::live_sessions(), sessions + 1) << "the library's session, until the next look-up";
    }
    look_up();
    ASSERT_EQ(qon::jumps::modules::live_sessions(), sessions) << "after cycle " << i;
  }
#ifndef ZELK_SANITIZE  // the sanitizer's allocator keeps no C library counts
  EXPECT_LT(heap_in_use(), held + (1u << 20)) << "held before: " << held;
#endif
}

// The descriptors the sessions keep of the modules' files are close-on-exec: a child that a
// plug-in starts inherits none.
TEST_F(backtrace_walk, module_files_close_on_exec) {
  void* lib = dlopen(ZELK_BT_FRAMES_SMALL, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  capture_pair c{};
  library_call(lib)(bt_walk_capture, &c);
  diagnostics([&] { qon::backtraces::put_err_backtrace(&c.bt); });
  char* lib_path = realpath(ZELK_BT_FRAMES_SMALL, nullptr);
  ASSERT_NE(lib_path, nullptr);
  int kept = 0;
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (dirent* e = readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0)
      continue;
    target[n] = '\0';
    if (strcmp(target, lib_path) != 0)
      continue;
    ++kept;
    EXPECT_NE(fcntl(atoi(e->d_name), F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << e->d_name;
  }
  closedir(fds);
  free(lib_path);
  dlclose(lib);
  EXPECT_GT(kept, 0) << "no session of the library's file was open";
}

}  // namespace
