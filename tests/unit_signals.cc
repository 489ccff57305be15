// The signal engine driven through the compiled-code entry points: creation, sources, waveform
// editing, nets, next time, update and forcing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-processes.hh"
#include "qon-rtis.hh"
#include "qon-rtis_binding.hh"
#include "qon-signals.hh"
#include "qon-unithread.hh"
#include "support/qon_once.hh"

using namespace qon::signals;
using qon::processes::process_type;

namespace {

constexpr zelk_time ns = 1000000;

void nop_body(void*) {}

void count_resolver(void* inst, void* sig, const uint8_t* flags, uint32_t nbr_set, uint32_t nbr_drivers, uint32_t) {
  ++*static_cast<int*>(inst);
  // Resolved value: the number of connected drivers.
  auto* s = static_cast<zelk_signal*>(sig);
  s->driving_value.i32 = int32_t(nbr_set);
  (void)flags;
  (void)nbr_drivers;
}

void other_resolver(void* inst, void*, const uint8_t*, uint32_t, uint32_t, uint32_t) { ++*static_cast<int*>(inst); }

// Resolved value of a scalar: the sum of its connected drivers.
int32_t driver_sum(zelk_signal* s, const uint8_t* flags, uint32_t nbr_drivers) {
  int32_t sum = 0;
  for (uint32_t i = 0; i < nbr_drivers; ++i)
    if (flags[i])
      sum += *static_cast<int32_t*>(__zelk_signal_read_driver(s, i));
  return sum;
}

void sum_resolver(void* inst, void* sig, const uint8_t* flags, uint32_t, uint32_t nbr_drivers, uint32_t) {
  ++*static_cast<int*>(inst);
  auto* s = static_cast<zelk_signal*>(sig);
  s->driving_value.i32 = driver_sum(s, flags, nbr_drivers);
}

// A resolved composite of two elements, each resolved to the sum of its drivers.
struct pair_group {
  zelk_signal* e[2];
  int calls;
};
void pair_resolver(void* inst, void*, const uint8_t* flags, uint32_t, uint32_t nbr_drivers, uint32_t) {
  auto* g = static_cast<pair_group*>(inst);
  ++g->calls;
  for (zelk_signal* e : g->e)
    e->driving_value.i32 = driver_sum(e, flags, nbr_drivers);
}

// Fatal errors exit with 1; the diagnostic goes to stderr so that the death test sees it.
#define EXPECT_FATAL(statement, regex)       \
  EXPECT_EXIT(                               \
      {                                      \
        qon::errors::set_error_stream(stderr); \
        statement;                           \
      },                                     \
      testing::ExitedWithCode(1), regex)

struct signals_env : testing::Test {
  int32_t cells[16] = {};  // effective values of the signals of a test
  int calls = 0;           // resolver calls

  void SetUp() override {
    qon_init_once();
    // What earlier tests left (processes, signals, queued requests, a registered design) names
    // cells that are gone.
    qon::processes::reset();
    reset();
    qon::rtis::reset();
    qon::options::flag_activity = qon::options::ACTIVITY_MINIMAL;
    qon::rtis_binding::ieee_std_logic_1164_resolved_resolv_ptr = nullptr;
    __zelk_now = 0;
  }
  // A fresh process: it owns the drivers declared next, and is made current as the running of
  // a process does, for the assignments.
  process_type* new_process() {
    __zelk_process_register(nullptr, nop_body, nullptr, nullptr);
    process_type* p = qon::processes::get_process(qon::processes::get_nbr_processes());
    __zelk_set_current_process(p);
    return p;
  }
  zelk_signal* sig(int i, zelk_resolver r = nullptr) { return __zelk_create_signal_i32(&cells[i], r, &calls); }
  // (time, value) of the transactions after the head of the process's driver.
  static std::vector<std::pair<zelk_time, int32_t>> waveform(zelk_signal* s) {
    std::vector<std::pair<zelk_time, int32_t>> w;
    for (transaction* t = get_driver(s)->head_trans->next; t != nullptr; t = t->next)
      w.emplace_back(t->time, t->kind == TRANS_VALUE ? t->val.i32 : -1);
    return w;
  }
};

}  // namespace

