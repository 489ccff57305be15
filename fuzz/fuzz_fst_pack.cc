// The FST writer's own packer of the library's tables, against zlib as the oracle: whatever the
// bytes and the room, it either says the stream does not fit or writes, within the room, a zlib
// stream that zlib unpacks to the same bytes with a check sum that holds. A wrong code, length or
// distance is data lost in a file that reads back wrong, so each input also tries a room cut to
// what the stream needs, where an overrun lands on the sanitizer's guard.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include "fst_io.h"
}

namespace {

// Unpacks stream into exactly n bytes, or fails.
bool unpacks_to(const unsigned char* stream, unsigned long len, const uint8_t* data, size_t n) {
  std::vector<unsigned char> back(n + 1);
  unsigned long back_len = back.size();
  if (uncompress(back.data(), &back_len, stream, len) != Z_OK)
    return false;
  return back_len == n && (n == 0 || std::memcmp(back.data(), data, n) == 0);
}

void pack_in(const uint8_t* data, size_t n, unsigned long room) {
  // A heap block of exactly the room: a write past it is the sanitizer's report.
  auto* out = static_cast<unsigned char*>(std::malloc(room == 0 ? 1 : room));
  unsigned long len = room;
  const int rc = zelk_fst_deflate_repeats(out, &len, data, n);
  if (rc == Z_OK) {
    if (len > room || !unpacks_to(out, len, data, n))
      std::abort();
  } else if (rc != Z_BUF_ERROR) {
    std::abort();
  }
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte stretches the rest into repeats, the shape of a time table, so that long
  // matches at the last distance are reached and not only literals.
  if (size == 0)
    return 0;
  const size_t copies = 1 + data[0] % 64;
  std::vector<uint8_t> src;
  for (size_t c = 0; c < copies; ++c)
    src.insert(src.end(), data + 1, data + size);
  const size_t n = src.size();
  pack_in(src.data(), n, n);                  // the room the library gives a table
  pack_in(src.data(), n, compressBound(n));   // zlib's bound
  unsigned long len = compressBound(n);
  std::vector<unsigned char> probe(len);
  if (zelk_fst_deflate_repeats(probe.data(), &len, src.data(), n) == Z_OK)
    pack_in(src.data(), n, len);              // exactly what the stream needs
  return 0;
}
