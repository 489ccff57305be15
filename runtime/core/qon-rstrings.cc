#include "qon-rstrings.hh"

#include <cstdlib>
#include <cstring>

namespace qon::rstrings {

namespace {

[[gnu::cold, gnu::noinline]] void grow_block(rstring& r, int32_t n) {
  int32_t len = length(r);
  int32_t size = r.max == 0 ? 32 : r.max;
  while (size < n + len)
    size *= 2;
  char* block = static_cast<char*>(std::malloc(size_t(size)));
  if (block == nullptr)
    std::abort();
  int32_t first = size - len + 1;
  if (len > 0)
    std::memcpy(block + first - 1, r.str + r.first - 1, size_t(len));
  std::free(r.str);
  r.str = block;
  // The text is measured from the end of the block: max must follow the block or the length and
  // every later prepend go wrong.
  r.max = size;
  r.first = first;
}

// Makes room for n characters before the text; returns where they go.
inline char* grow(rstring& r, int32_t n) {
  if (r.first - 1 < n) [[unlikely]]
    grow_block(r, n);
  r.first -= n;
  return r.str + r.first - 1;
}

}  // namespace

void prepend(rstring& r, char c) { *grow(r, 1) = c; }

void prepend(rstring& r, std::string_view s) {
  if (s.empty())
    return;
  std::memcpy(grow(r, int32_t(s.size())), s.data(), s.size());
}

void prepend(rstring& r, const char* s) { prepend(r, std::string_view(s)); }

int32_t copy(const rstring& r, std::span<char> buf) {
  int32_t len = length(r);
  size_t n = size_t(len) < buf.size() ? size_t(len) : buf.size();
  if (n > 0)
    std::memcpy(buf.data(), get_address(r), n);
  return len;
}

void free(rstring& r) {
  std::free(r.str);
  r = rstring{};
}

}  // namespace qon::rstrings
