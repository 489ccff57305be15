// Phase callback lists: order, one-shot and repeating cells, deletion, time-ordered lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qon-callbacks.hh"
#include "qon-hooks.hh"
#include "qon-processes.hh"

namespace {

using namespace qon::callbacks;

// Each test records the calls made, by tag.
std::vector<std::string> calls;

class callbacks_test : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    saved_now_ = __zelk_now;
  }
  void TearDown() override { __zelk_now = saved_now_; }
  zelk_time saved_now_ = 0;
};

void record(void* arg) { calls.push_back(static_cast<const char*>(arg)); }

TEST_F(callbacks_test, callbacks_time_order) {
  callback_time_list list;
  EXPECT_EQ(get_first_time(list), INT64_MAX);
  register_callback_at(list, 10, record, const_cast<char*>("10a"));
  EXPECT_EQ(get_first_time(list), 10);
  register_callback_at(list, 5, record, const_cast<char*>("5"));
  EXPECT_EQ(get_first_time(list), 5);
  register_callback_at(list, 10, record, const_cast<char*>("10b"));
  EXPECT_EQ(get_first_time(list), 5);

  __zelk_now = 4;
  call_time_callbacks(list);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(get_first_time(list), 5);

  __zelk_now = 5;
  call_time_callbacks(list);
  EXPECT_EQ(calls, (std::vector<std::string>{"5"}));
  EXPECT_EQ(get_first_time(list), 10);

  __zelk_now = 20;
  call_time_callbacks(list);
  EXPECT_EQ(calls, (std::vector<std::string>{"5", "10a", "10b"}));
  EXPECT_EQ(list.first, nullptr);
  EXPECT_EQ(get_first_time(list), INT64_MAX);
}

// Thousands of registrations at a thousand times, in a scattered order, with registrations
// made by the calls themselves (at their own time and later): each time's cells run in
// registration order, the times in order.
std::vector<std::pair<zelk_time, int>> timed_calls;
callback_time_list many_list;
int next_tag = 0;
void record_timed(void* arg) {
  const int tag = int(reinterpret_cast<intptr_t>(arg));
  timed_calls.emplace_back(__zelk_now, tag);
  // Every hundredth call registers one due now and one 3 units later.
  if (tag % 100 == 0) {
    register_callback_at(many_list, __zelk_now, record_timed, reinterpret_cast<void*>(intptr_t(++next_tag)));
    register_callback_at(many_list, __zelk_now + 3, record_timed, reinterpret_cast<void*>(intptr_t(++next_tag)));
  }
}

TEST_F(callbacks_test, callbacks_time_order_many) {
  many_list = {};
  timed_calls.clear();
  next_tag = 0;
  for (int i = 0; i < 5000; ++i)
    register_callback_at(many_list, (int64_t(i) * 7919) % 1000 + 1, record_timed,
                         reinterpret_cast<void*>(intptr_t(++next_tag)));
  EXPECT_EQ(get_first_time(many_list), 1);
  for (__zelk_now = 0; __zelk_now <= 1010; ++__zelk_now)
    call_time_callbacks(many_list);
  EXPECT_EQ(many_list.first, nullptr);
  EXPECT_EQ(get_first_time(many_list), INT64_MAX);
  ASSERT_EQ(int(timed_calls.size()), next_tag);
  // Tags grow with registration: within one time they must come in increasing order.
  for (size_t i = 1; i < timed_calls.size(); ++i) {
    ASSERT_LE(timed_calls[i - 1].first, timed_calls[i].first) << i;
    if (timed_calls[i - 1].first == timed_calls[i].first) {
      ASSERT_LT(timed_calls[i - 1].second, timed_calls[i].second) << i;
    }
  }
}

// A timed callback that registers another one due now: the new one runs in the same pass, even
// when it gets the cell just released.
callback_time_list chained_list;
void register_due_now(void* arg) {
  record(arg);
  register_callback_at(chained_list, __zelk_now, record, const_cast<char*>("chained"));
}

