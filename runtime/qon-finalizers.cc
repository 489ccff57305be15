/*
 * Keeps callbacks with their arguments in a table that starts at index 1; init_table must run
 * before the first registration.
 */
#include "qon-finalizers.hh"

#include "qon-table.hh"
#include "zelk.h"

namespace qon::finalizers {

struct finalizer_type {
  void (*proc)(void* instance);  // the finalizer
  void* instance;                // its argument
};
table<finalizer_type, 1, 2> finalizer_table;

void init_table() { finalizer_table.init(); }

void run_finalizers() {
  // last() is read again on each pass, so a finalizer registered during the run is called too.
  for (int32_t i = 1; i <= finalizer_table.last(); ++i)
    finalizer_table[i].proc(finalizer_table[i].instance);
}

}  // namespace qon::finalizers

extern "C" void __zelk_finalize_register(void (*proc)(void* instance), void* instance) {
  qon::finalizers::finalizer_table.append({proc, instance});
}
