/*
 * Finds the RTI of ieee.std_logic_1164.std_ulogic by walking the elaborated design.
 * search_types_rti starts the walk once, search_packages picks out packages by name, and
 * search_types checks their library and scans their declarations. The result is left in a global
 * pointer, which stays null when nothing matches or an error ends the walk first.
 */
#include "qon-rtis_types.hh"

#include <cstring>

#include "qon-astdio.hh"

namespace qon::rtis_types {

using namespace avhpi;

zelk_rti_access ieee_std_logic_1164_std_ulogic_rti_ptr = nullptr;
bool search_types_rti_done = false;

namespace {

// Names are compared by the full length the property returns, so a longer name never matches
// by the characters that fit.
constexpr int32_t name_capacity = 16;

// The length test comes first, so memcmp reads at most strlen(want) bytes: 14 for the longest name
// sought, within the 16 of the buffer.
bool is(const char* buf, int32_t len, const char* want) {
  return size_t(len) == std::strlen(want) && std::memcmp(buf, want, size_t(len)) == 0;
}

}  // namespace

void avhpi_error(avhpierrort) { astdio::put_line(std_output::stream(), "qon.rtis_utils.Avhpi_Error!"); }

void search_types(const vhpihandlet& pkg) {
  char name[name_capacity];
  if (!is(name, vhpi_get_str(VHPILIBLOGICALNAMEP, pkg, name), "ieee"))
    return;
  vhpihandlet it{}, decl{};
  avhpierrort st = vhpi_iterator(VHPIDECLS, pkg, it);
  if (st != AVHPIERROROK) {
    avhpi_error(st);
    return;
  }
  for (;;) {
    st = vhpi_scan(it, decl);
    if (st == AVHPIERRORITERATOREND)
      return;
    if (st != AVHPIERROROK) {
      avhpi_error(st);
      return;
    }
    if (vhpi_get_kind(decl) != VHPIENUMTYPEDECLK)
      continue;
    int32_t len = vhpi_get_str(VHPINAMEP, decl, name);
    zelk_rti_access rti = avhpi_get_rti(decl);
    if (is(name, len, "std_ulogic"))
      ieee_std_logic_1164_std_ulogic_rti_ptr = rti;
  }
}

void search_packages() {
  char name[name_capacity];
  vhpihandlet it{}, pkg{};
  get_package_inst(it);
  for (;;) {
    avhpierrort st = vhpi_scan(it, pkg);
    if (st == AVHPIERRORITERATOREND)
      return;
    if (st != AVHPIERROROK) {
      avhpi_error(st);
      return;
    }
    if (is(name, vhpi_get_str(VHPINAMEP, pkg, name), "std_logic_1164"))
      search_types(pkg);
  }
}

void search_types_rti() {
  if (search_types_rti_done)
    return;
  // Set before the walk, so a search that fails or finds nothing is not repeated.
  search_types_rti_done = true;
  search_packages();
}

}  // namespace qon::rtis_types
