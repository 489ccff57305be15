// The two symbolisation calls of the backtrace module, in the form the module expects of a
// pc-to-source library: a state made once, then one location query per return address. They sit
// on elfutils' libdwfl, through the registry of the process's modules (jumps-modules.hh), whose
// sessions end as their modules are unloaded.
#ifndef QON_LIBBACKTRACE_HH
#define QON_LIBBACKTRACE_HH

#include <cstdint>

struct backtrace_state;

// Called with a message when symbolisation fails; errnum is an errno value, or -1.
using backtrace_error_callback = void (*)(void* data, const char* msg, int errnum);

// Called with one location of pc (file and function may be null, lineno 0 when unknown); a
// non-zero result stops the query. A function with debug information is named as a debugger
// shows it (scopes, then the name, no parameters), else by its symbol. The strings stay valid as long as the process lives.
using backtrace_full_callback = int (*)(void* data, uintptr_t pc, const char* filename, int lineno,
                                        const char* function);

// A state for the running process. filename must be null (the process's own executable and
// libraries are found through the loader's list); threaded is ignored: the state is not locked.
// Returns null, after calling error_callback, when filename is not null.
backtrace_state* backtrace_create_state(const char* filename, int threaded, backtrace_error_callback error_callback,
                                        void* data);

// Frees what the state holds: the names it handed out are gone.
void backtrace_free_state(backtrace_state* state);

// Reports the source locations of pc through callback, innermost first: one call per inlined
// subroutine the code belongs to (its name and its line; the next level gets the call site),
// then the function the code lies in. Each unit's functions are indexed by address on the first
// look-up in it. Returns the last callback result; an address outside every
// module is reported once, with no file, line or function. Only with the registry held.
int backtrace_pcinfo(backtrace_state* state, uintptr_t pc, backtrace_full_callback callback,
                     backtrace_error_callback error_callback, void* data);

#endif
