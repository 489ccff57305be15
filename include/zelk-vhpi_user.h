/* The IEEE 1076 VHPI function set as this simulator exports it, with the records and enumeration
   values that its entry points touch. Plug-in libraries include it instead of the standard
   header. */
#ifndef ZELK_VHPI_USER_H
#define ZELK_VHPI_USER_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
/* C has no noexcept, so the macro is empty there and one set of prototypes serves both languages.
   In C++ an exception that tries to leave a function declared with it ends in std::terminate
   instead of unwinding into the caller. */
#define ZELK_NOEXCEPT noexcept
#else
#define ZELK_NOEXCEPT
#endif

/* A handle is a plain pointer to a 32-bit word, not a distinct struct type as vpiHandle is, so the
   compiler accepts any other uint32_t* in its place. */
typedef uint32_t* vhpiHandleT;
typedef int32_t vhpiIntT;
typedef double vhpiRealT;
typedef char vhpiCharT;

/* These selector types are all aliases of int32_t. They document which numbers a routine expects,
   but the compiler does not notice a string property passed to vhpi_get. */
typedef int32_t vhpiClassKindT;
typedef int32_t vhpiOneToOneT;
typedef int32_t vhpiOneToManyT;
typedef int32_t vhpiIntPropertyT;
typedef int32_t vhpiStrPropertyT;
typedef int32_t vhpiRealPropertyT;
typedef int32_t vhpiPhysPropertyT;

/* Severities start at 1, so a zeroed vhpiErrorInfoT holds none of them. */
typedef enum {
  vhpiNote = 1, vhpiWarning = 2, vhpiError = 3, vhpiSystem = 4, vhpiInternal = 5, vhpiFailure = 6
} vhpiSeverityT;

typedef enum {
  vhpiDeposit = 0, vhpiDepositPropagate = 1, vhpiForce = 2, vhpiForcePropagate = 3, vhpiRelease = 4,
  vhpiSizeConstraint = 5
} vhpiPutValueModeT;

typedef enum { vhpiInertial = 0, vhpiTransport = 1 } vhpiDelayModeT;

typedef enum { vhpiStop = 0, vhpiFinish = 1, vhpiReset = 2 } vhpiSimControlT;

/* The parentheses keep the minus sign attached to the 1 wherever the macro lands in a larger
   expression. */
#define vhpiUndefined (-1)

/* One unsigned 64-bit time in two halves: high * 2^32 + low. With high 1 and low 5 it is
   4294967301. */
typedef struct vhpiTimeS {
  uint32_t high;
  uint32_t low;
} vhpiTimeT;

/* A signed 64-bit value in two halves; only high carries the sign. The value -1 is high -1 with
   low 0xFFFFFFFF, so low must be widened without sign extension when the halves are joined. */
typedef struct vhpiPhysS {
  int32_t high;
  uint32_t low;
} vhpiPhysT;

/* Only passed by address here; its members are never read. */
typedef struct vhpiValueS vhpiValueT;
/* Incomplete here as well: a client can pass pointers to it, but sizeof or a member access does
   not compile. */
typedef struct vhpiForeignDataS vhpiForeignDataT;

/* Plug-ins compile this layout into their binaries, so reordering or resizing a member breaks
   libraries that are already built. */
typedef struct vhpiCbDataS {
  int32_t reason;
  /* The parameter uses the struct tag because the typedef name vhpiCbDataT does not exist until
     the declaration ends. */
  void (*cb_rtn)(const struct vhpiCbDataS*);
  vhpiHandleT obj;
  vhpiTimeT* time;
  vhpiValueT* value;
  void* user_data;
} vhpiCbDataT;

typedef struct vhpiErrorInfoS {
  vhpiSeverityT severity;
  char* message;
  char* str;
  char* file;
  int32_t line;
} vhpiErrorInfoT;

typedef int (*vhpiUserFctT)(void);