TEST_F(signals_env, signals_creation_and_groups) {
  uint8_t b = 2;
  zelk_signal* s = __zelk_create_signal_b1(&b, nullptr, nullptr);
  EXPECT_EQ(s->driving_value.b1, 1);
  EXPECT_EQ(s->last_value.b1, 1);
  EXPECT_EQ(s->last_event, -INT64_MAX);
  EXPECT_EQ(s->s.port.resolv, nullptr);
  EXPECT_EQ(__zelk_signal_get_nbr_drivers(s), 0u);
  __zelk_signal_init_b1(s, 7);
  EXPECT_EQ(s->driving_value.b1, 1);
  EXPECT_EQ(b, 2);  // init leaves the design's storage alone
  __zelk_signal_associate_b1(s, 7);
  EXPECT_EQ(b, 7);

  int32_t c[3] = {};
  __zelk_signal_create_resolution(reinterpret_cast<void*>(count_resolver), &calls, c, 3);
  zelk_signal* e0 = __zelk_create_signal_i32(&c[0], nullptr, nullptr);
  zelk_signal* e1 = __zelk_create_signal_i32(&c[1], nullptr, nullptr);
  EXPECT_NE(current_resolv, nullptr);
  zelk_signal* e2 = __zelk_create_signal_i32(&c[2], nullptr, nullptr);
  EXPECT_EQ(current_resolv, nullptr);
  resolved_signal_type* r = e0->s.port.resolv;
  EXPECT_EQ(e1->s.port.resolv, r);
  EXPECT_EQ(e2->s.port.resolv, r);
  EXPECT_EQ(r->resolv_ptr, c);
  EXPECT_EQ(r->sig_range.first, 1);
  EXPECT_EQ(r->sig_range.last, 3);
  EXPECT_EQ(signal_ptr_to_index(e2), 3);
  EXPECT_EQ(signal_ptr_to_index(&signal_end), -1);

  // A group of no signal is refused when announced: it would take the signals created next.
  EXPECT_FATAL(__zelk_signal_create_resolution(reinterpret_cast<void*>(count_resolver), &calls, c, 0),
               ":internal error: Zelk_Signal_Create_Resolution: no signal\n$");
  EXPECT_EQ(current_resolv, nullptr);
  // Nor one reaching past the last index of the table: it would wrap and never close.
  for (uint32_t count : {0xFFFFFFFFu, uint32_t(INT32_MAX)})
    EXPECT_FATAL(__zelk_signal_create_resolution(reinterpret_cast<void*>(count_resolver), &calls, c, count),
                 ":internal error: Zelk_Signal_Create_Resolution: too many signals\n$");
  // Once a group's first element exists, whatever begins another object or a process before
  // its last one is refused: the group would take the next object's signal.
  struct {
    const char* what;
    void (*call)(int32_t* c);
  } overruns[] = {
      {"mode of the next object", [](int32_t*) { __zelk_signal_set_mode(0); }},
      {"name of the next object",
       [](int32_t*) {
         static const zelk_rti_common rti{ZELK_RTIK_SIGNAL, 0, 0, 0};
         __zelk_signal_name_rti(&rti, nullptr, nullptr);
       }},
      {"implicit signal", [](int32_t* c) { __zelk_create_stable_signal(&c[2], 0); }},
      {"process", [](int32_t*) { __zelk_process_register(nullptr, nullptr, nullptr, nullptr); }},
  };
  for (const auto& o : overruns) {
    EXPECT_EXIT(
        {
          qon::errors::set_error_stream(stderr);
          __zelk_signal_set_mode(0);
          __zelk_signal_create_resolution(reinterpret_cast<void*>(count_resolver), &calls, c, 3);
          __zelk_signal_set_mode(0);  // before the first element: still the group's own object
          __zelk_create_signal_i32(&c[0], nullptr, nullptr);
          o.call(c);
        },
        testing::ExitedWithCode(1), ":internal error: Zelk_Signal_Create_Resolution: incomplete group\n$")
        << o.what;
  }
  __zelk_signal_create_resolution(reinterpret_cast<void*>(count_resolver), &calls, c, 2);
  EXPECT_FATAL(sig(0, count_resolver), ":internal error: create_signal\n$");
  EXPECT_FATAL(__zelk_signal_create_resolution(nullptr, nullptr, nullptr, 1),
               ":internal error: Zelk_Signal_Create_Resolution\n$");
}

