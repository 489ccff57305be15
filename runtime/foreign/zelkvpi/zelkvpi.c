/* libzelkvpi: the library that VPI and VHPI plug-ins link against. The simulator stores the
   addresses of its function tables into VPI_THUNK and VHPI_THUNK when it loads the first
   plug-in of each kind; every function here calls through its slot. */
#include <stddef.h>

#include "zelk-vhpi_user.h"
#include "zelk-vpi_user.h"

/* Common type of the table entries, whatever the real signature of each function. C lets a
   function pointer be stored under another function type, but a call through it is defined just
   when it has been cast back to a matching type, so the signature written in a forwarder below has
   to agree with that of the simulator's function. */
typedef void (*zelk_thunk_fn)(void);

/* Null until the simulator stores its table here. The pointer is read again at each call, so a
   function called too early returns its fallback, and the same function works once the table is in
   place. The slot number is the whole agreement between the two sides: renumbering one of them
   alone would call a different function with arguments it does not expect. */
const zelk_thunk_fn* VPI_THUNK = NULL;
/* Kept apart from VPI_THUNK, with a numbering of its own: slot 0 is vpi_register_systf in one
   table and vhpi_vassert in the other. While a plug-in of one kind alone has been loaded, the
   functions of the other kind find no table and answer with their fallbacks. */
const zelk_thunk_fn* VHPI_THUNK = NULL;

/* Slot n of a table as a function of type T, or null while the table is not there. */
#define VPI_SLOT(n, T) (VPI_THUNK != NULL ? (T)VPI_THUNK[n] : (T)NULL)
/* The test covers the table as a whole. An entry that is itself null comes out as null too, and
   the forwarders then answer as they do without a table. The table's length is not known here, so
   a forwarder for a new slot needs a simulator whose table reaches that far. */
#define VHPI_SLOT(n, T) (VHPI_THUNK != NULL ? (T)VHPI_THUNK[n] : (T)NULL)

/* A forwarder: F is the function, N its slot, R its result, D the result without a table. */
#define FWD(TABLE, N, R, D, F, PARAMS, ARGS)         \
  R F PARAMS {                                       \
    typedef R(*fn_t) PARAMS;                         \
    fn_t fwd_ = TABLE(N, fn_t);                      \
    return fwd_ != NULL ? fwd_ ARGS : D;             \
  }
/* Void functions need a form of their own, as they have no fallback to return. Without a table the
   call does nothing: vpi_get_value, for instance, leaves the caller's value record as it was, and
   the caller gets no sign of it. */
#define FWD_VOID(TABLE, N, F, PARAMS, ARGS)          \
  void F PARAMS {                                    \
    typedef void(*fn_t) PARAMS;                      \
    fn_t fwd_ = TABLE(N, fn_t);                      \
    if (fwd_ != NULL)                                \
      fwd_ ARGS;                                     \
  }
/* A variadic function: LAST is its last named parameter, CALL its va_list counterpart on ap. */
#define FWD_VARIADIC(R, F, PARAMS, LAST, CALL)       \
  R F PARAMS {                                       \
    va_list ap;                                      \
    R res_;                                          \
    va_start(ap, LAST);                              \
    res_ = CALL;                                     \
    va_end(ap);                                      \
    return res_;                                     \
  }

/* Parameter and argument lists carry their own parentheses, so that their commas do not split them
   into further macro arguments; the compound literal of vhpi_get_phys is wrapped for the same
   reason. This line makes a function that calls entry 0 with d, or returns NULL without a table.
   The fallback of vpi_flush is 1, because its 0 means success. Numbers left out here, such as 5 to
   8 and 11, still count as places in the table, so the later slots must not be moved down to close
   the gaps. */
