// The waveform writers' change finder: after the updates of a time step, the variables holding a
// signal that was active in any of them, each once and in variable order.
#include <gtest/gtest.h>

#include <vector>

#include "qon-signals.hh"
#include "qon-vcd.hh"

namespace {

using namespace qon;

TEST(activity_index, activity_candidates_by_step) {
  signals::reset_watches();
  zelk_signal s[6] = {};  // s[5] belongs to no variable
  zelk_signal* const v0[] = {&s[2], &s[0]};
  zelk_signal* const v1[] = {&s[0]};         // shares s[0] with v0
  zelk_signal* const v2[] = {&s[3], &s[3]};  // holds one signal twice
  zelk_signal* const v3[] = {&s[1]};
  zelk_signal* const v4[] = {&s[4]};
  // Static like the writers' own: clear() leaves it empty but ready, its tables allocated.
  static vcd::activity_index index;
  index.add_var(v0, 2);
  index.add_var(v1, 1);
  index.add_var(v2, 2);
  index.add_var(v3, 1);
  index.add_var(v4, 1);
  index.build();

  struct step_case {
    std::vector<std::vector<int>> updates;  // the signals active in each update of the step
    std::vector<int32_t> candidates;
  };
  // A step has at least one cycle; the last one's signals are still on the active list when
  // the step ends, and the next step's first reset clears them.
  const step_case steps[] = {
      {{{3}, {0, 5}}, {0, 1, 2}},
      {{{4}, {1}, {1, 4}}, {3, 4}},
      {{{}}, {}},
      {{{5}}, {}},
      {{{2}, {3}, {2}}, {0, 2}},
  };
  for (const step_case& c : steps) {
    for (const auto& update : c.updates) {
      signals::reset_active_flag();  // as a cycle does before its update
      for (auto it = update.rbegin(); it != update.rend(); ++it) {
        s[*it].clear_link = signals::active_clear_list;
        signals::active_clear_list = &s[*it];
      }
    }
    auto got = index.step_candidates();
    EXPECT_EQ(std::vector<int32_t>(got.begin(), got.end()), c.candidates) << "step " << (&c - steps);
    index.end_step();
    signals::end_watched_step();
  }
  EXPECT_EQ(signals::activity_notes, signals::NOTE_WATCH);
  signals::active_clear_list = nullptr;
  index.clear();
  signals::reset_watches();
}

}  // namespace
