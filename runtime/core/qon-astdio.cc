/*
 * Formats characters, strings, integers, reals, addresses and times as text and passes it to
 * std_output::put. Integers are widened to 64 bits and built backwards in a stack buffer, with the
 * returned index marking where the text starts. Reals go through snprintf, and the C entry points
 * share that path.
 */
#include "qon-astdio.hh"

#include <cstring>

#include "qon-options.hh"

namespace qon::astdio {

void put(FILE* stream, std::string_view s) {
  if (!s.empty())
    std_output::put(stream, s.data(), s.size());
}
void put(FILE* stream, char c) { std_output::put(stream, &c, 1); }
void put(FILE* stream, const char* s) { std_output::put(stream, s, std::strlen(s)); }

void put(FILE* stream, const void* addr) {
  // Filled from the last digit back, so leading zeros stay: 0x1A ends in 001A. There is no
  // terminator, hence the explicit length.
  char buf[16];
  uintptr_t v = reinterpret_cast<uintptr_t>(addr);
  for (int i = 15; i >= 0; --i) {
    buf[i] = hex_map[v & 15];
    v >>= 4;
  }
  std_output::put(stream, buf, 16);
}

void new_line(FILE* stream) { put(stream, '\n'); }

void put_line(FILE* stream, std::string_view s) {
  put(stream, s);
  new_line(stream);
}

// Digits are produced from a non-positive value so that the lowest value needs no negation.
int to_chars_i64(char (&buf)[20], int64_t v) {
  int p = 20;
  // For -42 the remainders are -2 and -4, which '0' - n % 10 turns into 2 and 4. INT64_MIN takes
  // 19 digits and a sign, filling the buffer exactly.
  int64_t n = v > 0 ? -v : v;
  do {
    buf[--p] = char('0' - n % 10);
    n /= 10;
  } while (n != 0);
  if (v < 0)
    buf[--p] = '-';
  return p;
}

int to_chars_u64(char (&buf)[20], uint64_t v) {
  int p = 20;
  do {
    buf[--p] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return p;
}

void put_i64(FILE* stream, int64_t v) {
  char buf[20];
  int p = to_chars_i64(buf, v);
  std_output::put(stream, buf + p, size_t(20 - p));
}
void put_u64(FILE* stream, uint64_t v) {
  char buf[20];
  int p = to_chars_u64(buf, v);
  std_output::put(stream, buf + p, size_t(20 - p));
}
void put_i32(FILE* stream, int32_t v) { put_i64(stream, v); }
void put_u32(FILE* stream, uint32_t v) { put_u64(stream, v); }
void put_f64(FILE* stream, double v) { __zelk_fprintf_g(stream, v); }

}  // namespace qon::astdio

namespace qon::astdio::vhdl {

// With a null str, len is not a length but a character code: 65 prints 'A' in quotes.
void put_str_len(FILE* stream, uint32_t len, const char* str) {
  if (str != nullptr) {
    std_output::put(stream, str, len);
    return;
  }
  astdio::put(stream, '\'');
  astdio::put(stream, char(len));
  astdio::put(stream, '\'');
}

void put_dir(FILE* stream, uint8_t dir) { put(stream, dir == DIR_TO ? " to " : " downto "); }

void put_time(FILE* stream, zelk_time t) {
  static constexpr const char* unit_names[] = {"sec", "ms", "us", "ns", "ps", "fs"};
  if (t == INT64_MIN) {
    put(stream, "-Inf");
    return;
  }
  // The scale indexes unit_names, so it must lie in 0 to 5. At scale 5, 5000000 is divided twice
  // and prints 5ns. The loop stops at ms, so zero, which always divides, ends there too.
  int unit = qon::options::time_resolution_scale;
  while (unit > 1 && t % 1000 == 0) {
    t /= 1000;
    --unit;
  }
  put_i64(stream, t);
  put(stream, unit_names[unit]);
}

}  // namespace qon::astdio::vhdl

extern "C" {

// The run's own stream, not the C library's stdout: the design's OUTPUT is the run's text, in
// whole lines and written out before each call into foreign code.
FILE* __zelk_get_stdout(void) { return qon::std_output::stream(); }
FILE* __zelk_get_stdin(void) { return stdin; }
FILE* __zelk_get_stderr(void) { return stderr; }

// Returns the length the full text needs, which can reach or exceed size when the output was cut.
int32_t __zelk_snprintf_g(char* buf, uint32_t size, double val) { return snprintf(buf, size, "%g", val); }
int32_t __zelk_snprintf_fmtf(char* buf, uint32_t size, const char* fmt, double val) {
  return snprintf(buf, size, fmt, val);
}
void __zelk_fprintf_g(FILE* stream, double val) {
  char buf[32];
  const int n = snprintf(buf, sizeof buf, "%g", val);
  qon::std_output::put(stream, buf, size_t(n));
}
void __zelk_fprintf_clock(FILE* stream, int32_t a, int32_t b) {
  // Two 32-bit integers and the point take at most 23 characters, so n never exceeds the buffer; 7
  // and 5 give 7.005 after two spaces.
  char buf[32];
  const int n = snprintf(buf, sizeof buf, "%3d.%03d", a, b);
  qon::std_output::put(stream, buf, size_t(n));
}
}