FWD(VPI_SLOT, 0, vpiHandle, NULL, vpi_register_systf, (p_vpi_systf_data d), (d))
FWD(VPI_SLOT, 1, PLI_INT32, 0, vpi_vprintf, (PLI_BYTE8* fmt, va_list ap), (fmt, ap))
FWD(VPI_SLOT, 2, PLI_UINT32, 0, vpi_mcd_close, (PLI_UINT32 mcd), (mcd))
FWD(VPI_SLOT, 3, PLI_BYTE8*, NULL, vpi_mcd_name, (PLI_UINT32 cd), (cd))
FWD(VPI_SLOT, 4, PLI_UINT32, 0, vpi_mcd_open, (PLI_BYTE8* name), (name))
FWD(VPI_SLOT, 9, vpiHandle, NULL, vpi_register_cb, (p_cb_data d), (d))
FWD(VPI_SLOT, 10, PLI_INT32, 0, vpi_remove_cb, (vpiHandle h), (h))
FWD(VPI_SLOT, 12, vpiHandle, NULL, vpi_handle, (PLI_INT32 type, vpiHandle ref), (type, ref))
FWD(VPI_SLOT, 13, vpiHandle, NULL, vpi_iterate, (PLI_INT32 type, vpiHandle ref), (type, ref))
FWD(VPI_SLOT, 14, vpiHandle, NULL, vpi_scan, (vpiHandle it), (it))
FWD(VPI_SLOT, 15, vpiHandle, NULL, vpi_handle_by_index, (vpiHandle h, PLI_INT32 i), (h, i))
FWD_VOID(VPI_SLOT, 16, vpi_get_time, (vpiHandle h, p_vpi_time t), (h, t))
FWD(VPI_SLOT, 17, PLI_INT32, 0, vpi_get, (PLI_INT32 p, vpiHandle h), (p, h))
FWD(VPI_SLOT, 18, PLI_BYTE8*, NULL, vpi_get_str, (PLI_INT32 p, vpiHandle h), (p, h))
FWD_VOID(VPI_SLOT, 19, vpi_get_value, (vpiHandle h, p_vpi_value v), (h, v))
FWD(VPI_SLOT, 20, vpiHandle, NULL, vpi_put_value, (vpiHandle h, p_vpi_value v, p_vpi_time t, PLI_INT32 f),
    (h, v, t, f))
FWD(VPI_SLOT, 21, PLI_INT32, 0, vpi_free_object, (vpiHandle h), (h))
FWD(VPI_SLOT, 22, PLI_INT32, 0, vpi_get_vlog_info, (p_vpi_vlog_info i), (i))
FWD(VPI_SLOT, 23, PLI_INT32, 0, vpi_chk_error, (p_vpi_error_info i), (i))
FWD(VPI_SLOT, 24, vpiHandle, NULL, vpi_handle_by_name, (PLI_BYTE8* n, vpiHandle s), (n, s))
FWD(VPI_SLOT, 25, PLI_INT32, 0, vpi_control_np, (PLI_INT32 op, PLI_INT32 st), (op, st))

FWD_VOID(VPI_SLOT, 26, vpi_get_cb_info, (vpiHandle h, p_cb_data d), (h, d))
FWD_VOID(VPI_SLOT, 27, vpi_get_systf_info, (vpiHandle h, p_vpi_systf_data d), (h, d))
FWD(VPI_SLOT, 28, vpiHandle, NULL, vpi_handle_multi_np, (PLI_INT32 type, vpiHandle a, vpiHandle b), (type, a, b))
FWD_VOID(VPI_SLOT, 29, vpi_get_delays, (vpiHandle h, p_vpi_delay d), (h, d))
FWD_VOID(VPI_SLOT, 30, vpi_put_delays, (vpiHandle h, p_vpi_delay d), (h, d))
FWD(VPI_SLOT, 31, PLI_INT32, 0, vpi_mcd_vprintf, (PLI_UINT32 mcd, PLI_BYTE8* fmt, va_list ap), (mcd, fmt, ap))
FWD(VPI_SLOT, 32, PLI_INT32, 0, vpi_compare_objects, (vpiHandle a, vpiHandle b), (a, b))
FWD(VPI_SLOT, 33, PLI_INT32, 0, vpi_release_handle, (vpiHandle h), (h))
FWD(VPI_SLOT, 34, PLI_INT32, 0, vpi_get_data, (PLI_INT32 id, PLI_BYTE8* d, PLI_INT32 n), (id, d, n))
FWD(VPI_SLOT, 35, PLI_INT32, 0, vpi_put_data, (PLI_INT32 id, PLI_BYTE8* d, PLI_INT32 n), (id, d, n))
FWD(VPI_SLOT, 36, void*, NULL, vpi_get_userdata, (vpiHandle h), (h))
FWD(VPI_SLOT, 37, PLI_INT32, 0, vpi_put_userdata, (vpiHandle h, void* d), (h, d))
FWD(VPI_SLOT, 38, PLI_INT32, 1, vpi_flush, (void), ())
FWD(VPI_SLOT, 39, PLI_INT32, 1, vpi_mcd_flush, (PLI_UINT32 mcd), (mcd))
FWD(VPI_SLOT, 40, vpiHandle, NULL, vpi_handle_by_multi_index, (vpiHandle h, PLI_INT32 n, PLI_INT32* i), (h, n, i))

