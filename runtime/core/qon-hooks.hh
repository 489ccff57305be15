// qon.hooks: the module hook records, the cycle hooks and the six phase callback lists.
#ifndef QON_HOOKS_HH
#define QON_HOOKS_HH

#include <string_view>

#include "qon-callbacks.hh"

namespace qon::hooks {

using proc_hook = void (*)();
using option_hook = bool (*)(std::string_view option);

// One constant record per module; absent (null) entries are skipped by every caller.
struct hooks_type {
  const char* desc;     // "feature: text", or null
  option_hook option;   // true when the module accepted the option
  proc_hook help;       // help lines
  proc_hook init;       // after option decoding, before elaboration
  proc_hook start;      // at the start of the simulation
  proc_hook finish;     // after the simulation
};

void proc_hook_nil();

void register_hooks(const hooks_type* hooks);
void register_cycle_hook(proc_hook hook);
bool call_option_hooks(std::string_view option);
void call_help_hooks();
void call_init_hooks();
void call_start_hooks();
void call_finish_hooks();
// The finish hooks not called yet: all of them, or, from inside one (a plug-in that exits in its
// end routine), those after it.
void call_remaining_finish_hooks();
struct hook_cell {
  proc_hook hook;   // cycle hook
  hook_cell* next;  // next in registration order
};
extern hook_cell* cycle_hook;  // the cycle hooks in registration order; null when none
void call_cycle_hook_list();
void call_cycle_hooks_from(hook_cell* c);
// The cycle hooks of a step that has some: one writer calls its hook from the cycle's own frame.
// The list is read again here, so that the cycle's own test of it, on every step without a
// hook, stays a comparison with memory.
inline void call_present_cycle_hooks() {
  hook_cell* c = __atomic_load_n(&cycle_hook, __ATOMIC_RELAXED);
  if (c->next == nullptr) [[likely]]
    return c->hook();
  call_cycle_hooks_from(c);
}
// Inline: the cycle calls it at every time step, most often with no hook.
inline void call_cycle_hooks() {
  if (cycle_hook != nullptr)
    call_cycle_hook_list();
}
void display_hooks_desc();
bool has_feature(std::string_view name);

extern callbacks::callback_list cb_next_time_step;
extern callbacks::callback_time_list cb_after_delay;
extern callbacks::callback_list cb_start_of_processes;
extern callbacks::callback_list cb_signals_updated;
extern callbacks::callback_list cb_last_known_delta;
extern callbacks::callback_list cb_end_of_time_step;
// The VPI layer's value-change pass, after each update that may have changed a watched signal
// (one updated out of line: a watched signal never updates in line). Not a phase callback, so
// that the cycle keeps its plain path; null when no value change is watched.
extern void (*value_change_pass)();

void init();

}  // namespace qon::hooks

namespace qon::modules {
void register_modules();
}

#endif
