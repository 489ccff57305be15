#include "qon-vpi-callbacks.hh"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qon-errors.hh"
#include "qon-foreign.hh"
#include "qon-processes.hh"
#include "qon-signals.hh"
#include "qon-unithread.hh"
#include "qon-vpi-handles.hh"
#include "qon-vpi-trace.hh"
#include "qon-vpi-values.hh"

namespace qon::vpi {

using namespace vcd;

callback_list g_cbendofcompile;
callback_list g_cbstartofsimulation;
callback_list g_cbendofsimulation;

// ---------------------------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------------------------

namespace {

// The delay of a time record, or -1 when it is not a vpiSimTime with a non-negative high word.
int64_t vpi_time_to_time(const s_vpi_time* t) {
  if (t == nullptr || t->type != vpiSimTime || int32_t(t->high) < 0)
    return -1;
  return int64_t((uint64_t(t->high) << 32) | t->low);
}

zelk_time due_time(int64_t delay) {
  return delay > INT64_MAX - __zelk_now ? INT64_MAX : __zelk_now + delay;
}

// The current time in the type of a callback's time record; types other than vpiSimTime are
// not served, as by vpi_get_time.
void fill_time(s_vpi_time& t) {
  if (t.type != vpiSimTime)
    return;
  t.high = uint32_t(uint64_t(__zelk_now) >> 32);
  t.low = uint32_t(uint64_t(__zelk_now));
  t.real = 0.0;
}

struct routine_call {
  PLI_INT32 (*rtn)(p_cb_data);  // the client's routine
  s_cb_data* data;              // the record it is handed
};

void run_routine(void* arg) {
  auto* c = static_cast<routine_call*>(arg);
  c->rtn(c->data);
}

// In line in its callers: the value-change pass calls it at each change. Untraced (traced
// false), as the pass calls it once it found no trace: the trace only ever stops during a run.
// clear_process false: the caller cleared the running process for a whole series of calls.
template <bool traced = true, bool clear_process = true>
__attribute__((always_inline)) inline void execute_callback(struct_vpihandle* h) {
  // The routine is handed a record of its own, with the time and the new value filled in:
  // the registration's records may have lived on the client's stack.
  if (h->cb_data.time != nullptr)
    fill_time(h->cb_time);
  if (h->cb_data.value != nullptr)
    get_change_value_in_line(h);
  s_cb_data data = h->cb_data;
  routine_call call{data.cb_rtn, &data};
  if (traced && flag_trace) {
    trace_start();
    trace("vpi call callback ");
    trace_handle(h);
    trace(" ");
    trace_name(reason_name(h->cb_data.reason), h->cb_data.reason);
    trace_newline();
    ++trace_indent;
  }
  // The last process that ran is still recorded; a fault in the routine is not its doing.
  processes::process_type* proc = unithread::current_process;
  if (clear_process)
    unithread::current_process = nullptr;
  bool done = foreign::call_foreign(run_routine, &call);
  if (clear_process)
    unithread::current_process = proc;
  if (!done)
    __zelk_fatal();
  if (traced && flag_trace) {
    --trace_indent;
    trace_start();
    trace("vpi end callback ");
    trace_handle(h);
    trace_newline();
  }
}

__attribute__((always_inline)) inline void call_callback_in_line(struct_vpihandle* h) {
  ++h->cb_refcount;
  execute_callback(h);
  --h->cb_refcount;
  // A one-shot registration ends with its run, unless its routine removed it already.
  if (h->cb_data.reason != cbValueChange && !h->cb_removed) {
    h->cb_removed = true;
    --h->cb_refcount;
  }
  if (h->cb_refcount == 0)
    free_handle(h);
}

void call_callback(void* arg) { call_callback_in_line(static_cast<struct_vpihandle*>(arg)); }

// A value-change callback of the pass: it stays registered after its run.
template <bool traced>
__attribute__((always_inline)) inline void call_value_change(struct_vpihandle* h) {
  ++h->cb_refcount;
  execute_callback<traced, false>(h);
  if (--h->cb_refcount == 0)
    free_handle(h);
}

// Value changes. Each watched signal lists the callbacks that watch it, in registration order,
// and carries a flag: after an update, the signals it made active are walked once, and a
// callback costs nothing in an update that left its object alone. The callbacks due are then
// called in registration order, each once however many of its elements changed.
//
// A callback is due when the value the client reads of its object changed. An effective value
// changes exactly with an event. The driving value of an out port does not follow the port's
// events (a force of its actual makes one, a release of the port's own force may change it
// without one): its signals are flagged apart, any activity of theirs makes the value compared
// with the one last reported.
struct value_changes {
  // By the signal's vpi_watchers, so that an update's pass finds a list without a search; a
  // list emptied by the removals stays the signal's.
  struct watcher_list {
    const zelk_signal* sig;                  // the signal whose list it is
    std::vector<struct_vpihandle*> handles;  // its callbacks, in registration order
  };
  std::vector<watcher_list> watchers;
  std::vector<struct_vpihandle*> due;  // of the pass running; a removed callback's entry is null
  size_t nbr_due = 0;                  // its entries used by the pass running
  uint64_t next_seq = 1;               // number of the next registration
  uint64_t pass = 0;                   // passes begun
  bool dispatching = false;            // the due callbacks are being called
  int32_t nbr_live = 0;                // registrations not removed; the cycle calls the pass while any is
};
value_changes vc;

// The list of a watched signal; null for none. A signal may keep a number of lists a reset
// dropped (a program that elaborates several designs, or a test that resets the package): a
// list of that number made since is another signal's.
inline std::vector<struct_vpihandle*>* watchers_of(const zelk_signal* s) {
  const uint32_t slot = uint32_t(s->vpi_watchers) - 1;
  if (slot >= vc.watchers.size() || vc.watchers[slot].sig != s) [[unlikely]]
    return nullptr;
  return &vc.watchers[slot].handles;
}

// The element signals of a wire whose events a callback reports: none for constants, generics
// and composite kinds, which have no event.
uint32_t watched_length(const verilog_wire_info& w) {
  if (w.value_kind != VCD_EFFECTIVE && w.value_kind != VCD_DRIVING)
    return 0;
  if (!is_scalar_kind(w.wire_type) && !is_vector_kind(w.wire_type))
    return 0;
  return get_wire_length(w);
}

__attribute__((noinline)) void grow_due() { vc.due.resize(vc.due.size() * 2 + 16); }

// The bytes of a driving wire's value, element 0 first: what vpi_get_value formats.
size_t driving_size(const verilog_wire_info& w) {
  return size_t(watched_length(w)) * (w.wire_type == VCD_INTEGER32 ? sizeof(int32_t) : 1);
}
void read_driving(const verilog_wire_info& w, uint8_t* out) {
  zelk_signal* const* sigs = wire_signals(w);
  const size_t esize = w.wire_type == VCD_INTEGER32 ? sizeof(int32_t) : 1;
  for (uint32_t i = 0, n = watched_length(w); i < n; ++i)
    std::memcpy(out + i * esize, sigs[i], esize);  // the driving value is the record's first field
}

// Whether the driving value of h differs from the one last reported; it becomes that one.
bool driving_changed(struct_vpihandle* h) {
  uint8_t now[64];
  const size_t size = h->cb_last.size();
  if (size == 1) [[likely]] {  // a bit or std_ulogic port
    const uint8_t v = *reinterpret_cast<const uint8_t*>(wire_signals(h->cb_wire)[0]);
    if (v == h->cb_last[0])
      return false;
    h->cb_last[0] = v;
    return true;
  }
  if (size > sizeof now) [[unlikely]] {
    std::vector<uint8_t> big(size);
    read_driving(h->cb_wire, big.data());
    if (big == h->cb_last)
      return false;
    h->cb_last.swap(big);
    return true;
  }
  read_driving(h->cb_wire, now);
  if (std::memcmp(now, h->cb_last.data(), size) == 0)
    return false;
  std::memcpy(h->cb_last.data(), now, size);
  return true;
}

inline size_t note_due(struct_vpihandle* h, uint64_t pass, size_t n) {
  h->cb_due_pass = pass;
  if (n == vc.due.size()) [[unlikely]]
    grow_due();
  vc.due[n++] = h;
  return n;
}

// An active signal whose driving value is watched: its callbacks of driving values are due when
// their value changed, any other when the signal had an event.
__attribute__((noinline)) size_t note_due_driving(zelk_signal* s, uint64_t pass, uint64_t limit, size_t n) {
  std::vector<struct_vpihandle*>* list = watchers_of(s);
  if (list == nullptr)
    return n;
  for (struct_vpihandle* h : *list)
    if (h->cb_due_pass != pass && h->cb_seq < limit && (h->cb_driving ? driving_changed(h) : s->event != 0))
      n = note_due(h, pass, n);
  return n;
}

void value_change_pass() {
  const uint64_t pass = ++vc.pass;
  // A callback registered by a routine of this pass waits for the next update.
  const uint64_t limit = vc.next_seq;
  size_t n = 0;  // entries of vc.due, which only grows
  // The lists that gave entries after the first: one list gives them in registration order.
  size_t later_lists = 0;
  for (zelk_signal* s = signals::active_clear_list; s != nullptr; s = s->clear_link) {
    if (!(s->flags[1] & signals::flag_vpi_watched)) [[likely]]
      continue;
    const size_t before = n;
    if (s->flags[0] & signals::flag_vpi_watched_driving) [[unlikely]] {
      n = note_due_driving(s, pass, limit, n);
    } else {
      if (!s->event)
        continue;
      std::vector<struct_vpihandle*>* list = watchers_of(s);
      if (list == nullptr)
        continue;  // flagged in an earlier design of a program that elaborates several
      for (struct_vpihandle* h : *list)
        if (h->cb_due_pass != pass && h->cb_seq < limit) {
          h->cb_due_pass = pass;
          if (n == vc.due.size()) [[unlikely]]
            grow_due();
          vc.due[n++] = h;
        }
    }
    later_lists += before != 0 && n != before;
  }
  if (n == 0)
    return;
  struct_vpihandle** due = vc.due.data();
  // Entries of several lists, few and mostly in order already: an insertion sort.
  if (later_lists != 0) [[unlikely]]
    for (size_t i = 1; i < n; ++i) {
      struct_vpihandle* h = due[i];
      size_t j = i;
      for (; j > 0 && due[j - 1]->cb_seq > h->cb_seq; --j)
        due[j] = due[j - 1];
      due[j] = h;
    }
  vc.nbr_due = n;
  vc.dispatching = true;
  // The last process that ran is still recorded; a fault in a routine is not its doing.
  processes::process_type* proc = unithread::current_process;
  unithread::current_process = nullptr;
  // Read by index: a routine may remove a callback due later (its entry becomes null) or
  // register one, which grows the lists of its signals, not this one.
  if (flag_trace) [[unlikely]] {
    for (size_t i = 0; i < n; ++i)
      if (struct_vpihandle* h = vc.due[i])
        call_value_change<true>(h);
  } else {
    for (size_t i = 0; i < n; ++i)
      if (struct_vpihandle* h = vc.due[i])
        call_value_change<false>(h);
  }
  unithread::current_process = proc;
  vc.dispatching = false;
}

void watch_value_changes(struct_vpihandle* h) {
  h->cb_seq = vc.next_seq++;
  h->cb_driving = h->cb_wire.value_kind == VCD_DRIVING && watched_length(h->cb_wire) != 0;
  if (h->cb_driving) {
    h->cb_last.resize(driving_size(h->cb_wire));
    read_driving(h->cb_wire, h->cb_last.data());
  }
  zelk_signal* const* sigs = watched_length(h->cb_wire) != 0 ? wire_signals(h->cb_wire) : nullptr;
  for (uint32_t i = 0, n = watched_length(h->cb_wire); i < n; ++i) {
    if (watchers_of(sigs[i]) == nullptr) {
      vc.watchers.push_back({sigs[i], {}});
      sigs[i]->vpi_watchers = int32_t(vc.watchers.size());
    }
    std::vector<struct_vpihandle*>& list = *watchers_of(sigs[i]);
    // A vector may hold one signal twice (an alias): listed once.
    if (list.empty() || list.back() != h)
      list.push_back(h);
    sigs[i]->flags[1] |= signals::flag_vpi_watched;
    if (h->cb_driving)
      sigs[i]->flags[0] |= signals::flag_vpi_watched_driving;
    signals::set_update_in_line(sigs[i]);
  }
  if (vc.nbr_live++ == 0)
    hooks::value_change_pass = value_change_pass;
  h->cb_hook = {};
}

void unwatch_value_changes(struct_vpihandle* h) {
  zelk_signal* const* sigs = watched_length(h->cb_wire) != 0 ? wire_signals(h->cb_wire) : nullptr;
  for (uint32_t i = 0, n = watched_length(h->cb_wire); i < n; ++i) {
    std::vector<struct_vpihandle*>* found = watchers_of(sigs[i]);
    if (found == nullptr)
      continue;
    std::vector<struct_vpihandle*>& list = *found;
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
    if (list.empty()) {
      sigs[i]->flags[1] &= uint8_t(~signals::flag_vpi_watched);
      sigs[i]->flags[0] &= uint8_t(~signals::flag_vpi_watched_driving);
      signals::set_update_in_line(sigs[i]);
    } else if (h->cb_driving &&
               std::none_of(list.begin(), list.end(), [](const struct_vpihandle* o) { return o->cb_driving; })) {
      sigs[i]->flags[0] &= uint8_t(~signals::flag_vpi_watched_driving);
    }
  }
  h->cb_last = {};
  // Due later in the pass running: it is not called, and its record may be freed now.
  if (vc.dispatching && h->cb_due_pass == vc.pass)
    std::replace(vc.due.begin(), vc.due.begin() + ptrdiff_t(vc.nbr_due), h, static_cast<struct_vpihandle*>(nullptr));
  // With no callback left, the cycle may take its plain path again.
  if (--vc.nbr_live == 0)
    hooks::value_change_pass = nullptr;
}

void resched_callback(void* arg) {
  auto* h = static_cast<struct_vpihandle*>(arg);
  if (h->cb_data.reason == cbReadWriteSynch)
    h->cb_hook = callbacks::register_callback(hooks::cb_last_known_delta, callbacks::ONESHOT, call_callback, h);
  else
    h->cb_hook = callbacks::register_callback(hooks::cb_end_of_time_step, callbacks::ONESHOT, call_callback, h);
}

void append_callback(callback_list& list, struct_vpihandle* h) {
  h->cb_next = nullptr;
  h->cb_prev = list.last;
  if (list.last != nullptr)
    list.last->cb_next = h;
  else
    list.first = h;
  list.last = h;
}

// A time record handed to a routine is filled in its type: vpiSimTime, or none for
// vpiSuppressTime. This layer reports no time unit to scale a vpiScaledRealTime to, so such a
// registration is refused, recorded for vpi_chk_error, rather than given a real time of zero.
// The start and end reasons read no time: their record is not looked at.
bool time_type_served(const s_cb_data* data) {
  switch (data->reason) {
    case cbEndOfCompile:
    case cbStartOfSimulation:
    case cbEndOfSimulation:
      return true;
    default:
      break;
  }
  if (data->time == nullptr || data->time->type == vpiSimTime || data->time->type == vpiSuppressTime)
    return true;
  refuse(data->time->type == vpiScaledRealTime ? "vpi_register_cb: vpiScaledRealTime not served"
                                               : "vpi_register_cb: unknown time type");
  return false;
}

// A timed reason with no time record, a suppressed time or a negative delay: the routine would
// never run, so the registration says so.
struct_vpihandle* refuse_without_delay(const s_cb_data* data) {
  const char* what = data->reason == cbAfterDelay      ? "cbAfterDelay"
                     : data->reason == cbReadWriteSynch ? "cbReadWriteSynch"
                                                        : "cbReadOnlySynch";
  char text[96];
  std::snprintf(text, sizeof text, "vpi_register_cb: %s without a delay in vpiSimTime", what);
  refuse(text);
  return nullptr;
}

struct_vpihandle* register_cb(const s_cb_data* data, int64_t delay) {
  if (data->cb_rtn == nullptr) {
    refuse("vpi_register_cb: no routine");
    return nullptr;
  }
  // The end-of-simulation routines run last: a callback registered then would never run.
  if (simulation_ended()) {
    refuse("vpi_register_cb: the simulation has ended");
    return nullptr;
  }
  if (!time_type_served(data))
    return nullptr;
  struct_vpihandle* obj = nullptr;
  switch (data->reason) {
    case cbValueChange: {
      obj = checked_object(data->obj, "vpi_register_cb: cbValueChange without an object");
      if (obj == nullptr)
        return nullptr;
      // A module or an iterator has no value: its registration would never be called.
      verilog_wire_info w{};
      get_value_obj(obj, w);
      if (w.wire_type == VCD_BAD) {
        refuse("vpi_register_cb: cbValueChange on an object without a value");
        return nullptr;
      }
      // A format the routine could not be handed is refused once, here, not at every change.
      if (data->value != nullptr && !change_format_served(obj->mType, w, data->value->format))
        return nullptr;
      break;
    }
    case cbReadWriteSynch:
    case cbReadOnlySynch:
      // Registered in the read-only phase with no delay, these run in the next time step: the
      // kernel calls their lists once per step, and this step's calls are over.
      if (delay < 0)
        return refuse_without_delay(data);
      break;
    case cbAfterDelay:
      if (delay < 0)
        return refuse_without_delay(data);
      // A delay of 0 would start the ended time step again.
      if (delay == 0 && in_read_only()) {
        refuse("vpi_register_cb: cbAfterDelay of 0 in a read-only synch callback");
        return nullptr;
      }
      break;
    case cbNextSimTime:
    case cbEndOfCompile:
    case cbStartOfSimulation:
    case cbEndOfSimulation:
      break;
    default:
      refuse("vpi_register_cb: unknown callback reason");
      return nullptr;
  }
  struct_vpihandle* h = new_handle(vpiCallback);
  // Only the formats are kept: the caller's records may be gone when the routine runs.
  h->cb_data = *data;
  h->cb_data.time = nullptr;
  h->cb_data.value = nullptr;
  if (data->time != nullptr) {
    h->cb_time = {data->time->type, 0, 0, 0.0};
    h->cb_data.time = &h->cb_time;
  }
  if (data->reason == cbValueChange && data->value != nullptr) {
    h->cb_value = {};
    h->cb_value.format = data->value->format;
    h->cb_data.value = &h->cb_value;
  }
  h->cb_refcount = 1;
  switch (data->reason) {
    case cbValueChange:
      h->object_handle = obj->object_handle;
      h->cb_obj_type = obj->mType;
      get_value_obj(obj, h->cb_wire);
      prepare_change_value(h);
      watch_value_changes(h);
      break;
    case cbReadWriteSynch:
    case cbReadOnlySynch:
      if (delay == 0)
        resched_callback(h);
      else
        h->cb_hook = callbacks::register_callback_at(hooks::cb_after_delay, due_time(delay), resched_callback, h);
      break;
    case cbNextSimTime:
      h->cb_hook = callbacks::register_callback(hooks::cb_next_time_step, callbacks::ONESHOT, call_callback, h);
      break;
    case cbAfterDelay:
      h->cb_hook = callbacks::register_callback_at(hooks::cb_after_delay, due_time(delay), call_callback, h);
      break;
    case cbEndOfCompile:
      append_callback(g_cbendofcompile, h);
      break;
    case cbStartOfSimulation:
      append_callback(g_cbstartofsimulation, h);
      break;
    default:
      append_callback(g_cbendofsimulation, h);
      break;
  }
  return h;
}

// True when the handle was freed.
bool remove_cb(struct_vpihandle* h, int32_t& res) {
  res = 0;
  // Removed already from inside its routine, which still runs: nothing left to remove.
  if (h->cb_removed)
    return false;
  switch (h->cb_data.reason) {
    case cbValueChange:
    case cbReadWriteSynch:
    case cbReadOnlySynch:
      if (h->cb_data.reason == cbValueChange)
        unwatch_value_changes(h);
      else
        callbacks::delete_callback(h->cb_hook);
      h->cb_removed = true;
      res = 1;
      if (--h->cb_refcount == 0) {
        free_handle(h);
        return true;
      }
      return false;  // removed from inside its routine: call_callback frees it
    default:
      return false;
  }
}

}  // namespace


bool in_read_only() { return processes::phase == processes::PHASE_READ_ONLY; }
bool simulation_ended() { return processes::phase == processes::PHASE_END; }


void reset_value_changes() {
  // The signals of an earlier design are gone with it: their flags are not touched.
  vc.watchers.clear();
  vc.due.clear();
  vc.nbr_due = 0;
  vc.next_seq = 1;
  vc.pass = 0;
  vc.dispatching = false;
  vc.nbr_live = 0;
  hooks::value_change_pass = nullptr;
}

void execute_callback_list(const callback_list& list) {
  for (struct_vpihandle* h = list.first; h != nullptr;) {
    struct_vpihandle* next = h->cb_next;
    execute_callback(h);
    h = next;
  }
}

}  // namespace qon::vpi

