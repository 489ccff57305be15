/* The IEEE 1364 VPI as this simulator offers it: the constants and records it serves, and every
   routine of the standard header. A routine it does not serve refuses, recorded for
   vpi_chk_error. Plug-in libraries include it instead of the standard header. */
#ifndef ZELK_VPI_USER_H
#define ZELK_VPI_USER_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define ZELK_NOEXCEPT noexcept
#else
#define ZELK_NOEXCEPT
#endif

typedef int32_t PLI_INT32;
typedef uint32_t PLI_UINT32;
typedef char PLI_BYTE8;

typedef struct zelk_vpi_object* vpiHandle;

/* Object types and relations. Those this design never holds (vpiReg, vpiMemory, ...) are
   there for a client's probes: an iteration over one is empty. */
#define vpiUndefined (-1)
#define vpiConstant 7
#define vpiIntegerVar 25
#define vpiIterator 27
#define vpiMemory 29
#define vpiMemoryWord 30
#define vpiModule 32
#define vpiNamedEvent 34
#define vpiNet 36
#define vpiNetBit 37
#define vpiParameter 41
#define vpiPartSelect 42
#define vpiPort 44
#define vpiPortBit 45
#define vpiRealVar 47
#define vpiReg 48
#define vpiRegBit 49
#define vpiTimeVar 63
#define vpiLeftRange 79
#define vpiRightRange 83
#define vpiScope 84
#define vpiInternalScope 92
#define vpiBitSelect 106
#define vpiModuleArray 112
#define vpiNetArray 114
#define vpiRange 115
#define vpiRegArray 116
#define vpiGenScopeArray 133
#define vpiGenScope 134
/* The type of a callback handle, this simulator's own number. */
#define vpiCallback 200
/* IEEE 1800: the top instances, for vpi_iterate with no reference. */
#define vpiInstance 745

/* Properties. */
#define vpiType 1
#define vpiName 2
#define vpiFullName 3
#define vpiSize 4
#define vpiFile 5
#define vpiLineNo 6
#define vpiTopModule 7
#define vpiCellInstance 8
#define vpiDefName 9
#define vpiProtected 10
#define vpiTimeUnit 11
#define vpiTimePrecision 12
#define vpiDefNetType 13
#define vpiDefFile 15
#define vpiDefLineNo 16
#define vpiScalar 17
#define vpiVector 18
#define vpiExplicitName 19
#define vpiDirection 20
#define vpiNetType 22
#define vpiArray 28
#define vpiSigned 65

/* Directions. */
#define vpiInput 1
#define vpiOutput 2
#define vpiInout 3
#define vpiMixedIO 4
#define vpiNoDirection 5

/* Value formats. */
#define vpiBinStrVal 1
#define vpiOctStrVal 2
#define vpiDecStrVal 3
#define vpiHexStrVal 4
#define vpiScalarVal 5
#define vpiIntVal 6
#define vpiRealVal 7
#define vpiStringVal 8
#define vpiVectorVal 9
#define vpiStrengthVal 10
#define vpiTimeVal 11
#define vpiObjTypeVal 12
#define vpiSuppressVal 13

/* Scalar values (vpiScalarVal). */
#define vpi0 0
#define vpi1 1
#define vpiZ 2
#define vpiX 3
#define vpiH 4
#define vpiL 5
#define vpiDontCare 6

/* Time types. */
#define vpiScaledRealTime 1
#define vpiSimTime 2
#define vpiSuppressTime 3

/* Put flags: the delay mode, possibly with vpiReturnEvent. */
#define vpiNoDelay 1
#define vpiInertialDelay 2
#define vpiTransportDelay 3
#define vpiPureTransportDelay 4
#define vpiForceFlag 5
#define vpiReleaseFlag 6
#define vpiCancelEvent 7
#define vpiReturnEvent 0x1000

/* Callback reasons. */
#define cbValueChange 1
#define cbReadWriteSynch 6
#define cbReadOnlySynch 7
#define cbNextSimTime 8
#define cbAfterDelay 9
#define cbEndOfCompile 10
#define cbStartOfSimulation 11
#define cbEndOfSimulation 12

