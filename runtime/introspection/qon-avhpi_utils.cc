/*
 * Steps from a root instance to its entity, and compares string properties with a name in a buffer
 * of the name's size.
 */
#include "qon-avhpi_utils.hh"

#include <cstdlib>
#include <cstring>

#include "qon-errors.hh"

namespace qon::avhpi_utils {

using namespace avhpi;

void get_root_entity(const vhpihandlet& root, vhpihandlet& res) {
  vhpihandlet unit;
  if (vhpi_handle(VHPIDESIGNUNIT, root, unit) != AVHPIERROROK)
    errors::internal_error("VhpiDesignUnit");
  // The step below yields the entity only from an architecture body.
  if (vhpi_get_kind(unit) != VHPIARCHBODYK)
    errors::internal_error("get_root_entity");
  if (vhpi_handle(VHPIPRIMARYUNIT, unit, res) != AVHPIERROROK)
    errors::internal_error("VhpiPrimaryUnit");
}

bool name_compare(const vhpihandlet& h, std::string_view name, vhpistrpropertyt prop) {
  // Names are short; a longer one borrows a heap block for the comparison only.
  char local[128];
  char* buf = name.size() <= sizeof(local) ? local : static_cast<char*>(std::malloc(name.size()));
  // A failed allocation gives the same answer as a mismatch.
  if (buf == nullptr)
    return false;
  int32_t len = vhpi_get_str(prop, h, std::span<char>(buf, name.size()));
  // A negative length becomes a huge size_t and fails here, before memcmp could read unwritten
  // bytes.
  bool same = size_t(len) == name.size() && std::memcmp(buf, name.data(), name.size()) == 0;
  if (buf != local)
    std::free(buf);
  return same;
}

}  // namespace qon::avhpi_utils
