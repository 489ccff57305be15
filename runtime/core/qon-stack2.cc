#include "qon-stack2.hh"

#include <cstdlib>

#include "qon-astdio.hh"
#include "qon-processes.hh"
#include "qon-unithread.hh"
#include "zelk.h"

namespace qon::stack2 {

namespace {

// Kept out of line: the heap is only reached when the stack grows past its chunks.
__attribute__((cold, noinline)) chunk_type* new_chunk(uint64_t first, uint64_t len) {
  void* block = std::aligned_alloc(alignof(chunk_type), sizeof(chunk_type) + len);
  auto* c = static_cast<chunk_type*>(block);
  c->first = first;
  c->last = first + len - 1;
  c->next = nullptr;
  return c;
}

__attribute__((cold, noinline)) void free_chunks(chunk_type* c) {
  while (c != nullptr) {
    chunk_type* next = c->next;
    std::free(c);
    c = next;
  }
}

}  // namespace

stack2_type* create() {
  auto* s = static_cast<stack2_type*>(std::malloc(sizeof(stack2_type)));
  s->first_chunk = new_chunk(1, default_chunk_length);
  s->last_chunk = s->first_chunk;
  s->top = 1;
  return s;
}

void destroy(stack2_type* s) {
  if (s == nullptr)
    return;
  free_chunks(s->first_chunk);
  std::free(s);
}

uint64_t mark(stack2_type* s) {
  if (s == nullptr) [[unlikely]]
    std::abort();
  return s->top;
}

void release(stack2_type* s, uint64_t m) {
  if (s == nullptr) [[unlikely]]
    std::abort();
  s->top = m;
}

void* allocate(stack2_type* s, uint32_t size) {
  const uint64_t rsize = (uint64_t(size) + (allocation_unit - 1)) & ~(allocation_unit - 1);
  const uint64_t top = s->top;

  chunk_type* c = s->first_chunk;
  while (c != nullptr && !(c->first <= top && top <= c->last))
    c = c->next;

  if (c != nullptr) {
    if (c->last - top + 1 >= rsize) {
      s->top = top + rsize;
      return c->data() + (top - c->first);
    }
    chunk_type* n = c->next;
    if (n != nullptr) {
      // The rest of c stays unused until a release brings the top back into it.
      if (n->length() >= rsize) {
        s->top = n->first + rsize;
        return n->data();
      }
      // Later chunks are too small for this request: one chunk of the needed size replaces them.
      free_chunks(n);
      c->next = nullptr;
      s->last_chunk = c;
    }
  }

  const uint64_t first = s->last_chunk->last + 1;
  chunk_type* n = new_chunk(first, rsize > default_chunk_length ? rsize : default_chunk_length);
  s->last_chunk->next = n;
  s->last_chunk = n;
  s->top = first + rsize;
  return n->data();
}

void dump_stack2(stack2_type* s, FILE* stream) {
  using astdio::put;
  auto put_hex = [stream](uint64_t v) { put(stream, reinterpret_cast<const void*>(uintptr_t(v))); };
  put(stream, "Stack 2 at ");
  put(stream, static_cast<const void*>(s));
  astdio::new_line(stream);
  if (s == nullptr)
    return;
  put(stream, "First Chunk at ");
  put(stream, static_cast<const void*>(s->first_chunk));
  put(stream, ", last chunk at ");
  put(stream, static_cast<const void*>(s->last_chunk));
  put(stream, ", top at ");
  put_hex(s->top);
  astdio::new_line(stream);
  for (chunk_type* c = s->first_chunk; c != nullptr; c = c->next) {
    put(stream, "Chunk ");
    put(stream, static_cast<const void*>(c));
    put(stream, ": first: ");
    put_hex(c->first);
    put(stream, ", last: ");
    put_hex(c->last);
    put(stream, ", len: ");
    put_hex(c->length());
    put(stream, ", next = ");
    put(stream, static_cast<const void*>(c->next));
    astdio::new_line(stream);
  }
}

}  // namespace qon::stack2

// ---------------------------------------------------------------------------------------------
// Entry points: the secondary stack of the current process
// ---------------------------------------------------------------------------------------------

namespace {

// No current process is a contract violation of compiled code: end at once.
qon::processes::process_type* current_or_abort() {
  qon::processes::process_type* proc = qon::unithread::current_process;
  if (proc == nullptr) [[unlikely]]
    std::abort();
  return proc;
}

}  // namespace

extern "C" {

uint64_t __zelk_stack2_mark(void) {
  qon::processes::process_type* proc = current_or_abort();
  // Chosen once: a sensitized process never holds values across a suspension, so it can share.
  if (proc->stack2 == nullptr) [[unlikely]]
    proc->stack2 = proc->state == qon::processes::STATE_SENSITIZED ? qon::unithread::common_stack2
                                                                   : qon::stack2::create();
  return qon::stack2::mark(proc->stack2);
}

void* __zelk_stack2_allocate(uint32_t size) {
  qon::stack2::stack2_type* s = current_or_abort()->stack2;
  // Compiled code always marks first; without a stack there is nothing to allocate on.
  if (s == nullptr) [[unlikely]]
    std::abort();
  return qon::stack2::allocate(s, size);
}

void __zelk_stack2_release(uint64_t mark) { qon::stack2::release(current_or_abort()->stack2, mark); }
}