/* Control operations. */
#define vpiStop 66
#define vpiFinish 67
#define vpiReset 68

/* Error states and levels. */
#define vpiCompile 1
#define vpiPLI 2
#define vpiRun 3
#define vpiNotice 1
#define vpiWarning 2
#define vpiError 3
#define vpiSystem 4
#define vpiInternal 5

typedef struct t_vpi_time {
  PLI_INT32 type;
  PLI_UINT32 high;
  PLI_UINT32 low;
  double real;
} s_vpi_time, *p_vpi_time;

typedef struct t_vpi_delay {
  struct t_vpi_time* da;
  PLI_INT32 no_of_delays;
  PLI_INT32 time_type;
  PLI_INT32 mtm_flag;
  PLI_INT32 append_flag;
  PLI_INT32 pulsere_flag;
} s_vpi_delay, *p_vpi_delay;

typedef struct t_vpi_value {
  PLI_INT32 format;
  union {
    PLI_BYTE8* str;
    PLI_INT32 scalar;
    PLI_INT32 integer;
    double real;
    struct t_vpi_time* time;
    void* vector;
    void* strength;
    PLI_BYTE8* misc;
  } value;
} s_vpi_value, *p_vpi_value;

typedef struct t_cb_data {
  PLI_INT32 reason;
  PLI_INT32 (*cb_rtn)(struct t_cb_data*);
  vpiHandle obj;
  p_vpi_time time;
  p_vpi_value value;
  PLI_INT32 index;
  PLI_BYTE8* user_data;
} s_cb_data, *p_cb_data;

typedef struct t_vpi_error_info {
  PLI_INT32 state;
  PLI_INT32 level;
  PLI_BYTE8* message;
  PLI_BYTE8* product;
  PLI_BYTE8* code;
  PLI_BYTE8* file;
  PLI_INT32 line;
} s_vpi_error_info, *p_vpi_error_info;

typedef struct t_vpi_vlog_info {
  PLI_INT32 argc;
  PLI_BYTE8** argv;
  PLI_BYTE8* product;
  PLI_BYTE8* version;
} s_vpi_vlog_info, *p_vpi_vlog_info;

typedef struct t_vpi_systf_data {
  PLI_INT32 type;
  PLI_INT32 sysfunctype;
  PLI_BYTE8* tfname;
  PLI_INT32 (*calltf)(PLI_BYTE8*);
  PLI_INT32 (*compiletf)(PLI_BYTE8*);
  PLI_INT32 (*sizetf)(PLI_BYTE8*);
  PLI_BYTE8* user_data;
} s_vpi_systf_data, *p_vpi_systf_data;

vpiHandle vpi_register_cb(p_cb_data cb_data_p) ZELK_NOEXCEPT;
PLI_INT32 vpi_remove_cb(vpiHandle cb_obj) ZELK_NOEXCEPT;
vpiHandle vpi_register_systf(p_vpi_systf_data systf_data_p) ZELK_NOEXCEPT;
vpiHandle vpi_handle(PLI_INT32 type, vpiHandle ref) ZELK_NOEXCEPT;
vpiHandle vpi_handle_by_name(PLI_BYTE8* name, vpiHandle scope) ZELK_NOEXCEPT;
vpiHandle vpi_handle_by_index(vpiHandle object, PLI_INT32 indx) ZELK_NOEXCEPT;
vpiHandle vpi_iterate(PLI_INT32 type, vpiHandle ref) ZELK_NOEXCEPT;
vpiHandle vpi_scan(vpiHandle iterator) ZELK_NOEXCEPT;
PLI_INT32 vpi_get(PLI_INT32 property, vpiHandle object) ZELK_NOEXCEPT;
PLI_BYTE8* vpi_get_str(PLI_INT32 property, vpiHandle object) ZELK_NOEXCEPT;
void vpi_get_value(vpiHandle expr, p_vpi_value value_p) ZELK_NOEXCEPT;
vpiHandle vpi_put_value(vpiHandle object, p_vpi_value value_p, p_vpi_time time_p, PLI_INT32 flags) ZELK_NOEXCEPT;
void vpi_get_time(vpiHandle object, p_vpi_time time_p) ZELK_NOEXCEPT;
PLI_UINT32 vpi_mcd_open(PLI_BYTE8* name) ZELK_NOEXCEPT;
PLI_UINT32 vpi_mcd_close(PLI_UINT32 mcd) ZELK_NOEXCEPT;
PLI_BYTE8* vpi_mcd_name(PLI_UINT32 cd) ZELK_NOEXCEPT;
PLI_INT32 vpi_printf(PLI_BYTE8* format, ...) ZELK_NOEXCEPT;
PLI_INT32 vpi_vprintf(PLI_BYTE8* format, va_list ap) ZELK_NOEXCEPT;
PLI_INT32 vpi_chk_error(p_vpi_error_info error_info_p) ZELK_NOEXCEPT;
PLI_INT32 vpi_free_object(vpiHandle object) ZELK_NOEXCEPT;
PLI_INT32 vpi_get_vlog_info(p_vpi_vlog_info vlog_info_p) ZELK_NOEXCEPT;
PLI_INT32 vpi_control(PLI_INT32 operation, ...) ZELK_NOEXCEPT;
/* The non-variadic control of the function table. */
PLI_INT32 vpi_control_np(PLI_INT32 operation, PLI_INT32 status) ZELK_NOEXCEPT;

