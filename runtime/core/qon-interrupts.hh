// qon.interrupts: the process's signal dispositions and the requests that stop a run from
// outside. SIGINT and SIGTERM ask for a stop at the end of the current time step; SIGPIPE and
// SIGXFSZ are ignored, so that a closed reader or a file-size limit fails the write, which the
// run reports, instead of ending the process.
#ifndef QON_INTERRUPTS_HH
#define QON_INTERRUPTS_HH

#include <cstdint>

namespace qon::interrupts {

// From start-up on: SIGPIPE and SIGXFSZ ignored, SIGINT and SIGTERM caught with their calls
// resumed, unless the process started with them ignored (a background job keeps them so).
void init();

// The signal of the first stop request, 0 while none came.
int32_t received();

// What a request does, from the state the handler keeps. A request within the grace period of
// the first is the same request delivered again (timeout sends SIGTERM to the child and to its
// group); a later one ends the process at once.
enum class action : uint8_t { stop, repeat, end_at_once };
constexpr int64_t grace_ns = 1000000000;
action on_request(int32_t sig, int64_t now_ns);
// The handler's state as at start-up (the unit tests).
void reset();

}  // namespace qon::interrupts

#endif
