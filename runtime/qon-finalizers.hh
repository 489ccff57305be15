// Finalizers registered by compiled code, run in registration order at the finish.
#ifndef QON_FINALIZERS_HH
#define QON_FINALIZERS_HH

namespace qon::finalizers {

void init_table();
void run_finalizers();

}  // namespace qon::finalizers

#endif
