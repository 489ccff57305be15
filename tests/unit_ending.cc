// The one way the process ends: each cause where the process is, with and without
// --expect-failure, gives its status, its line, the outputs completed or removed and the way the
// process goes; the place is read from the phase, the thread and the foreign call.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "jumps.hh"
#include "qon-ending.hh"
#include "qon-interrupts.hh"

namespace {

using qon::ending::cause;
using qon::ending::exit_by;
using qon::ending::line;
using qon::ending::removal;
using qon::ending::where;

struct Ending : ::testing::Test {
  void SetUp() override { qon::ending::reset(); }
  void TearDown() override { qon::ending::reset(); }
};

TEST_F(Ending, TableOfCauses) {
  struct row {
    cause c;
    where w;
    int32_t status, sig;
    bool expect, lost, interrupted;
    // The verdict.
    int32_t want_status;
    line says;
    removal removes;
    exit_by how;
    bool complete, flush_files, flush_at_once, expect_checked;
  };
  constexpr bool Y = true, N = false;
  const row rows[] = {
      // The run's own end: its status, of which the system keeps the low byte.
      {cause::RETURN, where::END_ROUTINES, 0, 0, N, N, N, 0, line::NONE, removal::NONE, exit_by::RETURN, N, Y, N, N},
      {cause::RETURN, where::END_ROUTINES, 3, 0, N, N, N, 3, line::NONE, removal::NONE, exit_by::RETURN, N, Y, N, N},
      {cause::RETURN, where::END_ROUTINES, 256, 0, N, N, N, 1, line::NONE, removal::NONE, exit_by::RETURN, N, Y, N, N},
      {cause::RETURN, where::END_ROUTINES, -1, 0, N, N, N, 1, line::NONE, removal::NONE, exit_by::RETURN, N, Y, N, N},
      {cause::RETURN, where::END_ROUTINES, 0, 0, Y, Y, N, 1, line::NONE, removal::NONE, exit_by::RETURN, N, Y, N, N},
      {cause::RETURN, where::END_ROUTINES, 0, SIGTERM, N, N, Y, 143, line::NONE, removal::NONE, exit_by::RETURN, N, Y,
       N, N},
      {cause::OWN_EXIT, where::EXITING, 5, 0, N, N, N, 5, line::NONE, removal::ABANDON, exit_by::RETURN, N, N, N, N},
      // A fatal error outside a guard: exit, or 0 when a failure was expected and no data lost;
      // exit is running already once the run is over; another thread cannot complete anything.
      {cause::FATAL, where::START, 1, 0, N, N, N, 1, line::NONE, removal::NONE, exit_by::EXIT, N, Y, N, N},
      {cause::FATAL, where::ELAB, 1, 0, Y, N, N, 0, line::NONE, removal::NONE, exit_by::EXIT, N, Y, N, N},
      {cause::FATAL, where::ELAB, 1, 0, Y, Y, N, 1, line::NONE, removal::NONE, exit_by::EXIT, N, Y, N, N},
      {cause::FATAL, where::EXITING, 1, 0, N, N, N, 1, line::NONE, removal::NONE, exit_by::QUICK, N, Y, N, N},
      {cause::FATAL, where::OTHER_THREAD, 1, 0, Y, N, N, 1, line::FATAL_ELSEWHERE, removal::NAMED, exit_by::QUICK, N,
       N, N, N},
      {cause::FATAL, where::CHILD, 1, 0, N, N, N, 1, line::NONE, removal::NONE, exit_by::QUICK, N, N, N, N},
      // A fault nothing reported takes its default action; on another thread it ends the run.
      {cause::FAULT, where::FINAL_FLUSH, 1, SIGSEGV, N, N, N, 139, line::NONE, removal::NONE, exit_by::DEFAULT, N, N,
       N, N},
      {cause::FAULT, where::CHILD, 1, SIGSEGV, N, N, N, 139, line::NONE, removal::NONE, exit_by::DEFAULT, N, N, N, N},
      {cause::FAULT, where::OTHER_THREAD, 1, SIGSEGV, Y, N, N, 1, line::RAISED_ELSEWHERE, removal::NAMED,
       exit_by::QUICK, N, N, N, N},
      // A fault reported where nothing may allocate: nothing is completed, the unfinished outputs
      // are removed and named, as a fatal error under --expect-failure.
      {cause::FATAL_NO_HEAP, where::FOREIGN, 1, SIGABRT, N, N, N, 1, line::NONE, removal::NAMED, exit_by::QUICK, N,
       N, Y, N},
      {cause::FATAL_NO_HEAP, where::EXITING, 1, SIGSEGV, Y, N, N, 0, line::NONE, removal::NAMED, exit_by::QUICK, N,
       N, Y, N},
      // A signal that ends the process at once: by that signal, expected failure or not, the
      // design's files flushed, the dumps removed; a child just takes it.
      {cause::AT_ONCE, where::RUN, 0, SIGQUIT, N, N, N, 131, line::ENDED_AT_ONCE, removal::SILENT, exit_by::SIGNAL, N,
       N, Y, N},
      {cause::AT_ONCE, where::FOREIGN, 0, SIGABRT, Y, N, N, 134, line::ENDED_AT_ONCE, removal::SILENT,
       exit_by::SIGNAL, N, N, Y, N},
      {cause::AT_ONCE, where::OTHER_THREAD, 0, SIGUSR1, N, N, N, 138, line::ENDED_AT_ONCE, removal::SILENT,
       exit_by::SIGNAL, N, N, Y, N},
      {cause::AT_ONCE, where::CHILD, 0, SIGTERM, N, N, N, 143, line::NONE, removal::NONE, exit_by::SIGNAL, N, N, N, N},
      // A plug-in's exit: a finish on the run's thread; from another thread, its files removed;
      // under --expect-failure neither meets the expectation.
      {cause::EXIT, where::FOREIGN, 3, 0, N, N, N, 3, line::FINISHED_BY_EXIT, removal::ABANDON, exit_by::RETURN, Y, Y,
       N, N},
      {cause::EXIT, where::END_ROUTINES, 0, 0, Y, N, N, 0, line::FINISHED_BY_EXIT, removal::ABANDON, exit_by::RETURN,
       Y, Y, N, Y},
      {cause::EXIT, where::OTHER_THREAD, 3, 0, N, N, N, 3, line::ENDED_BY_EXIT, removal::NAMED, exit_by::QUICK, N, N,
       N, N},
      {cause::EXIT, where::OTHER_THREAD, 0, 0, Y, N, N, 0, line::ENDED_BY_EXIT, removal::NAMED, exit_by::QUICK, N, N,
       N, Y},
      {cause::EXIT, where::CHILD, 2, 0, Y, N, N, 2, line::NONE, removal::NONE, exit_by::QUICK, N, N, N, N},
  };
  for (const row& r : rows) {
    const qon::ending::context cx{r.status, r.sig, r.expect, r.lost, r.interrupted};
    const qon::ending::verdict v = qon::ending::decide(r.c, r.w, cx);
    const auto at = ::testing::Message() << "cause " << int(r.c) << " at " << int(r.w) << " status " << r.status
                                          << " expect " << r.expect;
    EXPECT_EQ(v.status, r.want_status) << at;
    EXPECT_EQ(v.says, r.says) << at;
    EXPECT_EQ(v.removes, r.removes) << at;
    EXPECT_EQ(v.how, r.how) << at;
    EXPECT_EQ(v.complete, r.complete) << at;
    EXPECT_EQ(v.flush_files, r.flush_files) << at;
    EXPECT_EQ(v.flush_at_once, r.flush_at_once) << at;
    EXPECT_EQ(v.expect_checked, r.expect_checked) << at;
    // Whatever another thread ends, it writes out the run's complete lines first.
    EXPECT_EQ(v.keep_stdout, r.w != where::CHILD && (r.w == where::OTHER_THREAD || r.c == cause::AT_ONCE)) << at;
  }
}

// The place comes from the phase of the run's thread, a foreign call on it, and the thread.
TEST_F(Ending, WhereTheProcessIs) {
  using qon::ending::phase;
  EXPECT_EQ(qon::ending::where_now(), where::START);
  qon::ending::set_phase(phase::RUN);
  EXPECT_EQ(qon::ending::where_now(), where::RUN);
  qon::jumps::enter_foreign();
  EXPECT_EQ(qon::ending::where_now(), where::FOREIGN);
  qon::ending::set_phase(phase::EXITING);
  EXPECT_EQ(qon::ending::where_now(), where::EXITING);  // a plug-in's exit handler
  qon::jumps::leave_foreign();
  qon::interrupts::init();  // this thread becomes the run's
  where elsewhere = where::START;
  std::thread([&] { elsewhere = qon::ending::where_now(); }).join();
  EXPECT_EQ(elsewhere, where::OTHER_THREAD);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGPIPE, SIGXFSZ})
    signal(sig, SIG_DFL);
}

}  // namespace
