// 'value of every scalar kind through the entry points: accepted literals and the exact message
// of each refusal.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <random>
#include <regex>
#include <string>

#include "qon-errors.hh"
#include "qon-fcvt.hh"
#include "qon-options.hh"
#include "qon-to_strings.hh"
#include "zelk.h"

namespace {

const char* const bool_names[] = {"false", "true"};
const zelk_rtin_type_enum boolean_rti = {{ZELK_RTIK_TYPE_B1, 0, 0, 0}, "boolean", 2, bool_names};
const char* const char_names[] = {"nul", "'a'", "'A'", "'b'"};
const zelk_rtin_type_enum chars_rti = {{ZELK_RTIK_TYPE_E8, 0, 0, 0}, "character", 4, char_names};

const zelk_rtin_unit64 fs_unit = {{ZELK_RTIK_UNIT64, 0, 0, 0}, "fs", 1};
const zelk_rtin_unit64 ps_unit = {{ZELK_RTIK_UNIT64, 0, 0, 0}, "ps", 1000};
const zelk_rtin_unit64 ns_unit = {{ZELK_RTIK_UNIT64, 0, 0, 0}, "ns", 1000000};
const zelk_rti_access time_units[] = {&fs_unit.common, &ps_unit.common, &ns_unit.common};
const zelk_rtin_type_physical time_rti = {{ZELK_RTIK_TYPE_P64, 0, 0, 0}, "time", 3, time_units};
const zelk_rtin_type_physical dist_rti = {{ZELK_RTIK_TYPE_P32, 0, 0, 0}, "dist", 3, time_units};

// A string with bounds 1 to its length, alive as long as the holder.
struct vstr {
  std::string s;
  zelk_string_bounds b;
  zelk_std_string fat;
  explicit vstr(std::string t) : s(std::move(t)), b{1, int32_t(s.size()), DIR_TO, uint32_t(s.size())}, fat{s.data(), &b} {}
  const zelk_std_string* operator&() const { return &fat; }
};

enum kind { I64, I32, F64, P64, P32, E8, B1 };

// Every kind's result as a 64-bit pattern, so that one table covers them all.
int64_t value_of(kind k, const std::string& text) {
  vstr v(text);
  switch (k) {
    case I64: return __zelk_value_i64(&v);
    case I32: return __zelk_value_i32(&v);
    case F64: return std::bit_cast<int64_t>(__zelk_value_f64(&v));
    case P64: return __zelk_value_p64(&v, &time_rti.common);
    case P32: return __zelk_value_p32(&v, &dist_rti.common);
    case E8: return __zelk_value_e8(&v, &chars_rti.common);
    case B1: return __zelk_value_b1(&v, &boolean_rti.common);
  }
  return 0;
}

// A regular expression that matches exactly this text.
std::string exactly(const std::string& text) {
  std::string re = "^";
  for (char c : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos)
      re += '\\';
    re += c;
  }
  return re + "$";
}

int64_t real(double d) { return std::bit_cast<int64_t>(d); }

class values : public testing::Test {
 protected:
  void SetUp() override { qon::options::progname = "P"; }
};

}  // namespace

