/*
 * Keeps two append-only linked lists, one of module records and one of cycle hooks, and walks them
 * in registration order when the run reaches the matching point. Modules register a record first;
 * the option, help, init, start and finish walks then skip its null entries. The finish walk keeps
 * its position in shared state, so that an end of the process from inside a finish hook can carry
 * on with the rest.
 */
#include "qon-hooks.hh"

#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"

namespace qon::hooks {

namespace {

struct hooks_cell {
  const hooks_type* hooks;  // the module's record
  hooks_cell* next;         // next module in registration order
};

hooks_cell* first_hooks = nullptr;
hooks_cell* last_hooks = nullptr;

}  // namespace

hook_cell* cycle_hook = nullptr;
namespace {
hook_cell* last_cycle_hook = nullptr;
}  // namespace

callbacks::callback_list cb_next_time_step;
callbacks::callback_time_list cb_after_delay;
callbacks::callback_list cb_start_of_processes;
callbacks::callback_list cb_signals_updated;
callbacks::callback_list cb_last_known_delta;
callbacks::callback_list cb_end_of_time_step;
void (*value_change_pass)() = nullptr;

// Empties the phase callbacks and the value-change pass only; registered modules and cycle hooks
// stay.
void init() {
  cb_next_time_step = {};
  cb_after_delay = {};
  cb_start_of_processes = {};
  cb_signals_updated = {};
  cb_last_known_delta = {};
  cb_end_of_time_step = {};
  value_change_pass = nullptr;
}

void proc_hook_nil() {}

// Only the pointer is kept, so the record must outlive every later walk.
void register_hooks(const hooks_type* hooks) {
  auto* cell = static_cast<hooks_cell*>(malloc(sizeof(hooks_cell)));
  *cell = {hooks, nullptr};
  if (last_hooks == nullptr)
    first_hooks = cell;
  else
    last_hooks->next = cell;
  last_hooks = cell;
}

void register_cycle_hook(proc_hook hook) {
  auto* cell = static_cast<hook_cell*>(malloc(sizeof(hook_cell)));
  *cell = {hook, nullptr};
  if (last_cycle_hook == nullptr)
    cycle_hook = cell;
  else
    last_cycle_hook->next = cell;
  last_cycle_hook = cell;
}

// The first module to accept the option ends the search, so registration order decides between two
// that would.
bool call_option_hooks(std::string_view option) {
  for (hooks_cell* c = first_hooks; c != nullptr; c = c->next)
    if (c->hooks->option != nullptr && c->hooks->option(option))
      return true;
  return false;
}

#define QON_CALL_HOOKS(field)                                   \
  for (hooks_cell* c = first_hooks; c != nullptr; c = c->next) \
    if (c->hooks->field != nullptr)                            \
      c->hooks->field();

void call_help_hooks() { QON_CALL_HOOKS(help) }
void call_init_hooks() { QON_CALL_HOOKS(init) }
void call_start_hooks() { QON_CALL_HOOKS(start) }

namespace {
hooks_cell* finish_next = nullptr;  // the finish hook after the one running
bool finish_walking = false;        // the finish hooks are being called

void walk_finish_hooks() {
  while (finish_next != nullptr) {
    hooks_cell* c = finish_next;
    // Moved on before the call: with hooks A, B, C, an exit inside B finds C here, so B is not
    // entered twice.
    finish_next = c->next;
    if (c->hooks->finish != nullptr)
      c->hooks->finish();
  }
}
}  // namespace

void call_finish_hooks() {
  finish_walking = true;
  finish_next = first_hooks;
  walk_finish_hooks();
  finish_walking = false;
}

void call_remaining_finish_hooks() {
  // Outside a walk nothing is under way, so it starts at the first hook; inside one, finish_next
  // already holds the place.
  if (!finish_walking)
    finish_next = first_hooks;
  finish_walking = true;
  walk_finish_hooks();
}

#undef QON_CALL_HOOKS

// Reached from call_present_cycle_hooks only with two or more hooks.
__attribute__((noinline)) void call_cycle_hooks_from(hook_cell* c) {
  for (; c != nullptr; c = c->next)
    c->hook();
}

// Hooks are registered by the start hooks, never while the list is walked: a single one is
// called last, with nothing to do after it, and no register saved around it.
void call_cycle_hook_list() {
  if (cycle_hook != nullptr)
    call_present_cycle_hooks();
}

void display_hooks_desc() {
  for (hooks_cell* c = first_hooks; c != nullptr; c = c->next)
    if (c->hooks->desc != nullptr)
      astdio::put_line(c->hooks->desc);
}

bool has_feature(std::string_view name) {
  for (hooks_cell* c = first_hooks; c != nullptr; c = c->next) {
    const char* d = c->hooks->desc;
    if (d == nullptr)
      continue;
    std::string_view desc(d);
    // The colon must follow the name directly: "wave" matches "wave: text" but not "waves: text".
    // The strict size test keeps that index inside desc.
    if (desc.size() > name.size() && desc.substr(0, name.size()) == name && desc[name.size()] == ':')
      return true;
  }
  return false;
}

}  // namespace qon::hooks
