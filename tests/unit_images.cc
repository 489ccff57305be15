// 'image and to_string of every scalar kind through the entry points, with the results on the
// secondary stack of a current process.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-unithread.hh"
#include "support/qon_once.hh"
#include "zelk.h"

namespace {

// Literal names are stored in position order, so position 0 reads "false" and position 1 "true".
// The 2 in the next declaration is the number of names and has to follow the table.
const char* const bool_names[] = {"false", "true"};
const zelk_rtin_type_enum boolean_rti = {{ZELK_RTIK_TYPE_B1, 0, 0, 0}, "boolean", 2, bool_names};

// Identifiers, character literals and an extended identifier holding a doubled backslash.
const char* const mixed_names[] = {"idle", "'a'", "'A'", "\\a\\\\b\\", "'''"};
// The count 5 makes 0 to 4 the valid positions, which is why the checked test below expects 5 to
// be refused.
const zelk_rtin_type_enum mixed_rti = {{ZELK_RTIK_TYPE_E8, 0, 0, 0}, "mixed", 5, mixed_names};
// A subtype has no literals of its own and points to its base. Some cases pass it in place of
// mixed_rti to show that the names are still found, and that a refusal names 'mixed' rather than
// 'mixed_sub'.
const zelk_rtin_subtype_scalar mixed_sub = {{ZELK_RTIK_SUBTYPE_SCALAR, 0, 0, 0}, "mixed_sub", &mixed_rti.common,
                                            ZELK_LOC_OFF(0)};

// Each unit gets its own spelling as its name and its size in fs as its value. Sizes must fit in
// 64 signed bits: hr is 3.6e18 against a limit of about 9.22e18.
#define UNIT(n, v) const zelk_rtin_unit64 n##_unit = {{ZELK_RTIK_UNIT64, 0, 0, 0}, #n, v}
UNIT(fs, 1);
UNIT(ps, 1000);
UNIT(ns, 1000000);
UNIT(us, 1000000000);
UNIT(ms, 1000000000000);
UNIT(sec, 1000000000000000);
UNIT(min, 60000000000000000);
UNIT(hr, 3600000000000000000);
#undef UNIT
// Ascending, from fs to hr. The count 8 in time_rti has to match this table.
const zelk_rti_access time_units[] = {&fs_unit.common, &ps_unit.common, &ns_unit.common,  &us_unit.common,
                                      &ms_unit.common, &sec_unit.common, &min_unit.common, &hr_unit.common};
const zelk_rtin_type_physical time_rti = {{ZELK_RTIK_TYPE_P64, 0, 0, 0}, "time", 8, time_units};
const zelk_rtin_subtype_scalar time_sub = {{ZELK_RTIK_SUBTYPE_SCALAR, 0, 0, 0}, "time", &time_rti.common,
                                           ZELK_LOC_OFF(0)};

// The results live on the common stack of a sensitized (elaboration-like) current process,
// released after each test.
class images : public testing::Test {
 protected:
  // The process gets its state before it becomes current, and the mark comes last, so that it is
  // taken with proc_ as the current process.
  void SetUp() override {
    qon_init_once();
    qon::options::progname = "P";
    saved_ = qon::unithread::current_process;
    proc_.state = qon::processes::STATE_SENSITIZED;
    __zelk_set_current_process(&proc_);
    mark_ = __zelk_stack2_mark();
  }
  void TearDown() override {
    // Release comes first, while the process under which the mark was taken is still current. The
    // old pointer is then put back because proc_ dies with the fixture.
    __zelk_stack2_release(mark_);
    qon::unithread::current_process = saved_;
  }

  // The text of a result, after checking its bounds are 1 to the length, ascending.
  static std::string text(const zelk_std_string& r) {
    // An empty result has to be the null range 1 to 0, with length 0. The text is copied out, so
    // the string stays valid when the same r is filled again.
    EXPECT_EQ(r.bounds->left, 1);
    EXPECT_EQ(r.bounds->dir, DIR_TO);
    EXPECT_EQ(r.bounds->right, int32_t(r.bounds->length));
    return std::string(static_cast<const char*>(r.base), r.bounds->length);
  }

  qon::processes::process_type proc_{};
  qon::processes::process_type* saved_ = nullptr;
  uint64_t mark_ = 0;
};

// Unlike text(), this checks no bounds. The callable has to fill r, because the bounds are
// dereferenced unconditionally.
template <typename F>
std::string run(F f) {
  zelk_std_string r{};
  f(&r);
  return std::string(static_cast<const char*>(r.base), r.bounds->length);
}

}  // namespace

