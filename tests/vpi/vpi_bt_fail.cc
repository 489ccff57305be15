/* A VPI plug-in that goes wrong at start-up the way +fail=KIND says: "null" calls through a null
 * function pointer, "wild" jumps into data, "handle" passes a handle that points nowhere,
 * "atexit" faults in its exit handler, "overflow" recurses without end, "lambda" faults in a
 * lambda of a member function and "named" in functions named like the simulator's entry points. It is built at several optimisation levels and by two compilers;
 * the e2e test finds the expected lines by the @ markers. */
#include <cstdlib>
#include <cstring>

#include "zelk-vpi_user.h"

namespace {

void (*volatile none)(void) = nullptr;
const int* volatile nowhere = nullptr;
volatile int sink;
// Data, never code: a jump there faults on the first instruction.
unsigned char not_code[64];
void (*volatile into_data)(void) = reinterpret_cast<void (*)(void)>(not_code);

}  // namespace

/* The null accesses must reach the run time's fault handler, not the sanitizer's null check. */
__attribute__((noinline, no_sanitize("null"))) void call_null() {
  none(); /* @null */
  sink = 1;
}

__attribute__((noinline)) void jump_wild() {
  into_data(); /* @wild */
  sink = 2;
}

__attribute__((noinline)) void bad_handle() {
  sink = vpi_get_str(vpiName, reinterpret_cast<vpiHandle>(16)) != nullptr; /* @handle */
  sink = 3;
}

__attribute__((noinline, no_sanitize("null"))) void exit_fault() {
  sink = *nowhere; /* @atexit */
}

// The recursion never ends on purpose: it runs the stack out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurse(int n) {
  volatile char frame[512];
  frame[n % 512] = char(n);
  return recurse(n + 1) + frame[0]; /* @overflow */
}
#pragma GCC diagnostic pop

namespace outer::inner {
struct Walker {
  int run();
};

__attribute__((noinline, no_sanitize("null"))) int Walker::run() {
  auto step = [](int k) { return *nowhere + k; }; /* @lambda */
  return step(sink); /* @run */
}
}  // namespace outer::inner

/* The plug-in's own functions, named with the prefixes of the simulator's interfaces. */
extern "C" __attribute__((noinline, no_sanitize("null"))) void vpi_bt_read() {
  sink = *nowhere; /* @vpi-named */
}

extern "C" __attribute__((noinline)) void vhpi_bt_walk() {
  vpi_bt_read(); /* @vhpi-named */
  sink = 4;
}

static void startup() {
  s_vpi_vlog_info info;
  const char* kind = "";
  vpi_get_vlog_info(&info);
  for (int i = 1; i < info.argc; i++)
    if (std::strncmp(info.argv[i], "+fail=", 6) == 0)
      kind = info.argv[i] + 6;
  if (std::strcmp(kind, "null") == 0)
    call_null(); /* @startup-null */
  else if (std::strcmp(kind, "wild") == 0)
    jump_wild(); /* @startup-wild */
  else if (std::strcmp(kind, "handle") == 0)
    bad_handle(); /* @startup-handle */
  else if (std::strcmp(kind, "atexit") == 0)
    std::atexit(exit_fault);
  else if (std::strcmp(kind, "overflow") == 0)
    sink = recurse(0); /* @startup-overflow */
  else if (std::strcmp(kind, "lambda") == 0)
    sink = outer::inner::Walker().run(); /* @startup-lambda */
  else if (std::strcmp(kind, "named") == 0)
    vhpi_bt_walk(); /* @startup-named */
  sink = 0;
}

extern "C" {
void (*vlog_startup_routines[])(void) = {startup, nullptr};
}
