// qon.callbacks: the phase callback lists of the simulation cycle.
#ifndef QON_CALLBACKS_HH
#define QON_CALLBACKS_HH

#include <cstdint>

#include "zelk.h"

namespace qon::callbacks {

enum callback_mode : uint8_t { TIMED = 0, REPEAT = 1, ONESHOT = 2 };

using callback_proc = void (*)(void* arg);

struct cb_cell {
  zelk_time t;          // due time in time-ordered lists; 0 in plain lists
  callback_mode mode;   // TIMED, REPEAT or ONESHOT
  callback_proc proc;   // procedure called
  void* arg;            // its argument
  cb_cell* next;        // following cell
};

// Called in registration order.
struct callback_list {
  cb_cell* first = nullptr;  // oldest cell
  cb_cell* last = nullptr;   // newest cell
};

// Sorted by time, cells of equal time in registration order.
struct callback_time_list {
  cb_cell* first = nullptr;              // earliest cell
  zelk_time first_timeout = INT64_MAX;   // time of the first cell; INT64_MAX when empty
};

cb_cell* register_callback(callback_list& list, callback_mode mode, callback_proc proc, void* arg);
cb_cell* register_callback_at(callback_time_list& list, zelk_time t, callback_proc proc, void* arg);
void call_callbacks(callback_list& list);
void call_time_callbacks(callback_time_list& list);
void delete_callback(cb_cell* cell);
inline zelk_time get_first_time(const callback_time_list& list) { return list.first_timeout; }
inline bool has_callbacks(const callback_list& list) { return list.first != nullptr; }
void nop_callback(void* arg);

}  // namespace qon::callbacks

#endif