TEST_F(signals_env, signals_sources_and_reads) {
  zelk_signal* s = sig(0);
  new_process();
  __zelk_process_add_driver(s);
  __zelk_process_add_driver(s);  // the same process keeps one driver
  EXPECT_EQ(__zelk_signal_get_nbr_drivers(s), 1u);
  new_process();
  EXPECT_FATAL(__zelk_process_add_driver(s),
               "^for signal: \\(unknown signal\\)\n.*:error: several sources for unresolved signal\n$");
  // Drivers and ports count together.
  zelk_signal* t = sig(1);
  zelk_signal* src = sig(2);
  __zelk_signal_add_source(t, src);
  EXPECT_FATAL(__zelk_process_add_driver(t), "several sources for unresolved signal\n$");

  // A resolved signal takes any number of sources; reads follow driver and port order.
  zelk_signal* r = sig(3, count_resolver);
  __zelk_process_add_driver(r);
  new_process();
  __zelk_signal_add_port_driver_i32(r, 5);
  __zelk_signal_add_source(r, src);
  __zelk_signal_add_source(r, src);
  EXPECT_EQ(r->nbr_ports, 2u);
  EXPECT_EQ(__zelk_signal_read_port(r, 1), src);
  EXPECT_EQ(*static_cast<int32_t*>(__zelk_signal_read_driver(r, 1)), 5);
  EXPECT_FATAL(__zelk_signal_read_driver(r, 2), ":internal error: zelk_signal_read_driver: bad index\n$");
  EXPECT_FATAL(__zelk_signal_read_port(r, 2), ":internal error: zelk_signal_read_port: bad index\n$");
  __zelk_signal_set_disconnect(r, 0);
  EXPECT_FATAL(__zelk_signal_set_disconnect(r, 0), ":error: disconnection already specified for signal\n$");
  EXPECT_FATAL(__zelk_signal_set_disconnect(s, 0), ":internal error: zelk_signal_set_disconnect: not resolved\n$");
}

TEST_F(signals_env, signals_waveform_editing) {
  struct op {
    bool next;
    zelk_time reject;
    int32_t value;
    zelk_time after;
  };
  struct edit_case {
    const char* name;
    std::vector<op> ops;
    std::vector<std::pair<zelk_time, int32_t>> want;
  };
  const edit_case cases[] = {
      {"transport preempts later", {{false, 0, 1, 5 * ns}, {true, 0, 2, 20 * ns}, {false, 0, 3, 10 * ns}},
       {{5 * ns, 1}, {10 * ns, 3}}},
      {"inertial keeps same value", {{false, 0, 1, 5 * ns}, {false, 10 * ns, 1, 10 * ns}},
       {{5 * ns, 1}, {10 * ns, 1}}},
      {"inertial drops other value", {{false, 0, 0, 5 * ns}, {false, 10 * ns, 1, 10 * ns}}, {{10 * ns, 1}}},
      {"inertial drops run before other value",
       {{false, 0, 1, 3 * ns}, {true, 0, 0, 6 * ns}, {false, 10 * ns, 1, 10 * ns}},
       {{10 * ns, 1}}},
      {"reject shorter than delay", {{false, 0, 5, 2 * ns}, {false, 3 * ns, 6, 10 * ns}},
       {{2 * ns, 5}, {10 * ns, 6}}},
      {"equal time preempts", {{false, 0, 1, 5 * ns}, {false, 0, 2, 5 * ns}}, {{5 * ns, 2}}},
  };
  for (const edit_case& c : cases) {
    SetUp();
    zelk_signal* s = sig(0);
    new_process();
    __zelk_process_add_driver(s);
    for (const op& o : c.ops) {
      if (o.next)
        __zelk_signal_next_assign_i32(s, o.value, o.after);
      else
        __zelk_signal_start_assign_i32(s, o.reject, o.value, o.after);
    }
    EXPECT_EQ(waveform(s), c.want) << c.name;
    EXPECT_EQ(s->future_link, &signal_end) << c.name;
    zelk_signal_internal_checks();
  }
}

