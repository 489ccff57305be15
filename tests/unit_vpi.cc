// VPI callbacks, control and error record, stale handles, and the VHPI error record; the walk of
// the real design is in e2e/vpi.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qon-hooks.hh"
#include "qon-options.hh"
#include "qon-vhpi.hh"
#include "qon-vpi.hh"
#include "support/qon_once.hh"
#include "zelk-vhpi_user.h"

namespace {

// Shared by the routines below and emptied in SetUp; the order of its entries is the order in
// which the callbacks ran.
std::vector<std::string> ran;  // user_data of each routine called

// Copies user_data as text, so a callback registered with this routine needs a non-null C string
// there.
PLI_INT32 record(p_cb_data d) {
  ran.push_back(d->user_data);
  return 0;
}

// Here user_data is the address of a vpiHandle, not text. The handle is read only when the routine
// runs, so it can be stored there after registration has returned it.
PLI_INT32 remove_self(p_cb_data d) {
  ran.push_back("self");
  EXPECT_EQ(vpi_remove_cb(*reinterpret_cast<vpiHandle*>(d->user_data)), 1);
  return 0;
}

// Gives each test freshly initialised hooks and VPI state at time 0, and puts back the global time
// and the stop flag that a test may change.
class vpi_test : public ::testing::Test {
 protected:
  void SetUp() override {
    qon_init_once();
    qon::hooks::init();
    qon::vpi::init_package();
    qon::options::break_simulation = false;
    ran.clear();
    saved_now_ = __zelk_now;
    // With the clock at 0, a delay given to a callback is also the absolute time at which it is
    // due.
    __zelk_now = 0;
  }
  void TearDown() override {
    __zelk_now = saved_now_;
    qon::options::break_simulation = false;
  }
  // Registers record under a tag. The tags are string literals, so the pointer kept as user_data
  // is still good when the callback runs later; record only reads it, which makes the const_cast
  // harmless.
  static vpiHandle reg(PLI_INT32 reason, const char* tag, p_vpi_time t = nullptr) {
    s_cb_data cb{reason, record, nullptr, t, nullptr, 0, const_cast<char*>(tag)};
    return vpi_register_cb(&cb);
  }
  zelk_time saved_now_ = 0;
};

// Drives the hook lists by hand in the order of a simulation cycle, to show which list each
// callback reason lands in.
TEST_F(vpi_test, vpi_callbacks_phases) {
  s_vpi_time d10{vpiSimTime, 0, 10, 0.0};
  s_vpi_time d0{vpiSimTime, 0, 0, 0.0};
  ASSERT_NE(reg(cbAfterDelay, "delay", &d10), nullptr);
  ASSERT_NE(reg(cbReadWriteSynch, "rw0", &d0), nullptr);
  ASSERT_NE(reg(cbReadOnlySynch, "ro10", &d10), nullptr);
  ASSERT_NE(reg(cbNextSimTime, "next"), nullptr);
  // Two callbacks wait for time 10; the zero-delay one and the next-time one do not count here.
  EXPECT_EQ(qon::callbacks::get_first_time(qon::hooks::cb_after_delay), 10);

  qon::callbacks::call_callbacks(qon::hooks::cb_last_known_delta);
  qon::callbacks::call_callbacks(qon::hooks::cb_next_time_step);
  EXPECT_EQ(ran, (std::vector<std::string>{"rw0", "next"}));
  // The read-only synch waits for its delay, then for the end of that time step.
  __zelk_now = 10;
  qon::callbacks::call_time_callbacks(qon::hooks::cb_after_delay);
  EXPECT_EQ(ran.back(), "delay");
  qon::callbacks::call_callbacks(qon::hooks::cb_end_of_time_step);
  EXPECT_EQ(ran.back(), "ro10");
  // Four registrations and four entries: none ran twice.
  EXPECT_EQ(ran.size(), 4u);
}

// Removal has to find the callback in the list its reason put it in. All the phases are then run,
// up to time 5 where the delayed one would have come due, so a callback left behind would show up
// in ran.
TEST_F(vpi_test, vpi_remove_cb_by_reason) {
  s_vpi_time d0{vpiSimTime, 0, 0, 0.0};
  s_vpi_time d5{vpiSimTime, 0, 5, 0.0};
  vpiHandle rw = reg(cbReadWriteSynch, "rw", &d0);
  vpiHandle delayed = reg(cbReadOnlySynch, "ro", &d5);
  vpiHandle next = reg(cbNextSimTime, "next");
  EXPECT_EQ(vpi_remove_cb(rw), 1);
  EXPECT_EQ(vpi_remove_cb(delayed), 1);
  EXPECT_EQ(vpi_remove_cb(next), 0);  // next-time callbacks cannot be removed and still run
  qon::callbacks::call_callbacks(qon::hooks::cb_last_known_delta);
  qon::callbacks::call_callbacks(qon::hooks::cb_next_time_step);
  __zelk_now = 5;
  qon::callbacks::call_time_callbacks(qon::hooks::cb_after_delay);
  qon::callbacks::call_callbacks(qon::hooks::cb_end_of_time_step);
  EXPECT_EQ(ran, (std::vector<std::string>{"next"}));
}

TEST_F(vpi_test, vpi_remove_cb_inside_routine) {
  s_vpi_time d0{vpiSimTime, 0, 0, 0.0};
  // Static, and its address goes into user_data before it has a value; that works because the
  // routine first runs in call_callbacks, after the assignment below.
  static vpiHandle self;
  s_cb_data cb{cbReadWriteSynch, remove_self, nullptr, &d0, nullptr, 0, reinterpret_cast<char*>(&self)};
  self = vpi_register_cb(&cb);
  qon::callbacks::call_callbacks(qon::hooks::cb_last_known_delta);
  EXPECT_EQ(ran, (std::vector<std::string>{"self"}));
  // The list is empty again although its only entry was removed while the list was being walked.
  EXPECT_EQ(qon::hooks::cb_last_known_delta.first, nullptr);
}

// A one-shot handle is freed after its run: using it again is reported, not followed.
TEST_F(vpi_test, vpi_stale_handle_bad) {
  vpiHandle next = reg(cbNextSimTime, "next");
  qon::callbacks::call_callbacks(qon::hooks::cb_next_time_step);
  ASSERT_EQ(ran.size(), 1u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vpi_remove_cb(next), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vpi: stale or invalid handle\n");
  s_vpi_error_info info{};
  EXPECT_EQ(vpi_chk_error(&info), vpiError);
  EXPECT_EQ(info.state, vpiRun);
  EXPECT_EQ(info.level, vpiError);
  EXPECT_STREQ(info.message, "vpi: stale or invalid handle");
  EXPECT_STREQ(info.product, "ZELK");
  EXPECT_EQ(info.code, nullptr);
  EXPECT_STREQ(info.file, "(no file)");
  EXPECT_EQ(info.line, 0);
  // The next call clears the record.
  EXPECT_EQ(vpi_get(vpiTimePrecision, nullptr), -3 * qon::options::time_resolution_scale);
  // A null record is accepted and just asks for the status: 0, since the vpi_get before it
  // succeeded.
  EXPECT_EQ(vpi_chk_error(nullptr), 0);
}

TEST_F(vpi_test, vpi_register_cb_unknown_reason_bad) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(reg(2, "two"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vpi_register_cb: unknown callback reason\n");
}

// A refused vpiReset returns 0 and leaves the stop flag alone; vpiFinish returns 1 and raises it,
// and TearDown lowers it again.
TEST_F(vpi_test, vpi_control_and_info) {
  EXPECT_EQ(vpi_control(vpiReset, 0), 0);
  EXPECT_FALSE(qon::options::break_simulation);
  EXPECT_EQ(vpi_control(vpiFinish, 0), 1);
  EXPECT_TRUE(qon::options::break_simulation);

  // No error: the record is left as it was given, with no level that would report one.
  char mine[] = "mine";
  s_vpi_error_info info{0, 0, mine, nullptr, nullptr, nullptr, 7};
  EXPECT_EQ(vpi_chk_error(&info), 0);
  EXPECT_EQ(info.state, 0);
  EXPECT_EQ(info.level, 0);
  // Compares the pointers, not the text: the field itself must not have been written.
  EXPECT_EQ(info.message, mine);
  EXPECT_EQ(info.line, 7);

  s_vpi_vlog_info vlog{};
  EXPECT_EQ(vpi_get_vlog_info(&vlog), 1);
  EXPECT_EQ(vlog.argc, qon::options::argc);
  EXPECT_STREQ(vlog.product, "ZELK");
  EXPECT_EQ(vpi_register_systf(nullptr), nullptr);
  EXPECT_EQ(vpi_mcd_open(nullptr), 0u);
}

TEST_F(vpi_test, vpi_time_and_value_notices_bad) {
  s_vpi_time t{vpiSimTime, 7, 7, 1.0};
  // Needs both halves of the result: 2^32 + 15000000 splits into high 1 and low 15000000. The real
  // field, 1.0 before the call, is set to 0.
  __zelk_now = (zelk_time(1) << 32) + 15000000;
  vpi_get_time(nullptr, &t);
  EXPECT_EQ(t.high, 1u);
  EXPECT_EQ(t.low, 15000000u);
  EXPECT_EQ(t.real, 0.0);
  vpiHandle cb = reg(cbEndOfCompile, "eoc");
  // Two separate causes give the same notice: a time type other than vpiSimTime, and, in the call
  // after it, an object handle instead of null.
  s_vpi_time untouched{vpiScaledRealTime, 3, 4, 0.0};
  testing::internal::CaptureStderr();
  vpi_get_time(nullptr, &untouched);
  vpi_get_time(cb, &t);
  // A property is asked for through the wrong call each time, the name as an integer and the size
  // as a string; the results are 0 and null, each with a notice.
  EXPECT_EQ(vpi_get(vpiDefName, cb), 0);
  EXPECT_EQ(vpi_get_str(vpiSize, cb), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vpi_get_time: unhandled\nvpi_get_time: unhandled\nvpi_get: unknown property\n"
            "vpi_get_str: unhandled property\n");
  EXPECT_EQ(untouched.high, 3u);
  EXPECT_EQ(vpi_get(vpiType, cb), vpiCallback);
  EXPECT_EQ(vpi_free_object(cb), 1);  // callback handles stay with their registration
  EXPECT_EQ(vpi_get(vpiType, cb), vpiCallback);
}

// Keeps the library list of one test from reaching the next, since vhpi_option adds to a global
// list.
class vhpi_test : public ::testing::Test {
 protected:
  // The package keeps its library list for the run: each test starts and ends with it empty.
  static void free_libraries() {
    for (qon::vhpi::lib_cell* c = qon::vhpi::vhpi_libraries; c != nullptr;) {
      // The link is read before its cell is freed. An entry point may be null, which free accepts.
      qon::vhpi::lib_cell* next = c->next;
      std::free(c->file_name);
      std::free(c->entry_point);
      std::free(c);
      c = next;
    }
    // Comes after the loop, which still needs the old list head to reach the cells.
    qon::vhpi::init_package();
  }
  void SetUp() override {
    qon_init_once();
    free_libraries();
  }
  void TearDown() override { free_libraries(); }
};

// Follows the error record from its empty state, where severity is vhpiNote and line is -1,
// through two failing calls.
TEST_F(vhpi_test, vhpi_check_error_record) {
  vhpiErrorInfoT e{};
  EXPECT_EQ(vhpi_check_error(&e), 0);
  EXPECT_EQ(e.severity, vhpiNote);
  EXPECT_STREQ(e.message, "(no error message)");
  EXPECT_EQ(e.str, nullptr);
  EXPECT_EQ(e.line, -1);

  EXPECT_EQ(vhpi_get(1, nullptr), vhpiUndefined);
  testing::internal::CaptureStdout();
  // Returns the number of characters written, 3 for "42\n", and leaves the error of vhpi_get in
  // place.
  EXPECT_EQ(vhpi_printf("%d\n", 42), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "42\n");
  // Read twice because reading the record does not clear it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(vhpi_check_error(&e), 1);
    EXPECT_EQ(e.severity, vhpiError);
    EXPECT_STREQ(e.message, "vhpi_get not implemented");
    EXPECT_STREQ(e.str, "ZELK Error VHPI_0001");
  }
  EXPECT_EQ(vhpi_check_error(nullptr), 1);
  vhpiTimeT t{5, 6};
  vhpi_get_time(&t, nullptr);
  EXPECT_EQ(t.high, 5u);
  // The later error has replaced the one from vhpi_get, and the caller's time was left as it was.
  EXPECT_EQ(vhpi_check_error(&e), 1);
  EXPECT_STREQ(e.message, "vhpi_get_time not implemented");
}

// The text splits at its first colon only, so "a.so:entry:x" gives the entry point "entry:x".
// Nothing after the colon gives a null entry point, not an empty string, and the libraries stay in
// the order of the options.
TEST_F(vhpi_test, vhpi_option_entries) {
  EXPECT_TRUE(qon::vhpi::vhpi_option("--vhpi=a.so:entry:x"));
  EXPECT_TRUE(qon::vhpi::vhpi_option("--vhpi=b.so:"));
  const qon::vhpi::lib_cell* c = qon::vhpi::vhpi_libraries;
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->file_name, "a.so");
  EXPECT_STREQ(c->entry_point, "entry:x");
  ASSERT_NE(c->next, nullptr);
  EXPECT_STREQ(c->next->file_name, "b.so");
  EXPECT_EQ(c->next->entry_point, nullptr);
}

}  // namespace
