#include "qon-vpi-trace.hh"

#include <stdio_ext.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "qon-astdio.hh"
#include "qon-foreign.hh"
#include "qon-processes.hh"

namespace qon::vpi {

namespace {

FILE* trace_stream() { return trace_file != nullptr ? trace_file : std_output::stream(); }

// The line being traced, written to the stream whole at its end: a notice written meanwhile on
// standard error never lands inside it, and the stream takes one write of the line. Each
// thread's own: a plug-in's thread may call in while the run's thread traces.
thread_local std::string line;

}  // namespace

void trace_start() { line.append(size_t(trace_indent > 0 ? trace_indent : 0), ' '); }
void trace(std::string_view s) { line.append(s); }
void trace_handle(const void* h) {
  char digits[16];
  auto v = reinterpret_cast<uintptr_t>(h);
  for (int i = 15; i >= 0; --i, v >>= 4)
    digits[i] = astdio::hex_map[v & 15];
  line.append(digits, sizeof digits);
}
void trace_i32(int32_t v) {
  char buf[20];
  const int first = astdio::to_chars_i64(buf, v);
  line.append(buf + first, size_t(20 - first));
}
void trace_str(const char* s) {
  if (s == nullptr) {
    line.append("null");
    return;
  }
  line.append("\"").append(s).append("\"");
}
// Times are rare in a trace (a delay registered, vpi_get_time): formatted by the run's own
// writer of times, into the line.
void trace_time(zelk_time t) {
  char buf[64];
  FILE* f = ::fmemopen(buf, sizeof buf, "w");
  if (f == nullptr)
    return;
  astdio::vhdl::put_time(f, t);
  const long n = std::ftell(f);
  std::fclose(f);
  if (n > 0)
    line.append(buf, size_t(std::min(n, long(sizeof buf - 1))));
}

// A trace file keeps its lines in its stream's buffer, which the run writes out whatever ends
// it (qon-writes keeps the complete lines of a trace stream); standard output's trace is the
// run's text, written out before each call into foreign code and before each notice. Once the
// end phase began, each line goes out at once: what a routine writes after it (an atexit
// handler's call) has no later flush to wait for.
void trace_newline() {
  line.push_back('\n');
  FILE* f = trace_stream();
  // A file's buffer holds whole lines only: a line that would fill it waits until the lines
  // before it are out, so that no write of the stream ends inside a line, whatever ends the run
  // meanwhile (another thread's exit flushes it as it is).
  if (f != std_output::stream() && __fpending(f) + line.size() > __fbufsize(f)) [[unlikely]]
    flush_trace();
  astdio::put(f, std::string_view(line));
  const bool longer = line.size() > __fbufsize(f);  // written in part already: the rest goes too
  line.clear();
  if (longer || processes::phase == processes::PHASE_END || std::ferror(f) != 0) [[unlikely]]
    flush_trace();
}

void flush_trace() {
  if (flag_trace && !foreign::flush_trace_line(trace_stream(), trace_filename))
    flag_trace = false;  // reported once; the run goes on untraced and exits with 1
}

void trace_before_notice() {
  // A notice on standard error comes after the trace lines of the calls before it, in a log of
  // both streams; a trace file is no part of that log.
  if (flag_trace && trace_file == nullptr)
    std_output::flush();
}

void reset_trace() { line.clear(); }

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
