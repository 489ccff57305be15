// qon.backtraces: the backtrace module (--backtrace-addr) and the call-stack printer of fatal
// errors and of reports at the backtrace severity.
#ifndef QON_BACKTRACES_HH
#define QON_BACKTRACES_HH

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jumps.hh"
#include "qon-hooks.hh"

namespace qon::backtraces {

extern bool flag_address;  // each frame line shows its address (--backtrace-addr)

extern const hooks::hooks_type backtrace_hooks;

// What the symboliser knows of one address.
struct frame_location {
  const char* filename;  // source file, null when unknown
  int32_t line;          // source line, 0 when unknown
  const char* subprg;    // symbol of the enclosing function, null when unknown
};

// The locations of one return address, innermost first: one per inlined subroutine the code
// belongs to, the function it lies in last. Deeper inlining keeps the innermost levels and the
// function.
constexpr int32_t max_inline_levels = 16;
struct frame_levels {
  int32_t count;                            // levels filled, at least 1
  frame_location level[max_inline_levels];  // level[count - 1] is the function itself
  bool in_run_time;                         // the address lies in the run time's own modules
  bool entry_point;                         // and in a function of the VPI or the VHPI they export
  bool in_c_library = false;                // the address lies in the C library or the loader
};

// return_address: addr follows a call (the call lies before it); else it is the instruction itself.
// The names and file names it gives stay valid and unchanged for the process's life.
using symbolizer_fn = frame_levels (*)(uintptr_t addr, bool return_address);

// Writes "  from:" lines for the frames of bt on the diagnostics stream, innermost first: the
// run time's innermost frames are left out, the list ends at the first one below other code.
void put_err_backtrace(const backtrace_addrs* bt);
// Where the lines of a listing go: each line whole, its line feed included.
using line_writer = void (*)(const char* text, size_t n);
// The same with another symboliser, each line handed to write (the diagnostics stream by
// default). demangle: false where nothing may allocate: names are written as the symbol table
// has them.
void put_frames(const backtrace_addrs* bt, symbolizer_fn symbolize, line_writer write = nullptr, bool demangle = true);
// The listing of a fault, from the signal handler, each line handed to write. heap: false after
// a fault inside the allocator, whose heap or lock the symboliser would need: the frames are then
// named from the modules' dynamic symbol tables, without positions. The symboliser serves one
// thread at a time: a fault listed while another thread uses it is named the same way.
void put_fault_frames(const backtrace_addrs* bt, line_writer write, bool heap);
// Names an address from the dynamic symbol tables alone: no allocation, no debug information.
frame_levels symbol_table_symbolizer(uintptr_t addr, bool return_address);

// A symbol of the run time's own code: in namespace qon (mangled or as scoped source name). Only
// a frame of the run time's modules is taken for one: a plug-in's names are its own.
bool is_run_time(const char* symbol);
// A run-time entry point of compiled code (__zelk_*) or of the process (zelk_main), names no
// VHDL name can take: its frame is not listed. As above, only in the run time's modules; the
// entry points of plug-ins are known by address, as the functions the run time's modules export.
bool is_entry_point(const char* symbol);
// Whether the frame of levels is the run time's: by its module, and there by its function.
bool run_time_frame(const frame_levels& levels);
// Learns which of the process's modules are the run time's (for the listings that may not use
// the heap to find out).
void learn_modules();
// A symbol of the shape compiled VHDL gets: lib__unit..., the library a lower-case identifier.
bool is_link_name(const char* symbol);

void demangle_err(const char* symbol);
void demangle_op_err(char c1, char c2);
bool is_eq(const char* cstr, std::string_view str);
const char* file_basename(const char* name);
std::array<char, 16> address_image(uint64_t addr);

bool backtrace_option(std::string_view option);

void register_module();

}  // namespace qon::backtraces

namespace qon::backtraces::gcc {

// Symbolises one return address; the state is made on the first call. An address seen before is
// answered from a table.
frame_levels symbolizer(uintptr_t addr, bool return_address = true);
int cb(void* data, uintptr_t pc, const char* filename, int lineno, const char* function);
void error_cb(void* data, const char* msg, int errnum);
// Whether the answers are kept (the state could be made): the same address then always gets the
// same answer. Makes the state on the first call.
bool keeps_answers();
// Forgets every answer when a module was unloaded since they were given: another may lie where
// it lay. after_walk: the count the last walk of a report's stack read is the one now.
void forget_unloaded(bool after_walk);

}  // namespace qon::backtraces::gcc

#endif