vhpiHandleT vhpi_register_cb(vhpiCbDataT* cb_data_p, int32_t flags) ZELK_NOEXCEPT;
int vhpi_remove_cb(vhpiHandleT cb_obj) ZELK_NOEXCEPT;
int vhpi_disable_cb(vhpiHandleT cb_obj) ZELK_NOEXCEPT;
int vhpi_enable_cb(vhpiHandleT cb_obj) ZELK_NOEXCEPT;
int vhpi_get_cb_info(vhpiHandleT object, vhpiCbDataT* cb_data_p) ZELK_NOEXCEPT;
vhpiHandleT vhpi_handle_by_name(const char* name, vhpiHandleT scope) ZELK_NOEXCEPT;
vhpiHandleT vhpi_handle_by_index(vhpiOneToManyT itRel, vhpiHandleT parent, int32_t indx) ZELK_NOEXCEPT;
vhpiHandleT vhpi_handle(vhpiOneToOneT type, vhpiHandleT referenceHandle) ZELK_NOEXCEPT;
vhpiHandleT vhpi_iterator(vhpiOneToManyT type, vhpiHandleT referenceHandle) ZELK_NOEXCEPT;
vhpiHandleT vhpi_scan(vhpiHandleT iterator) ZELK_NOEXCEPT;
vhpiIntT vhpi_get(vhpiIntPropertyT property, vhpiHandleT object) ZELK_NOEXCEPT;
const vhpiCharT* vhpi_get_str(vhpiStrPropertyT property, vhpiHandleT object) ZELK_NOEXCEPT;
vhpiRealT vhpi_get_real(vhpiRealPropertyT property, vhpiHandleT object) ZELK_NOEXCEPT;
vhpiPhysT vhpi_get_phys(vhpiPhysPropertyT property, vhpiHandleT object) ZELK_NOEXCEPT;
int vhpi_protected_call(vhpiHandleT varHdl, vhpiUserFctT userFct, void* userData) ZELK_NOEXCEPT;
int vhpi_get_value(vhpiHandleT expr, vhpiValueT* value_p) ZELK_NOEXCEPT;
int vhpi_put_value(vhpiHandleT object, vhpiValueT* value_p, vhpiPutValueModeT mode) ZELK_NOEXCEPT;
int vhpi_schedule_transaction(vhpiHandleT drivHdl, vhpiValueT* value_p, uint32_t numValues,
                              vhpiTimeT* delayp, vhpiDelayModeT delayMode, vhpiTimeT* pulseRejp) ZELK_NOEXCEPT;
int vhpi_format_value(const vhpiValueT* in_value_p, vhpiValueT* out_value_p) ZELK_NOEXCEPT;
/* cycles points to a long, whose width depends on the platform, unlike the fixed-width types
   around it; an int32_t* does not fit. */
void vhpi_get_time(vhpiTimeT* time_p, long* cycles) ZELK_NOEXCEPT;
int vhpi_get_next_time(vhpiTimeT* time_p) ZELK_NOEXCEPT;
int vhpi_control(vhpiSimControlT command, ...) ZELK_NOEXCEPT;
int vhpi_printf(const char* format, ...) ZELK_NOEXCEPT;
/* Takes a started va_list, so a variadic wrapper can forward its arguments. The list is
   indeterminate afterwards; a caller that needs it again makes a va_copy first. */
int vhpi_vprintf(const char* format, va_list args) ZELK_NOEXCEPT;
int vhpi_is_printable(char ch) ZELK_NOEXCEPT;
int vhpi_compare_handles(vhpiHandleT handle1, vhpiHandleT handle2) ZELK_NOEXCEPT;
int vhpi_check_error(vhpiErrorInfoT* error_info_p) ZELK_NOEXCEPT;
int vhpi_release_handle(vhpiHandleT object) ZELK_NOEXCEPT;
vhpiHandleT vhpi_create(vhpiClassKindT kind, vhpiHandleT handle1, vhpiHandleT handle2) ZELK_NOEXCEPT;
vhpiHandleT vhpi_register_foreignf(vhpiForeignDataT* foreignDatap) ZELK_NOEXCEPT;
int vhpi_get_foreignf_info(vhpiHandleT hdl, vhpiForeignDataT* foreignDatap) ZELK_NOEXCEPT;
size_t vhpi_get_data(int32_t id, void* dataLoc, size_t numBytes) ZELK_NOEXCEPT;
size_t vhpi_put_data(int32_t id, void* dataLoc, size_t numBytes) ZELK_NOEXCEPT;
/* Not exported: reached through the function table or linked from the simulator itself. */
int vhpi_assert(vhpiSeverityT severity, const char* formatmsg, ...) ZELK_NOEXCEPT;
int vhpi_vassert(vhpiSeverityT severity, const char* formatmsg, va_list args) ZELK_NOEXCEPT;
/* Takes the status as a fixed argument, where vhpi_control has an ellipsis. */
int Vhpi_Control_Internal(vhpiSimControlT command, int32_t status) ZELK_NOEXCEPT;

/* Number of slots of the VHPI function table handed to libzelkvpi. */
#define ZELK_VHPI_THUNK_SLOTS 38

#ifdef __cplusplus
}
#endif

#endif