TEST_F(images, images_enumerations) {
  zelk_std_string r;
  struct {
    zelk_rti_access rti;
    uint8_t pos;
    const char* image;
    const char* to_string;
  } cases[] = {
      {&boolean_rti.common, 1, "true", "true"},
      {&boolean_rti.common, 0, "false", "false"},
      {&mixed_rti.common, 0, "idle", "idle"},
      {&mixed_rti.common, 1, "'a'", "a"},
      {&mixed_sub.common, 2, "'A'", "A"},
      {&mixed_rti.common, 3, "\\a\\\\b\\", "a\\b"},
      {&mixed_rti.common, 4, "'''", "'"},
  };
  // Both position widths run over the same descriptors and must agree. Each result is read before
  // the next call refills r.
  for (auto& c : cases) {
    __zelk_image_e8(&r, c.pos, c.rti);
    EXPECT_EQ(text(r), c.image);
    __zelk_to_string_e8(&r, c.pos, c.rti);
    EXPECT_EQ(text(r), c.to_string);
    __zelk_image_e32(&r, c.pos, c.rti);
    EXPECT_EQ(text(r), c.image);
    __zelk_to_string_e32(&r, c.pos, c.rti);
    EXPECT_EQ(text(r), c.to_string);
  }
  __zelk_image_b1(&r, 1, &boolean_rti.common);
  EXPECT_EQ(text(r), "true");
  __zelk_to_string_b1(&r, 0, &boolean_rti.common);
  EXPECT_EQ(text(r), "false");
  __zelk_to_string_char(&r, 'x');
  EXPECT_EQ(text(r), "x");
  // Positions 2, 1 and 4 are 'A', 'a' and ''', so the characters join to Aa' without their quotes.
  const uint8_t elts[] = {2, 1, 4};
  __zelk_array_char_to_string_e8(&r, elts, 3, &mixed_rti.common);
  EXPECT_EQ(text(r), "Aa'");
  const uint32_t elts32[] = {1, 1};
  __zelk_array_char_to_string_e32(&r, elts32, 2, &mixed_rti.common);
  EXPECT_EQ(text(r), "aa");
  // A count of 0 gives the empty text even though elts holds three positions.
  __zelk_array_char_to_string_b1(&r, elts, 0, &mixed_rti.common);
  EXPECT_EQ(text(r), "");
}

// A position outside its type: the checked run refuses it before reading the literal table.
TEST_F(images, images_enumeration_position_checked) {
  // Positions 2 and 5 are the first ones past the end of their types. The to_string entry points
  // report under 'image as well.
  struct {
    void (*f)(zelk_std_string*, uint8_t, zelk_rti_access);
    zelk_rti_access rti;
    uint8_t pos;
    const char* message;
  } cases[] = {
      {__zelk_image_b1, &boolean_rti.common, 2, "'image: position 2 not in enumeration 'boolean'"},
      {__zelk_to_string_b1, &boolean_rti.common, 255, "'image: position 255 not in enumeration 'boolean'"},
      {__zelk_image_e8, &mixed_sub.common, 5, "'image: position 5 not in enumeration 'mixed'"},
      {__zelk_to_string_e8, &mixed_rti.common, 9, "'image: position 9 not in enumeration 'mixed'"},
  };
  // Each refusal ends its process, so it runs in a death-test child. Setting checks there leaves
  // the parent's option alone, and the errors go to stderr because that is the output the pattern
  // is matched against.
  for (auto& c : cases)
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          qon::options::checks = true;
          zelk_std_string r;
          c.f(&r, c.pos, c.rti);
        },
        testing::ExitedWithCode(1), std::string("^P:error: ") + c.message + "\n") << c.pos;
  // 70000 does not fit in 8 bits and would be 112 if cut to a byte, so the message shows that the
  // full 32-bit position is compared and printed.
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        qon::options::checks = true;
        zelk_std_string r;
        __zelk_to_string_e32(&r, 70000, &mixed_rti.common);
      },
      testing::ExitedWithCode(1), "^P:error: 'image: position 70000 not in enumeration 'mixed'\n");
  // The last position of each type is its own.
  qon::options::checks = true;
  // These calls succeed and run in the test process itself, so checks has to be switched off again
  // at the end for the tests that follow.
  zelk_std_string r;
  __zelk_image_b1(&r, 1, &boolean_rti.common);
  EXPECT_EQ(text(r), "true");
  const uint8_t elts[] = {4, 1};
  __zelk_array_char_to_string_e8(&r, elts, 2, &mixed_rti.common);
  EXPECT_EQ(text(r), "'a");
  qon::options::checks = false;
}

