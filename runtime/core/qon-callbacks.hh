// qon.callbacks: the phase callback lists of the simulation cycle.
#ifndef QON_CALLBACKS_HH
#define QON_CALLBACKS_HH

#include <cstdint>
#include <map>

#include "zelk.h"

namespace qon::callbacks {

enum callback_mode : uint8_t { TIMED = 0, REPEAT = 1, ONESHOT = 2 };

using callback_proc = void (*)(void* arg);

struct cb_cell {
  zelk_time t;          // due time in time-ordered lists; 0 in plain lists
  callback_mode mode;   // TIMED, REPEAT or ONESHOT
  uint32_t generation;  // grows at each release, so that a handle of an earlier use is told apart
  callback_proc proc;   // procedure called
  void* arg;            // its argument
  cb_cell* next;        // following cell
};

// The handle of a registration: cells are recycled, so the cell alone does not say whether the
// registration is still the one it holds.
struct cb_handle {
  cb_cell* cell = nullptr;  // the cell of the registration; null for no registration
  uint32_t generation = 0;  // the cell's generation when it was handed out
};

// Called in registration order.
struct callback_list {
  cb_cell* first = nullptr;  // oldest cell
  cb_cell* last = nullptr;   // newest cell
};

// Sorted by time, cells of equal time in registration order. The index leads from each time
// present to the last cell of that time, so that a registration finds its place in log N.
struct callback_time_list {
  cb_cell* first = nullptr;              // earliest cell
  zelk_time first_timeout = INT64_MAX;   // time of the first cell; INT64_MAX when empty
  std::map<zelk_time, cb_cell*> last_at; // each time of the list, its last cell
};

cb_handle register_callback(callback_list& list, callback_mode mode, callback_proc proc, void* arg);
cb_handle register_callback_at(callback_time_list& list, zelk_time t, callback_proc proc, void* arg);
void call_callbacks(callback_list& list);
void call_time_callbacks(callback_time_list& list);
// False, and nothing done, for a handle whose registration has ended (its cell was released).
bool delete_callback(cb_handle handle);
inline zelk_time get_first_time(const callback_time_list& list) { return list.first_timeout; }
inline bool has_callbacks(const callback_list& list) { return list.first != nullptr; }
void nop_callback(void* arg);

}  // namespace qon::callbacks

#endif
