// Text output of the run time and the bounded-string helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "qon-astdio.hh"
#include "qon-options.hh"
#include "qon-strings.hh"
#include "support/capture.hh"

namespace {

struct output_case {
  std::function<void(FILE*)> write;
  const char* expected;
};

void expect_outputs(const std::vector<output_case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(written(cases[i].write), cases[i].expected) << "case " << i;
}

using namespace qon::astdio;

TEST(text, text_integers) {
  expect_outputs({
      {[](FILE* f) { put_i32(f, 0); }, "0"},
      {[](FILE* f) { put_i32(f, -7); }, "-7"},
      {[](FILE* f) { put_i32(f, INT32_MIN); }, "-2147483648"},
      {[](FILE* f) { put_i32(f, INT32_MAX); }, "2147483647"},
      {[](FILE* f) { put_u32(f, UINT32_MAX); }, "4294967295"},
      {[](FILE* f) { put_i64(f, INT64_MIN); }, "-9223372036854775808"},
      {[](FILE* f) { put_i64(f, 1000); }, "1000"},
      {[](FILE* f) { put_u64(f, UINT64_MAX); }, "18446744073709551615"},
      {[](FILE* f) { put_u64(f, 0); }, "0"},
  });
}

TEST(text, text_addresses) {
  expect_outputs({
      {[](FILE* f) { put(f, static_cast<const void*>(nullptr)); }, "0000000000000000"},
      {[](FILE* f) { put(f, reinterpret_cast<const void*>(uintptr_t(0x1234ABCDu))); }, "000000001234ABCD"},
      {[](FILE* f) { put(f, reinterpret_cast<const void*>(uintptr_t(0xFEDCBA9876543210u))); },
       "FEDCBA9876543210"},
  });
}

TEST(text, text_strings_and_vhdl_forms) {
  expect_outputs({
      {[](FILE* f) { put(f, std::string_view{}); }, ""},
      {[](FILE* f) { put_line(f, "ab"); }, "ab\n"},
      {[](FILE* f) { vhdl::put_str_len(f, 3, "abcdef"); }, "abc"},
      {[](FILE* f) { vhdl::put_str_len(f, 'a', nullptr); }, "'a'"},
      {[](FILE* f) { vhdl::put_dir(f, DIR_TO); }, " to "},
      {[](FILE* f) { vhdl::put_dir(f, DIR_DOWNTO); }, " downto "},
  });
}

class text_time : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = qon::options::time_resolution_scale; }
  void TearDown() override { qon::options::time_resolution_scale = saved_; }
  static std::string time_text(zelk_time t) {
    return written([t](FILE* f) { vhdl::put_time(f, t); });
  }
  int32_t saved_ = 0;
};

TEST_F(text_time, text_put_time_fs) {
  qon::options::time_resolution_scale = 5;
  struct {
    zelk_time t;
    const char* expected;
  } cases[] = {
      {0, "0ms"},
      {5000000, "5ns"},
      {1500000, "1500ps"},
      {7000000000000000, "7000ms"},
      {-2000000, "-2ns"},
      {1, "1fs"},
      {INT64_MIN, "-Inf"},
      {INT64_MAX, "9223372036854775807fs"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(time_text(c.t), c.expected) << c.t;
}

TEST_F(text_time, text_put_time_stops_at_ms) {
  qon::options::time_resolution_scale = 3;  // ns
  EXPECT_EQ(time_text(5000), "5us");
  EXPECT_EQ(time_text(2000000000), "2000ms");
}

using namespace qon::strings;

TEST(strings, strings_whitespace) {
  EXPECT_TRUE(is_whitespace(' '));
  EXPECT_TRUE(is_whitespace(nbsp));
  EXPECT_EQ(nbsp, char(160));
  for (char c : {'\t', '\n', '\r', 'a', '\0'})
    EXPECT_FALSE(is_whitespace(c)) << int(c);

  struct {
    bounded_string s;
    int32_t first_pos, last_pos;
  } cases[] = {
      {{"  ab", 1}, 3, 4},
      {{"ab  ", 1}, 1, 2},
      {{"   ", 1}, -1, -1},
      {{"", 1}, -1, -1},
      {{"\xA0x\xA0", 5}, 6, 6},
      {{"\tx\t", 0}, 0, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_non_whitespace_pos(c.s), c.first_pos) << std::string(c.s.data, c.s.last - c.s.first + 1);
    EXPECT_EQ(last_non_whitespace_pos(c.s), c.last_pos) << std::string(c.s.data, c.s.last - c.s.first + 1);
  }
}

TEST(strings, strings_find) {
  const bounded_string s("abcabc", 1);
  EXPECT_EQ(find(s, 'c'), 3);
  EXPECT_EQ(find(s, 'z'), -1);
  EXPECT_EQ(find(s, 'c', 3), 3);
  EXPECT_EQ(find(s, 'c', 4), 6);
  EXPECT_EQ(find(s, 'c', 7), -1);
  EXPECT_EQ(find(s, 'a', -3), 1);
  EXPECT_EQ(find(bounded_string("", 1), 'a'), -1);
  EXPECT_EQ(new_line_pos(bounded_string("ab\ncd\n", 10)), 12);
  EXPECT_EQ(new_line_pos(bounded_string("abcd", 0)), -1);
  // A sub-range: only the characters of the range are searched.
  const char text[] = "x\ny";
  EXPECT_EQ(new_line_pos(bounded_string(text + 2, 2, 2)), -1);
}

TEST(strings, strings_to_lower) {
  EXPECT_EQ(to_lower('A'), 'a');
  EXPECT_EQ(to_lower('Z'), 'z');
  for (char c : {'a', 'z', '@', '[', '0', '_', char(0xC9), char(0xDE)})
    EXPECT_EQ(to_lower(c), c) << int(c);
}

TEST(strings, strings_value) {
  struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"0042", 42}, {"4a", -1}, {"", 0}, {"0", 0}, {" 1", -1}, {"-1", -1},
      {"2147483647", INT32_MAX},
      {"2147483648", -1},  // does not fit in a natural
      {"99999999999999999999", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(value(bounded_string(c.text, 1)), c.expected) << c.text;

  EXPECT_EQ(value('0'), 0);
  EXPECT_EQ(value('9'), 9);
  for (char c : {'/', ':', 'a', ' '})
    EXPECT_EQ(value(c), -1) << c;
}

}  // namespace
