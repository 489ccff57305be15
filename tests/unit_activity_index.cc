// The waveform writers' change finder: after the updates of a time step, the variables holding a
// signal that was active in any of them with its compared time at now, each once and in variable
// order.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "qon-signals.hh"
#include "qon-vcd.hh"

namespace {

using namespace qon;

constexpr uint32_t effective = offsetof(zelk_signal, last_event);
constexpr uint32_t driving = offsetof(zelk_signal, last_active);

// Plays the cycles of one step: the signals active in each, with an event or not, as the
// kernel's update leaves them.
struct activity {
  int sig;
  bool event;
};
void play_step(zelk_signal* s, zelk_time now, const std::vector<std::vector<activity>>& updates) {
  for (const auto& update : updates) {
    signals::reset_active_flag();  // as a cycle does before its update
    for (auto it = update.rbegin(); it != update.rend(); ++it) {
      zelk_signal& sig = s[it->sig];
      sig.last_active = now;
      if (it->event)
        sig.last_event = now;
      sig.clear_link = signals::active_clear_list;
      signals::active_clear_list = &sig;
    }
  }
}

std::vector<uint32_t> changed(vcd::activity_index& index, zelk_time now) {
  std::vector<uint32_t> got;
  index.for_each_changed(now, [&got](uint32_t v) { got.push_back(v); });
  signals::end_watched_step();
  return got;
}

TEST(activity_index, activity_changes_by_step) {
  signals::reset_watches();
  zelk_signal s[7] = {};  // s[5] belongs to no variable
  zelk_signal* const v0[] = {&s[2], &s[0]};
  zelk_signal* const v1[] = {&s[0]};         // shares s[0] with v0
  zelk_signal* const v2[] = {&s[3], &s[3]};  // holds one signal twice
  zelk_signal* const v3[] = {&s[1]};
  zelk_signal* const v4[] = {&s[4]};
  zelk_signal* const v5[] = {&s[6]};  // a driving value: activity alone changes it
  zelk_signal* const v6[] = {&s[6]};  // the effective value of the same signal
  // Static like the writers' own: clear() leaves it empty but ready, its tables allocated.
  static vcd::activity_index index;
  index.add_var(v0, 2, effective);
  index.add_var(v1, 1, effective);
  index.add_var(v2, 2, effective);
  index.add_var(v3, 1, effective);
  index.add_var(v4, 1, effective);
  index.add_var(v5, 1, driving);
  index.add_var(v6, 1, effective);
  index.build();

  struct step_case {
    std::vector<std::vector<activity>> updates;  // the signals active in each update of the step
    std::vector<uint32_t> changed;
  };
  // A step has at least one cycle; the last one's signals are still on the active list when
  // the step ends, and the next step's first reset clears them.
  const step_case steps[] = {
      {{{{3, true}}, {{0, true}, {5, true}}}, {0, 1, 2}},
      {{{{4, true}}, {{1, true}}, {{1, false}, {4, false}}}, {3, 4}},
      {{{}}, {}},
      {{{{3, true}}, {{4, false}}}, {2}},  // after a step that ended with no signal active
      {{{{5, true}}}, {}},
      {{{{2, false}}, {{3, true}}, {{2, false}}}, {2}},  // active without an event
      {{{{6, false}, {2, true}}}, {0, 5}},
      {{{{6, false}}, {{6, true}}}, {5, 6}},
  };
  zelk_time now = 10;
  for (const step_case& c : steps) {
    play_step(s, now, c.updates);
    EXPECT_EQ(changed(index, now), c.changed) << "step " << (&c - steps);
    now += 10;
  }
  EXPECT_EQ(signals::activity_notes & signals::NOTE_WATCH, signals::NOTE_WATCH);
  signals::reset_active_flag();
  index.clear();
  signals::reset_watches();
}

// Enough variables for three levels of bits: changes spread over many words and found in any
// order come back in variable order, and a step leaves none of its bits to the next. Variables 1
// and 4001 share a signal, whose slot spans two words.
TEST(activity_index, activity_changes_in_order_across_levels) {
  signals::reset_watches();
  constexpr int n = 5000;
  static zelk_signal s[n];
  static zelk_signal* vars[n];
  for (int i = 0; i < n; ++i) {
    s[i] = {};
    vars[i] = &s[i];
  }
  vars[4001] = &s[1];
  static vcd::activity_index index;
  for (int i = 0; i < n; ++i)
    index.add_var(&vars[i], 1, effective);
  index.build();
  struct step_case {
    std::vector<int> active;
    std::vector<uint32_t> changed;
  };
  const step_case steps[] = {
      {{4999, 0, 4095, 64, 4096, 63, 2048}, {0, 63, 64, 2048, 4095, 4096, 4999}},
      {{4000, 1}, {1, 4000, 4001}},
      {{}, {}},
      {{4001}, {}},
      {{4999, 4998, 3, 2}, {2, 3, 4998, 4999}},
  };
  zelk_time now = 5;
  for (const step_case& c : steps) {
    std::vector<activity> update;
    for (int v : c.active)
      update.push_back({v, true});
    play_step(s, now, {update});
    EXPECT_EQ(changed(index, now), c.changed) << "at " << now;
    now += 5;
  }
  signals::reset_active_flag();
  index.clear();
  signals::reset_watches();
}

// One word holds 63 variables and the mark of the general slots; a 64th takes a level above.
// At both sizes the second variable shares the first one's signal, as its driving value where
// the first is the effective one: a general slot.
TEST(activity_index, activity_changes_at_one_word_boundary) {
  for (const int n : {63, 64}) {
    signals::reset_watches();
    static zelk_signal s[64];
    static zelk_signal* vars[64];
    for (int i = 0; i < n; ++i) {
      s[i] = {};
      vars[i] = &s[i];
    }
    vars[1] = &s[0];
    static vcd::activity_index index;
    for (int i = 0; i < n; ++i)
      index.add_var(&vars[i], 1, i == 1 ? driving : effective);
    index.build();
    const uint32_t last = uint32_t(n - 1);
    struct step_case {
      std::vector<activity> active;
      std::vector<uint32_t> changed;
    };
    const step_case steps[] = {
        {{{n - 1, true}, {n - 2, true}}, {last - 1, last}},
        {{{0, false}}, {1}},  // activity alone: the driving value only
        {{{0, true}, {n - 1, true}}, {0, 1, last}},
        {{}, {}},
        {{{2, true}, {n - 1, false}}, {2}},
    };
    zelk_time now = 3;
    for (const step_case& c : steps) {
      play_step(s, now, {c.active});
      EXPECT_EQ(changed(index, now), c.changed) << n << " variables, at " << now;
      now += 3;
    }
    signals::reset_active_flag();
    index.clear();
  }
  signals::reset_watches();
}

// Signals watched for another writer, before this index is built or after, are active beside
// ours: with their compared times at now, they change none of our variables. The second index
// has two levels of bits.
TEST(activity_index, activity_other_writers_signals_ignored) {
  signals::reset_watches();
  constexpr int n = 80;
  static zelk_signal s[n + 3];
  static zelk_signal* vars[n + 3];
  for (int i = 0; i < n + 3; ++i) {
    s[i] = {};
    vars[i] = &s[i];
  }
  static vcd::activity_index first, second;
  first.add_var(&vars[n], 1, effective);  // s[n] and s[n + 1] watched before the second index
  first.add_var(&vars[n + 1], 1, driving);
  first.build();
  for (int i = 0; i < n; ++i)
    second.add_var(&vars[i], 1, i % 2 == 0 ? effective : driving);
  second.build();
  signals::watch_activity(&s[n + 2]);  // after both builds
  struct step_case {
    std::vector<activity> active;
    std::vector<uint32_t> first_changed, second_changed;
  };
  const step_case steps[] = {
      {{{n, true}, {n + 1, false}, {n + 2, true}}, {0, 1}, {}},
      {{{n + 2, true}, {3, false}, {n, true}}, {0}, {3}},
      {{{n + 1, true}, {0, true}, {n - 1, true}}, {1}, {0, uint32_t(n - 1)}},
  };
  zelk_time now = 7;
  for (const step_case& c : steps) {
    play_step(s, now, {c.active});
    for (int i = 0; i < n + 3; ++i)
      s[i].driving_value.i64 = now;  // what a slot of no variable of ours might compare
    std::vector<uint32_t> got_first, got_second;
    first.for_each_changed(now, [&got_first](uint32_t v) { got_first.push_back(v); });
    second.for_each_changed(now, [&got_second](uint32_t v) { got_second.push_back(v); });
    signals::end_watched_step();
    EXPECT_EQ(got_first, c.first_changed) << "at " << now;
    EXPECT_EQ(got_second, c.second_changed) << "at " << now;
    now += 7;
  }
  signals::reset_active_flag();
  first.clear();
  second.clear();
  signals::reset_watches();
}

}  // namespace