TEST_F(callbacks_test, callbacks_timed_registers_timed) {
  __zelk_now = 7;
  register_callback_at(chained_list, 7, register_due_now, const_cast<char*>("first"));
  cb_cell* later = register_callback_at(chained_list, 9, record, const_cast<char*>("later")).cell;
  call_time_callbacks(chained_list);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "chained"}));
  EXPECT_EQ(get_first_time(chained_list), 9);
  EXPECT_EQ(chained_list.first, later);
  EXPECT_EQ(later->next, nullptr);
}

TEST_F(callbacks_test, callbacks_deleted_timed_calls_nop) {
  callback_time_list list;
  cb_handle c = register_callback_at(list, 3, record, const_cast<char*>("deleted"));
  EXPECT_TRUE(delete_callback(c));
  EXPECT_EQ(list.first, c.cell);
  __zelk_now = 3;
  call_time_callbacks(list);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(list.first, nullptr);
}

callback_list oneshot_list;
void register_oneshot(void* arg) {
  record(arg);
  register_callback(oneshot_list, ONESHOT, record, const_cast<char*>("new"));
}

TEST_F(callbacks_test, callbacks_oneshot_registered_during_call) {
  register_callback(oneshot_list, ONESHOT, register_oneshot, const_cast<char*>("old"));
  call_callbacks(oneshot_list);
  EXPECT_EQ(calls, (std::vector<std::string>{"old"}));
  ASSERT_TRUE(has_callbacks(oneshot_list));
  EXPECT_EQ(oneshot_list.first, oneshot_list.last);

  call_callbacks(oneshot_list);
  EXPECT_EQ(calls, (std::vector<std::string>{"old", "new"}));
  EXPECT_FALSE(has_callbacks(oneshot_list));
  EXPECT_EQ(oneshot_list.last, nullptr);

  call_callbacks(oneshot_list);  // empty: nothing happens
  EXPECT_EQ(calls.size(), 2u);
}

TEST_F(callbacks_test, callbacks_repeat_and_delete) {
  callback_list list;
  cb_handle r = register_callback(list, REPEAT, record, const_cast<char*>("r"));
  register_callback(list, ONESHOT, record, const_cast<char*>("o"));
  register_callback(list, REPEAT, record, const_cast<char*>("s"));
  call_callbacks(list);
  call_callbacks(list);
  EXPECT_EQ(calls, (std::vector<std::string>{"r", "o", "s", "r", "s"}));

  EXPECT_TRUE(delete_callback(r));
  EXPECT_EQ(list.first, r.cell);  // still linked until its next pass
  call_callbacks(list);      // r is called as a no-op, then unlinked
  EXPECT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls.back(), "s");
  ASSERT_TRUE(has_callbacks(list));
  EXPECT_NE(list.first, r.cell);
  EXPECT_EQ(list.first, list.last);

  calls.clear();
  call_callbacks(list);
  EXPECT_EQ(calls, (std::vector<std::string>{"s"}));
}

// Deletion from inside a pass: of a later cell, of the cell being called, of the last cell.
callback_list deleting_list;
cb_handle victims[3];
void delete_victims(void* arg) {
  record(arg);
  for (cb_handle& v : victims)
    if (v.cell != nullptr) {
      delete_callback(v);
      v = {};
    }
}

TEST_F(callbacks_test, callbacks_delete_while_calling) {
  cb_handle self = register_callback(deleting_list, REPEAT, delete_victims, const_cast<char*>("deleter"));
  cb_handle later = register_callback(deleting_list, REPEAT, record, const_cast<char*>("later"));
  register_callback(deleting_list, REPEAT, record, const_cast<char*>("kept"));
  cb_handle last = register_callback(deleting_list, REPEAT, record, const_cast<char*>("last"));
  victims[0] = self;
  victims[1] = later;
  victims[2] = last;

  call_callbacks(deleting_list);
  EXPECT_EQ(calls, (std::vector<std::string>{"deleter", "kept"}));
  ASSERT_TRUE(has_callbacks(deleting_list));
  EXPECT_EQ(deleting_list.first, deleting_list.last);

  // The list stays sound for appends after its last cell was unlinked.
  register_callback(deleting_list, ONESHOT, record, const_cast<char*>("appended"));
  calls.clear();
  call_callbacks(deleting_list);
  EXPECT_EQ(calls, (std::vector<std::string>{"kept", "appended"}));
}

