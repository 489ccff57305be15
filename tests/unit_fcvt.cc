// Real to decimal text and back: shortest images, fixed-point text, correctly rounded reading,
// and the std.textio bodies built on them.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "qon-fcvt.hh"
#include "zelk.h"

namespace {

using namespace qon::fcvt;

std::string image(double x) {
  char buf[image_length];
  int32_t len = format_image(buf, x);
  return std::string(buf, size_t(len));
}

std::string digits(int32_t prec, double x) {
  char buf[400];
  int32_t len = format_digits(buf, prec, x);
  return std::string(buf, size_t(len));
}

uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

const double nan_pos = std::bit_cast<double>(uint64_t(0x7ff8000000000000));
const double nan_neg = std::bit_cast<double>(uint64_t(0xfff8000000000000));

}  // namespace

TEST(fcvt, fcvt_image_table) {
  struct {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {0.1, "1.0e-1"},
      {0.3, "3.0e-1"},
      {0.1 + 0.2, "3.0000000000000004e-1"},
      {100.0, "1.0e2"},
      {10.0, "1.0e1"},  // the estimate of the decimal exponent is one low here
      {1000.0, "1.0e3"},
      {0.001, "1.0e-3"},
      {12.5, "1.25e1"},
      {1e21, "1.0e21"},
      {1e-7, "1.0e-7"},
      // 1e23 lies exactly halfway between two reals; the margins are strict, so the boundary
      // text is not taken.
      {1e23, "9.999999999999999e22"},
      {123456789.0, "1.23456789e8"},
      {5e-324, "5.0e-324"},
      {DBL_MAX, "1.7976931348623157e308"},
      {-DBL_MAX, "-1.7976931348623157e308"},
      {DBL_MIN, "2.2250738585072014e-308"},  // a power of two: unequal margins
      {9007199254740992.0, "9.007199254740992e15"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {nan_pos, "nan"},
      {nan_neg, "-nan"},
  };
  for (auto& c : cases)
    EXPECT_EQ(image(c.x), c.text) << c.text;
}

TEST(fcvt, fcvt_shortest_digits_and_exponent) {
  struct {
    double x;
    const char* digits;
    int32_t exp;
  } cases[] = {
      {0.0, "0", 1}, {5e-324, "5", -323}, {DBL_MAX, "17976931348623157", 309}, {10.0, "1", 2}, {1000.0, "1", 4},
  };
  for (auto& c : cases) {
    char buf[20];
    to_string_result r = to_string(buf, c.x);
    EXPECT_TRUE(r.is_num);
    EXPECT_EQ(std::string(buf, size_t(r.len)), c.digits);
    EXPECT_EQ(r.exp, c.exp) << c.digits;
  }
}

// Every image of a normal real reads back to it (subnormals read back truncated), and no text
// with one digit less lies strictly inside the real's rounding interval.
TEST(fcvt, fcvt_image_round_trip_shortest) {
  std::mt19937_64 gen(12345);
  for (int i = 0; i < 20000; i++) {
    double x = std::bit_cast<double>(gen());
    if (!std::isfinite(x) || std::fabs(x) < DBL_MIN)
      continue;
    std::string img = image(x);
    from_string_result back = from_string(img);
    ASSERT_TRUE(back.ok) << img;
    ASSERT_EQ(bits(back.value), bits(x)) << img;
    char buf[20];
    int32_t n = to_string(buf, x).len;
    if (n > 1) {
      char shorter[64];
      std::snprintf(shorter, sizeof shorter, "%.*e", n - 2, x);
      long double d = std::strtold(shorter, nullptr);
      long double half_ulp = (std::nextafter(std::fabs(x), INFINITY) - std::fabs(x)) / 2.0L;
      bool on_boundary = std::fabs(d - (long double)x) == half_ulp;
      if (!on_boundary) {
        EXPECT_NE(bits(std::strtod(shorter, nullptr)), bits(x)) << img << " " << shorter;
      }
    }
  }
}

TEST(fcvt, fcvt_digits_table) {
  struct {
    double x;
    int32_t prec;
    const char* text;
  } cases[] = {
      {1.5, 2, "1.50"},     {0.0, 2, "0.00"},     {-0.0, 2, "-0.00"},     {0.125, 2, "0.12"},
      {0.375, 2, "0.37"},   {0.005, 2, "0.00"},   {0.006, 2, "0.01"},     {99.999, 2, "100.00"},
      {0.05, 3, "0.050"},   {0.0004, 3, "0.000"}, {1e-10, 2, "0.00"},     {1000.0, 1, "1000.0"},
      {123.456, 1, "123.5"}, {-2.25, 1, "-2.2"},  {0.5, 0, "5.0e-1"},     {1e21, 1, "1000000000000000000000.0"},
      {INFINITY, 2, "inf"}, {-INFINITY, 2, "-inf"}, {nan_pos, 3, "nan"}, {nan_neg, 3, "-nan"},
  };
  for (auto& c : cases)
    EXPECT_EQ(digits(c.prec, c.x), c.text) << c.x << " " << c.prec;
  for (double x : {1.5, -0.0, 1e-300, DBL_MAX, 5e-324})
    EXPECT_EQ(digits(0, x), image(x));
}

TEST(fcvt, fcvt_digits_short_buffer) {
  char buf[5] = {'#', '#', '#', '#', '#'};
  EXPECT_EQ(format_digits(std::span<char>(buf, 3), 2, 1.5), 4);
  EXPECT_EQ(std::string(buf, 5), "1.5##");
}

TEST(fcvt, fcvt_from_string_table) {
  struct {
    const char* text;
    double value;
  } cases[] = {
      {"-0", -0.0},
      {"+1", 1.0},
      {"1.5e3", 1500.0},
      {"1_000.5", 1000.5},
      {".", 0.0},
      {"e5", 0.0},
      {"1.2.3", 12.3},
      {"1__0", 10.0},
      {"1e5_", 100000.0},
      {"1E-2", 0.01},
      {"0.1", 0.1},
      {"1e23", 1e23},
      {"2.2250738585072014e-308", DBL_MIN},
      {"1.7976931348623157e308", DBL_MAX},
      {"5e-324", 5e-324},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"9007199254740993", 9007199254740992.0},  // tie on the integer path keeps the lower
      {"9007199254740995", 9007199254740994.0},
      {"0.500000000000000055511151231257827021181583404541015625", std::nextafter(0.5, 1.0)},  // tie upwards
      {"1e308", 1e308},
      {"1e309", INFINITY},
      {"-1e309", -INFINITY},
      {"4.9e-324", 0.0},  // the subnormal shift truncates
      {"1e400", INFINITY},
      {"-1e-400", -0.0},
      {"0e99999999999999", 0.0},
      {"0.0000000000000000000000000000001e31", 1.0},
  };
  for (auto& c : cases) {
    from_string_result r = from_string(c.text);
    EXPECT_TRUE(r.ok) << c.text;
    EXPECT_EQ(bits(r.value), bits(c.value)) << c.text;
  }
  for (const char* bad : {"", "-", "+", "_1", "1e", "1e+", "1e_5", " 1", "1 ", "1x", "1e5x", "--1", "1e-"})
    EXPECT_FALSE(from_string(bad).ok) << '"' << bad << '"';
}

