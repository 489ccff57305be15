// qon.stack2: the secondary stack, where callees allocate results whose size only they know.
#ifndef QON_STACK2_HH
#define QON_STACK2_HH

#include <cstdint>
#include <cstdio>

#include "qon-std_output.hh"

namespace qon::stack2 {

inline constexpr uint64_t default_chunk_length = 8192;
inline constexpr uint64_t allocation_unit = 16;

// One heap block: this header, then the chunk's bytes. The header size is a multiple of 16 and
// the block is 16-byte aligned, so every allocation is 16-byte aligned in memory, not only
// relative to the chunk.
struct alignas(16) chunk_type {
  uint64_t first;    // index of the first byte in the stack's index space
  uint64_t last;     // index of the last byte
  chunk_type* next;  // following chunk, null for the last one

  char* data() { return reinterpret_cast<char*>(this + 1); }
  uint64_t length() const { return last - first + 1; }
};
static_assert(sizeof(chunk_type) % allocation_unit == 0);

// Indexes of the chunks are consecutive from 1; a mark is a value of top.
struct stack2_type {
  chunk_type* first_chunk;  // covers indexes 1 to 8192
  chunk_type* last_chunk;   // end of the chunk list
  uint64_t top;             // index of the next free byte; 1 when empty
};

stack2_type* create();
// Frees the chunks and the record; null is accepted.
void destroy(stack2_type* s);
// Both abort on a null stack: that is a fault of the caller, not of the design.
uint64_t mark(stack2_type* s);
void release(stack2_type* s, uint64_t m);
void* allocate(stack2_type* s, uint32_t size);
inline bool is_empty(const stack2_type* s) { return s == nullptr || s->top == 1; }
// Debugging listing; standard output unless told otherwise.
void dump_stack2(stack2_type* s, FILE* stream = std_output::stream());

}  // namespace qon::stack2

#endif