TEST_F(signals_env, signals_zero_delay_and_overflow) {
  zelk_signal* s = sig(0);
  zelk_signal* o = sig(1);
  new_process();
  __zelk_process_add_driver(s);
  __zelk_process_add_driver(o);
  order_all_signals();
  // Same value, nothing scheduled, no observed activity: nothing at all.
  __zelk_signal_simple_assign_i32(s, 0);
  EXPECT_EQ(s->active_link, nullptr);
  // A zero-delay transaction rejected by an inertial one leaves the active chain.
  __zelk_signal_simple_assign_i32(o, 1);
  __zelk_signal_simple_assign_i32(s, 8);
  EXPECT_EQ(signal_active_chain, s);
  __zelk_signal_start_assign_i32(s, 5 * ns, 9, 5 * ns);
  EXPECT_EQ(signal_active_chain, o);
  EXPECT_EQ(o->active_link, &signal_end);
  EXPECT_EQ(waveform(s), (std::vector<std::pair<zelk_time, int32_t>>{{5 * ns, 9}}));
  // With activity observed the same value is a transaction.
  o->has_active = true;
  __zelk_signal_simple_assign_i32(o, 1);
  EXPECT_EQ(waveform(o).size(), 1u);
  // Past Time'Last the first element is dropped silently.
  __zelk_now = 1;
  __zelk_signal_start_assign_i32(s, 0, 3, INT64_MAX);
  EXPECT_EQ(waveform(s).size(), 1u);
}

TEST_F(signals_env, signals_assign_errors_bad) {
  zelk_signal* s = sig(0);
  zelk_signal* orphan = sig(1);
  new_process();
  __zelk_process_add_driver(s);
  zelk_signal* other = sig(2);
  __zelk_process_add_driver(other);
  new_process();
  EXPECT_FATAL(__zelk_signal_start_assign_i32(orphan, 0, 1, 0), ":error: assignment to a signal without any driver\n$");
  EXPECT_FATAL(__zelk_signal_start_assign_i32(other, 0, 1, 0),
               ":error: assignment to a signal without a driver for the process\n$");
  // A direct driver takes no waveform: a first element with a delay and a further element alike.
  zelk_signal* direct = sig(3);
  int32_t cell = 0;
  __zelk_signal_add_direct_driver(direct, &cell);
  EXPECT_FATAL(__zelk_signal_start_assign_i32(direct, 0, 1, ns), ":internal error: direct assign with non-0 after\n$");
  EXPECT_FATAL(__zelk_signal_next_assign_i32(direct, 1, ns), ":internal error: direct assign with non-0 after\n$");
}

TEST_F(signals_env, signals_assign_time_errors_bad) {
  zelk_signal* s = sig(0);
  new_process();
  __zelk_process_add_driver(s);
  __zelk_signal_start_assign_i32(s, 0, 1, 5 * ns);
  EXPECT_FATAL(__zelk_signal_next_assign_i32(s, 2, 5 * ns), ":error: transactions not in ascending order\n$");
  __zelk_now = 1;
  EXPECT_FATAL(__zelk_signal_next_assign_i32(s, 2, INT64_MAX), ":error: transactions not in ascending order\n$");
  EXPECT_FATAL(__zelk_signal_start_assign_i32(s, 0, 1, -1),
               ":error: negative time expression in signal assignment\n$");
  EXPECT_FATAL(__zelk_signal_start_assign_i32(s, 2 * ns, 1, ns),
               ":error: pulse rejection greater than first waveform delay\n$");
  EXPECT_FATAL(__zelk_signal_start_assign_i32(s, -1, 1, ns), ":error: pulse rejection is negative\n$");
  EXPECT_FATAL(__zelk_signal_start_assign_null(s, 0, ns), ":error: null transaction for a non-guarded target\n$");
  // A failed range check is reported when its transaction is used, at once for a direct driver.
  EXPECT_FATAL(
      {
        __zelk_signal_simple_assign_error(s, "e.vhd", 12);
        order_all_signals();
        update_signals();
      },
      ":error: range check error on signal at e.vhd:12\n$");
  zelk_signal* d = sig(1);
  int32_t cell = 0;
  __zelk_signal_add_direct_driver(d, &cell);
  EXPECT_FATAL(__zelk_signal_start_assign_error(d, 0, 0, "e.vhd", 13), ":error: range check error on signal at e.vhd:13\n$");
}

