// Elaboration unit of the top design test_spi_link1.
#include "zelk.h"

extern "C" {
const char __zelk_flag_string[] = "08iT-";

void __zelk_ELABORATE(void) {}
}
