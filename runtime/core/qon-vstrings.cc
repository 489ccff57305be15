/*
 * Appends reserve room through grow, which calls grow_buffer only when the text outgrows max;
 * capacity < max marks str as a heap block, and both growth and free rely on that.
 */
#include "qon-vstrings.hh"

#include <cstdlib>
#include <cstring>

namespace qon::vstrings {

namespace {

// With capacity 16, a first append of 40 characters doubles 16 to 64 and allocates; one of 10 just
// attaches the inline buffer.
[[gnu::cold, gnu::noinline]] void grow_buffer(vstring& v, int32_t needed) {
  int32_t size;
  if (v.max == 0) {
    v.max = v.capacity;
    if (v.capacity >= needed) {
      v.str = v.inline_buffer;
      return;
    }
    size = v.capacity == 0 ? 32 : v.capacity;
  } else {
    size = v.max;
  }
  while (size < needed)
    size *= 2;

  char* block;
  if (v.capacity < v.max) {
    block = static_cast<char*>(std::realloc(v.str, size_t(size)));
  } else {
    // Still inline (or nothing yet): the text moves to the heap once and stays there.
    block = static_cast<char*>(std::malloc(size_t(size)));
    if (block != nullptr && v.len > 0)
      std::memcpy(block, v.str, size_t(v.len));
  }
  if (block == nullptr)
    std::abort();
  v.str = block;
  v.max = size;
}

// Makes room for n more characters; returns where they go.
inline char* grow(vstring& v, int32_t n) {
  int32_t needed = v.len + n;
  if (needed > v.max) [[unlikely]]
    grow_buffer(v, needed);
  char* at = v.str + v.len;
  v.len = needed;
  return at;
}

}  // namespace

void append(vstring& v, char c) { *grow(v, 1) = c; }

char* extend(vstring& v, int32_t n) { return grow(v, n); }

void append(vstring& v, std::string_view s) {
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (s.empty())
    return;
  std::memcpy(grow(v, int32_t(s.size())), s.data(), s.size());
}

void append(vstring& v, const char* s) { append(v, std::string_view(s)); }

void free(vstring& v) {
  // The inline buffer is part of the record, so only a heap block is released.
  if (v.capacity < v.max)
    std::free(v.str);
  v.str = nullptr;
  v.max = 0;
  v.len = 0;
}

}  // namespace qon::vstrings
