#include "qon-timeouts.hh"

#include <cstdlib>

namespace qon::timeouts {

table<timeout_bucket*, 0, 16> timeout_heap;
process_type* lone_timeout = nullptr;
timeout_bucket lone_group{};
bool hashed = false;
timeout_bucket* free_buckets = nullptr;

namespace {

timeout_bucket** bucket_hash = nullptr;  // slots of bucket chains, a power of two of them
uint32_t bucket_hash_mask = 0;
constexpr int32_t small_buckets = 8;  // distinct times found without the hash

inline uint32_t hash_time(zelk_time t) {
  return uint32_t((uint64_t(t) * 0x9E3779B97F4A7C15ull) >> 40) & bucket_hash_mask;
}

void heap_sift_up(int32_t i) {
  timeout_bucket* b = timeout_heap[i];
  while (i > 0) {
    int32_t parent = (i - 1) / 2;
    if (timeout_heap[parent]->t <= b->t)
      break;
    heap_place(i, timeout_heap[parent]);
    i = parent;
  }
  heap_place(i, b);
}

__attribute__((cold, noinline)) void grow_bucket_hash() {
  uint32_t size = bucket_hash == nullptr ? 64 : (bucket_hash_mask + 1) * 2;
  auto** slots = static_cast<timeout_bucket**>(calloc(size, sizeof(timeout_bucket*)));
  uint32_t old_size = bucket_hash == nullptr ? 0 : bucket_hash_mask + 1;
  bucket_hash_mask = size - 1;
  for (uint32_t i = 0; i < old_size; ++i)
    for (timeout_bucket* b = bucket_hash[i]; b != nullptr;) {
      timeout_bucket* next = b->hash_next;
      uint32_t h = hash_time(b->t);
      b->hash_next = slots[h];
      slots[h] = b;
      b = next;
    }
  free(bucket_hash);
  bucket_hash = slots;
}

// Every chunk of buckets, linked through its first bucket: the others are reached only through
// pointers into the chunk, which a leak checker takes for a possible leak at exit.
timeout_bucket* bucket_chunks = nullptr;

__attribute__((cold, noinline)) void refill_buckets() {
  constexpr int chunk = 64;
  auto* bs = static_cast<timeout_bucket*>(malloc(sizeof(timeout_bucket) * chunk));
  bs[0].hash_next = bucket_chunks;
  bucket_chunks = bs;
  for (int i = 1; i < chunk; ++i) {
    bs[i].hash_next = free_buckets;
    free_buckets = &bs[i];
  }
}

inline void hash_insert(timeout_bucket* b) {
  uint32_t h = hash_time(b->t);
  b->hash_next = bucket_hash[h];
  bucket_hash[h] = b;
}

__attribute__((cold, noinline)) void start_hashing() {
  hashed = true;
  grow_bucket_hash();
  for (int32_t i = 0; i < timeout_heap.length(); ++i)
    hash_insert(timeout_heap[i]);
}

inline timeout_bucket* take_bucket(zelk_time t) {
  if (free_buckets == nullptr) [[unlikely]]
    refill_buckets();
  timeout_bucket* b = free_buckets;
  free_buckets = b->hash_next;
  // The heap slot is set where the bucket is placed, the hash link where it is hashed.
  b->t = t;
  b->head = nullptr;
  return b;
}

__attribute__((noinline)) timeout_bucket* get_bucket(zelk_time t) {
  if (!hashed) [[likely]] {
    const int32_t n = timeout_heap.length();
    for (int32_t i = 0; i < n; ++i)
      if (timeout_heap[i]->t == t)
        return timeout_heap[i];
    if (n >= small_buckets) [[unlikely]]
      start_hashing();
  } else {
    for (timeout_bucket* b = bucket_hash[hash_time(t)]; b != nullptr; b = b->hash_next)
      if (b->t == t)
        return b;
  }
  // Every bucket in use is in the heap.
  if (hashed && uint32_t(timeout_heap.length()) >= bucket_hash_mask) [[unlikely]]
    grow_bucket_hash();
  timeout_bucket* b = take_bucket(t);
  if (hashed)
    hash_insert(b);
  timeout_heap.increment_last();
  heap_place(timeout_heap.last(), b);
  heap_sift_up(b->heap_slot);
  return b;
}

void drop_bucket(timeout_bucket* b) {
  if (hashed)
    unhash_bucket(b);
  int32_t i = b->heap_slot;
  int32_t last = timeout_heap.last();
  timeout_heap.decrement_last();
  if (i != last) {
    heap_place(i, timeout_heap[last]);
    heap_sift_up(i);
    heap_sift_down(i);
  }
  b->hash_next = free_buckets;
  free_buckets = b;
}

void unlink_from_bucket(process_type* p) {
  timeout_bucket* b = p->timeout_group;
  if (b == &lone_group) {
    lone_timeout = nullptr;
    p->timeout_group = nullptr;
    return;
  }
  if (p->timeout_prev != nullptr)
    p->timeout_prev->timeout_next = p->timeout_next;
  else
    b->head = p->timeout_next;
  if (p->timeout_next != nullptr)
    p->timeout_next->timeout_prev = p->timeout_prev;
  p->timeout_next = p->timeout_prev = nullptr;
  p->timeout_group = nullptr;
  if (b->head == nullptr)
    drop_bucket(b);
}

// A second process joins: the lone one takes a bucket like any other.
__attribute__((cold, noinline)) void group_lone_timeout() {
  process_type* q = lone_timeout;
  lone_timeout = nullptr;
  link_in_bucket(q, get_bucket(q->timeout));
}

}  // namespace

void heap_sift_down(int32_t i) {
  int32_t n = timeout_heap.length();
  timeout_bucket* b = timeout_heap[i];
  for (;;) {
    int32_t c = 2 * i + 1;
    if (c >= n)
      break;
    if (c + 1 < n && timeout_heap[c + 1]->t < timeout_heap[c]->t)
      ++c;
    if (timeout_heap[c]->t >= b->t)
      break;
    heap_place(i, timeout_heap[c]);
    i = c;
  }
  heap_place(i, b);
}

void unhash_bucket(timeout_bucket* b) {
  timeout_bucket** link = &bucket_hash[hash_time(b->t)];
  while (*link != b)
    link = &(*link)->hash_next;
  *link = b->hash_next;
}

// Joins the chain at the head of its timeout's group, the time searched for or added to the heap.
__attribute__((noinline)) void join_searched_bucket(process_type* p) {
  if (lone_timeout != nullptr)
    group_lone_timeout();
  link_in_bucket(p, get_bucket(p->timeout));
  // Nothing left the heap since the first time was known: it can only come earlier.
  if (p->timeout < processes::process_first_timeout)
    processes::process_first_timeout = p->timeout;
}

// A second process for the lone one's time: the two make the only bucket, the lone one first.
// False, and nothing done, when that needs a search (another time, or a hash to keep).
bool group_with_lone(process_type* p, zelk_time t) {
  if (lone_timeout->timeout != t || hashed || !timeout_heap.has_room())
    return false;
  timeout_bucket* b = take_bucket(t);
  link_in_bucket(lone_timeout, b);
  link_in_bucket(p, b);
  lone_timeout = nullptr;
  timeout_heap.increment_last_in_room();
  heap_place(0, b);
  return true;
}

// A process already in the chain moves: it is never linked twice.
__attribute__((noinline)) void move_in_timeout_chain(process_type* p) {
  unlink_from_bucket(p);
  join_timeout_chain(p);
  refresh_first_timeout();
}

void remove_process_from_timeout_chain(process_type* p) {
  if (p->timeout_group == nullptr)
    return;
  unlink_from_bucket(p);
  refresh_first_timeout();
}

void init_table() { timeout_heap.init(); }

void reset() {
  for (int32_t i = 0; i < timeout_heap.length(); ++i) {
    timeout_heap[i]->hash_next = free_buckets;
    free_buckets = timeout_heap[i];
  }
  timeout_heap.set_last(-1);
  lone_timeout = nullptr;
  free(bucket_hash);
  bucket_hash = nullptr;
  bucket_hash_mask = 0;
  hashed = false;
  processes::process_first_timeout = INT64_MAX;
}

}  // namespace qon::timeouts
