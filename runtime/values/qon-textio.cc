// Run-time bodies of the std.textio subprograms whose 'foreign value is "ZELK intrinsic" and
// that concern reals; they carry the subprograms' link names.
#include <span>
#include <string_view>

#include "qon-fcvt.hh"
#include "zelk.h"

extern "C" {

// The caller's scanner has already accepted the text, so the success flag carries nothing.
double std__textio__textio_read_real(const zelk_std_string* s) {
  std::string_view text(static_cast<const char*>(s->base), s->bounds->length);
  return qon::fcvt::from_string(text).value;
}

// The text is written straight into the caller's buffer: the formatter stores only what fits
// and still counts the rest, so len is the full length even when the text was cut.
int32_t std__textio__textio_write_real(const zelk_std_string* s, int32_t* len, double value, int32_t ndigits) {
  std::span<char> buf(static_cast<char*>(const_cast<void*>(s->base)), s->bounds->length);
  *len = qon::fcvt::format_digits(buf, ndigits < 0 ? 0 : ndigits, value);
  return *len;
}
}
