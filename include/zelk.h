// The compiled-code interface of the zelk run time.
//
// Compiled units (the standard packages, the design, test fixtures) include this header and nothing
// else of the run time: the __zelk_* entry points, the few qon_* C functions they may call, the
// symbols they must provide, and the layouts of the run-time information (RTI) records they emit.
#ifndef ZELK_H
#define ZELK_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------------------------
// Shared scalar types
// ---------------------------------------------------------------------------------------------

typedef int64_t zelk_time;  // count of the time resolution unit

enum zelk_value_mode : uint8_t { MODE_B1 = 0, MODE_E8 = 1, MODE_E32 = 2, MODE_I32 = 3, MODE_I64 = 4, MODE_F64 = 5 };

// One scalar of any value mode, 8 bytes.
union zelk_scalar_value {
  uint8_t b1;
  uint8_t e8;
  uint32_t e32;
  int32_t i32;
  int64_t i64;
  double f64;
};
static_assert(sizeof(zelk_scalar_value) == 8);

enum zelk_dir_type : uint8_t { DIR_TO = 0, DIR_DOWNTO = 1 };

// Bounds of a one-dimensional array with an integer index (the i32 range record).
struct zelk_string_bounds {
  int32_t left;
  int32_t right;
  uint8_t dir;  // zelk_dir_type
  uint32_t length;
};
static_assert(sizeof(zelk_string_bounds) == 16);

// Fat pointer of every one-dimensional array value with an integer index.
struct zelk_std_string {
  const void* base;
  const zelk_string_bounds* bounds;
};

struct zelk_source_location {
  const char* filename;
  int32_t line;
  int32_t col;
};

// ---------------------------------------------------------------------------------------------
// RTI records
// ---------------------------------------------------------------------------------------------

enum zelk_rtik : uint8_t {
  ZELK_RTIK_TOP, ZELK_RTIK_LIBRARY, ZELK_RTIK_PACKAGE, ZELK_RTIK_PACKAGE_BODY, ZELK_RTIK_ENTITY,
  ZELK_RTIK_ARCHITECTURE, ZELK_RTIK_PROCESS, ZELK_RTIK_BLOCK, ZELK_RTIK_IF_GENERATE,
  ZELK_RTIK_CASE_GENERATE, ZELK_RTIK_FOR_GENERATE, ZELK_RTIK_GENERATE_BODY, ZELK_RTIK_INSTANCE,
  ZELK_RTIK_CONSTANT, ZELK_RTIK_ITERATOR, ZELK_RTIK_VARIABLE, ZELK_RTIK_SIGNAL, ZELK_RTIK_FILE,
  ZELK_RTIK_PORT, ZELK_RTIK_GENERIC, ZELK_RTIK_ALIAS, ZELK_RTIK_GUARD, ZELK_RTIK_COMPONENT,
  ZELK_RTIK_ATTRIBUTE, ZELK_RTIK_TYPE_B1, ZELK_RTIK_TYPE_E8, ZELK_RTIK_TYPE_E32, ZELK_RTIK_TYPE_I32,
  ZELK_RTIK_TYPE_I64, ZELK_RTIK_TYPE_F64, ZELK_RTIK_TYPE_P32, ZELK_RTIK_TYPE_P64,
  ZELK_RTIK_TYPE_ACCESS, ZELK_RTIK_TYPE_ARRAY, ZELK_RTIK_TYPE_RECORD,
  ZELK_RTIK_TYPE_UNBOUNDED_RECORD, ZELK_RTIK_TYPE_FILE, ZELK_RTIK_SUBTYPE_SCALAR,
  ZELK_RTIK_SUBTYPE_ARRAY, ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY, ZELK_RTIK_SUBTYPE_RECORD,
  ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD, ZELK_RTIK_SUBTYPE_ACCESS, ZELK_RTIK_TYPE_PROTECTED,
  ZELK_RTIK_ELEMENT, ZELK_RTIK_UNIT64, ZELK_RTIK_UNITPTR, ZELK_RTIK_ATTRIBUTE_TRANSACTION,
  ZELK_RTIK_ATTRIBUTE_QUIET, ZELK_RTIK_ATTRIBUTE_STABLE, ZELK_RTIK_PSL_ASSERT, ZELK_RTIK_PSL_ASSUME,
  ZELK_RTIK_PSL_COVER, ZELK_RTIK_PSL_ENDPOINT, ZELK_RTIK_ERROR
};
static_assert(ZELK_RTIK_ERROR == 54);

