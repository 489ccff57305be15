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

// Whether a value-change callback on an object of the given type and wire view can be handed
// its value in format: refused, with its notice, when not. vpiSuppressVal is served.
bool change_format_served(int32_t type, const vcd::verilog_wire_info& w, int32_t format);
// The value-change callback h gets a text of its own in vpiBinStrVal, of its object's length:
// what the routine is handed stays its own when it reads another object.
void prepare_change_value(struct_vpihandle* h);
// The value handed to the routine of h, in the format of h->cb_value (served, checked at
// registration), from h->cb_wire.
void get_change_value(struct_vpihandle* h);

// std_ulogic positions as text: 'U' 0, 'X' 1, '0' 2, ... '-' 8.
inline constexpr char map_std_e8[] = "UX01ZWLH-";

// get_change_value, in line in the value-change delivery: most callbacks watch a std_ulogic
// scalar, whose text is one character.
inline void get_change_value_in_line(struct_vpihandle* h) {
  if (const uint8_t* b = h->cb_std_logic) [[likely]] {
    const uint8_t v = *b;
    h->cb_text[0] = v <= 8 ? map_std_e8[v] : '?';
    h->cb_value.value.str = h->cb_text.data();
    return;
  }
  get_change_value(h);
}

// The notice of a format that fn does not serve, recorded.
void unserved_format(std::string_view fn, int32_t format);

// Forgets the digit array and the forces of the current cycle (package initialisation).
void reset_values();

}  // namespace qon::vpi

#endif
