// real <-> text, both ways: the decimal reader on any text, and every writer on any real. The
// canonical image of a finite normal real must read back as the same real (the reader cuts the
// bits a subnormal cannot hold instead of rounding them, so a subnormal may read back as its
// lower neighbour).
#include <cfloat>
#include <cmath>
#include <cstring>

#include "harness.hh"
#include "qon-fcvt.hh"

namespace {

struct input {
  const uint8_t* data;
  size_t size;
};

void body(void* p) {
  auto* in = static_cast<input*>(p);
  std::string_view text(reinterpret_cast<const char*>(in->data), in->size);
  qon::fcvt::from_string(text);

  if (in->size < 9)
    return;
  double x;
  std::memcpy(&x, in->data, sizeof x);
  int32_t prec = in->data[8];

  char buf[qon::fcvt::image_length];
  int32_t n = qon::fcvt::format_image(buf, x);
  if (n > qon::fcvt::image_length)
    std::abort();  // an image never exceeds its documented bound
  if (std::isfinite(x) && (x == 0 || std::fabs(x) >= DBL_MIN)) {
    qon::fcvt::from_string_result back = qon::fcvt::from_string({buf, size_t(n)});
    if (!back.ok || std::memcmp(&back.value, &x, sizeof x) != 0)
      std::abort();  // the image does not read back as the same real
  }

  // Fixed-point texts: into a buffer that may be too short, which only cuts them.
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