FWD_VARIADIC(PLI_INT32, vpi_printf, (PLI_BYTE8* format, ...), format, vpi_vprintf(format, ap))
FWD_VARIADIC(PLI_INT32, vpi_mcd_printf, (PLI_UINT32 mcd, PLI_BYTE8* format, ...), format,
             vpi_mcd_vprintf(mcd, format, ap))
/* The references after the second are not served: the call is refused whatever they are. */
vpiHandle vpi_handle_multi(PLI_INT32 type, vpiHandle refHandle1, vpiHandle refHandle2, ...) {
  /* Written out by hand because no va_list is needed: the arguments after refHandle2 are not read.
     The call goes through slot 28 and returns a null handle. With a table the refusal can then be
     read with vpi_chk_error; without one nothing is recorded. */
  return vpi_handle_multi_np(type, refHandle1, refHandle2);
}
/* CALL is expanded between va_start and va_end, so it can take an argument off ap itself. One
   PLI_INT32 is read whatever the operation, so the caller has to pass one, and anything after it
   is ignored: vpi_control(op, 1) becomes vpi_control_np(op, 1), through slot 25. The function of
   fixed arguments is there because the arguments of a variadic call cannot be passed on as they
   came. */
FWD_VARIADIC(PLI_INT32, vpi_control, (PLI_INT32 operation, ...), operation,
             vpi_control_np(operation, va_arg(ap, PLI_INT32)))

FWD(VHPI_SLOT, 0, int, 0, vhpi_vassert, (vhpiSeverityT s, const char* f, va_list ap), (s, f, ap))
FWD(VHPI_SLOT, 1, vhpiHandleT, NULL, vhpi_register_cb, (vhpiCbDataT* d, int32_t fl), (d, fl))
FWD(VHPI_SLOT, 2, int, 0, vhpi_remove_cb, (vhpiHandleT h), (h))
FWD(VHPI_SLOT, 3, int, 0, vhpi_disable_cb, (vhpiHandleT h), (h))
FWD(VHPI_SLOT, 4, int, 0, vhpi_enable_cb, (vhpiHandleT h), (h))
FWD(VHPI_SLOT, 5, int, 0, vhpi_get_cb_info, (vhpiHandleT h, vhpiCbDataT* d), (h, d))
FWD(VHPI_SLOT, 11, vhpiHandleT, NULL, vhpi_handle_by_name, (const char* n, vhpiHandleT s), (n, s))
FWD(VHPI_SLOT, 12, vhpiHandleT, NULL, vhpi_handle_by_index, (vhpiOneToManyT r, vhpiHandleT p, int32_t i),
    (r, p, i))
