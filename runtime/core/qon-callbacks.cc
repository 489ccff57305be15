#include "qon-callbacks.hh"

#include <cstdlib>
#include <iterator>

#include "qon-hooks.hh"
#include "qon-processes.hh"

namespace qon::callbacks {

namespace {

// Released cells, linked through next. Cells are never given back to the heap, so callbacks
// registered and fired at every step stop allocating once the stack holds enough of them.
cb_cell* recycled_handles = nullptr;
// Every chunk, linked through its first cell: the other cells are reached only through pointers
// into the chunk, which a leak checker takes for a possible leak at exit.
cb_cell* chunks = nullptr;

constexpr int cells_per_chunk = 64;

__attribute__((cold, noinline)) void refill_recycled_handles() {
  auto* chunk = static_cast<cb_cell*>(std::malloc(sizeof(cb_cell) * cells_per_chunk));
  chunk[0].next = chunks;
  chunks = chunk;
  for (int i = 1; i < cells_per_chunk; ++i) {
    chunk[i].generation = 0;
    chunk[i].next = recycled_handles;
    recycled_handles = &chunk[i];
  }
}

cb_cell* take_cell(zelk_time t, callback_mode mode, callback_proc proc, void* arg) {
  // The cycle looks at its callback lists from now on.
  processes::slow_path_wanted |= processes::SLOW_CALLBACKS;
  if (recycled_handles == nullptr) [[unlikely]]
    refill_recycled_handles();
  cb_cell* cell = recycled_handles;
  recycled_handles = cell->next;
  cell->t = t;
  cell->mode = mode;
  cell->proc = proc;
  cell->arg = arg;
  cell->next = nullptr;
  return cell;
}

void release_cell(cb_cell* cell) {
  ++cell->generation;
  cell->next = recycled_handles;
  recycled_handles = cell;
}

// The cycle's plain path is left for the two phase lists that have no bit of their own (start of
// processes, signals updated) while any of them holds a cell: once one-shot cells such as the
// writers' start notes have fired and both are empty, the cycle takes the plain path again.
void drop_phase_bit_when_idle() {
  if (hooks::cb_start_of_processes.first == nullptr && hooks::cb_signals_updated.first == nullptr)
    processes::slow_path_wanted &= uint8_t(~processes::SLOW_CALLBACKS);
}

}  // namespace

void nop_callback(void*) {}

cb_handle register_callback(callback_list& list, callback_mode mode, callback_proc proc, void* arg) {
  cb_cell* cell = take_cell(0, mode, proc, arg);
  // The lists that the start and the end of a cycle look at have their own bits, so that the
  // others (signals updated, start of processes) leave those steps plain.
  if (&list == &hooks::cb_next_time_step)
    processes::slow_path_wanted |= processes::SLOW_START_CALLBACKS;
  else if (&list == &hooks::cb_last_known_delta || &list == &hooks::cb_end_of_time_step)
    processes::slow_path_wanted |= processes::SLOW_END_CALLBACKS;
  if (list.last == nullptr)
    list.first = cell;
  else
    list.last->next = cell;
  list.last = cell;
  return {cell, cell->generation};
}

cb_handle register_callback_at(callback_time_list& list, zelk_time t, callback_proc proc, void* arg) {
  cb_cell* cell = take_cell(t, TIMED, proc, arg);
  // A delay is due at the start of a cycle and bounds the next time at its end.
  processes::slow_path_wanted |= processes::SLOW_START_CALLBACKS | processes::SLOW_END_CALLBACKS;
  // Cells of equal time stay before the new one: it follows the last cell of the latest time
  // not after its own.
  auto at = list.last_at.upper_bound(t);
  cb_cell* prev = at == list.last_at.begin() ? nullptr : std::prev(at)->second;
  if (prev == nullptr) {
    cell->next = list.first;
    list.first = cell;
    list.first_timeout = t;
  } else {
    cell->next = prev->next;
    prev->next = cell;
  }
  if (prev != nullptr && prev->t == t)
    std::prev(at)->second = cell;
  else
    list.last_at.emplace_hint(at, t, cell);
  return {cell, cell->generation};
}

void call_callbacks(callback_list& list) {
  // Cells appended by the calls wait for the next pass.
  cb_cell* const stop = list.last;
  if (stop == nullptr)
    return;
  cb_cell* prev = nullptr;  // last cell kept in the list
  cb_cell* cell = list.first;
  for (;;) {
    cell->proc(cell->arg);
    // Read after the call: the call may have appended after this cell.
    cb_cell* next = cell->next;
    const bool done = cell == stop;
    if (cell->mode == ONESHOT) {
      if (prev == nullptr)
        list.first = next;
      else
        prev->next = next;
      if (list.last == cell)
        list.last = prev;
      release_cell(cell);
    } else {
      prev = cell;
    }
    if (done)
      break;
    cell = next;
  }
  if (list.first == nullptr)
    drop_phase_bit_when_idle();
}

void call_time_callbacks(callback_time_list& list) {
  while (cb_cell* cell = list.first) {
    if (cell->t > __zelk_now) {
      list.first_timeout = cell->t;
      return;
    }
    list.first = cell->next;
    // The earliest time of the index is this cell's; its last cell leaves it empty.
    if (list.last_at.begin()->second == cell)
      list.last_at.erase(list.last_at.begin());
    callback_proc proc = cell->proc;
    void* arg = cell->arg;
    // Released before the call, so a callback that registers again may get the same cell.
    release_cell(cell);
    proc(arg);
  }
  list.first_timeout = INT64_MAX;
}

bool delete_callback(cb_handle handle) {
  cb_cell* cell = handle.cell;
  if (cell == nullptr || cell->generation != handle.generation)
    return false;
  // The cell stays linked: unlinking here would break a pass that is walking the list.
  cell->proc = nop_callback;
  if (cell->mode == REPEAT)
    cell->mode = ONESHOT;
  return true;
}

}  // namespace qon::callbacks
