// qon.vpi: the VPI module: its options (--vpi=, --vpi-trace[=FILE]) and hooks, the Verilog-shaped
// handles over the introspection model, values, time, callbacks and the call trace. The parts
// live in units of their own: qon-vpi-handles, qon-vpi-values, qon-vpi-callbacks, qon-vpi-trace.
#ifndef QON_VPI_HH
#define QON_VPI_HH

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "qon-avhpi.hh"
#include "qon-callbacks.hh"
#include "qon-hooks.hh"
#include "qon-vcd.hh"
#include "qon-vstrings.hh"
#include "zelk-vpi_user.h"

namespace qon::vpi {

// One library to load, in option order.
struct lib_cell {
  char* file_name;  // the text after "--vpi=", NUL-terminated
  lib_cell* next;   // next library, null at the end
};

extern lib_cell* vpi_libraries;  // first library to load, null when none; never freed
extern bool flag_trace;          // VPI calls are traced
extern char* trace_filename;     // file of --vpi-trace=FILE (possibly empty); null for stdout
extern FILE* trace_file;         // the trace stream, opened by the option; null before any
extern int32_t trace_indent;     // blanks before each trace line; one more inside a callback
extern vstrings::sized_vstring<64> buf_value;  // text of the last value handed to VPI code

// Words at the head of every handle record: foreign code may hand back a freed or foreign
// pointer, and the check must read nothing else before it has recognised a live record.
inline constexpr uint32_t handle_live = 0x5A56504Cu;   // "ZVPL"
inline constexpr uint32_t handle_freed = 0x5A565046u;  // "ZVPF"

// What a vpiHandle designates. Records are recycled, never returned to the heap, so that the
// magic word of a freed handle stays readable, also after the run (from a client's atexit).
struct struct_vpihandle {
  uint32_t magic;                    // handle_live while usable, handle_freed once released
  int32_t mType;                     // VPI object type, fixed at creation
  bool iterator;                     // made by vpi_iterate: scanned, and equal only to itself
  avhpi::vhpihandlet object_handle;  // object, region or iterator; cbValueChange: the watched object
  s_cb_data cb_data;                 // vpiCallback: the registration, its time and value ours
  s_vpi_time cb_time;                // vpiCallback: the time handed to the routine, in its type
  s_vpi_value cb_value;              // cbValueChange: the value handed to the routine, in its format
  std::string cb_text;               // cbValueChange in vpiBinStrVal: the routine's own text, its length the object's
  const uint8_t* cb_std_logic;       // the same on a std_ulogic scalar: its value byte, read at each change; else null
  int32_t cb_obj_type;               // cbValueChange: VPI type of the watched object
  bool cb_removed;                   // removed, or its one run done: a removal changes nothing
  struct_vpihandle* cb_prev;         // vpiCallback, start/end lists: previous handle
  struct_vpihandle* cb_next;         // start/end lists: next handle; free list: next record
  vcd::verilog_wire_info cb_wire;    // cbValueChange: the watched object
  callbacks::cb_handle cb_hook;      // kernel handle of the registration, no cell when none
  int32_t cb_refcount;               // 1 while registered, one more while the routine runs
  uint64_t cb_seq;                   // cbValueChange: registration number, the order of calls
  uint64_t cb_due_pass;              // cbValueChange: the last update pass that found it due
  bool cb_driving;                   // cbValueChange: it watches a driving value (an out port)
  std::vector<uint8_t> cb_last;      // cb_driving: the value bytes last reported, element 0 first
  struct_vpihandle* all_next;        // every record ever allocated; none is returned to the heap
};

// Handles of the start and end callbacks, in registration order.
struct callback_list {
  struct_vpihandle* first = nullptr;  // oldest handle
  struct_vpihandle* last = nullptr;   // newest handle
};

extern callback_list g_cbendofcompile;
extern callback_list g_cbstartofsimulation;
extern callback_list g_cbendofsimulation;

// Error record handed out by vpi_chk_error: the calling thread's own, as vpi_chk_error tells of
// that thread's last call (a plug-in's thread may call in beside the run's).
extern thread_local int32_t err_status;       // 0, or the level of the refusal the last call recorded
extern thread_local const char* err_message;  // "(no error message)", or the notice of that refusal
extern const char* const err_code;            // null
extern const char* const err_file;            // "(no file)"
extern const int32_t err_line;                // 0

extern const char* const product;      // "ZELK"
extern const char* const zelkversion;  // version, build and edition of the run time

extern const hooks::hooks_type vpi_hooks;

bool vpi_option(std::string_view option);
void vpi_help();
void vpi_init();
void vpi_start();
void vpi_end();

void register_module();

// Package initialisation, once at start-up: no library, no trace, an empty value buffer and
// empty start/end lists.
void init_package();

// Internal steps, visible for the tests.
int32_t vhpi_handle_to_vpi_prop(const avhpi::vhpihandlet& h);
void reset_error();
// The opening of every exported vpi_* routine but vpi_chk_error, which reads what the call
// before it left: the calling thread made ready for the fault handler, and the error record
// cleared, so that the record always tells of the last call alone.
void enter();
void dbgput_line(std::string_view text);
// A call refused: its notice on standard error, and the refusal recorded for vpi_chk_error
// until the next call clears it. Every refusal with a notice goes through here.
void refuse(std::string_view message);

}  // namespace qon::vpi

#endif