/* Served: vpi_flush flushes standard output; vpi_mcd_printf, vpi_mcd_vprintf and vpi_mcd_flush
   serve descriptor 1, standard output, as vpi_printf does; vpi_compare_objects tells whether two
   handles designate one object; vpi_release_handle is vpi_free_object. The others refuse. */
void vpi_get_cb_info(vpiHandle object, p_cb_data cb_data_p) ZELK_NOEXCEPT;
void vpi_get_systf_info(vpiHandle object, p_vpi_systf_data systf_data_p) ZELK_NOEXCEPT;
vpiHandle vpi_handle_multi(PLI_INT32 type, vpiHandle refHandle1, vpiHandle refHandle2, ...) ZELK_NOEXCEPT;
void vpi_get_delays(vpiHandle object, p_vpi_delay delay_p) ZELK_NOEXCEPT;
void vpi_put_delays(vpiHandle object, p_vpi_delay delay_p) ZELK_NOEXCEPT;
PLI_INT32 vpi_mcd_printf(PLI_UINT32 mcd, PLI_BYTE8* format, ...) ZELK_NOEXCEPT;
PLI_INT32 vpi_mcd_vprintf(PLI_UINT32 mcd, PLI_BYTE8* format, va_list ap) ZELK_NOEXCEPT;
PLI_INT32 vpi_compare_objects(vpiHandle object1, vpiHandle object2) ZELK_NOEXCEPT;
PLI_INT32 vpi_release_handle(vpiHandle object) ZELK_NOEXCEPT;
PLI_INT32 vpi_get_data(PLI_INT32 id, PLI_BYTE8* dataLoc, PLI_INT32 numOfBytes) ZELK_NOEXCEPT;
PLI_INT32 vpi_put_data(PLI_INT32 id, PLI_BYTE8* dataLoc, PLI_INT32 numOfBytes) ZELK_NOEXCEPT;
void* vpi_get_userdata(vpiHandle obj) ZELK_NOEXCEPT;
PLI_INT32 vpi_put_userdata(vpiHandle obj, void* userdata) ZELK_NOEXCEPT;
PLI_INT32 vpi_flush(void) ZELK_NOEXCEPT;
PLI_INT32 vpi_mcd_flush(PLI_UINT32 mcd) ZELK_NOEXCEPT;
vpiHandle vpi_handle_by_multi_index(vpiHandle obj, PLI_INT32 num_index, PLI_INT32* index_array) ZELK_NOEXCEPT;
/* The form of vpi_handle_multi in the function table: its two first references. */
vpiHandle vpi_handle_multi_np(PLI_INT32 type, vpiHandle refHandle1, vpiHandle refHandle2) ZELK_NOEXCEPT;

/* Number of slots of the VPI function table handed to libzelkvpi. */
#define ZELK_VPI_THUNK_SLOTS 41

#ifdef __cplusplus
}
#endif

#endif