// Mode bits of rti_common.mode.
enum : uint8_t {
  zelk_rti_signal_mode_mask = 15,
  zelk_rti_signal_mode_none = 0,
  zelk_rti_signal_mode_linkage = 1,
  zelk_rti_signal_mode_buffer = 2,
  zelk_rti_signal_mode_out = 3,
  zelk_rti_signal_mode_inout = 4,
  zelk_rti_signal_mode_in = 5,
  zelk_rti_signal_kind_mask = 48,
  zelk_rti_signal_kind_offset = 16,
  zelk_rti_signal_kind_no = 0,
  zelk_rti_signal_kind_register = 16,
  zelk_rti_signal_kind_bus = 32,
  zelk_rti_signal_has_active = 64,
  zelk_rti_type_complex_mask = 1,
  zelk_rti_type_complex = 1,
  zelk_rti_type_anonymous_mask = 2,
  zelk_rti_type_anonymous = 2,
  zelk_rti_element_static = 0,
  zelk_rti_element_complex = 1,
  zelk_rti_element_unbounded = 2,
};

struct zelk_rti_common {
  uint8_t kind;       // zelk_rtik
  uint8_t depth;      // block nesting level, or depth of the block holding the storage (0: static)
  uint8_t mode;       // kind-specific bits
  uint8_t max_depth;  // types: deepest block depth their ranges or layouts depend on
};
typedef const zelk_rti_common* zelk_rti_access;

// A location: at depth 0 an absolute address, otherwise a byte offset in the enclosing instance.
union zelk_rti_loc {
  uint64_t off;
  const void* addr;
};
static_assert(sizeof(zelk_rti_loc) == 8);
#define ZELK_LOC_OFF(o) zelk_rti_loc{.off = (uint64_t)(o)}
#define ZELK_LOC_ADDR(a) zelk_rti_loc{.addr = (const void*)(a)}
#define ZELK_LINECOL(l, c) (uint32_t)((l) * 256 + (c))

// TOP, PROCESS, BLOCK, IF_GENERATE, CASE_GENERATE, GENERATE_BODY.
struct zelk_rtin_block {
  zelk_rti_common common;
  const char* name;
  zelk_rti_loc loc;
  uint32_t linecol;
  zelk_rti_access parent;
  uint32_t nbr_child;
  const zelk_rti_access* children;
};

// PACKAGE, PACKAGE_BODY, ENTITY, ARCHITECTURE.
struct zelk_rtin_block_filename {
  zelk_rtin_block block;
  const char* filename;
};

// FOR_GENERATE.
struct zelk_rtin_generate {
  zelk_rti_common common;
  const char* name;
  zelk_rti_loc loc;
  uint32_t linecol;
  zelk_rti_access parent;
  uint32_t size;
  zelk_rti_access child;
};

// CONSTANT, ITERATOR, VARIABLE, SIGNAL, FILE, PORT, GENERIC, ALIAS, GUARD, ATTRIBUTE*.
struct zelk_rtin_object {
  zelk_rti_common common;
  const char* name;
  zelk_rti_loc loc;
  zelk_rti_access obj_type;
  uint32_t linecol;
};

// PSL_ASSERT, PSL_ASSUME, PSL_COVER, PSL_ENDPOINT.
struct zelk_rtin_psl_directive {
  zelk_rti_common common;
  const char* name;
  zelk_rti_loc loc;
  uint32_t linecol;
  zelk_rti_access parent;
};

// INSTANCE (linecol comes before loc).
struct zelk_rtin_instance {
  zelk_rti_common common;
  const char* name;
  uint32_t linecol;
  zelk_rti_loc loc;
  zelk_rti_access parent;
  zelk_rti_access instance;
};

// COMPONENT.
struct zelk_rtin_component {
  zelk_rti_common common;
  const char* name;
  uint32_t nbr_child;
  const zelk_rti_access* children;
};

// TYPE_B1, TYPE_E8, TYPE_E32.
struct zelk_rtin_type_enum {
  zelk_rti_common common;
  const char* name;
  uint32_t nbr;
  const char* const* names;
};

