#include "qon-unithread.hh"

#include "qon-stack2.hh"
#include "zelk.h"

namespace qon::unithread {

processes::process_type* current_process = nullptr;
stack2::stack2_type* common_stack2 = nullptr;

// A stack that exists already (made by a caller before the start-up) is kept: processes may
// hold it.
void init_package() {
  if (common_stack2 == nullptr)
    common_stack2 = stack2::create();
}

void init() {}
void finish() {}

void run_parallel(void (*worker)()) { worker(); }

}  // namespace qon::unithread

// ---------------------------------------------------------------------------------------------
// Entry points: the current process
// ---------------------------------------------------------------------------------------------

extern "C" {

void* qon_get_current_process(void) { return qon::unithread::current_process; }

void __zelk_set_current_process(void* proc) {
  qon::unithread::current_process = static_cast<qon::processes::process_type*>(proc);
}
}
