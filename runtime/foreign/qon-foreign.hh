// qon-foreign: what the VPI and VHPI layers share: the steps of loading a foreign library and
// handing a function table to libzelkvpi, the --*-trace[=FILE] option with its trace stream,
// and the library list kept in option order.
#ifndef QON_FOREIGN_HH
#define QON_FOREIGN_HH

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "jumps.hh"
#include "qon-cvpi.hh"
#include "qon-std_output.hh"

namespace qon::foreign {

// --- Loading ---

template <typename F>
zelk_thunk_fn slot(F* f) {
  return reinterpret_cast<zelk_thunk_fn>(f);
}

// The plug-in at path, or null once the loader's message is on stderr. Opening the first
// plug-in of a kind also stores table into libzelkvpi's pointer variable var, before any code
// of the plug-in can call through the sibling library; sibling is the kind's own handle of
// libzelkvpi, null until then.
void* open_plugin(const char* path, void*& sibling, const char* var, const zelk_thunk_fn* table);
// A line of the loading's on standard error, through the run's own text there: whole, and on a
// line of its own beside a plug-in's text.
void note_line(std::initializer_list<std::string_view> parts);

// The file the loader opens for a library named name: name itself when it has a slash, else the
// first file of that name along the loader's search (LD_LIBRARY_PATH, the run's own paths, the
// system's directories); name when none is found.
std::string library_file(const char* name);
// A C name as the library defines it: "_NAME" where the platform adds the underscore, else
// "NAME"; null when it has neither.
void* find_c_symbol(void* lib, const char* name);

// Calls every routine of the null-terminated array routines; false, saying so on stderr, when
// the library has no such array.
bool run_startup_routines(void* lib, const char* routines);

// --- Calling foreign code ---

// call_foreign with no guard open: the guard is opened around the call.
bool call_foreign_opening_guard(void (*fn)(void*), void* arg);

// Calls fn(arg), a call into a plug-in (a start-up routine, a callback routine), under the
// long-jump guard: the one of the running phase, or one of its own outside any phase. A fault,
// an abort, a trap or a bus error in it is a fatal error. False when a fatal error ended the
// call (its diagnostic written): the caller ends the run as any fatal error does. The run's
// text is written out first when there is any: foreign code may write to descriptor 1 by a way
// of its own (an embedded interpreter's print). In line, as each callback of a client passes
// here: while a guard is open, which is most calls, fn is called from the caller's frame.
inline bool call_foreign(void (*fn)(void*), void* arg) {
  std_output::before_foreign();
  if (jumps::guard_active()) [[likely]] {
    jumps::enter_foreign();
    fn(arg);
    jumps::leave_foreign();
    std_output::after_foreign();
    return true;
  }
  return call_foreign_opening_guard(fn, arg);
}

// A start-up or registration routine of a plug-in, under the guard; a fatal error in it ends
// the run.
void call_routine(void (*routine)(void));

// --- Options ---

char* copy_c_string(std::string_view s);

[[noreturn]] void incorrect_option(std::string_view option);

// The option trace_name or trace_name=FILE: sets flag, stream and file (the name, null for
// standard output); the last option wins. Standard output is the stream of the bare option at
// once; a file is opened by open_trace_files, once every option is decoded and the outputs are
// checked, so that no output is created or truncated before that check. False when option does
// not begin with trace_name.
bool trace_option(std::string_view option, std::string_view trace_name, bool& flag, FILE*& stream, char*& file,
                  std::string_view cannot_open);

// The trace files the options name and that get the trace (the last of each option), in
// option order, each with its option ("--vpi-trace").
struct trace_output {
  std::string option;
  std::string name;
};
std::vector<trace_output> trace_outputs();

// Opens the trace files of trace_outputs, in option order; a file named by an option that a
// later one replaced is not created. A file that cannot be created is fatal, the message
// beginning with the option's cannot_open; a file that another trace option opened already
// shares that option's stream, so that the two traces do not overwrite each other.
void open_trace_files();
// No trace file named yet (package initialisation).
void forget_trace_files();

// Flushes a trace line to stream; false once writing to it failed, after "cannot write FILE"
// for a trace file (exit status 1). Standard output is checked at the exit.
bool flush_trace_line(FILE* stream, const char* file);

// Appends a copy of cell (its next null) to the list first..last, keeping option order.
template <typename Cell>
void append_library(Cell*& first, Cell*& last, const Cell& cell) {
  auto* c = static_cast<Cell*>(std::malloc(sizeof(Cell)));
  *c = cell;
  if (last == nullptr)
    first = c;
  else
    last->next = c;
  last = c;
}

// --- Trace ---

// A C string argument: quoted, or null.
void put_c_string(FILE* f, const char* s);

}  // namespace qon::foreign

#endif