// TYPE_I32, TYPE_I64, TYPE_F64; also LIBRARY and TYPE_PROTECTED, of which only the name is read.
struct zelk_rtin_type_scalar {
  zelk_rti_common common;
  const char* name;
};

// SUBTYPE_SCALAR.
struct zelk_rtin_subtype_scalar {
  zelk_rti_common common;
  const char* name;
  zelk_rti_access basetype;
  zelk_rti_loc range_loc;
};

// TYPE_ARRAY.
struct zelk_rtin_type_array {
  zelk_rti_common common;
  const char* name;
  zelk_rti_access element;
  uint32_t nbr_dim;
  const zelk_rti_access* indexes;
};

// SUBTYPE_ARRAY, SUBTYPE_UNBOUNDED_ARRAY, SUBTYPE_RECORD, SUBTYPE_UNBOUNDED_RECORD.
struct zelk_rtin_subtype_composite {
  zelk_rti_common common;
  const char* name;
  zelk_rti_access basetype;
  zelk_rti_loc layout;
};

// TYPE_ACCESS, TYPE_FILE.
struct zelk_rtin_type_fileacc {
  zelk_rti_common common;
  const char* name;
  zelk_rti_access base;
};

// TYPE_RECORD, TYPE_UNBOUNDED_RECORD.
struct zelk_rtin_type_record {
  zelk_rti_common common;
  const char* name;
  uint32_t nbrel;
  const zelk_rti_access* elements;
  zelk_rti_loc layout;  // complex records: their layout record (value size, signal size, element offsets)
};

// ELEMENT.
struct zelk_rtin_element {
  zelk_rti_common common;
  const char* name;
  zelk_rti_access eltype;
  uint32_t val_off;
  uint32_t sig_off;
  uint32_t layout_off;
};

// TYPE_P32, TYPE_P64.
struct zelk_rtin_type_physical {
  zelk_rti_common common;
  const char* name;
  uint32_t nbr;
  const zelk_rti_access* units;
};

// UNIT64.
struct zelk_rtin_unit64 {
  zelk_rti_common common;
  const char* name;
  int64_t value;
};

// UNITPTR.
struct zelk_rtin_unitptr {
  zelk_rti_common common;
  const char* name;
  const void* addr;
};

// First two words of every design-unit instance.
struct zelk_entity_link_type {
  zelk_rti_access rti;  // architecture node of the instance
  void* parent;         // component link in the parent instance; null for the top instance
};

// Stored in the parent instance at the instantiation's loc.
struct zelk_component_link_type {
  void* instance;        // child instance; null until elaborated
  zelk_rti_access stmt;  // the INSTANCE node
};

// A place in the elaborated design: the base address of an instance or frame and its block node.
struct zelk_rti_context {
  void* base;
  zelk_rti_access block;
};

// Name argument of the 'path_name and 'instance_name entry points.
struct zelk_name_string {
  uint32_t len;     // number of characters
  const char* str;  // the characters, not NUL-terminated
};

// Range records inside layouts and subtype range records.
struct zelk_range_b1 { uint8_t left, right, dir, pad; uint32_t len; };
struct zelk_range_e8 { uint8_t left, right, dir, pad; uint32_t len; };
struct zelk_range_e32 { uint32_t left, right; uint8_t dir; uint32_t len; };
struct zelk_range_i32 { int32_t left, right; uint8_t dir; uint32_t len; };
struct zelk_range_i64 { int64_t left, right; uint8_t dir; uint32_t len; };
struct zelk_range_f64 { double left, right; uint8_t dir; };
static_assert(sizeof(zelk_range_b1) == 8 && sizeof(zelk_range_e32) == 16 && sizeof(zelk_range_i64) == 24);

// ---------------------------------------------------------------------------------------------
// The kernel's record of one scalar signal. Compiled code reads driving_value, last_value,
// event and has_active directly, so the layout is fixed.
// ---------------------------------------------------------------------------------------------

struct zelk_action_list;
struct zelk_driver;
struct zelk_resolved_signal;
struct zelk_signal_conversion;
struct zelk_transaction;

struct zelk_signal;

