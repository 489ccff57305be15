// The byte copy that compiled code uses for every array assignment.
#include <cstring>

#include "zelk.h"

extern "C" {

// A slice assignment such as s(2 to 5) := s(1 to 4) copies between overlapping areas.
void* __zelk_memcpy(void* dest, const void* src, uint32_t len) { return std::memmove(dest, src, len); }
}