TEST_F(signals_env, signals_null_transactions) {
  zelk_signal_set_mode_kind(MODE_SIGNAL, KIND_SIGNAL_REGISTER, false);
  zelk_signal* g = sig(0, count_resolver);
  new_process();
  __zelk_process_add_driver(g);
  EXPECT_FATAL(__zelk_signal_disconnect(g), ":error: negative time expression in signal assignment\n$");
  order_all_signals();  // the unset disconnection time becomes 0
  EXPECT_EQ(g->net, net_one_resolved);
  init_signals();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(__zelk_signal_driving(g));
  __zelk_signal_disconnect(g);
  EXPECT_EQ(get_driver(g)->head_trans->next->kind, TRANS_NULL);
  update_signals();
  // A register whose drivers are all disconnected keeps its value without a resolution call.
  EXPECT_EQ(__zelk_signal_read_driver(g, 0), nullptr);
  EXPECT_FALSE(__zelk_signal_driving(g));
  EXPECT_EQ(calls, 1);
  EXPECT_FATAL(__zelk_signal_driving_value_i32(g), ":error: 'driving_value: no active driver in process for signal\n$");
  new_process();
  EXPECT_FATAL(__zelk_signal_driving(g), ":error: 'driving error: no driver in process for signal\n$");
}

TEST_F(signals_env, signals_std_logic_resolver_dropped) {
  qon::rtis_binding::ieee_std_logic_1164_resolved_resolv_ptr = count_resolver;
  zelk_signal* one = sig(0, count_resolver);
  zelk_signal* two = sig(1, count_resolver);
  zelk_signal* own = sig(2, other_resolver);
  zelk_signal_set_mode_kind(MODE_SIGNAL, KIND_SIGNAL_BUS, false);
  zelk_signal* bus = sig(3, count_resolver);
  new_process();
  for (zelk_signal* s : {one, two, own, bus})
    __zelk_process_add_driver(s);
  new_process();
  __zelk_process_add_driver(two);
  order_all_signals();
  EXPECT_EQ(one->s.port.resolv, nullptr);
  EXPECT_EQ(one->net, net_one_driver);
  EXPECT_EQ(two->net, net_one_resolved);
  EXPECT_EQ(own->net, net_one_resolved);
  EXPECT_EQ(bus->net, net_one_resolved);
  EXPECT_EQ(propagation.last(), 1);
  init_signals();
  EXPECT_EQ(calls, 3);  // two, own and bus; never one
  EXPECT_TRUE(one->has_active == false && two->has_active);
}