// Part of the record that depends on the signal's sig_mode.
struct zelk_signal_data {
  uint8_t mode_sig;                      // sig_mode_type
  uint32_t nbr_drivers;                  // modes 0 to 5: entries of drivers
  union {
    struct {
      zelk_driver* drivers;              // the drivers, null when none
      zelk_signal* effective;            // signal whose effective value this port takes
      zelk_resolved_signal* resolv;      // resolution record, null when unresolved
    } port;                              // modes 0 to 5
    struct {
      zelk_time time;                    // the T of S'stable(T), S'quiet(T), S'delayed(T)
      zelk_transaction* implicit_trans;  // transaction list of the implicit signal
    } implicit;                          // modes 6, 7, 8
    struct {
      void* guard_func;                  // compiled guard expression
      void* guard_instance;              // its instance
    } guard;                             // mode 11
    zelk_signal_conversion* conv;        // modes 12, 13
  };
};

struct zelk_signal {
  zelk_scalar_value driving_value;  // current driving value
  zelk_scalar_value last_value;     // effective value before the last event
  zelk_time last_event;             // time of the last event
  zelk_time last_active;            // time of the last activity
  void* value_storage;              // effective value in the design's storage
  uint8_t event;                    // event in the current cycle
  uint8_t active;                   // active in the current cycle
  uint8_t has_active;               // activity observed
  uint8_t mode;                     // zelk_value_mode
  uint8_t flags[2];                 // signal_flags
  uint8_t update_in_line;           // kernel's: the cycle's common update applies (one direct driver, one byte, no force); 2: then the value-change pass
  uint8_t waiters_in_place;         // kernel's: the event list may run in place (static nodes, one per process)
  int32_t net;                      // propagation net
  int32_t vpi_watchers;             // run time's: its list of VPI value-change callbacks, from 1; 0 = none
  zelk_signal* active_link;         // active chain or update-clear chain; null when on neither
  zelk_signal* clear_link;          // active-clear list
  zelk_signal* future_link;         // future list; null when not on it
  zelk_action_list* waiters;        // event list: processes to resume on an event
  uint32_t nbr_ports;               // entries of ports
  zelk_signal** ports;              // sources, prefixes or guard inputs
  int32_t dump_index;               // position in the native waveform dump; 0 = not dumped
  int32_t watch_slot;               // slot among the signals the waveform writers watch; 0 = none
  zelk_signal_data s;               // mode-dependent part
};
static_assert(offsetof(zelk_signal, driving_value) == 0);
static_assert(offsetof(zelk_signal, last_value) == 8);
static_assert(offsetof(zelk_signal, value_storage) == 32);
static_assert(offsetof(zelk_signal, event) == 40);
static_assert(offsetof(zelk_signal, has_active) == 42);
static_assert(offsetof(zelk_signal, mode) == 43);
static_assert(offsetof(zelk_signal, s) == 112);
static_assert(sizeof(zelk_signal) <= 144);

// ---------------------------------------------------------------------------------------------
// Symbols the compiled design provides
// ---------------------------------------------------------------------------------------------