TEST_F(values, values_accepted) {
  struct {
    kind k;
    const char* text;
    int64_t expected;
  } cases[] = {
      {I64, "16#FF#", 255},
      {I64, "-16#ff#", -255},
      {I64, "2:1010:", 10},
      {I64, "1_000", 1000},
      {I64, "1E3", 1000},
      {I64, "16#F#E1", 240},
      {I64, "  +42\xa0", 42},
      {I64, "-9223372036854775808", INT64_MIN},
      {I64, "0E99", 0},
      {I32, "-2147483648", INT32_MIN},
      {F64, "1.5", real(1.5)},
      {F64, "-2.5E-1", real(-0.25)},
      {F64, "0.3", real(0.3)},  // decimal literals are converted exactly, to the nearest real
      {F64, "3000000000.0", real(3e9)},
      {F64, "123456789012345678901234567890", real(123456789012345678901234567890.0)},
      {F64, "1_2.5", real(12.5)},
      // An underscore between two digits of the fraction or of the exponent.
      {F64, "1.0_1", real(1.01)},
      {F64, "1.5_5", real(1.55)},
      {F64, "1.000_5", real(1.0005)},
      {F64, "1.5e1_0", real(1.5e10)},
      {F64, "1_0.2_5e-0_1", real(1.025)},
      {F64, "16#F.8_8#", real(15.53125)},
      {F64, "1.7976931348623157e308", real(1.7976931348623157e308)},
      {F64, "4.9e-324", real(5e-324)},
      {F64, "1.5e+", real(1.5)},
      {F64, "5", real(5.0)},
      {F64, "-5", real(-5.0)},
      {F64, ".5", real(0.5)},
      {F64, "16#F.8#", real(15.5)},
      {F64, "16#1.0#E1", real(16.0)},
      {F64, "1.0e-999999999", real(0.0)},
      {P64, "5 ns", 5000000},
      {P64, "1.5 ps", 1500},
      {P64, "-1.5 ps", -1500},
      {P64, "NS", 1000000},
      {P64, " 2  ps ", 2000},
      {P32, "3 ps", 3000},
      {B1, "TRUE", 1},
      {B1, " false ", 0},
      {E8, "'a'", 1},
      {E8, "'A'", 2},
      {E8, "Nul", 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(value_of(c.k, c.text), c.expected) << c.text;
}

// real'value of real'image gives back every finite real, subnormals included.
TEST_F(values, values_real_image_round_trip) {
  std::mt19937_64 gen(2008);
  for (int i = 0; i < 20000; i++) {
    uint64_t raw = gen();
    double x = std::bit_cast<double>(i % 4 == 0 ? raw & 0x800fffffffffffffu : raw);
    if (!std::isfinite(x))
      continue;
    char buf[qon::fcvt::image_length];
    int32_t len = qon::fcvt::format_image(buf, x);
    std::string img(buf, size_t(len));
    ASSERT_EQ(value_of(F64, img), real(x)) << img;
  }
}

TEST_F(values, values_refused_bad) {
  struct {
    kind k;
    const char* text;
    const char* message;
  } cases[] = {
      {I64, "1e-3", "'value: negativ exponent not allowed"},
      {I64, "12x", "'value: missing digit"},
      {I64, "-", "'value: missing digit"},
      {I64, "12 x", "'value: trailing characters after blank"},
      {I64, "17#1#", "'value: bad base"},
      {I64, "16#FG#", "'value: digit expected"},
      {I64, "1E1x", "'value: digit expected"},
      {I64, "16#FF", "'value: incorrect or missing sign number"},
      {I64, "   ", "'value: empty string"},
      {I64, "", "'value: empty string"},
      {I64, "9223372036854775808", "'value: integer value out of range"},
      {I64, "2E63", "'value: integer value out of range"},
      {I32, "2147483648", "'value: integer value out of range"},
      {F64, "1.0e309", "'value: real value out of range"},
      {F64, "-1.0e309", "'value: real value out of range"},
      {F64, "16#1.0#E300", "'value: real value out of range"},
      {F64, "1.0e309 ", "'value: real value out of range"},
      {F64, "2#1.2#", "'value: digit expected"},
      {F64, "16#FG.8#", "'value: digit expected"},  // letters are extended digits to the grammar
      {F64, "1#1#", "'value: bad base"},
      {F64, "16#F", "'value: incorrect or missing sign number"},
      {F64, "1.5E", "'value: missing digit"},
      {F64, "+", "'value: missing digit"},
      {F64, ".", "'value: missing digit"},
      {F64, "E5", "'value: missing digit"},
      {F64, "16#.#", "'value: missing digit"},
      {P64, "5 xs", "'value: unit 'xs' not in physical type 'time'"},
      {P64, "5ns", "'value: unit '5ns' not in physical type 'time'"},
      {P64, "1e2x ns", "'value: digit expected"},
      {P64, "9223372036854775807 ns", "'value: physical value out of range"},
      {P32, "3000000 ns", "'value: physical value out of range"},
      {B1, "maybe", "'value: 'maybe' not in enumeration 'boolean'"},
      {E8, " 'B' ", "'value: ''B'' not in enumeration 'character'"},
      {E8, "\xa0", "'value: empty string"},
  };
  for (auto& c : cases) {
    std::string expected = std::string("P:error: ") + c.message + "\n";
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          value_of(c.k, c.text);
        },
        testing::ExitedWithCode(1), exactly(expected))
        << c.text;
  }
}

