// qon.vstrings: text that grows at its end, starting in an inline buffer.
#ifndef QON_VSTRINGS_HH
#define QON_VSTRINGS_HH

#include <cstdint>
#include <string_view>

namespace qon::vstrings {

// The routines below take this header; the inline buffer comes from sized_vstring<N>, so a text
// that stays within N characters never touches the heap. The text is not NUL-terminated.
struct vstring {
  const int32_t capacity;    // size of the inline buffer, fixed at creation
  char* str = nullptr;       // current text: null, the inline buffer or a heap block
  int32_t max = 0;           // size of the buffer str designates; 0 while none is attached
  int32_t len = 0;           // current length
  char* const inline_buffer; // the capacity characters that come with the record

  // Capacity 0: the first append allocates on the heap.
  vstring() : capacity(0), inline_buffer(nullptr) {}
  vstring(const vstring&) = delete;
  vstring& operator=(const vstring&) = delete;

 protected:
  vstring(int32_t cap, char* buf) : capacity(cap), inline_buffer(buf) {}
};

template <int32_t Capacity>
struct sized_vstring : vstring {
  static_assert(Capacity > 0);
  char buffer[Capacity];  // the inline buffer

  sized_vstring() : vstring(Capacity, buffer) {}
};

void append(vstring& v, char c);
char* extend(vstring& v, int32_t n);  // n more characters, to be written at the address returned
void append(vstring& v, std::string_view s);
void append(vstring& v, const char* s);  // without its NUL

inline int32_t length(const vstring& v) { return v.len; }
// Length 0; the buffer is kept for the next text.
inline void reset(vstring& v) { v.len = 0; }
// A length above the current one leaves the text as it is.
inline void truncate(vstring& v, int32_t l) {
  if (l >= 0 && l < v.len)
    v.len = l;
}
inline char* get_address(const vstring& v) { return v.str; }
// Append a NUL first when a real C string is needed.
inline char* get_c_string(const vstring& v) { return v.str; }
inline std::string_view view(const vstring& v) { return {v.str, size_t(v.len)}; }

// Releases a heap block; the record is then empty and can be used again.
void free(vstring& v);

}  // namespace qon::vstrings

#endif
