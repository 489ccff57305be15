// Shared set-up of the fuzz targets. The run time is initialised once per fuzzing process; every
// input runs under the run time's own long-jump guard, so that an orderly fatal error (a
// diagnostic, then the jump back) ends that input only. A sanitizer report, a signal the guard
// does not turn into a diagnostic, a hang or unbounded memory is what the fuzzer reports.
//
// Input bodies must not keep objects with destructors alive across a call that can fail: the
// jump abandons their frames.
#ifndef ZELK_FUZZ_HARNESS_HH
#define ZELK_FUZZ_HARNESS_HH

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jumps.hh"
#include "qon-errors.hh"
#include "qon-main.hh"
#include "qon-options.hh"
#include "zelk.h"

namespace qon::modules {
void register_modules();
}

namespace fuzz {

// The run time's diagnostics and the design's reports would flood the fuzzer's own output.
inline void silence_output() {
  int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  close(null_fd);
  qon::errors::set_error_stream(stdout);
}

// Once per process: package state, program name and the module hooks.
inline void init_run_time(int32_t argc = 0, char** argv = nullptr) {
  static bool done = false;
  if (done)
    return;
  done = true;
  silence_output();
  static char progname[] = "zelk";
  static char* no_args[] = {progname, nullptr};
  qon_init();
  qon_main_options(progname, argc > 0 ? argc : 1, argc > 0 ? argv : no_args);
  qon::modules::register_modules();
  qon::options::set_time_resolution();
}

// Once per process, for the targets that need the design: set-up, then its elaboration.
inline void init_elaborated(int32_t argc = 0, char** argv = nullptr) {
  static bool ready = false;
  if (ready)
    return;
  ready = true;
  init_run_time(argc, argv);
  if (!qon_main_elab())
    std::abort();
}

// Runs body(data) under the guard; returns the guard's status (negative after a fatal error).
using body_fn = void (*)(void* data);
inline body_fn guarded_body;
inline void* guarded_data;
inline int32_t guarded_call() {
  guarded_body(guarded_data);
  return 0;
}
inline int32_t guarded(body_fn body, void* data) {
  // Call stacks of fatal errors are not what the targets test, and symbolizing one costs more
  // than a thousand inputs.
  qon::errors_exec::backtrace_printer = nullptr;
  guarded_body = body;
  guarded_data = data;
  fflush(stdout);
  return __zelk_run_through_longjump(guarded_call);
}

// Bounds of an n-character text picked by sel: left bound 1, the left bound that puts the
// text's end at integer'high (integer'low downto), a start at that end itself, or other_left.
// An empty text at an end keeps a representable right bound.
inline zelk_string_bounds text_bounds(uint8_t sel, uint32_t n, uint8_t dir, int32_t other_left) {
  int64_t len = n, left;
  bool to = dir == DIR_TO;
  switch (sel % 4) {
    case 0: left = 1; break;
    case 1: left = to ? int64_t(INT32_MAX) - len + 1 : int64_t(INT32_MIN) + len - 1; break;
    case 2: left = to ? INT32_MIN : INT32_MAX; break;
    default: left = other_left; break;
  }
  int64_t right = to ? left + len - 1 : left - len + 1;
  if (right < INT32_MIN || right > INT32_MAX) {  // only an empty text gets here
    left = to ? INT32_MAX : INT32_MIN;
    right = to ? left - 1 : left + 1;
  }
  return {int32_t(left), int32_t(right), dir, n};
}

// The input as a NUL-terminated copy on the heap, for the readers that take C strings.
struct c_text {
  char* text;
  size_t size;
  c_text(const uint8_t* data, size_t n) : text(static_cast<char*>(std::malloc(n + 1))), size(n) {
    std::memcpy(text, data, n);
    text[n] = '\0';
  }
  ~c_text() { std::free(text); }
  c_text(const c_text&) = delete;
  c_text& operator=(const c_text&) = delete;
};

// A file holding the input, for the readers that take a file name; one per fuzzing process,
// in memory where the system has a place for it (creating a file on disk costs more than the
// parse).
inline const char* memory_dir() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }
inline char input_name[64];
inline void remove_input_file() { unlink(input_name); }
inline const char* input_file(const uint8_t* data, size_t n) {
  char* name = input_name;
  if (name[0] == '\0') {
    std::snprintf(name, sizeof input_name, "%s/zelk-fuzz-%d.in", memory_dir(), int(getpid()));
    std::atexit(remove_input_file);
  }
  FILE* f = std::fopen(name, "wb");
  if (f == nullptr)
    std::abort();
  if (n > 0 && std::fwrite(data, 1, n, f) != n)
    std::abort();
  std::fclose(f);
  return name;
}

}  // namespace fuzz

#endif
