// The growable table: doubling growth, set_last and release.
#include <gtest/gtest.h>

#include "qon-table.hh"

namespace {

using process_like = qon::table<int32_t, 1, 16>;
using signal_like = qon::table<void*, 0, 128>;

TEST(table, table_growth_keeps_entries) {
  process_like t;
  t.init();
  EXPECT_EQ(t.last(), 0);
  EXPECT_EQ(t.max, 16);
  for (int32_t i = 1; i <= 16; ++i)
    t.append(i * 10);
  EXPECT_EQ(t.max, 16);
  t.append(170);
  EXPECT_EQ(t.last(), 17);
  EXPECT_EQ(t.max, 32);
  for (int32_t i = 1; i <= 17; ++i)
    EXPECT_EQ(t[i], i * 10) << i;
  t.free();
  EXPECT_EQ(t.storage, nullptr);
}

TEST(table, table_first_index_zero) {
  signal_like t;
  t.init();
  EXPECT_EQ(t.last(), -1);
  EXPECT_EQ(t.max, 127);
  for (int32_t i = 0; i <= 127; ++i) {
    t.increment_last();
    t[t.last()] = reinterpret_cast<void*>(uintptr_t(i + 1));
  }
  EXPECT_EQ(t.max, 127);
  t.increment_last();  // the 129th signal, index 128
  t[128] = nullptr;
  EXPECT_EQ(t.last(), 128);
  EXPECT_EQ(t.max, 255);
  for (int32_t i = 0; i <= 127; ++i)
    EXPECT_EQ(t[i], reinterpret_cast<void*>(uintptr_t(i + 1))) << i;
  t.free();
}

TEST(table, table_set_last) {
  process_like t;
  t.init();
  for (int32_t i = 1; i <= 10; ++i)
    t.append(i);
  int32_t* storage = t.storage;
  for (int32_t n : {10, 5, 0}) {
    t.set_last(n);
    EXPECT_EQ(t.last(), n);
    EXPECT_EQ(t.storage, storage) << n;
    EXPECT_EQ(t.max, 16) << n;
  }
  EXPECT_EQ(t.length(), 0);
  t.set_last(40);  // 16 -> 32 -> 64
  EXPECT_EQ(t.last(), 40);
  EXPECT_EQ(t.max, 64);
  t.free();
}

TEST(table, table_release_shrinks_to_used) {
  process_like t;
  t.init();
  for (int32_t i = 1; i <= 20; ++i)
    t.append(i);
  t.set_last(5);
  t.release();
  EXPECT_EQ(t.max, 5);
  for (int32_t i = 1; i <= 5; ++i)
    EXPECT_EQ(t[i], i);
  t.append(6);  // doubles from the 5 remaining entries
  EXPECT_EQ(t.max, 10);
  EXPECT_EQ(t[6], 6);
  EXPECT_EQ(t[1], 1);
  t.free();
}

// A design without signals releases an empty table: it must stay usable and keep growing.
TEST(table, table_release_empty_stays_usable) {
  process_like t;
  t.init();
  t.release();
  EXPECT_EQ(t.last(), 0);
  EXPECT_GE(t.max, t.first);
  EXPECT_NE(t.storage, nullptr);
  for (int32_t i = 1; i <= 40; ++i)
    t.append(i);
  EXPECT_GE(t.max, 40);
  for (int32_t i = 1; i <= 40; ++i)
    EXPECT_EQ(t[i], i) << i;
  t.free();

  signal_like s;
  s.init();
  s.release();
  s.release();
  EXPECT_GE(s.max, s.first);
  s.increment_last();
  s[0] = &s;
  s.increment_last();
  s[1] = nullptr;
  EXPECT_EQ(s[0], &s);
  EXPECT_EQ(s.last(), 1);
  s.free();
}

}  // namespace