// ---------------------------------------------------------------------------------------------
// Exported VPI functions: callbacks and control
// ---------------------------------------------------------------------------------------------

using namespace qon::vpi;

extern "C" {

vpiHandle vpi_register_cb(p_cb_data cb_data_p) noexcept {
  enter();
  if (cb_data_p == nullptr) {
    refuse("vpi_register_cb: no callback record");
    return nullptr;
  }
  int64_t delay = vpi_time_to_time(cb_data_p->time);
  bool timed = cb_data_p->reason == cbReadWriteSynch || cb_data_p->reason == cbReadOnlySynch ||
               cb_data_p->reason == cbAfterDelay;
  if (!timed)
    delay = 0;
  if (flag_trace) {
    trace_start();
    trace("vpi_register_cb ({reason=");
    trace_name(reason_name(cb_data_p->reason), cb_data_p->reason);
    trace(", obj=");
    trace_handle(cb_data_p->obj);
    if (cb_data_p->reason == cbAfterDelay && delay >= 0) {
      trace(", time=");
      trace_time(delay);
    }
    trace("}) = ");
  }
  vpiHandle res = to_vpi(register_cb(cb_data_p, delay));
  if (flag_trace) {
    trace_handle(res);
    trace_newline();
  }
  return res;
}

PLI_INT32 vpi_remove_cb(vpiHandle cb_obj) noexcept {
  enter();
  if (flag_trace) {
    trace_start();
    trace("vpi_remove_cb (");
    trace_handle(cb_obj);
    trace(") = ");
  }
  struct_vpihandle* h = checked(cb_obj);
  if (h != nullptr && h->mType != vpiCallback) {
    refuse("vpi_remove_cb: not a callback");
    h = nullptr;
  } else if (cb_obj == nullptr) {
    refuse("vpi_remove_cb: no callback");
  } else if (h != nullptr && h->cb_removed) {
    // Its routine runs still, after removing it already.
    refuse("vpi_remove_cb: removed already");
  }
  int32_t res = 0;
  bool freed = h != nullptr && remove_cb(h, res);
  if (flag_trace) {
    trace(freed ? "[free] " : "[not free] ");
    trace_i32(res);
    trace_newline();
  }
  return res;
}

PLI_INT32 vpi_control_np(PLI_INT32 operation, PLI_INT32 status) noexcept {
  enter();
  if (flag_trace) {
    trace_start();
    trace("vpi_control (");
    trace_name(vpi_name(operation), operation);
    trace(", ");
    trace_i32(status);
    trace(")");
    trace_newline();
  }
  if (operation == vpiStop || operation == vpiFinish) {
    qon::processes::request_stop();
    return 1;
  }
  refuse(operation == vpiReset ? "vpi_control: vpiReset not served" : "vpi_control: unknown operation");
  return 0;
}

}  // extern "C"
