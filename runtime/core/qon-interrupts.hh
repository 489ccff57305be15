// qon.interrupts: the process's signal dispositions and the requests that stop a run from
// outside. SIGINT, SIGTERM and SIGHUP ask for a stop; every other signal whose default action
// ends the process ends it at once, the outputs it was writing removed, by that same signal, and
// so does a fault signal that another process sent (kill -ABRT, kill -SEGV);
// SIGPIPE and SIGXFSZ are handled and do nothing, so that a closed reader or a file-size limit
// fails the write, which the run reports, instead of ending the process. Only a disposition
// found at its default is taken over: one inherited as ignored, or a handler installed before,
// stays; the faults are always the run's, to report them. A forked child gets back every
// disposition taken over.
#ifndef QON_INTERRUPTS_HH
#define QON_INTERRUPTS_HH

#include <signal.h>
#include <sys/types.h>

#include <cstdint>

namespace qon::interrupts {

// From start-up on: the dispositions above, with the calls that a stop request interrupts
// resumed. The calling process and thread become the run's own.
void init();

// The signal of the first stop request, 0 while none came.
int32_t received();

// A write found its reader gone: the run stops at the end of the time step as on a request, with
// no stop line and no signal's status (the write's failure is the run's outcome). From any
// thread or handler.
void request_stop_for_write();

// What a request does, from the state the handler keeps. A request within the grace period of
// the first is the same request delivered again (timeout sends SIGTERM to the child and to its
// group); a later one ends the process at once. Once the simulation is over, a first request
// changes nothing (late): the run has its status already. After a first request (stop or late)
// the run is looked at every grace period: one that is not on its way is ended at once.
enum class action : uint8_t { stop, repeat, end_at_once, late };
constexpr int64_t grace_ns = 1000000000;
action on_request(int32_t sig, int64_t now_ns);
// The rule of a run on its way, for what it did over a grace period: its thread used cpu_ns of CPU
// time in its own code, its writes moved. A thread that only waits stays far below min_cpu_ns
// (the handlers it runs, a client's waits with short timeouts); one that computes, even on a
// loaded machine, above.
constexpr int64_t min_cpu_ns = grace_ns / 20;
bool on_its_way(int64_t cpu_ns, bool writes_moved);
// From a handler: the run is looked at every grace period from now on, and ended at once by sig
// once it is blocked (after a request, or when an end at once waits for a call of the run's
// thread on one of the design's files: then without that call).
void watch(int32_t sig);
// The look found the run blocked: the end at once it made waits for no call.
bool blocked();
// The simulation has ended; stopped_by_request: by the request received() names. Otherwise
// a request that came during its last cycle is a late one.
void end_of_run(bool stopped_by_request);
// The handler's state as at start-up (the unit tests).
void reset();

// The process and the thread that run the simulation. A forked child's handlers and exit
// clean-up take the default action; a handler on another thread never jumps to the guard.
bool in_run_process();
bool in_run_thread();

// The process's one signal handler, installed once at start-up for the requests, the signals
// that end the process and the faults: it acts by where the process is (qon.ending).
void on_signal(int sig, siginfo_t* info, void* context);

}  // namespace qon::interrupts

#endif
