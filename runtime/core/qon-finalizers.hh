// Protected-object locks and the finalizers registered by compiled code.
#ifndef QON_FINALIZERS_HH
#define QON_FINALIZERS_HH

#include <cstdint>

#include "qon-table.hh"

namespace qon::processes {

struct process_type;

// Processes run one after the other on one thread, so a lock never waits: it only checks that
// entries and exits pair up within one process.
struct object_lock {
  process_type* owner;  // process holding the lock; null when free
  int32_t count;        // nesting depth; 0 when free
};

struct finalizer_type {
  void (*proc)(void* instance);  // the finalizer
  void* instance;                // its argument
};

extern table<finalizer_type, 1, 2> finalizer_table;  // in registration order

void protected_enter(object_lock* lock);
void protected_leave(object_lock* lock);
void protected_fini(object_lock* lock);
// Returns run_error when a finalizer failed, 0 otherwise.
int32_t call_finalizers();

}  // namespace qon::processes

namespace qon::finalizers {

void init_table();
int32_t run_finalizers();

}  // namespace qon::finalizers

#endif
