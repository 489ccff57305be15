// The one registry of the process's modules that the walk of a report's stack (call-frame
// information) and the symboliser (debug information) read: each module the loader has loaded,
// with a libdw session of its own made at the first look-up in it, and ended when the loader
// unloads it. A run that loads and unloads libraries, or meets the C library's converter modules,
// holds the sessions of the modules loaded now, no more.
#ifndef QON_JUMPS_MODULES_HH
#define QON_JUMPS_MODULES_HH

#include <cstddef>
#include <cstdint>

struct Dwfl_Module;

namespace qon::jumps::modules {

// Holds the registry for the calling thread: libdw is entered by one thread at a time. wait: until
// another thread is done. False when this thread holds it already (a signal handler interrupted
// its look-up) or, without wait, another thread holds it.
bool acquire(bool wait);
void release();

// The loader's count of unloaded modules now: one call of the loader's list.
unsigned long long unloads();

// The module that holds addr, its session made now if it has none; null when no loaded module
// holds addr or its file cannot be read. Modules unloaded since the last look-up are released
// first. Only with the registry held.
Dwfl_Module* module_at(uintptr_t addr);

// Called with each module as it is released, before its session ends: what a reader kept of it
// goes with it. Set by the symboliser.
extern void (*on_release)(Dwfl_Module* mod);

// The sessions open now: one per module looked up and still loaded.
size_t live_sessions();

// Ends every session (the end of the run, or a test); a later look-up makes them again.
void release_all();

}  // namespace qon::jumps::modules

#endif
