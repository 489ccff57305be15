// Growable text: vstrings grow at the end from an inline buffer, rstrings grow at the front.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "qon-rstrings.hh"
#include "qon-to_strings.hh"
#include "qon-vstrings.hh"

namespace vs = qon::vstrings;
namespace rs = qon::rstrings;

TEST(vstrings, vstrings_capacity0_first_append_allocates_32) {
  vs::vstring v;
  EXPECT_EQ(vs::get_address(v), nullptr);
  vs::append(v, 'x');
  EXPECT_NE(vs::get_address(v), nullptr);
  EXPECT_EQ(v.max, 32);
  const std::string more(40, 'y');
  vs::append(v, more);
  EXPECT_EQ(v.max, 64);
  EXPECT_EQ(vs::view(v), "x" + more);
  vs::free(v);
  EXPECT_EQ(v.str, nullptr);
  EXPECT_EQ(v.max, 0);
  EXPECT_EQ(vs::length(v), 0);
}

TEST(vstrings, vstrings_capacity64_moves_to_128_keeping_text) {
  vs::sized_vstring<64> v;
  std::string expected;
  for (int i = 0; i < 64; i++) {
    vs::append(v, char('a' + i % 26));
    expected += char('a' + i % 26);
  }
  // Exactly full: still inline.
  EXPECT_EQ(vs::get_address(v), v.buffer);
  EXPECT_EQ(v.max, 64);
  vs::append(v, "!");
  expected += '!';
  EXPECT_NE(vs::get_address(v), v.buffer);
  EXPECT_EQ(v.max, 128);
  EXPECT_EQ(vs::view(v), expected);

  // Further heap growth goes through realloc and keeps the text too.
  const std::string tail(100, 'z');
  vs::append(v, tail.c_str());
  expected += tail;
  EXPECT_EQ(v.max, 256);
  EXPECT_EQ(vs::view(v), expected);
  vs::free(v);

  // Reusable after free, back in the inline buffer.
  vs::append(v, "ab");
  EXPECT_EQ(vs::get_address(v), v.buffer);
  EXPECT_EQ(vs::view(v), "ab");
}

TEST(vstrings, vstrings_reset_truncate_keep_buffer) {
  vs::sized_vstring<8> v;
  vs::append(v, std::string_view("abcdef"));
  vs::truncate(v, 9);  // above the length: no change
  EXPECT_EQ(vs::view(v), "abcdef");
  vs::truncate(v, 2);
  vs::append(v, 'Z');
  EXPECT_EQ(vs::view(v), "abZ");
  char* buf = vs::get_address(v);
  vs::reset(v);
  EXPECT_EQ(vs::length(v), 0);
  vs::append(v, "q");
  EXPECT_EQ(vs::get_address(v), buf);
  vs::append(v, '\0');
  EXPECT_STREQ(vs::get_c_string(v), "q");
  vs::free(v);
}

TEST(rstrings, rstrings_prepend_b_then_a) {
  rs::rstring r;
  rs::prepend(r, 'b');
  rs::prepend(r, 'a');
  EXPECT_EQ(rs::length(r), 2);
  EXPECT_EQ(r.max, 32);
  EXPECT_EQ(r.first, 31);
  EXPECT_EQ(rs::view(r), "ab");
  rs::free(r);
  EXPECT_EQ(r.str, nullptr);
  EXPECT_EQ(rs::length(r), 0);
}

// Each growth must make the new block's size the new max: the text is measured from the end of
// the block, so a stale max loses or garbles the text at the second growth.
TEST(rstrings, rstrings_growth_past_32_and_64_keeps_text) {
  rs::rstring r;
  std::string expected;
  const char* parts[] = {"0123456789", "abcdefghij", "ABCDEFGHIJ", "klmnopqrst", "KLMNOPQRST",
                         "uvwxyz!?#$", "UVWXYZ%&*+", "9876543210"};
  for (const char* p : parts) {
    rs::prepend(r, p);
    expected = p + expected;
    ASSERT_EQ(rs::length(r), int32_t(expected.size()));
    ASSERT_EQ(rs::view(r), expected);
    ASSERT_GE(r.max, rs::length(r));
  }
  EXPECT_EQ(r.max, 128);
  // The next single character fits before the text without moving it.
  char* before = rs::get_address(r);
  rs::prepend(r, std::string_view(":"));
  EXPECT_EQ(rs::get_address(r), before - 1);
  EXPECT_EQ(rs::view(r), ":" + expected);
  rs::free(r);
}

TEST(rstrings, rstrings_copy_bounded) {
  rs::rstring r;
  rs::prepend(r, "abcde");
  char small[3];
  EXPECT_EQ(rs::copy(r, small), 5);
  EXPECT_EQ(std::string(small, 3), "abc");
  char large[8];
  std::memset(large, '.', sizeof(large));
  EXPECT_EQ(rs::copy(r, large), 5);
  EXPECT_EQ(std::string(large, 8), "abcde...");
  rs::free(r);
}

TEST(to_strings, to_strings_integers_at_buffer_end) {
  struct i32_case {
    int32_t v;
    const char* text;
  };
  for (const i32_case& c : {i32_case{0, "0"}, i32_case{7, "7"}, i32_case{-42, "-42"},
                            i32_case{INT32_MAX, "2147483647"}, i32_case{INT32_MIN, "-2147483648"}}) {
    char buf[qon::to_strings::i32_buffer_length];
    int32_t first = qon::to_strings::to_string(buf, c.v);
    EXPECT_EQ(std::string(buf + first, sizeof(buf) - size_t(first)), c.text) << c.v;
  }
  struct i64_case {
    int64_t v;
    const char* text;
  };
  for (const i64_case& c : {i64_case{int64_t(5000), "5000"}, i64_case{INT64_MAX, "9223372036854775807"},
                            i64_case{INT64_MIN, "-9223372036854775808"}}) {
    char buf[qon::to_strings::i64_buffer_length];
    int32_t first = qon::to_strings::to_string(buf, c.v);
    EXPECT_EQ(std::string(buf + first, sizeof(buf) - size_t(first)), c.text) << c.v;
  }
  // The first index counts from the start of the buffer: eleven characters fill the 32-bit one.
  char b32[qon::to_strings::i32_buffer_length];
  EXPECT_EQ(qon::to_strings::to_string(b32, INT32_MIN), 0);
  char b64[qon::to_strings::i64_buffer_length];
  EXPECT_EQ(qon::to_strings::to_string(b64, INT64_MIN), 1);
}