TEST_F(signals_env, signals_nets_and_update) {
  zelk_signal* plain = sig(0);
  zelk_signal* direct = sig(1);
  zelk_signal* none = sig(2);
  zelk_signal* actual = sig(3);
  zelk_signal_set_mode_kind(MODE_OUT, KIND_SIGNAL_NO, false);
  zelk_signal* out = sig(4);
  __zelk_signal_add_source(actual, out);
  new_process();
  __zelk_process_add_driver(plain);
  __zelk_process_add_driver(out);
  int32_t cell = 4;
  __zelk_signal_add_direct_driver(direct, &cell);
  order_all_signals();
  EXPECT_EQ(plain->net, net_one_driver);
  EXPECT_EQ(direct->net, net_one_direct);
  EXPECT_EQ(none->net, no_signal_net);
  ASSERT_EQ(propagation.last(), 4);
  EXPECT_EQ(actual->net, 1);
  EXPECT_EQ(out->net, 1);
  EXPECT_EQ(propagation[2].kind, EFF_ONE_DRIVER);
  EXPECT_EQ(propagation[2].sig, out);
  EXPECT_EQ(propagation[3].kind, EFF_ONE_PORT);
  EXPECT_EQ(propagation[3].sig, actual);
  EXPECT_EQ(propagation[4].kind, PROP_END);
  for (zelk_signal* s : {plain, direct, none, actual, out})
    EXPECT_EQ(s->active_link, nullptr);  // the net rings are gone
  init_signals();
  EXPECT_EQ(cells[1], 4);  // the direct driver's first value
  EXPECT_FALSE(direct->event);

  // Both signals of the net on the chain: the block runs once, in one delta.
  __zelk_signal_start_assign_i32(out, 0, 6, 0);
  insert_active_chain(actual);
  update_signals();
  EXPECT_EQ(cells[4], 6);
  EXPECT_EQ(cells[3], 6);
  EXPECT_TRUE(actual->event && out->event);
  EXPECT_FALSE(propagation[1].updated);
  EXPECT_EQ(signal_active_chain, &signal_end);

  // A direct assignment of the same value with activity observed: active, no event.
  direct->has_active = true;
  __zelk_now = 3 * ns;
  __zelk_signal_direct_assign(direct);
  update_signals();
  EXPECT_FALSE(out->event);  // flags of the previous update are cleared
  EXPECT_TRUE(direct->active);
  EXPECT_FALSE(direct->event);
  EXPECT_EQ(direct->last_active, 3 * ns);
  EXPECT_EQ(direct->last_event, -INT64_MAX);
  cell = 5;
  __zelk_signal_direct_assign(direct);
  __zelk_signal_direct_assign(direct);
  EXPECT_EQ(direct->active_link, &signal_end);
  update_signals();
  EXPECT_EQ(cells[1], 5);
  EXPECT_EQ(direct->last_value.i32, 4);
}

// A driver declared once the signals are ordered (by a process registered during the
// simulation) makes an undriven signal a one-driver signal; in a net it is refused.
TEST_F(signals_env, signals_late_driver) {
  zelk_signal* plain = sig(0);
  zelk_signal* direct = sig(1);
  zelk_signal* actual = sig(2);
  zelk_signal_set_mode_kind(MODE_IN, KIND_SIGNAL_NO, false);
  zelk_signal* in = sig(3);
  __zelk_signal_effective_value(in, actual);
  order_all_signals();
  init_signals();
  ASSERT_GT(in->net, 0);
  new_process();
  __zelk_process_add_driver(plain);
  int32_t cell = 8;
  __zelk_signal_add_direct_driver(direct, &cell);
  EXPECT_EQ(plain->net, net_one_driver);
  EXPECT_EQ(direct->net, net_one_direct);
  __zelk_signal_start_assign_i32(plain, 0, 7, 0);
  __zelk_signal_direct_assign(direct);
  update_signals();
  EXPECT_EQ(cells[0], 7);
  EXPECT_EQ(cells[1], 8);
  EXPECT_TRUE(plain->event && direct->event);
  EXPECT_FATAL(__zelk_process_add_driver(in), ":error: driver declared during the simulation for a signal of a net\n$");
}

// A value written into a direct driver's cell by an assignment reaches the signal at the next
// update, whatever the signal's net.
TEST_F(signals_env, signals_direct_driver_in_net) {
  zelk_signal* actual = sig(0);
  zelk_signal_set_mode_kind(MODE_OUT, KIND_SIGNAL_NO, false);
  zelk_signal* out = sig(1);
  __zelk_signal_add_source(actual, out);
  new_process();
  int32_t cell = 0;
  __zelk_signal_add_direct_driver(out, &cell);
  order_all_signals();
  ASSERT_GT(out->net, 0);
  init_signals();
  __zelk_signal_simple_assign_i32(out, 5);
  EXPECT_EQ(cell, 5);
  update_signals();
  EXPECT_EQ(cells[1], 5);
  EXPECT_EQ(cells[0], 5);
  EXPECT_TRUE(out->event && actual->event);
  // The next update takes nothing new from the cell.
  __zelk_now = 1 * ns;
  insert_active_chain(actual);
  update_signals();
  EXPECT_FALSE(out->active);
}

