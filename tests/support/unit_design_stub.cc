// The unit tests link the run time without a design: an empty one stands in for it.
#include "zelk.h"

extern "C" {
const char __zelk_flag_string[] = "08iT-";
void __zelk_ELABORATE(void) {}
}
