// The long-jump guard. Nothing between a guard and a fatal error may own a frame with a
// non-trivial destructor: siglongjmp abandons those frames without clean-up.
#include "jumps.hh"

#include <setjmp.h>

#include <cstring>

#include "jumps-internal.hh"
#include "qon-ending.hh"
#include "qon-interrupts.hh"

namespace qon::jumps {
int32_t run_env_en = 0;     // 1 while a guarded call is active
int32_t foreign_depth = 0;  // foreign calls running under the active guard
int32_t foreign_ran = 0;

void disarm() { run_env_en = 0; }
}  // namespace qon::jumps

namespace {

using qon::jumps::foreign_depth;
using qon::jumps::run_env_en;

volatile int32_t sjlj_val = 0;   // status carried by the non-local return
sigjmp_buf run_env;              // resumption point of the active guard

}  // namespace

extern "C" {

int32_t __zelk_run_through_longjump(int32_t (*fn)(void)) {
  // Guards nest (a guarded call may call a routine it guards in turn): the outer guard's
  // resumption point waits in this frame and is back in force on return. The handlers are the
  // process's, installed once at start-up, so that a fault is caught the same way in and out of
  // guards and on every thread: a guard only gives them a point to resume.
  const int32_t outer_en = run_env_en;
  sigjmp_buf outer_env;
  memcpy(outer_env, run_env, sizeof(sigjmp_buf));
  // A jump out of a foreign call skips its leave: the depth is the one of this guard's caller.
  const int32_t outer_depth = foreign_depth;
  int32_t status;
  run_env_en = 1;
  sjlj_val = 0;
  // The signal mask is saved so that a jump out of a fault handler unblocks the signal again.
  if (sigsetjmp(run_env, 1) == 0) {
    status = fn();
  } else {
    qon::jumps::land_after_jump();
    status = sjlj_val;
    qon::jumps::reporting = false;
  }
  foreign_depth = outer_depth;
  memcpy(run_env, outer_env, sizeof(sigjmp_buf));
  run_env_en = outer_en;
  return status;
}

void __zelk_maybe_return_via_longjump(int32_t status) {
  if (run_env_en == 0)
    return;
  // The guard belongs to the run's thread: a fatal error that another thread reaches (a
  // plug-in's thread calling in) cannot return there.
  if (!qon::interrupts::in_run_thread())
    qon::ending::end_now(qon::ending::cause::FATAL, 1);
  sjlj_val = status;
  qon::jumps::leave_switched_stack();
  siglongjmp(run_env, 1);
}
}
