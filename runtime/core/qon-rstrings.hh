// qon.rstrings: text that grows at its beginning, for names built from the leaf up to the root.
#ifndef QON_RSTRINGS_HH
#define QON_RSTRINGS_HH

#include <cstdint>
#include <span>
#include <string_view>

namespace qon::rstrings {

// The text occupies positions first .. max (1-based) of the block, at its end, so that
// prepending usually only moves first.
struct rstring {
  char* str = nullptr;  // heap block, or null
  int32_t max = 0;      // size of the block; 0 when none
  int32_t first = 1;    // 1-based index in the block of the first character of the text
};

void prepend(rstring& r, char c);
void prepend(rstring& r, std::string_view s);
void prepend(rstring& r, const char* s);  // without its NUL

inline int32_t length(const rstring& r) { return r.max - r.first + 1; }
// Address of the first character of the text.
inline char* get_address(const rstring& r) { return r.str == nullptr ? nullptr : r.str + r.first - 1; }
inline std::string_view view(const rstring& r) { return {get_address(r), size_t(length(r))}; }

// Copies as much of the start of the text as fits into buf; returns the full length.
int32_t copy(const rstring& r, std::span<char> buf);

// Releases the block; the rstring is left empty.
void free(rstring& r);

}  // namespace qon::rstrings

#endif
