// qon.timeouts: the pending timeouts of processes, by time, and their wake.
//
// Processes with a pending timeout are grouped by their timeout: each distinct time has a
// bucket holding its processes, latest joiner first, and the buckets sit in a binary heap by
// time, found from the time through a hash table. Joining, leaving and waking one process are
// constant time apart from the heap work for a new or emptied time, so a cycle costs the
// processes it wakes, however many wait. The joins and wakes a cycle makes are inline here; the
// heap and hash work they fall back on is out of line in the unit.
#ifndef QON_TIMEOUTS_HH
#define QON_TIMEOUTS_HH

#include <cstdint>

#include "qon-errors.hh"
#include "qon-processes.hh"
#include "qon-table.hh"
#include "zelk.h"

namespace qon::timeouts {

using processes::process_type;

// The processes whose timeout is the same time, latest joiner first.
struct timeout_bucket {
  zelk_time t;                // the timeout
  process_type* head;         // latest joiner
  int32_t heap_slot;          // position in the heap of pending times
  timeout_bucket* hash_next;  // next bucket of the same hash slot; free list link when unused
};

extern table<timeout_bucket*, 0, 16> timeout_heap __attribute__((visibility("hidden")));  // hidden: see signal_active_chain
// The only pending timeout, when one process alone waits for a time (a clock generator beside
// processes that wait on signals): it needs no bucket and no heap. Its group is lone_group, a
// bucket never placed in the heap, whose time is the process's own (the group's is not kept);
// the heap is empty while it is set.
extern process_type* lone_timeout __attribute__((visibility("hidden")));
extern timeout_bucket lone_group __attribute__((visibility("hidden")));
// Few distinct times are pending in most designs: their buckets are found by a look at the
// heap itself, and the hash takes over once there are more.
extern bool hashed;
extern timeout_bucket* free_buckets;  // linked through hash_next

void init_table();
// No timeout pending, the buckets back on their free list.
void reset();

void heap_sift_down(int32_t i);
void unhash_bucket(timeout_bucket* b);
bool group_with_lone(process_type* p, zelk_time t);
void join_searched_bucket(process_type* p);
void move_in_timeout_chain(process_type* p);
void remove_process_from_timeout_chain(process_type* p);

inline bool has_pending() { return timeout_heap.length() != 0 || lone_timeout != nullptr; }

inline void heap_place(int32_t i, timeout_bucket* b) {
  timeout_heap[i] = b;
  b->heap_slot = i;
}

inline void refresh_first_timeout() {
  if (lone_timeout != nullptr)
    processes::process_first_timeout = lone_timeout->timeout;
  else
    processes::process_first_timeout = timeout_heap.length() == 0 ? INT64_MAX : timeout_heap[0]->t;
}

// Takes the earliest bucket off the heap once its processes are woken.
inline void drop_first_bucket() {
  timeout_bucket* b = timeout_heap[0];
  if (hashed) [[unlikely]]
    unhash_bucket(b);
  int32_t last = timeout_heap.last();
  timeout_heap.decrement_last();
  if (last != 0) {
    heap_place(0, timeout_heap[last]);
    heap_sift_down(0);
  }
  b->hash_next = free_buckets;
  free_buckets = b;
}

inline void link_in_bucket(process_type* p, timeout_bucket* b) {
  p->timeout_group = b;
  p->timeout_prev = nullptr;
  p->timeout_next = b->head;
  if (b->head != nullptr)
    b->head->timeout_prev = p;
  b->head = p;
}

// A clock re-arms its timeout when nothing else waits, or joins the earliest time: neither
// needs a search nor a call. False, and nothing done, when the join needs either.
inline bool join_without_search(process_type* p, zelk_time t) {
  if (timeout_heap.length() == 0) [[likely]] {
    if (lone_timeout != nullptr) [[unlikely]]
      return false;
    // The only pending time, and the first.
    lone_timeout = p;
    p->timeout_group = &lone_group;
    processes::process_first_timeout = t;
    return true;
  }
  if (timeout_heap[0]->t != t)
    return false;
  link_in_bucket(p, timeout_heap[0]);
  return true;
}

// Joins the chain at the head of its timeout's group.
inline void join_timeout_chain(process_type* p) {
  if (join_without_search(p, p->timeout))
    return;
  if (lone_timeout != nullptr && group_with_lone(p, p->timeout))
    return;
  join_searched_bucket(p);
}

inline void update_process_first_timeout(process_type* p) {
  if (p->timeout_group != nullptr) [[unlikely]] {
    move_in_timeout_chain(p);
    return;
  }
  join_timeout_chain(p);
}

// Sets the timeout of the current process; a delay past the last time never wakes it.
inline void set_timeout(process_type* p, zelk_time delay) {
  if (delay > INT64_MAX - __zelk_now) [[unlikely]] {
    remove_process_from_timeout_chain(p);
    p->timeout = INT64_MAX;
    return;
  }
  p->timeout = __zelk_now + delay;
  update_process_first_timeout(p);
}

// Resumes a process whose timeout is now; it leaves the chain.
__attribute__((always_inline)) inline void wake_process(process_type* p) {
  using namespace processes;
  p->timeout_group = nullptr;
  p->timeout = vhdl_types::bad_time;
  if (p->state == STATE_DELAYED) [[likely]] {
    resume_process(p);
    p->state = STATE_READY;
  } else if (p->state == STATE_WAIT) {
    resume_process(p);
    p->state = STATE_TIMEOUT;
  } else if (p->state == STATE_READY || p->state == STATE_TIMEOUT) [[unlikely]] {
    errors::internal_error("process in timeout");
  }
}

// Resumes every process whose timeout is now, latest joiner first. A woken process keeps
// stale chain links: only its group says whether it is in the chain, and a join sets them.
// Buckets have distinct times and none is earlier than now: only the first can be due.
__attribute__((always_inline)) inline void wake_due_processes() {
  using namespace processes;
  if (process_type* p = lone_timeout; p != nullptr) {
    // Its time is the first timeout, which is now.
    lone_timeout = nullptr;
    process_first_timeout = INT64_MAX;
    wake_process(p);
    return;
  }
  if (timeout_heap.length() != 0 && timeout_heap[0]->t == __zelk_now) {
    process_type* p = timeout_heap[0]->head;
    drop_first_bucket();
    // The common wake, a plain process after a wait for, with the table and its index in
    // registers; any other goes through wake_process.
    process_type** table = resume_process_table;
    int64_t last = last_resume_process;  // as wide as the table's index
    const int64_t capacity = resume_capacity;
    while (p != nullptr) {
      process_type* next = p->timeout_next;
      if (p->state == STATE_DELAYED && p->resume_flags == 0) [[likely]] {
        p->timeout_group = nullptr;
        p->timeout = vhdl_types::bad_time;
        p->resume_flags = RESUMED;
        if (last >= capacity) [[unlikely]]
          bad_resume_index();
        table[++last] = p;
        p->state = STATE_READY;
      } else {
        last_resume_process = int32_t(last);
        wake_process(p);
        last = last_resume_process;
      }
      p = next;
    }
    last_resume_process = int32_t(last);
  }
  refresh_first_timeout();
}

// The lone process whose timeout is now, when it may run at once through no resume table (a
// plain process after a wait for, not postponed): it leaves the chain, ready. Null, and
// nothing done, otherwise: a postponed process, or a wait with a sensitivity.
__attribute__((always_inline)) inline process_type* take_lone_due() {
  using namespace processes;
  process_type* p = lone_timeout;
  if (p == nullptr || p->state != STATE_DELAYED || p->resume_flags != 0)
    return nullptr;
  lone_timeout = nullptr;
  process_first_timeout = INT64_MAX;
  p->timeout_group = nullptr;
  p->timeout = vhdl_types::bad_time;
  p->state = STATE_READY;
  return p;
}

}  // namespace qon::timeouts

#endif
