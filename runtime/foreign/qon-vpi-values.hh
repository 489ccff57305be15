// qon.vpi values: reading and forcing the values of nets and ports (vpi_get_value,
// vpi_put_value) and the simulation time (vpi_get_time).
#ifndef QON_VPI_VALUES_HH
#define QON_VPI_VALUES_HH

#include "qon-vpi.hh"

namespace qon::vpi {

// The Verilog-wire view of the object of h; VCD_BAD for a handle that designates no object.
void get_value_obj(const struct_vpihandle* h, vcd::verilog_wire_info& w);
void get_value_obj(const avhpi::vhpihandlet& obj, vcd::verilog_wire_info& w);

// Fills v in its format with the value of obj, designated by a handle of the given type; the
// notices of vpi_get_value for what it does not serve.
void get_value(int32_t type, const avhpi::vhpihandlet& obj, s_vpi_value* v);

// The same for an object whose wire view w is known already (get_value_obj of obj).
void get_wire_value(int32_t type, const avhpi::vhpihandlet& obj, const vcd::verilog_wire_info& w, s_vpi_value* v);

// Forgets the digit array and the forces of the current cycle (package initialisation).
void reset_values();

}  // namespace qon::vpi

#endif