// Released cells are handed out again: steady registering and firing does not grow the heap.
TEST_F(callbacks_test, callbacks_cells_recycled) {
  callback_list list;
  cb_cell* a = register_callback(list, ONESHOT, record, const_cast<char*>("a")).cell;
  call_callbacks(list);
  cb_cell* b = register_callback(list, ONESHOT, record, const_cast<char*>("b")).cell;
  EXPECT_EQ(a, b);
  call_callbacks(list);
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
}

// A handle whose timed callback fired no longer names its cell: once the cell serves a new
// registration, deleting through the old handle is refused and the new callback still runs.
TEST_F(callbacks_test, callbacks_stale_handle_refused_bad) {
  callback_time_list list;
  cb_handle fired = register_callback_at(list, 3, record, const_cast<char*>("fired"));
  __zelk_now = 3;
  call_time_callbacks(list);
  cb_handle reused = register_callback_at(list, 5, record, const_cast<char*>("new"));
  ASSERT_EQ(reused.cell, fired.cell);
  EXPECT_FALSE(delete_callback(fired));
  EXPECT_FALSE(delete_callback(cb_handle{}));
  __zelk_now = 5;
  call_time_callbacks(list);
  EXPECT_EQ(calls, (std::vector<std::string>{"fired", "new"}));

  // The same for a one-shot cell of a plain list, unlinked after its call.
  callback_list plain;
  cb_handle once = register_callback(plain, ONESHOT, record, const_cast<char*>("once"));
  call_callbacks(plain);
  cb_handle again = register_callback(plain, REPEAT, record, const_cast<char*>("again"));
  ASSERT_EQ(again.cell, once.cell);
  EXPECT_FALSE(delete_callback(once));
  call_callbacks(plain);
  EXPECT_EQ(calls, (std::vector<std::string>{"fired", "new", "once", "again"}));
  EXPECT_TRUE(delete_callback(again));
}

}  // namespace

// The cycle looks at the start-of-processes and signals-updated lists while either holds a cell,
// and takes its plain path again once both are empty: a one-shot cell that fired (as the
// writers' start note) must not drop a repeating cell of the other list.
TEST_F(callbacks_test, callbacks_phase_lists_leave_plain_path) {
  using qon::processes::SLOW_CALLBACKS;
  using qon::processes::slow_path_wanted;
  qon::hooks::init();
  const uint8_t saved = slow_path_wanted;
  slow_path_wanted = 0;
  register_callback(qon::hooks::cb_start_of_processes, ONESHOT, record, const_cast<char*>("start"));
  cb_handle updated = register_callback(qon::hooks::cb_signals_updated, REPEAT, record, const_cast<char*>("updated"));
  EXPECT_EQ(slow_path_wanted, SLOW_CALLBACKS);
  call_callbacks(qon::hooks::cb_start_of_processes);
  EXPECT_EQ(slow_path_wanted, SLOW_CALLBACKS) << "a repeating cell is left";
  call_callbacks(qon::hooks::cb_signals_updated);
  EXPECT_EQ(slow_path_wanted, SLOW_CALLBACKS);
  EXPECT_TRUE(delete_callback(updated));
  call_callbacks(qon::hooks::cb_signals_updated);  // unlinks the deleted cell
  EXPECT_EQ(slow_path_wanted, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "updated"}));
  slow_path_wanted = saved;
  qon::hooks::init();
}