TEST_F(images, images_integers_and_reals) {
  zelk_std_string r;
  struct {
    int64_t v;
    const char* text;
  } i32[] = {{0, "0"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}, {-7, "-7"}};
  for (auto& c : i32) {
    __zelk_image_i32(&r, int32_t(c.v));
    EXPECT_EQ(text(r), c.text);
    __zelk_to_string_i32(&r, int32_t(c.v));
    EXPECT_EQ(text(r), c.text);
  }
  __zelk_image_i64(&r, INT64_MIN);
  EXPECT_EQ(text(r), "-9223372036854775808");
  __zelk_to_string_i64(&r, 1000000000000);
  EXPECT_EQ(text(r), "1000000000000");

  struct {
    double v;
    const char* text;
  } reals[] = {{1.0, "1.0"}, {-12.5, "-1.25e1"}, {0.001, "1.0e-3"}, {INFINITY, "inf"}, {-0.0, "-0.0"}};
  for (auto& c : reals) {
    __zelk_image_f64(&r, c.v);
    EXPECT_EQ(text(r), c.text);
    __zelk_to_string_f64(&r, c.v);
    EXPECT_EQ(text(r), c.text);
    // A digit count of 0 selects the default form, not zero decimals: -12.5 stays -1.25e1.
    __zelk_to_string_f64_digits(&r, c.v, 0);
    EXPECT_EQ(text(r), c.text);
  }
  __zelk_to_string_f64_digits(&r, 1.5, 2);
  EXPECT_EQ(text(r), "1.50");
  // The largest double has 309 integer digits, so with the sign, the point and three decimals the
  // text is 314 characters long.
  __zelk_to_string_f64_digits(&r, -DBL_MAX, 3);
  EXPECT_EQ(text(r).size(), 1u + 309 + 1 + 3);
}

TEST_F(images, images_real_format) {
  struct {
    const char* fmt;
    const char* text;  // the empty text for a format of any other form
  } cases[] = {
      {"%.3f", "1.500"}, {"%e", "1.500000e+00"}, {"x=%+8.2f%%", "x=   +1.50%"}, {"%G", "1.5"},
      {"%d", ""},        {"%s", ""},             {"%f %f", ""},               {"%*f", ""},
      {"%lf", ""},       {"plain", ""},          {"%", ""},
  };
  for (auto& c : cases) {
    // The format descriptor only points at f and b, so both have to outlive the call.
    std::string f = c.fmt;
    zelk_string_bounds b{1, int32_t(f.size()), DIR_TO, uint32_t(f.size())};
    zelk_std_string fmt{f.data(), &b};
    EXPECT_EQ(run([&](zelk_std_string* r) { __zelk_to_string_f64_format(r, 1.5, &fmt); }), c.text) << c.fmt;
  }
  auto formatted = [&](std::string f, double v) {
    zelk_string_bounds b{1, int32_t(f.size()), DIR_TO, uint32_t(f.size())};
    zelk_std_string fmt{f.data(), &b};
    return run([&](zelk_std_string* r) { __zelk_to_string_f64_format(r, v, &fmt); });
  };
  // The full text would be 200 characters wide; 127 are kept.
  EXPECT_EQ(formatted("%200f", 1.5).size(), 127u);
  // Any width and precision cost no more than the 127 characters kept, which stay those of the
  // full text: the exact expansion of a double, its padding.
  const std::string third = formatted("%.1100f", 1.0 / 3).substr(0, 127);
  // The double nearest 1/3 has 54 decimals and only zeros after them, so any precision from 1100
  // up gives the same first 127 characters. The third format's precision does not fit even in 64
  // bits.
  for (const char* f : {"%.100000000f", "%.2147483647f", "%.99999999999999999999f", "%.1101f"})
    EXPECT_EQ(formatted(f, 1.0 / 3), third) << f;
  // These are the digits of the double nearest 0.1, not of 0.1 itself.
  EXPECT_EQ(formatted("%.2147483647e", 0.1).substr(0, 20), "1.000000000000000055");
  // Padding on the left fills all 127 places, so the number itself falls past the cut. In the next
  // case the padding is on the right and the closing bar is lost instead.
  EXPECT_EQ(formatted("%2147483647f", 1.5), std::string(127, ' '));
  EXPECT_EQ(formatted("%-2147483647.1f|", 1.5), "1.5" + std::string(124, ' '));
  // Zero padding goes between the sign and the digits, so the minus stays in front.
  EXPECT_EQ(formatted("%+02147483647.3f", -2.5), "-" + std::string(126, '0'));
  EXPECT_EQ(formatted("a%%%.2147483647f", 0.5).substr(0, 6), "a%0.50");
  EXPECT_EQ(formatted("%.5f", 1.0 / 3), "0.33333");
}

