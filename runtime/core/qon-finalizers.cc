#include "qon-finalizers.hh"

#include <cstdlib>
#include <vector>

#include "jumps.hh"
#include "qon-errors.hh"
#include "qon-processes.hh"
#include "qon-unithread.hh"
#include "zelk.h"

namespace qon::processes {

table<finalizer_type, 1, 2> finalizer_table;

namespace {
// The locks held now, in the order they were taken: a method left by a long jump (a finish, a
// stop, a failure) never leaves its lock, and nothing of that process runs again.
std::vector<object_lock*> held_locks;

void release_held_locks() {
  for (object_lock* l : held_locks)
    *l = {nullptr, 0};
  held_locks.clear();
}
}  // namespace

void protected_enter(object_lock* lock) {
  process_type* cur = unithread::get_current_process();
  if (lock->count == 0) {
    if (lock->owner != nullptr)
      errors::internal_error("protected_enter");
    lock->owner = cur;
    lock->count = 1;
    held_locks.push_back(lock);
    return;
  }
  if (lock->owner != cur)
    errors::internal_error("protected_enter(2)");
  // A method calling another method of the same object.
  ++lock->count;
}

void protected_leave(object_lock* lock) {
  if (lock->owner != unithread::get_current_process())
    errors::internal_error("protected_leave(1)");
  if (lock->count == 0)
    errors::internal_error("protected_leave(2)");
  if (--lock->count == 0) {
    lock->owner = nullptr;
    for (size_t i = held_locks.size(); i-- > 0;)
      if (held_locks[i] == lock) {
        held_locks.erase(held_locks.begin() + ptrdiff_t(i));
        break;
      }
  }
}

void protected_fini(object_lock* lock) {
  if (lock->count != 0 || lock->owner != nullptr)
    errors::internal_error("protected_fini");
  free(lock);
}

namespace {
int32_t next_finalizer = 0;  // index of the finalizer the guard runs

int32_t run_next_finalizer() {
  finalizer_table[next_finalizer].proc(finalizer_table[next_finalizer].instance);
  return 0;
}
}  // namespace

// Finalizers are elaboration code run late: each runs under the guard with the pseudo-process
// current, so that a failure names no process that has long finished, leaves the later
// finalizers to run, and ends the run as a failure.
// The locks that the processes' bodies held when they were left are free again first, and those
// a finalizer held when it ended after each one, whatever ended it: a failure, or a stop or a
// finish inside a method.
int32_t call_finalizers() {
  unithread::current_process = elaboration_process();
  release_held_locks();
  int32_t status = 0;
  for (next_finalizer = 1; next_finalizer <= finalizer_table.last(); ++next_finalizer) {
    if (__zelk_run_through_longjump(run_next_finalizer) < 0)
      status = errors::run_error;
    release_held_locks();
  }
  return status;
}

}  // namespace qon::processes

namespace qon::finalizers {

void init_table() {
  processes::finalizer_table.init();
  processes::held_locks.clear();
}
int32_t run_finalizers() { return processes::call_finalizers(); }

}  // namespace qon::finalizers

// ---------------------------------------------------------------------------------------------
// Entry points for compiled code
// ---------------------------------------------------------------------------------------------

using qon::processes::object_lock;

namespace {
// A null lock pointer is a compiler fault with nothing sensible to report against.
object_lock* lock_of(void** lock) {
  if (lock == nullptr || *lock == nullptr)
    abort();
  return static_cast<object_lock*>(*lock);
}
}  // namespace

extern "C" {

void __zelk_protected_init(void** lock) {
  if (lock == nullptr)
    abort();
  auto* l = static_cast<object_lock*>(malloc(sizeof(object_lock)));
  *l = {nullptr, 0};
  *lock = l;
}

void __zelk_protected_enter(void** lock) { qon::processes::protected_enter(lock_of(lock)); }
void __zelk_protected_leave(void** lock) { qon::processes::protected_leave(lock_of(lock)); }

void __zelk_protected_fini(void** lock) {
  qon::processes::protected_fini(lock_of(lock));
  *lock = nullptr;
}

void __zelk_finalize_register(void* instance, zelk_finalizer proc) {
  if (proc == nullptr)
    abort();
  qon::processes::finalizer_table.append({proc, instance});
}

}  // extern "C"
