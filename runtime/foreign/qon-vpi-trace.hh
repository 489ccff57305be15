// qon.vpi trace: the pieces of the --vpi-trace lines and the name tables they show.
#ifndef QON_VPI_TRACE_HH
#define QON_VPI_TRACE_HH

#include "qon-vpi.hh"

namespace qon::vpi {

void trace_start();
void trace(std::string_view s);
void trace_handle(const void* h);
void trace_i32(int32_t v);
void trace_str(const char* s);
void trace_time(zelk_time t);
void trace_newline();
// Writes out what the trace holds, reporting a failed write once (the trace then stops).
void flush_trace();
// Before a notice on standard error: the complete lines of a trace on standard output go first.
void trace_before_notice();
// No line begun (package initialisation).
void reset_trace();

// Names of properties, object types and control operations, of value formats, of callback
// reasons and of time types; null for a value without a name.
const char* vpi_name(int32_t v);
const char* format_name(int32_t v);
const char* reason_name(int32_t v);
const char* time_type_name(int32_t v);

// A name from one of the tables, or the value in decimal.
void trace_name(const char* name, int32_t v);

// The member of a value record that its format selects; with served_only, only the members
// that vpi_get_value fills.
void trace_value(const s_vpi_value* v, bool served_only);

}  // namespace qon::vpi

#endif
