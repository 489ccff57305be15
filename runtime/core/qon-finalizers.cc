#include "qon-finalizers.hh"

#include <cstdlib>

#include "qon-errors.hh"
#include "qon-unithread.hh"
#include "zelk.h"

namespace qon::processes {

table<finalizer_type, 1, 2> finalizer_table;

void protected_enter(object_lock* lock) {
  process_type* cur = unithread::get_current_process();
  if (lock->count == 0) {
    if (lock->owner != nullptr)
      errors::internal_error("protected_enter");
    lock->owner = cur;
    lock->count = 1;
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
  if (--lock->count == 0)
    lock->owner = nullptr;
}

void protected_fini(object_lock* lock) {
  if (lock->count != 0 || lock->owner != nullptr)
    errors::internal_error("protected_fini");
  free(lock);
}

void call_finalizers() {
  for (int32_t i = 1; i <= finalizer_table.last(); ++i)
    finalizer_table[i].proc(finalizer_table[i].instance);
}

}  // namespace qon::processes

namespace qon::finalizers {

void init_table() { processes::finalizer_table.init(); }
void run_finalizers() { processes::call_finalizers(); }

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