TEST_F(signals_env, signals_direct_driver_of_resolved_signal) {
  zelk_signal* r = sig(0, sum_resolver);
  process_type* direct = new_process();
  int32_t cell = 0;
  __zelk_signal_add_direct_driver(r, &cell);
  process_type* other = new_process();
  __zelk_process_add_driver(r);
  order_all_signals();
  init_signals();
  // The direct driver's process assigns 5 now; in the same delta the other process makes an
  // inertial assignment for later. The signal stays on the active chain for the first.
  __zelk_set_current_process(direct);
  __zelk_signal_simple_assign_i32(r, 5);
  __zelk_set_current_process(other);
  __zelk_signal_start_assign_i32(r, 5 * ns, 2, 5 * ns);
  EXPECT_NE(r->active_link, nullptr);
  update_signals();
  EXPECT_EQ(cells[0], 5);
  EXPECT_TRUE(r->event);
}

// A driving force on an element of a resolved composite other than the last holds until it is
// released, while the other elements are resolved as usual.
TEST_F(signals_env, signals_forced_group_element) {
  int32_t c[2] = {};
  pair_group g{};
  __zelk_signal_create_resolution(reinterpret_cast<void*>(pair_resolver), &g, c, 2);
  g.e[0] = __zelk_create_signal_i32(&c[0], nullptr, nullptr);
  g.e[1] = __zelk_create_signal_i32(&c[1], nullptr, nullptr);
  new_process();
  for (zelk_signal* e : g.e)
    __zelk_process_add_driver(e);
  order_all_signals();
  init_signals();
  __zelk_signal_force_drv_i32(g.e[0], 7);
  update_signals();
  EXPECT_EQ(c[0], 7);
  __zelk_signal_start_assign_i32(g.e[0], 0, 1, 0);
  __zelk_signal_start_assign_i32(g.e[1], 0, 2, 0);
  int before = g.calls;
  update_signals();
  EXPECT_EQ(g.calls, before + 1);
  EXPECT_EQ(g.e[0]->driving_value.i32, 7);
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(c[1], 2);
  // Both elements forced: the group is not resolved at all.
  __zelk_signal_force_drv_i32(g.e[1], 8);
  update_signals();
  __zelk_signal_start_assign_i32(g.e[0], 0, 3, 0);
  __zelk_signal_start_assign_i32(g.e[1], 0, 4, 0);
  before = g.calls;
  update_signals();
  EXPECT_EQ(g.calls, before);
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(c[1], 8);
}

TEST_F(signals_env, signals_port_loop_bad) {
  zelk_signal_set_mode_kind(MODE_INOUT, KIND_SIGNAL_NO, false);
  zelk_signal* a = sig(0);
  zelk_signal* b = sig(1);
  __zelk_signal_add_source(a, b);
  __zelk_signal_add_source(b, a);
  EXPECT_FATAL(order_all_signals(), ":internal error: order_signal: being driving\n$");
}

TEST_F(signals_env, signals_next_time) {
  zelk_signal* a = sig(0);
  zelk_signal* b = sig(1);
  zelk_signal* c = sig(2);
  new_process();
  for (zelk_signal* s : {a, b, c})
    __zelk_process_add_driver(s);
  order_all_signals();
  EXPECT_EQ(find_next_time(100 * ns), 100 * ns);
  EXPECT_EQ(get_nbr_future(), 0u);
  __zelk_signal_start_assign_i32(a, 0, 1, 10 * ns);
  __zelk_signal_start_assign_i32(b, 0, 1, 10 * ns);
  EXPECT_EQ(find_next_time(100 * ns), 10 * ns);
  EXPECT_EQ(signal_active_chain, a);  // visited later, at the head
  EXPECT_EQ(a->active_link, b);
  flush_active_chain();
  __zelk_signal_start_assign_i32(c, 0, 1, 5 * ns);
  EXPECT_EQ(find_next_time(100 * ns), 5 * ns);
  EXPECT_EQ(signal_active_chain, c);
  EXPECT_EQ(c->active_link, &signal_end);
  EXPECT_EQ(find_next_time(100 * ns), 0);  // the chain is not empty: a delta
  flush_active_chain();
  EXPECT_EQ(find_next_time(5 * ns), 5 * ns);
  flush_active_chain();
  __zelk_signal_force_eff_i32(a, 3);
  EXPECT_EQ(find_next_time(100 * ns), 0);
  EXPECT_EQ(get_nbr_future(), 3u);
}