// An underscore stands only between two digits (extended digits in a based literal), in every
// part of every numeric literal; anywhere else it is the one refusal below.
TEST_F(values, values_underscores) {
  struct {
    kind k;
    const char* text;
    int64_t expected;
  } accepted[] = {
      {I64, "1_6#F_F#", 255},
      {I64, "2#1_0#E1_0", 2048},
      {I64, "1E1_0", 10000000000},
      {I32, "-2_147_483_648", INT32_MIN},
      {F64, "1_0.5", real(10.5)},
      {F64, "1_0.2_5e-0_1", real(1.025)},
      {F64, "1.0e1_0", real(1.0e10)},
      {F64, "1_6#F_F.8_8#E1", real(4088.5)},
      {P64, "1_0 ns", 10000000},
      {P64, "1_0.2_5 ps", 10250},
      {P32, "1_0 ps", 10000},
  };
  for (auto& c : accepted)
    EXPECT_EQ(value_of(c.k, c.text), c.expected) << c.text;

  struct {
    kind k;
    const char* text;
  } refused[] = {
      {I64, "_1"},       {I64, "-_1"},       {I64, "1__0"},      {I64, "1_"},        {I64, "1_ "},
      {I64, "1_e1"},     {I64, "1e_1"},      {I64, "1e+_1"},     {I64, "1e1_"},      {I64, "1e1__0"},
      {I64, "1_#F#"},    {I64, "16#_F#"},    {I64, "16#F_#"},    {I64, "16#F__F#"},  {I64, "16#F#_"},
      {I32, "1__0"},     {F64, "_"},         {F64, "_1.5"},      {F64, "1_.5"},      {F64, "1__0.5"},
      {F64, "1._5"},     {F64, "1.5_"},      {F64, "1.0__1"},    {F64, "-._e1"},     {F64, "1.5e_1"},
      {F64, "1.5e+_1"},  {F64, "1.5e-_1"},   {F64, "1.5e1_"},    {F64, "1.5_e1"},    {F64, "16#_F.8#"},
      {F64, "16#F_.8#"}, {F64, "16#F._8#"},  {F64, "16#F.8_#"},  {F64, "16#F.8#_"},  {P64, "1__0 ns"},   {P64, "_1 ns"},
      {P64, "1._5 ps"},  {P64, "1.5_ ps"},   {P64, "1e_1 ns"},   {P32, "1_ ps"},
  };
  for (auto& c : refused)
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          value_of(c.k, c.text);
        },
        testing::ExitedWithCode(1), "^P:error: 'value: incorrect underscore\n$")
        << c.text;

  // Letters are extended digits to the grammar: one above the base after an underscore is a
  // wrong digit, not a misplaced underscore.
  for (const char* text : {"16#F_G#", "2#1_2#", "16#F_\xe9#"})
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          value_of(I64, text);
        },
        testing::ExitedWithCode(1), "^P:error: 'value: digit expected\n$")
        << text;
}

// Every short text over a few symbols against the grammar of the literal: the scanners accept
// (or find out of range) exactly the texts it derives, whatever the underscores.
TEST_F(values, values_underscore_grammar) {
  using namespace qon::to_strings;
  const std::regex integer("[+-]?1(_?1)*(E\\+?1(_?1)*)?");
  // The exponent of a real may hold a sign alone, read as 0.
  const std::regex real("-?(1(_?1)*(\\.(1(_?1)*)?)?|\\.1(_?1)*)(E(-?1(_?1)*|-))?");
  auto check = [](const std::string& text, const std::regex& grammar, value_status st) {
    bool derived = std::regex_match(text, grammar);
    EXPECT_EQ(derived, st == VALUE_OK || st == VALUE_ERR_OVERFLOW) << text << " status " << int(st);
  };
  std::function<void(std::string, const char*, bool)> all = [&](std::string text, const char* symbols, bool is_real) {
    if (!text.empty()) {
      auto n = int32_t(text.size());
      if (is_real)
        check(text, real, value_f64(text.data(), n, 0).status);
      else
        check(text, integer, value_i64(text.data(), n, 0).status);
    }
    if (text.size() < 7)
      for (const char* c = symbols; *c != 0; c++)
        all(text + *c, symbols, is_real);
  };
  all("", "1_E+-", false);
  all("", "1_.E-", true);
}

// The rule as compiled code reaches it: the end of the digits, and the underscore left there.
TEST_F(values, values_literal_digits) {
  struct {
    const char* text;
    uint32_t pos;
    uint8_t based;
    uint32_t end;
  } cases[] = {
      {"1_000x", 0, 0, 5}, {"1__0", 0, 0, 1}, {"1_", 0, 0, 1},    {"_1", 0, 0, 0},   {"12_a", 0, 0, 2},
      {"F_F#", 0, 1, 3},   {"F_F#", 0, 0, 0}, {"x1_2", 1, 0, 4},  {"1_2", 1, 0, 1},  {"", 0, 0, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(__zelk_literal_digits(c.text, c.pos, uint32_t(strlen(c.text)), c.based), c.end) << c.text;
}

TEST_F(values, values_physical_rti_bad) {
  vstr v("1 fs");
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        __zelk_value_p64(&v, &dist_rti.common);
      },
      testing::ExitedWithCode(1), "^P:error: Physical_Type_64'value: incorrect RTI\n$");
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        __zelk_value_p32(&v, &time_rti.common);
      },
      testing::ExitedWithCode(1), "^P:error: Physical_Type_32'value: incorrect RTI\n$");
}

// The scanners report where they stopped instead of failing.
TEST_F(values, values_scanner_status) {
  const char text[] = "12 x";
  qon::to_strings::value_i64_result r = qon::to_strings::value_i64(text, 4, 0);
  EXPECT_EQ(r.status, qon::to_strings::VALUE_ERR_TRAILING_CHARS);
  EXPECT_EQ(r.pos, 3u);
  qon::to_strings::value_i64_result ok = qon::to_strings::value_i64(text, 2, 0);
  ASSERT_EQ(ok.status, qon::to_strings::VALUE_OK);
  EXPECT_EQ(ok.val, 12);
  auto s = qon::to_strings::remove_whitespaces(" \xa0" "ab\xa0 ", 6, 0);
  EXPECT_EQ(s.start, 2);
  EXPECT_EQ(s.end, 4);
}