// Significands longer than the big numbers hold are cut with a sticky digit; the result is the
// real nearest to the text.
TEST(fcvt, fcvt_from_string_long_digits) {
  std::string third = "0." + std::string(500, '3');
  EXPECT_EQ(bits(from_string(third).value), bits(1.0 / 3.0));
  std::string big = std::string(400, '9');
  EXPECT_EQ(bits(from_string(big).value), bits(INFINITY));
  std::string tiny = "0." + std::string(320, '0') + "123456789012345678901234567890";
  EXPECT_EQ(bits(from_string(tiny).value), 249u);  // 249.87 smallest subnormals, truncated
  std::string just_above_tie = "9007199254740993" + std::string(300, '0') + "1e-301";
  EXPECT_EQ(bits(from_string(just_above_tie).value), bits(9007199254740994.0));
  // Beyond the capacity: the non-zero digit among the dropped ones still breaks the tie.
  std::string cut_above_tie = "9007199254740993" + std::string(400, '0') + "1e-401";
  EXPECT_EQ(bits(from_string(cut_above_tie).value), bits(9007199254740994.0));
  // Cutting never carries a value just below the tie over it.
  std::string cut_below_tie = "9007199254740992" + std::string(400, '9') + "e-400";
  EXPECT_EQ(bits(from_string(cut_below_tie).value), bits(9007199254740992.0));
}

TEST(fcvt, fcvt_from_string_matches_correct_rounding) {
  std::mt19937_64 gen(777);
  std::uniform_int_distribution<int> exp10(-300, 300);
  for (int i = 0; i < 5000; i++) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu%04llue%d", (unsigned long long)(gen() % 100000000000000000ull),
                  (unsigned long long)(gen() % 10000), exp10(gen));
    from_string_result r = from_string(text);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(bits(r.value), bits(std::strtod(text, nullptr))) << text;
  }
}

TEST(textio, textio_write_real) {
  struct {
    double x;
    int32_t ndigits;
    int32_t len;
    const char* text;
  } cases[] = {
      {1.5, 2, 4, "1.50"},
      {1.5, 0, 3, "1.5"},
      {-0.0, 1, 4, "-0.0"},
  };
  for (auto& c : cases) {
    char buf[320];
    zelk_string_bounds b{1, 320, DIR_TO, 320};
    zelk_std_string s{buf, &b};
    int32_t len = -1;
    EXPECT_EQ(std__textio__textio_write_real(&s, &len, c.x, c.ndigits), c.len);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(std::string(buf, size_t(c.len)), c.text);
  }
  // 309 integer digits, the point, 20 zeros: cut at the buffer's end.
  std::string big(330, '0');
  char buf[330];
  std::fill_n(buf, 330, '#');
  zelk_string_bounds b{1, 320, DIR_TO, 320};
  zelk_std_string s{buf, &b};
  int32_t len = 0;
  std__textio__textio_write_real(&s, &len, 1.0e308, 20);
  EXPECT_EQ(len, 330);
  EXPECT_EQ(std::string(buf, 2), "10");
  EXPECT_EQ(buf[319], '0');
  EXPECT_EQ(buf[320], '#');
}

TEST(textio, textio_read_real) {
  struct {
    const char* text;
    double value;
  } cases[] = {{"2.5E-1", 0.25}, {"-0.0", -0.0}, {"1_0.5", 10.5}};
  for (auto& c : cases) {
    std::string t = c.text;
    zelk_string_bounds b{1, int32_t(t.size()), DIR_TO, uint32_t(t.size())};
    zelk_std_string s{t.data(), &b};
    EXPECT_EQ(bits(std__textio__textio_read_real(&s)), bits(c.value)) << c.text;
  }
}
