// Protected-object locks and finalizers through the compiled-code entry points.
#include <gtest/gtest.h>

#include <string>

#include "qon-errors.hh"
#include "qon-finalizers.hh"
#include "qon-processes.hh"
#include "qon-unithread.hh"
#include "support/qon_once.hh"

using qon::processes::object_lock;

namespace {

// The tests choose the current process by hand, so the registered processes need no work of their
// own.
void nop_body(void*) {}

// The statement runs in a child process that must exit with code 1; returning normally fails the
// check. The regex is matched against the child's stderr, so error output is sent there first.
#define EXPECT_FATAL(statement, regex)         \
  EXPECT_EXIT(                                 \
      {                                        \
        qon::errors::set_error_stream(stderr); \
        statement;                             \
      },                                       \
      testing::ExitedWithCode(1), regex)

struct protected_env : testing::Test {
  void* lock = nullptr;  // the protected object's lock pointer
  void* a = nullptr;     // two processes
  void* b = nullptr;
  // The newest process sits at the index equal to the process count, so each pointer is fetched
  // before the next registration moves the count on.
  void SetUp() override {
    qon_init_once();
    qon::processes::reset();
    __zelk_process_register(nullptr, nop_body, nullptr, nullptr);
    a = qon::processes::get_process(qon::processes::get_nbr_processes());
    __zelk_process_register(nullptr, nop_body, nullptr, nullptr);
    b = qon::processes::get_process(qon::processes::get_nbr_processes());
    __zelk_set_current_process(a);
    __zelk_protected_init(&lock);
  }
  void TearDown() override {
    // A test may finalize the lock itself, which leaves the pointer null; the check avoids a
    // second finalization.
    if (lock != nullptr)
      __zelk_protected_fini(&lock);
  }
  object_lock* l() const { return static_cast<object_lock*>(lock); }
};

}  // namespace

TEST_F(protected_env, protected_nested_calls_free_the_lock) {
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(l()->owner, nullptr);
  __zelk_protected_enter(&lock);
  __zelk_protected_enter(&lock);  // a method calling a method of the same object
  EXPECT_EQ(l()->count, 2);
  EXPECT_EQ(static_cast<void*>(l()->owner), a);
  // The count drops from 2 to 1 here, so the process still owns the lock; only the next leave
  // brings it to 0 and clears the owner.
  __zelk_protected_leave(&lock);
  EXPECT_EQ(static_cast<void*>(l()->owner), a);
  __zelk_protected_leave(&lock);
  EXPECT_EQ(l()->owner, nullptr);
  EXPECT_EQ(l()->count, 0);
  // Free again, so another process may enter, and the lock may be finalized.
  __zelk_set_current_process(b);
  __zelk_protected_enter(&lock);
  __zelk_protected_leave(&lock);
  __zelk_protected_fini(&lock);
  EXPECT_EQ(lock, nullptr);
}

TEST_F(protected_env, protected_misuse_bad) {
  struct misuse {
    const char* name;
    void (*steps)(protected_env*);
    // Regex fragment, hence the escaped parentheses. The tag ending in a newline matches only the
    // unnumbered message, not protected_enter(2).
    const char* tag;
  };
  const misuse cases[] = {
      {"leave of a free lock", [](protected_env* e) { __zelk_protected_leave(&e->lock); }, "protected_leave\\(1\\)"},
      {"leave by another process",
       [](protected_env* e) {
         __zelk_protected_enter(&e->lock);
         __zelk_set_current_process(e->b);
         __zelk_protected_leave(&e->lock);
       },
       "protected_leave\\(1\\)"},
      {"enter by another process",
       [](protected_env* e) {
         __zelk_protected_enter(&e->lock);
         __zelk_set_current_process(e->b);
         __zelk_protected_enter(&e->lock);
       },
       "protected_enter\\(2\\)"},
      {"owner without count",
       [](protected_env* e) {
         // Written directly to build an inconsistent state: b is the owner while the count is
         // still 0.
         e->l()->owner = static_cast<qon::processes::process_type*>(e->b);
         __zelk_protected_enter(&e->lock);
       },
       "protected_enter\n"},
      {"count without owner",
       [](protected_env* e) {
         __zelk_protected_enter(&e->lock);
         // The owner is still a, so the leave is reported as (2), not as the (1) given for a
         // process that does not own the lock.
         e->l()->count = 0;
         __zelk_protected_leave(&e->lock);
       },
       "protected_leave\\(2\\)"},
      {"fini of a held lock",
       [](protected_env* e) {
         __zelk_protected_enter(&e->lock);
         __zelk_protected_fini(&e->lock);
       },
       "protected_fini"},
  };
  for (const misuse& c : cases) {
    SCOPED_TRACE(c.name);
    // Changes made by the steps stay in the child, so each case starts with a free lock and a as
    // current process, and TearDown finalizes a free lock.
    EXPECT_FATAL(c.steps(this), std::string("internal error: ") + c.tag);
  }
}

TEST(finalizers, finalizers_run_in_registration_order) {
  qon_init_once();
  // Static storage lets the lambda below append to it without a capture; clearing it drops text
  // from an earlier run in the same program.
  static std::string trace;
  trace.clear();
  qon::finalizers::run_finalizers();  // none registered: nothing is called
  EXPECT_EQ(trace, "");
  static char a = 'A', b = 'B';
  auto add = [](void* inst) { trace += *static_cast<char*>(inst); };
  __zelk_finalize_register(&a, add);
  __zelk_finalize_register(&b, add);
  qon::finalizers::run_finalizers();
  EXPECT_EQ(trace, "AB");
  // Emptying the table lets a repeat of this test start with nothing registered, as its first
  // check requires.
  qon::processes::finalizer_table.set_last(0);
}