FWD(VHPI_SLOT, 13, vhpiHandleT, NULL, vhpi_handle, (vhpiOneToOneT t, vhpiHandleT r), (t, r))
FWD(VHPI_SLOT, 14, vhpiHandleT, NULL, vhpi_iterator, (vhpiOneToManyT t, vhpiHandleT r), (t, r))
FWD(VHPI_SLOT, 15, vhpiHandleT, NULL, vhpi_scan, (vhpiHandleT it), (it))
FWD(VHPI_SLOT, 16, vhpiIntT, vhpiUndefined, vhpi_get, (vhpiIntPropertyT p, vhpiHandleT h), (p, h))
FWD(VHPI_SLOT, 17, const vhpiCharT*, NULL, vhpi_get_str, (vhpiStrPropertyT p, vhpiHandleT h), (p, h))
FWD(VHPI_SLOT, 18, vhpiRealT, 0.0, vhpi_get_real, (vhpiRealPropertyT p, vhpiHandleT h), (p, h))
FWD(VHPI_SLOT, 19, vhpiPhysT, ((vhpiPhysT){0, 0}), vhpi_get_phys, (vhpiPhysPropertyT p, vhpiHandleT h), (p, h))
FWD(VHPI_SLOT, 20, int, -1, vhpi_protected_call, (vhpiHandleT h, vhpiUserFctT f, void* d), (h, f, d))
FWD(VHPI_SLOT, 21, int, -1, vhpi_get_value, (vhpiHandleT h, vhpiValueT* v), (h, v))
FWD(VHPI_SLOT, 22, int, 1, vhpi_put_value, (vhpiHandleT h, vhpiValueT* v, vhpiPutValueModeT m), (h, v, m))
FWD(VHPI_SLOT, 23, int, 1, vhpi_schedule_transaction,
    (vhpiHandleT h, vhpiValueT* v, uint32_t n, vhpiTimeT* d, vhpiDelayModeT m, vhpiTimeT* p), (h, v, n, d, m, p))
FWD(VHPI_SLOT, 24, int, -1, vhpi_format_value, (const vhpiValueT* i, vhpiValueT* o), (i, o))
FWD_VOID(VHPI_SLOT, 25, vhpi_get_time, (vhpiTimeT* t, long* c), (t, c))
FWD(VHPI_SLOT, 26, int, 1, vhpi_get_next_time, (vhpiTimeT* t), (t))
FWD(VHPI_SLOT, 27, int, 1, Vhpi_Control_Internal, (vhpiSimControlT c, int32_t s), (c, s))
FWD(VHPI_SLOT, 28, int, 0, vhpi_vprintf, (const char* f, va_list ap), (f, ap))
FWD(VHPI_SLOT, 29, int, 0, vhpi_is_printable, (char c), (c))
FWD(VHPI_SLOT, 30, int, 0, vhpi_compare_handles, (vhpiHandleT a, vhpiHandleT b), (a, b))
FWD(VHPI_SLOT, 31, int, 0, vhpi_check_error, (vhpiErrorInfoT* e), (e))
FWD(VHPI_SLOT, 32, int, 1, vhpi_release_handle, (vhpiHandleT h), (h))
FWD(VHPI_SLOT, 33, vhpiHandleT, NULL, vhpi_create, (vhpiClassKindT k, vhpiHandleT a, vhpiHandleT b), (k, a, b))
FWD(VHPI_SLOT, 34, vhpiHandleT, NULL, vhpi_register_foreignf, (vhpiForeignDataT* d), (d))
FWD(VHPI_SLOT, 35, int, 1, vhpi_get_foreignf_info, (vhpiHandleT h, vhpiForeignDataT* d), (h, d))
FWD(VHPI_SLOT, 36, size_t, 0, vhpi_get_data, (int32_t id, void* d, size_t n), (id, d, n))
FWD(VHPI_SLOT, 37, size_t, 0, vhpi_put_data, (int32_t id, void* d, size_t n), (id, d, n))

FWD_VARIADIC(int, vhpi_printf, (const char* format, ...), format, vhpi_vprintf(format, ap))
FWD_VARIADIC(int, vhpi_assert, (vhpiSeverityT severity, const char* formatmsg, ...), formatmsg,
             vhpi_vassert(severity, formatmsg, ap))
FWD_VARIADIC(int, vhpi_control, (vhpiSimControlT command, ...), command,
             Vhpi_Control_Internal(command, va_arg(ap, int32_t)))