TEST_F(images, images_physical) {
  zelk_std_string r;
  // This is 5 ns, yet the image stays in fs and does not choose a larger unit.
  __zelk_image_p64(&r, 5000000, &time_rti.common);
  EXPECT_EQ(text(r), "5000000 fs");
  // The most negative value has no positive counterpart in 64 bits, so its text cannot come from
  // simply negating it.
  __zelk_to_string_p64(&r, INT64_MIN, &time_sub.common);
  EXPECT_EQ(text(r), "-9223372036854775808 fs");
  __zelk_image_p32(&r, -3, &time_rti.common);
  EXPECT_EQ(text(r), "-3 fs");

  struct {
    int64_t v;
    const zelk_rtin_unit64& unit;
    const char* text;
  } cases[] = {
      {1500, ps_unit, "1.5 ps"},
      {3000, ps_unit, "3 ps"},
      {0, ps_unit, "0 ps"},
      {5, ns_unit, "0.000005 ns"},
      {-2500, ps_unit, "-2.5 ps"},
      {INT64_MIN, fs_unit, "-9223372036854775808 fs"},
      {INT64_MIN, sec_unit, "-9223.372036854775808 sec"},
      {90000000000000000, min_unit, "1.5 min"},
      {120000000000000000, min_unit, "2 min"},
      {20000000000000000, min_unit, "0.33333333333333333333 min"},
      {-5400000000000000000, hr_unit, "-1.5 hr"},
  };
  for (auto& c : cases) {
    // Only the unit's value is passed, so its name has to be found from that value in the type.
    // 1500 fs over 1000 gives 1.5 ps, exact quotients such as 3 ps carry no point, and
    // 20000000000000000 over 60000000000000000 is a third, whose endless decimals are cut.
    __zelk_time_to_string_unit(&r, c.v, c.unit.value, &time_sub.common);
    EXPECT_EQ(text(r), c.text);
  }
}

TEST_F(images, images_time_unit_bad) {
  // No unit of time has the value 7, and the call ends in an error rather than falling back to
  // another unit.
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        zelk_std_string r;
        __zelk_time_to_string_unit(&r, 10, 7, &time_rti.common);
      },
      testing::ExitedWithCode(1), "^P:error: no unit for to_string\n$");
}

// The result takes the room of its text, however many digits: a count whose text no string
// can hold is refused before anything is allocated.
TEST_F(images, images_real_digits_length) {
  zelk_std_string r;
  uint64_t before = __zelk_stack2_mark();
  // 1.0e308 has 309 integer digits; with the point and 20 decimals that makes 330. Index 308 is
  // therefore the last integer digit.
  __zelk_to_string_f64_digits(&r, 1.0e308, 20);
  EXPECT_EQ(r.bounds->length, 330u);
  EXPECT_EQ(r.bounds->right, 330);
  EXPECT_EQ(text(r).substr(308, 4), "0.00");
  // The first result is gone after this, so r must not be read until the next call fills it.
  __zelk_stack2_release(before);
  __zelk_to_string_f64_digits(&r, 0.5, 100000);
  EXPECT_EQ(text(r).size(), 100002u);
  // With the leading digit and the point, the text would need 2147483649 characters, beyond what
  // the 32-bit right bound can express.
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        __zelk_to_string_f64_digits(&r, 1.5, INT32_MAX);
      },
      testing::ExitedWithCode(1), "^P:error: to_string: too many digits\n$");
}

TEST_F(images, images_bit_vectors) {
  struct {
    // One element per bit, the leftmost most significant. Digits are grouped from the right, so a
    // short group stands first: 10111 is 10 111, or 27 in octal, and 1 0111, or 17 in hex.
    std::vector<uint8_t> bits;
    const char* octal;
    const char* hex;
  } cases[] = {
      {{1, 0, 1, 1, 1}, "27", "17"},
      {{}, "", ""},
      {{1, 0, 0, 0}, "10", "8"},
      {{1, 1, 1, 1, 1, 0, 1, 0}, "372", "FA"},
      {{1}, "1", "1"},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "7777", "FFF"},
  };
  zelk_std_string r;
  for (auto& c : cases) {
    // An empty vector may give a null data pointer, so the row without bits also covers a null
    // base with length 0.
    __zelk_bv_to_ostring(&r, c.bits.data(), uint32_t(c.bits.size()));
    EXPECT_EQ(text(r), c.octal);
    __zelk_bv_to_hstring(&r, c.bits.data(), uint32_t(c.bits.size()));
    EXPECT_EQ(text(r), c.hex);
  }
}