extern "C" {
extern const char __zelk_flag_string[];
void __zelk_ELABORATE(void);

// ---------------------------------------------------------------------------------------------
// Entry points of the run time
// ---------------------------------------------------------------------------------------------

// Long-jump guard.
int32_t __zelk_run_through_longjump(int32_t (*fn)(void));
void __zelk_maybe_return_via_longjump(int32_t status);

// Standard streams and real formatting.
FILE* __zelk_get_stdout(void);
FILE* __zelk_get_stdin(void);
FILE* __zelk_get_stderr(void);
int32_t __zelk_snprintf_g(char* buf, uint32_t size, double val);
int32_t __zelk_snprintf_fmtf(char* buf, uint32_t size, const char* fmt, double val);
void __zelk_fprintf_g(FILE* stream, double val);
void __zelk_fprintf_clock(FILE* stream, int32_t a, int32_t b);

// Secondary stack of the current process.
uint64_t __zelk_stack2_mark(void);
void* __zelk_stack2_allocate(uint32_t size);
void __zelk_stack2_release(uint64_t mark);

// Memory.
void* __zelk_malloc0(size_t size);
void* __zelk_malloc(size_t size);
void __zelk_free_mem(void* ptr);
void* __zelk_allocate(uint32_t size);
void __zelk_deallocate(void* ptr);

// RTI registration, called by the elaboration: the top first, then each package.
void __zelk_rti_add_top(int32_t nbr_pkgs, zelk_rti_access* pkgs, zelk_rti_access arch, void* instance);
void __zelk_rti_add_package(zelk_rti_access pkg);

// 'path_name and 'instance_name; the result lives on the current secondary stack.
void __zelk_get_path_name(zelk_std_string* res, zelk_rti_context ctx, const zelk_name_string* name);
void __zelk_get_instance_name(zelk_std_string* res, zelk_rti_context ctx, const zelk_name_string* name);

// Generic overrides, called by the elaboration after the packages.
void __zelk_init_top_generics(void);

// Reports and assertions: message (null for none), severity position, source location.
void __zelk_report(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc);
void __zelk_assert_failed(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc);
void __zelk_ieee_assert_failed(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc);
void __zelk_psl_assert_failed(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc);
void __zelk_psl_assume_failed(const zelk_source_location* loc);
void __zelk_psl_cover(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc);
void __zelk_psl_cover_failed(const zelk_std_string* msg, uint8_t severity, const zelk_source_location* loc);

// Signals: creation state, creation, drivers, sources, assignments, forcing.
void __zelk_signal_name_rti(zelk_rti_access sig_rti, zelk_rti_access block_rti, void* instance);
void __zelk_signal_set_mode(uint8_t mode);
void __zelk_signal_create_resolution(void* resolv_proc, void* resolv_inst, void* resolv_ptr, uint32_t count);
void __zelk_signal_merge_rti(zelk_signal* sig, zelk_rti_access rti);
void __zelk_signal_effective_value(zelk_signal* port, zelk_signal* actual);
uint32_t __zelk_signal_get_nbr_ports(zelk_signal* sig);
uint32_t __zelk_signal_get_nbr_drivers(zelk_signal* sig);
void __zelk_process_add_driver(zelk_signal* sig);
void __zelk_signal_add_direct_driver(zelk_signal* sig, void* driver_cell);
void __zelk_signal_add_source(zelk_signal* sig, zelk_signal* source);
void __zelk_signal_set_disconnect(zelk_signal* sig, zelk_time time);
void* __zelk_signal_read_port(zelk_signal* sig, uint32_t index);
void* __zelk_signal_read_driver(zelk_signal* sig, uint32_t index);
void __zelk_signal_simple_assign_error(zelk_signal* sig, const char* filename, int32_t line);
void __zelk_signal_start_assign_error(zelk_signal* sig, zelk_time reject, zelk_time after, const char* filename,
                                      int32_t line);
void __zelk_signal_next_assign_error(zelk_signal* sig, zelk_time after, const char* filename, int32_t line);
void __zelk_signal_start_assign_null(zelk_signal* sig, zelk_time reject, zelk_time after);
void __zelk_signal_disconnect(zelk_signal* sig);
void __zelk_signal_direct_assign(zelk_signal* sig);
bool __zelk_signal_driving(zelk_signal* sig);
void __zelk_signal_release_drv(zelk_signal* sig);
void __zelk_signal_release_eff(zelk_signal* sig);

// Resolution procedure: instance, resolved object, one flag per driver (1 when its current
// transaction is a value), number of set flags, number of drivers, number of ports.
typedef void (*zelk_resolver)(void* instance, void* resolv_ptr, const uint8_t* flags, uint32_t nbr_set,
                              uint32_t nbr_drivers, uint32_t nbr_ports);

// One member per value kind.
#define ZELK_SIGNAL_KIND_ENTRIES(k, T)                                                              \
  zelk_signal* __zelk_create_signal_##k(void* value, zelk_resolver resolv, void* resolv_inst);      \
  void __zelk_signal_init_##k(zelk_signal* sig, T val);                                             \
  void __zelk_signal_associate_##k(zelk_signal* sig, T val);                                        \
  void __zelk_signal_add_port_driver_##k(zelk_signal* sig, T val);                                  \
  void __zelk_signal_simple_assign_##k(zelk_signal* sig, T val);                                    \
  void __zelk_signal_start_assign_##k(zelk_signal* sig, zelk_time reject, T val, zelk_time after);  \
  void __zelk_signal_next_assign_##k(zelk_signal* sig, T val, zelk_time after);                     \
  T __zelk_signal_driving_value_##k(zelk_signal* sig);                                              \
  void __zelk_signal_force_drv_##k(zelk_signal* sig, T val);                                        \
  void __zelk_signal_force_eff_##k(zelk_signal* sig, T val);
ZELK_SIGNAL_KIND_ENTRIES(b1, uint8_t)
ZELK_SIGNAL_KIND_ENTRIES(e8, uint8_t)
ZELK_SIGNAL_KIND_ENTRIES(e32, uint32_t)
ZELK_SIGNAL_KIND_ENTRIES(i32, int32_t)
ZELK_SIGNAL_KIND_ENTRIES(i64, int64_t)
ZELK_SIGNAL_KIND_ENTRIES(f64, double)
#undef ZELK_SIGNAL_KIND_ENTRIES

// Implicit signals and conversions of port associations. The value address receives the
// implicit signal's effective value. A guard function returns the guard's value (0 or 1); a
// conversion procedure reads its sources and writes its destinations' driving values.
typedef uint8_t (*zelk_guard_func)(void* instance);
typedef void (*zelk_conversion_func)(void* instance);
zelk_signal* __zelk_create_stable_signal(void* value, zelk_time time);
zelk_signal* __zelk_create_quiet_signal(void* value, zelk_time time);
zelk_signal* __zelk_create_transaction_signal(void* value);
// Adds a prefix to the stable, quiet, transaction, above or guard signal created last.
void __zelk_signal_attribute_register_prefix(zelk_signal* sig);
zelk_signal* __zelk_create_delayed_signal(zelk_signal* prefix, void* value, zelk_time time);
zelk_signal* __zelk_create_above_signal(void* value);
zelk_signal* __zelk_signal_create_guard(void* value, void* instance, zelk_guard_func func);
void __zelk_signal_guard_dependence(zelk_signal* sig);
// Sources and destinations are consecutive signals: the first of each and their counts.
void __zelk_signal_in_conversion(zelk_conversion_func func, void* instance, zelk_signal* src, int32_t src_len,
                                 zelk_signal* dest, int32_t dest_len);
void __zelk_signal_out_conversion(zelk_conversion_func func, void* instance, zelk_signal* src, int32_t src_len,
                                  zelk_signal* dest, int32_t dest_len);

// Protected objects: each entry point takes the address of the object's lock pointer.
void __zelk_protected_init(void** lock);
void __zelk_protected_enter(void** lock);
void __zelk_protected_leave(void** lock);
void __zelk_protected_fini(void** lock);

// Finalizers, run once in registration order when the simulation is over.
typedef void (*zelk_finalizer)(void* instance);
void __zelk_finalize_register(void* instance, zelk_finalizer proc);

// Run statistics: clock ticks per second, and the process times in ticks.
int32_t qon_get_clk_tck(void);
void qon_get_times(int32_t* wall, int32_t* user, int32_t* sys);

// Run-time bodies of std.env.
zelk_time std__env__get_resolution_limit(void);
[[noreturn]] void std__env__control_simulation(uint8_t is_stop, uint8_t has_status, int32_t status);

// Current simulation time; in the executable that links the compiled code, so read directly.
extern zelk_time __zelk_now __attribute__((visibility("hidden")));

// Process registration: instance, body, process RTI node, frame of the process.
typedef void (*zelk_process_body)(void* instance);
void __zelk_process_register(void* instance, zelk_process_body body, zelk_rti_access rti, void* frame);
void __zelk_sensitized_process_register(void* instance, zelk_process_body body, zelk_rti_access rti,
                                        void* frame);
void __zelk_postponed_process_register(void* instance, zelk_process_body body, zelk_rti_access rti,
                                       void* frame);
void __zelk_postponed_sensitized_process_register(void* instance, zelk_process_body body,
                                                  zelk_rti_access rti, void* frame);
void __zelk_initial_register(void* instance, zelk_process_body body);
void __zelk_always_register(void* instance, zelk_process_body body);
void* __zelk_register_foreign_process(void* instance, zelk_process_body body);

// Waits of the current process.
void __zelk_process_add_sensitivity(zelk_signal* sig);
void __zelk_process_wait_add_sensitivity(zelk_signal* sig);
void __zelk_process_wait_set_timeout(zelk_time delay, const char* filename, int32_t line);
void __zelk_process_wait_suspend(void);
bool __zelk_process_wait_timed_out(void);
void __zelk_process_wait_close(void);
void __zelk_process_wait_exit(void);
void __zelk_process_wait_timeout(zelk_time delay, const char* filename, int32_t line);
void __zelk_process_delay(uint32_t delay);

// Simulation driven from outside.
int32_t __zelk_simulation_init(void);
int32_t __zelk_simulation_step(void);

// Current process.
void* qon_get_current_process(void);
void __zelk_set_current_process(void* proc);

// Run-time check failures and checked arithmetic.
// A failed check is fatal: the diagnostic names the running process and the call stack.
[[noreturn]] void __zelk_bound_check_failed(const char* file, int32_t line);
[[noreturn]] void __zelk_direction_check_failed(const char* file, int32_t line);
[[noreturn]] void __zelk_access_check_failed(void);
[[noreturn]] void __zelk_integer_index_check_failed(const char* file, int32_t line, int32_t index,
                                                    const zelk_range_i32* range);
// Returns when size is within --max-stack-alloc (or the limit is 0).
void __zelk_check_stack_allocation(uint32_t size);
// file may be null; code 1 missing return, 2 block already configured, 3 bad configuration.
[[noreturn]] void __zelk_program_error(const char* file, int32_t line, int32_t code);
int32_t __zelk_i32_exp(int32_t v, int32_t e);
int64_t __zelk_i64_exp(int64_t v, int32_t e);
int32_t __zelk_i32_div(int32_t a, int32_t b);
int64_t __zelk_i64_div(int64_t a, int64_t b);
// VHDL mod: the remainder takes the divisor's sign.
int32_t __zelk_i32_mod(int32_t a, int32_t b);
int64_t __zelk_i64_mod(int64_t a, int64_t b);
double __zelk_real_exp(double x, int32_t e);

// Value support: the byte copy of every array assignment; the areas may overlap.
void* __zelk_memcpy(void* dest, const void* src, uint32_t len);

// 'image and to_string: the text is allocated on the current secondary stack, bounds 1 to its
// length. rti is the type's RTI (or a subtype's) for enumerations and physical types.
void __zelk_image_b1(zelk_std_string* res, uint8_t val, zelk_rti_access rti);
void __zelk_image_e8(zelk_std_string* res, uint8_t val, zelk_rti_access rti);
void __zelk_image_e32(zelk_std_string* res, uint32_t val, zelk_rti_access rti);
void __zelk_image_i32(zelk_std_string* res, int32_t val);
void __zelk_image_i64(zelk_std_string* res, int64_t val);
void __zelk_image_f64(zelk_std_string* res, double val);
void __zelk_image_p32(zelk_std_string* res, int32_t val, zelk_rti_access rti);
void __zelk_image_p64(zelk_std_string* res, int64_t val, zelk_rti_access rti);
void __zelk_to_string_b1(zelk_std_string* res, uint8_t val, zelk_rti_access rti);
void __zelk_to_string_e8(zelk_std_string* res, uint8_t val, zelk_rti_access rti);
void __zelk_to_string_e32(zelk_std_string* res, uint32_t val, zelk_rti_access rti);
void __zelk_to_string_char(zelk_std_string* res, uint8_t c);
void __zelk_to_string_i32(zelk_std_string* res, int32_t val);
void __zelk_to_string_i64(zelk_std_string* res, int64_t val);
void __zelk_to_string_f64(zelk_std_string* res, double val);
void __zelk_to_string_p32(zelk_std_string* res, int32_t val, zelk_rti_access rti);
void __zelk_to_string_p64(zelk_std_string* res, int64_t val, zelk_rti_access rti);
void __zelk_to_string_f64_digits(zelk_std_string* res, double val, int32_t digits);
void __zelk_to_string_f64_format(zelk_std_string* res, double val, const zelk_std_string* format);
void __zelk_time_to_string_unit(zelk_std_string* res, zelk_time value, zelk_time unit, zelk_rti_access rti);
void __zelk_array_char_to_string_b1(zelk_std_string* res, const uint8_t* elts, uint32_t count, zelk_rti_access rti);
void __zelk_array_char_to_string_e8(zelk_std_string* res, const uint8_t* elts, uint32_t count, zelk_rti_access rti);
void __zelk_array_char_to_string_e32(zelk_std_string* res, const uint32_t* elts, uint32_t count,
                                     zelk_rti_access rti);
// bits: one byte per element, 0 or 1, leftmost first.
void __zelk_bv_to_ostring(zelk_std_string* res, const uint8_t* bits, uint32_t count);
void __zelk_bv_to_hstring(zelk_std_string* res, const uint8_t* bits, uint32_t count);

// 'value; a text that is no literal of the type is fatal.
uint8_t __zelk_value_b1(const zelk_std_string* str, zelk_rti_access rti);
uint8_t __zelk_value_e8(const zelk_std_string* str, zelk_rti_access rti);
uint32_t __zelk_value_e32(const zelk_std_string* str, zelk_rti_access rti);
int32_t __zelk_value_i32(const zelk_std_string* str);
int64_t __zelk_value_i64(const zelk_std_string* str);
double __zelk_value_f64(const zelk_std_string* str);
int32_t __zelk_value_p32(const zelk_std_string* str, zelk_rti_access rti);
int64_t __zelk_value_p64(const zelk_std_string* str, zelk_rti_access rti);
// The digits of a numeric literal from pos to the returned position (0-based, end exclusive),
// with the underscores that stand between two of them; letters are digits when based is not 0.
// An underscore at the returned position is misplaced. pos itself when no digit stands there.
uint32_t __zelk_literal_digits(const char* text, uint32_t pos, uint32_t end, uint8_t based);

// Run-time bodies of std.textio ("ZELK intrinsic"). textio_write_real fills the first characters
// of s and sets *len to the full length of the text (above the length of s when it was cut).
double std__textio__textio_read_real(const zelk_std_string* s);
int32_t std__textio__textio_write_real(const zelk_std_string* s, int32_t* len, double value, int32_t ndigits);

// VHDL file objects: a file is its index in the run time's file table, 1 for the first created.
// Modes: 0 read, 1 write, 2 append. Statuses: 0 open_ok, 1 status_error, 2 name_error,
// 3 mode_error. The names "STD_INPUT" and "STD_OUTPUT" open the process's standard streams.
int32_t __zelk_text_file_elaborate(void);
int32_t __zelk_file_elaborate(const char* signature);
// Any status other than open_ok is fatal.
void __zelk_text_file_open(int32_t index, uint8_t mode, const zelk_std_string* name);
void __zelk_file_open(int32_t index, uint8_t mode, const zelk_std_string* name);
uint8_t __zelk_text_file_open_status(int32_t index, uint8_t mode, const zelk_std_string* name);
uint8_t __zelk_file_open_status(int32_t index, uint8_t mode, const zelk_std_string* name);
// Closing a closed file does nothing; finalizing destroys a closed entry.
void __zelk_text_file_close(int32_t index);
void __zelk_file_close(int32_t index);
void __zelk_text_file_finalize(int32_t index);
void __zelk_file_finalize(int32_t index);
// Text files: the characters as they are, no line end added.
void __zelk_text_write(int32_t index, const zelk_std_string* str);
// Reads one whole line, stores what fits in str, returns the line's full length with its LF.
uint32_t __zelk_text_read_length(int32_t index, const zelk_std_string* str);
// Binary files: the bytes of one scalar as they lie in memory.
void __zelk_write_scalar(int32_t index, const void* ptr, uint32_t len);
void __zelk_read_scalar(int32_t index, void* ptr, uint32_t len);
bool __zelk_file_endfile(int32_t index);
void __zelk_file_flush(int32_t index);
// Run-time body of std.textio.untruncated_text_read: at most str's length characters, up to
// and including a line end (CR LF and a lone CR give one LF); *len and the result are the count.
int32_t std__textio__untruncated_text_read(int32_t index, const zelk_std_string* str, int32_t* len);

// Matching operators of std_ulogic (positions 0 to 8); the array forms take the elements in
// storage order and the lengths.
uint8_t __zelk_std_ulogic_match_eq(uint8_t l, uint8_t r);
uint8_t __zelk_std_ulogic_match_ne(uint8_t l, uint8_t r);
uint8_t __zelk_std_ulogic_match_lt(uint8_t l, uint8_t r);
uint8_t __zelk_std_ulogic_match_le(uint8_t l, uint8_t r);
uint8_t __zelk_std_ulogic_match_ge(uint8_t l, uint8_t r);
uint8_t __zelk_std_ulogic_match_gt(uint8_t l, uint8_t r);
uint8_t __zelk_std_ulogic_array_match_eq(const uint8_t* l, uint32_t l_len, const uint8_t* r, uint32_t r_len);
uint8_t __zelk_std_ulogic_array_match_ne(const uint8_t* l, uint32_t l_len, const uint8_t* r, uint32_t r_len);
}

#endif
