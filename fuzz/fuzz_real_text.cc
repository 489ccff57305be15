// real <-> text, both ways, against the C library as the oracle. Text to real: every text the
// decimal reader accepts must give the real that strtod gives for the same digits and exponent,
// and every plain decimal literal must be accepted. Real to text: for every real, subnormals
// included, the canonical image must read back as the same real through strtod and through the
// reader, must hold as few digits as the shortest "%.*e" text that reads back, and the reader
// must read the C library's "%.17g" text as the same real.
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "harness.hh"
#include "qon-fcvt.hh"

namespace {

struct input {
  const uint8_t* data;
  size_t size;
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits and the exponent the reader's grammar gives a text it accepted, as strtod text:
// "_" skipped, the last point counting, no digit at all reading as 0. Returns false for texts
// whose exponent saturates, which the oracle text cannot spell.
bool oracle_text(std::string_view t, std::string& out) {
  size_t i = 0;
  out.clear();
  if (i < t.size() && (t[i] == '-' || t[i] == '+'))
    out += t[i++];
  int64_t digits = 0, point = -1;
  std::string d;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; i++) {
    if (is_digit(t[i])) {
      d += t[i];
      digits++;
    } else if (t[i] == '.') {
      point = digits;
    }
  }
  int64_t e = 0;
  bool negative = false;
  if (i < t.size()) {
    i++;
    if (t[i] == '-' || t[i] == '+')
      negative = t[i++] == '-';
    for (; i < t.size(); i++)
      if (is_digit(t[i])) {
        e = e * 10 + (t[i] - '0');
        if (e > 1000000000)
          return false;
      }
  }
  if (negative)
    e = -e;
  if (point >= 0)
    e -= digits - point;
  out += d.empty() ? "0" : d;
  out += "e" + std::to_string(e);
  return true;
}

// [+-]digits[.digits][(e|E)[+-]digits]: what strtod and the reader both read.
bool plain_decimal(std::string_view t) {
  size_t i = 0, n = t.size();
  auto digits = [&] {
    size_t s = i;
    while (i < n && is_digit(t[i]))
      i++;
    return i > s;
  };
  if (i < n && (t[i] == '-' || t[i] == '+'))
    i++;
  if (!digits())
    return false;
  if (i < n && t[i] == '.') {
    i++;
    if (!digits())
      return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    i++;
    if (i < n && (t[i] == '-' || t[i] == '+'))
      i++;
    if (!digits())
      return false;
  }
  return i == n;
}

void text_to_real(std::string_view text) {
  qon::fcvt::from_string_result r = qon::fcvt::from_string(text);
  if (!r.ok) {
    if (plain_decimal(text))
      std::abort();  // a plain decimal literal was refused
    return;
  }
  std::string o;
  if (oracle_text(text, o) && !same_bits(r.value, std::strtod(o.c_str(), nullptr)))
    std::abort();  // not the real the C library gives for the same digits
}

int32_t digit_count(const char* s, int32_t n) {
  int32_t count = 0;
  bool exponent = false;
  for (int32_t i = 0; i < n; i++) {
    exponent = exponent || s[i] == 'e';
    count += !exponent && is_digit(s[i]);
  }
  return count;
}

// The decimal text rounded up, or down, to the x87 extended format, in which the midpoints
// between neighbouring reals are exact: a text lies above a midpoint exactly when its upward
// reading does, below it exactly when its downward reading does.
long double read_rounded(const char* c, int mode) {
  std::fesetround(mode);
  long double v = std::strtold(c, nullptr);
  std::fesetround(FE_TONEAREST);
  return v;
}

// Some text of p significant digits lies strictly between the midpoints to x's neighbours (the
// image never ends on a midpoint, which a reader rounds to even): the nearest one ("%.*e") or,
// as the nearest may fall outside when another one falls inside, a neighbour.
bool reads_back_in(int32_t p, double x) {
  const double ax = std::fabs(x);
  const long double below = ax - (ax - static_cast<long double>(std::nextafter(ax, 0.0))) / 2;
  const double up = std::nextafter(ax, INFINITY);
  const long double above = std::isinf(up) ? ax + (ax - static_cast<long double>(std::nextafter(ax, 0.0))) / 2
                                           : ax + (static_cast<long double>(up) - ax) / 2;
  char c[48];
  std::snprintf(c, sizeof c, "%.*e", p - 1, ax);
  uint64_t m = 0;
  const char* e = c;
  for (; *e != 'e'; e++)
    if (is_digit(*e))
      m = m * 10 + uint64_t(*e - '0');
  int32_t exp = std::atoi(e + 1) - (p - 1);
  for (uint64_t k : {m, m - 1, m + 1}) {
    std::snprintf(c, sizeof c, "%llue%d", static_cast<unsigned long long>(k), exp);
    if (read_rounded(c, FE_UPWARD) > below && read_rounded(c, FE_DOWNWARD) < above)
      return true;
  }
  return false;
}

void real_to_text(double x) {
  char buf[qon::fcvt::image_length + 1];
  int32_t n = qon::fcvt::format_image({buf, qon::fcvt::image_length}, x);
  if (n > qon::fcvt::image_length)
    std::abort();  // an image never exceeds its documented bound
  if (!std::isfinite(x))
    return;
  buf[n] = 0;
  if (!same_bits(std::strtod(buf, nullptr), x))
    std::abort();  // the C library does not read the image back as the same real
  qon::fcvt::from_string_result back = qon::fcvt::from_string({buf, size_t(n)});
  if (!back.ok || !same_bits(back.value, x))
    std::abort();  // the reader does not read the image back as the same real

  char c[48];
  int32_t shortest = 1;  // a zero's text is "0"
  while (x != 0 && shortest < 17 && !reads_back_in(shortest, x))
    shortest++;
  // A one-digit image is padded to "d.0".
  if (digit_count(buf, n) != std::max(shortest, 2))
    std::abort();  // not as few digits as the shortest text that reads back
  int32_t cn = std::snprintf(c, sizeof c, "%.17g", x);
  back = qon::fcvt::from_string({c, size_t(cn)});
  if (!back.ok || !same_bits(back.value, x))
    std::abort();  // the reader does not read the C library's text as the same real
}

void body(void* p) {
  auto* in = static_cast<input*>(p);
  text_to_real({reinterpret_cast<const char*>(in->data), in->size});
  if (in->size < 9)
    return;
  double x;
  std::memcpy(&x, in->data, sizeof x);
  real_to_text(x);

  // Fixed-point texts: into a buffer that may be too short, which only cuts them.
  int32_t prec = in->data[8];
  char digits[400];
  size_t room = in->size > 9 ? in->data[9] % sizeof digits : sizeof digits;
  int32_t full = qon::fcvt::format_digits({digits, room}, prec, x);
  if (full < 0)
    std::abort();
  char shortest[32];
  qon::fcvt::to_string(shortest, x);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::init_run_time();
  input in{data, size};
  fuzz::guarded(body, &in);
  return 0;
}
