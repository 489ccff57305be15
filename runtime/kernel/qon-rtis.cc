#include "qon-rtis.hh"

#include <cstdlib>

#include "qon-errors.hh"

namespace qon::rtis {

void out_of_memory() { errors::error("out of memory"); }

zelk_rtin_block zelk_rti_top{};
int32_t max_top_pkg = 0;

}  // namespace qon::rtis

extern "C" {

void* __zelk_rti_top_instance = nullptr;
}

void qon::rtis::reset() {
  zelk_rti_top = {};
  max_top_pkg = 0;
  __zelk_rti_top_instance = nullptr;
}

extern "C" {

// ---------------------------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------------------------

void __zelk_rti_add_top(int32_t nbr_pkgs, zelk_rti_access* pkgs, zelk_rti_access arch, void* instance) {
  using qon::rtis::zelk_rti_top;
  qon::rtis::max_top_pkg = nbr_pkgs;
  zelk_rti_top.common.kind = ZELK_RTIK_TOP;
  zelk_rti_top.parent = arch;
  zelk_rti_top.children = pkgs;
  zelk_rti_top.nbr_child = 0;
  __zelk_rti_top_instance = instance;
}

void __zelk_rti_add_package(zelk_rti_access pkg) {
  using qon::rtis::zelk_rti_top;
  // No array to store into (the top was not registered first), or no room left in it: either is
  // a fault of the compiled code, stopped before it writes outside the array.
  if (zelk_rti_top.children == nullptr || int32_t(zelk_rti_top.nbr_child) >= qon::rtis::max_top_pkg)
      [[unlikely]]
    std::abort();
  // The array belongs to the compiled code and was handed over writable; the node only reads it.
  const_cast<zelk_rti_access*>(zelk_rti_top.children)[zelk_rti_top.nbr_child] = pkg;
  zelk_rti_top.nbr_child++;
}

// Compiled code uses what it gets: a block the heap cannot give ends the run here, as the run
// time's own error, before anything is stored through a null address. A block of no bytes is
// one byte, so that null always means out of memory.
void* __zelk_malloc0(size_t size) { return qon::rtis::checked_block(std::calloc(1, size == 0 ? 1 : size)); }
void* __zelk_malloc(size_t size) { return qon::rtis::checked_block(std::malloc(size == 0 ? 1 : size)); }
void __zelk_free_mem(void* ptr) { std::free(ptr); }

// Storage of access values: not zero-filled, the compiled code initialises it.
void* __zelk_allocate(uint32_t size) { return qon::rtis::checked_block(std::malloc(size == 0 ? 1 : size)); }
void __zelk_deallocate(void* ptr) { std::free(ptr); }
}
