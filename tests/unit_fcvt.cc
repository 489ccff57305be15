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

// Every image of a finite real reads back to it, subnormals included, and no text with one
// digit less lies strictly inside the real's rounding interval.
TEST(fcvt, fcvt_image_round_trip_shortest) {
  std::mt19937_64 gen(12345);
  for (int i = 0; i < 30000; i++) {
    // One draw in three is a subnormal: its exponent field is cleared.
    uint64_t raw = gen();
    double x = std::bit_cast<double>(i % 3 == 0 ? raw & 0x800fffffffffffffu : raw);
    if (!std::isfinite(x))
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

// Zeros beyond the buffer are counted, not written, and a text too long for a string reports
// INT32_MAX: the length of a huge digit count is known at once.
TEST(fcvt, fcvt_digits_huge_count) {
  EXPECT_EQ(format_digits(std::span<char>(), INT32_MAX - 10, 0.5), INT32_MAX - 8);
  EXPECT_EQ(format_digits(std::span<char>(), INT32_MAX - 3, -1.5), INT32_MAX);
  EXPECT_EQ(format_digits(std::span<char>(), INT32_MAX, 1.0e308), INT32_MAX);
  char buf[8];
  EXPECT_EQ(format_digits(buf, 100000, 2.5), 100002);
  EXPECT_EQ(std::string(buf, 8), "2.500000");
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
      // Exact ties go to the even significand, on the integer and on the fraction path.
      {"9007199254740993", 9007199254740992.0},
      {"9007199254740995", 9007199254740996.0},
      {"0.500000000000000055511151231257827021181583404541015625", 0.5},
      {"0.500000000000000166533453693773481063544750213623046875", 0.5000000000000002220446049250313},
      {"1e308", 1e308},
      {"1e309", INFINITY},
      {"-1e309", -INFINITY},
      {"4.9e-324", 5e-324},  // subnormals round to nearest too
      {"2.4703282292062327e-324", 0.0},  // just below half the smallest subnormal
      {"2.4703282292062328e-324", 5e-324},  // just above it
      {"2.2250738585072011e-308", 2.225073858507201e-308},  // largest subnormal
      {"2.2250738585072013e-308", DBL_MIN},  // rounds up into the normal range
      {"1.7976931348623158e308", DBL_MAX},  // below the half gap above the largest real
      {"1.7976931348623159e308", INFINITY},  // beyond it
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
  EXPECT_EQ(bits(from_string(tiny).value), 250u);  // 249.87 smallest subnormals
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

namespace {

// The C library's conversion is correctly rounded with ties to even: the reference.
void expect_as_strtod(const std::string& text) {
  from_string_result r = from_string(text);
  ASSERT_TRUE(r.ok) << text;
  EXPECT_EQ(bits(r.value), bits(std::strtod(text.c_str(), nullptr))) << text;
}

// The exact decimal expansion of a long double (glibc prints every digit).
std::string exact(long double x) {
  char buf[1200];
  std::snprintf(buf, sizeof buf, "%.1100Le", x);
  std::string t = buf;
  size_t e = t.find('e');
  size_t last = t.find_last_not_of('0', e - 1);
  return t.substr(0, last + 1) + t.substr(e);
}

}  // namespace

// Halfway points between adjacent reals (normal and subnormal), the texts just above and just
// below them, and the boundaries of the range: each exactly, in hundreds of digits.
TEST(fcvt, fcvt_from_string_ties_and_boundaries) {
  std::mt19937_64 gen(4242);
  for (int i = 0; i < 400; i++) {
    uint64_t raw = gen() & 0x7fffffffffffffffu;
    double x = std::bit_cast<double>(i % 2 == 0 ? raw & 0x000fffffffffffffu : raw);
    if (!std::isfinite(x) || !std::isfinite(std::nextafter(x, INFINITY)))
      continue;
    long double mid = ((long double)x + (long double)std::nextafter(x, INFINITY)) / 2;
    std::string t = exact(mid);
    expect_as_strtod(t);
    size_t e = t.find('e');
    expect_as_strtod(t.substr(0, e) + "0000000000001" + t.substr(e));  // just above
    std::string below = t.substr(0, e);
    below.back() = char(below.back() - 1);  // the expansion ends in 5
    expect_as_strtod(below + "9999999999999" + t.substr(e));
  }
  for (double x : {DBL_MAX, DBL_MIN, 5e-324, 2.225073858507201e-308}) {
    long double down = ((long double)x + (long double)std::nextafter(x, 0.0)) / 2;
    long double up = x == DBL_MAX ? (long double)x + (x - (long double)std::nextafter(x, 0.0)) / 2
                                  : ((long double)x + (long double)std::nextafter(x, INFINITY)) / 2;
    expect_as_strtod(exact(up));  // DBL_MAX and a half gap is the first text that overflows
    expect_as_strtod(exact(down));
  }
}

// Random texts of up to 1200 digits with the point anywhere, against the reference.
TEST(fcvt, fcvt_from_string_random_long_texts) {
  std::mt19937_64 gen(99);
  for (int i = 0; i < 3000; i++) {
    size_t n = 1 + gen() % (i % 10 == 0 ? 1200 : 40);
    std::string t;
    for (size_t k = 0; k < n; k++)
      t += char('0' + gen() % 10);
    t.insert(gen() % (n + 1), ".");
    t += "e" + std::to_string(int(gen() % 800) - 400);
    expect_as_strtod(t);
  }
  // The widest numbers: the most digits kept, at both ends of the range.
  for (size_t n : {799, 800, 801, 2000})
    for (int magnitude : {-323, -322, -308, 308, 309}) {
      std::string t = "0.";
      for (size_t k = 0; k < n; k++)
        t += char('1' + gen() % 9);
      expect_as_strtod(t + "e" + std::to_string(magnitude));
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