TEST_F(signals_env, signals_changed_table_once) {
  zelk_signal* dumped = sig(0);
  zelk_signal* hidden = sig(1);
  order_all_signals();
  dumped->dump_index = 1;
  for (int32_t v : {1, 2, 3}) {
    set_effective_value(dumped, zelk_scalar_value{.i32 = v});
    set_effective_value(hidden, zelk_scalar_value{.i32 = v});
  }
  ASSERT_EQ(changed_sig_table.last(), 1);
  EXPECT_EQ(changed_sig_table[1], dumped);
  EXPECT_TRUE(hidden->flags[0] & flag_changed_for_dump);
  // The writer clears the flag and empties the table; the next change appends again.
  dumped->flags[0] &= uint8_t(~flag_changed_for_dump);
  changed_sig_table.set_last(0);
  set_effective_value(dumped, zelk_scalar_value{.i32 = 3});  // no change, no entry
  EXPECT_EQ(changed_sig_table.last(), 0);
  set_effective_value(dumped, zelk_scalar_value{.i32 = 4});
  EXPECT_EQ(changed_sig_table.last(), 1);
}

TEST_F(signals_env, signals_force_and_release) {
  zelk_signal* s = sig(0);
  new_process();
  __zelk_process_add_driver(s);
  order_all_signals();
  init_signals();
  // Queued requests act at the next update only.
  __zelk_signal_force_eff_i32(s, 7);
  EXPECT_EQ(cells[0], 0);
  update_signals();
  EXPECT_EQ(cells[0], 7);
  EXPECT_TRUE(s->event);
  __zelk_signal_force_eff_i32(s, 8);  // a second force keeps the value saved by the first
  update_signals();
  EXPECT_EQ(cells[0], 8);
  // The driver's transaction matures under the force: no effect on the effective value.
  __zelk_signal_start_assign_i32(s, 0, 2, 0);
  update_signals();
  EXPECT_EQ(cells[0], 8);
  EXPECT_EQ(s->driving_value.i32, 2);
  __zelk_signal_release_eff(s);
  __zelk_signal_release_eff(s);  // not forced any more when applied: ignored
  update_signals();
  EXPECT_EQ(cells[0], 2);
  EXPECT_EQ(s->flags[1], 0);

  // Driving force: the driver's transactions advance without changing the driving value.
  __zelk_signal_force_drv_i32(s, 9);
  update_signals();
  EXPECT_EQ(cells[0], 9);
  __zelk_signal_start_assign_i32(s, 0, 3, 0);
  update_signals();
  EXPECT_EQ(s->driving_value.i32, 9);
  EXPECT_EQ(__zelk_signal_driving_value_i32(s), 3);
  __zelk_signal_release_drv(s);
  update_signals();
  EXPECT_EQ(cells[0], 3);

  // A release in the update that applies the force is ignored: the force stays, and a later
  // transaction stays later.
  __zelk_signal_start_assign_i32(s, 0, 4, 5 * ns);
  __zelk_signal_force_eff_i32(s, 5);
  __zelk_signal_release_eff(s);
  update_signals();
  EXPECT_EQ(cells[0], 5);
  EXPECT_EQ(s->last_value.i32, 3);
  EXPECT_EQ(s->flags[1], flag_effective_forced);
  EXPECT_EQ(s->driving_value.i32, 3);
  EXPECT_EQ(waveform(s).size(), 1u);
  // Released in a later update, the signal takes back the value it had before the force.
  __zelk_signal_release_eff(s);
  update_signals();
  EXPECT_EQ(cells[0], 3);
  EXPECT_EQ(s->flags[1], 0);
  // The same for the driving value.
  __zelk_signal_force_drv_i32(s, 6);
  __zelk_signal_release_drv(s);
  update_signals();
  EXPECT_EQ(cells[0], 6);
  EXPECT_EQ(s->flags[1], flag_driving_forced);
  __zelk_signal_release_drv(s);
  update_signals();
  EXPECT_EQ(cells[0], 3);
  EXPECT_EQ(s->flags[1], 0);
}
