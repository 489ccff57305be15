#include "qon-vpi-trace.hh"

#include "qon-astdio.hh"
#include "qon-foreign.hh"

namespace qon::vpi {

namespace {

FILE* trace_stream() { return trace_file != nullptr ? trace_file : std_output::stream(); }

}  // namespace

void trace_start() {
  FILE* f = trace_stream();
  for (int32_t i = 0; i < trace_indent; ++i)
    astdio::put(f, ' ');
}
void trace(std::string_view s) { astdio::put(trace_stream(), s); }
void trace_handle(const void* h) { astdio::put(trace_stream(), h); }
void trace_i32(int32_t v) { astdio::put_i32(trace_stream(), v); }
void trace_str(const char* s) { foreign::put_c_string(trace_stream(), s); }
void trace_time(zelk_time t) { astdio::vhdl::put_time(trace_stream(), t); }
// Each line reaches the file at once: a plug-in that aborts leaves the lines that explain it.
void trace_newline() {
  astdio::new_line(trace_stream());
  if (!foreign::flush_trace_line(trace_stream(), trace_filename))
    flag_trace = false;  // reported once; the run goes on untraced and exits with 1
}

const char* vpi_name(int32_t v) {
  switch (v) {
    case vpiUndefined: return "vpiUndefined";
    case vpiType: return "vpiType";
    case vpiName: return "vpiName";
    case vpiFullName: return "vpiFullName";
    case vpiSize: return "vpiSize";
    case vpiFile: return "vpiFile";
    case vpiLineNo: return "vpiLineNo";
    case vpiDefName: return "vpiDefName";
    case vpiTimePrecision: return "vpiTimePrecision";
    case vpiDefFile: return "vpiDefFile";
    case vpiScalar: return "vpiScalar";
    case vpiVector: return "vpiVector";
    case vpiModule: return "vpiModule";
    case vpiNet: return "vpiNet";
    case vpiParameter: return "vpiParameter";
    case vpiPort: return "vpiPort";
    case vpiStop: return "vpiStop";
    case vpiFinish: return "vpiFinish";
    case vpiReset: return "vpiReset";
    case vpiLeftRange: return "vpiLeftRange";
    case vpiRightRange: return "vpiRightRange";
    case vpiScope: return "vpiScope";
    case vpiInternalScope: return "vpiInternalScope";
    case vpiNetArray: return "vpiNetArray";
    case vpiRange: return "vpiRange";
    default: return nullptr;
  }
}

const char* format_name(int32_t v) {
  static constexpr const char* names[] = {"BinStr", "OctStr", "DecStr", "HexStr", "Scalar",
                                          "Int",    "Real",   "String", "Vector", "Strength",
                                          "Time",   "ObjType", "Suppress"};
  return v >= 1 && v <= 13 ? names[v - 1] : nullptr;
}

const char* reason_name(int32_t v) {
  switch (v) {
    case cbValueChange: return "cbValueChange";
    case cbReadWriteSynch: return "cbReadWriteSynch";
    case cbReadOnlySynch: return "cbReadOnlySynch";
    case cbNextSimTime: return "cbNextSimTime";
    case cbAfterDelay: return "cbAfterDelay";
    case cbEndOfCompile: return "cbEndOfCompile";
    case cbStartOfSimulation: return "cbStartOfSimulation";
    case cbEndOfSimulation: return "cbEndOfSimulation";
    default: return nullptr;
  }
}

const char* time_type_name(int32_t v) { return v == vpiSimTime ? "vpiSimTime" : nullptr; }

void trace_name(const char* name, int32_t v) {
  if (name != nullptr)
    trace(name);
  else
    trace_i32(v);
}

void trace_value(const s_vpi_value* v, bool served_only) {
  switch (v->format) {
    case vpiBinStrVal:
      trace_str(v->value.str);
      break;
    case vpiOctStrVal:
    case vpiDecStrVal:
    case vpiHexStrVal:
    case vpiStringVal:
      // vpi_get_value leaves these untouched: the caller may not have set the pointer.
      if (!served_only)
        trace_str(v->value.str);
      break;
    case vpiIntVal:
      trace_i32(v->value.integer);
      break;
    case vpiScalarVal:
      trace_i32(v->value.scalar);
      break;
    default:
      break;
  }
}

}  // namespace qon::vpi
