// qon.vpi values: reading and forcing the values of nets and ports (vpi_get_value,
// vpi_put_value) and the simulation time (vpi_get_time).
#ifndef QON_VPI_VALUES_HH
#define QON_VPI_VALUES_HH

#include "qon-vpi.hh"

namespace qon::vpi {

// The Verilog-wire view of the object of h; VCD_BAD for a handle that designates no object.
void get_value_obj(const struct_vpihandle* h, vcd::verilog_wire_info& w);

}  // namespace qon::vpi

#endif
