// The entry points of qon.signals and qon.processes that compiled code calls on every clock
// edge: a zero-delay assignment through a direct driver and a wait for. This unit alone of the
// kernel is compiled for link-time optimisation, with the standard packages and the design, so
// that their common paths inline into the process bodies; the rest of each call goes to the
// kernel's own units.
#include "qon-processes.hh"
#include "qon-signals.hh"
#include "qon-timeouts.hh"
#include "qon-unithread.hh"

using namespace qon;
using namespace qon::processes;

extern "C" {

void __zelk_signal_direct_assign(zelk_signal* sig) {
  signals::insert_active_chain(sig);
  sig->flags[0] |= signals::flag_direct_assigned;
}

// Kept as a symbol for every caller the link does not inline into.
__attribute__((used)) inline __attribute__((always_inline)) void __zelk_process_wait_timeout(zelk_time delay,
                                                                                           const char* filename,
                                                                                           int32_t line) {
  // The re-arm of a clock calls nothing: a process out of the chain whose timeout joins without
  // a search. The rest, checks and errors included, goes to the general wait. A ready process
  // is out of the chain: every wake and the close of a general wait take it out. The time is
  // never negative, so a sum below it is a negative delay or an overflow. With the delay a
  // constant (the common re-arm, inlined) the overflow flag of the sum tells it in one test.
  process_type* p = unithread::current_process;
  const zelk_time now = __zelk_now;
  zelk_time t;
  bool past;
  if (__builtin_constant_p(delay)) {
    past = __builtin_add_overflow(now, delay, &t) || delay < 0;
  } else {
    t = zelk_time(uint64_t(now) + uint64_t(delay));
    past = t < now;
  }
  if (past || p == nullptr || p->state != STATE_READY) [[unlikely]] {
    wait_timeout(delay, filename, line);
    return;
  }
  if (!timeouts::join_without_search(p, t)) {
    wait_timeout(delay, filename, line);
    return;
  }
  p->state = STATE_DELAYED;
  p->timeout = t;
}

}
