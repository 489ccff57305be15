/* A VPI plug-in that calls every routine of the IEEE 1364 header once, at the start of the
 * simulation, each after a refused call, and reports each result with what vpi_chk_error says
 * after it. +via=lib calls the routines through libzelkvpi's own symbols instead of those the
 * executable exports. */
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>

#include "plugin.h"

static struct {
  vpiHandle (*register_cb)(p_cb_data);
  PLI_INT32 (*remove_cb)(vpiHandle);
  void (*get_cb_info)(vpiHandle, p_cb_data);
  vpiHandle (*register_systf)(p_vpi_systf_data);
  void (*get_systf_info)(vpiHandle, p_vpi_systf_data);
  vpiHandle (*handle_by_name)(PLI_BYTE8*, vpiHandle);
  vpiHandle (*handle_by_index)(vpiHandle, PLI_INT32);
  vpiHandle (*handle)(PLI_INT32, vpiHandle);
  vpiHandle (*handle_multi)(PLI_INT32, vpiHandle, vpiHandle, ...);
  vpiHandle (*iterate)(PLI_INT32, vpiHandle);
  vpiHandle (*scan)(vpiHandle);
  PLI_INT32 (*get)(PLI_INT32, vpiHandle);
  PLI_BYTE8* (*get_str)(PLI_INT32, vpiHandle);
  void (*get_delays)(vpiHandle, p_vpi_delay);
  void (*put_delays)(vpiHandle, p_vpi_delay);
  void (*get_value)(vpiHandle, p_vpi_value);
  vpiHandle (*put_value)(vpiHandle, p_vpi_value, p_vpi_time, PLI_INT32);
  void (*get_time)(vpiHandle, p_vpi_time);
  PLI_UINT32 (*mcd_open)(PLI_BYTE8*);
  PLI_UINT32 (*mcd_close)(PLI_UINT32);
  PLI_BYTE8* (*mcd_name)(PLI_UINT32);
  PLI_INT32 (*mcd_printf)(PLI_UINT32, PLI_BYTE8*, ...);
  PLI_INT32 (*printf)(PLI_BYTE8*, ...);
  PLI_INT32 (*compare_objects)(vpiHandle, vpiHandle);
  PLI_INT32 (*chk_error)(p_vpi_error_info);
  PLI_INT32 (*free_object)(vpiHandle);
  PLI_INT32 (*release_handle)(vpiHandle);
  PLI_INT32 (*get_vlog_info)(p_vpi_vlog_info);
  PLI_INT32 (*get_data)(PLI_INT32, PLI_BYTE8*, PLI_INT32);
  PLI_INT32 (*put_data)(PLI_INT32, PLI_BYTE8*, PLI_INT32);
  void* (*get_userdata)(vpiHandle);
  PLI_INT32 (*put_userdata)(vpiHandle, void*);
  PLI_INT32 (*vprintf)(PLI_BYTE8*, va_list);
  PLI_INT32 (*mcd_vprintf)(PLI_UINT32, PLI_BYTE8*, va_list);
  PLI_INT32 (*flush)(void);
  PLI_INT32 (*mcd_flush)(PLI_UINT32);
  PLI_INT32 (*control)(PLI_INT32, ...);
  vpiHandle (*handle_by_multi_index)(vpiHandle, PLI_INT32, PLI_INT32*);
} f = {vpi_register_cb, vpi_remove_cb, vpi_get_cb_info, vpi_register_systf, vpi_get_systf_info,
       vpi_handle_by_name, vpi_handle_by_index, vpi_handle, vpi_handle_multi, vpi_iterate, vpi_scan,
       vpi_get, vpi_get_str, vpi_get_delays, vpi_put_delays, vpi_get_value, vpi_put_value,
       vpi_get_time, vpi_mcd_open, vpi_mcd_close, vpi_mcd_name, vpi_mcd_printf, vpi_printf,
       vpi_compare_objects, vpi_chk_error, vpi_free_object, vpi_release_handle, vpi_get_vlog_info,
       vpi_get_data, vpi_put_data, vpi_get_userdata, vpi_put_userdata, vpi_vprintf, vpi_mcd_vprintf,
       vpi_flush, vpi_mcd_flush, vpi_control, vpi_handle_by_multi_index};

static const char* const names[] = {
    "register_cb", "remove_cb", "get_cb_info", "register_systf", "get_systf_info", "handle_by_name",
    "handle_by_index", "handle", "handle_multi", "iterate", "scan", "get", "get_str", "get_delays",
    "put_delays", "get_value", "put_value", "get_time", "mcd_open", "mcd_close", "mcd_name",
    "mcd_printf", "printf", "compare_objects", "chk_error", "free_object", "release_handle",
    "get_vlog_info", "get_data", "put_data", "get_userdata", "put_userdata", "vprintf",
    "mcd_vprintf", "flush", "mcd_flush", "control", "handle_by_multi_index"};

/* The routine's result, then what vpi_chk_error says of its call. A refusal follows, so that the
 * next routine's row shows what that routine itself left in the record, never this refusal. */
static void row(const char* name, const char* result) {
  s_vpi_error_info info = {0, 0, "untouched", NULL, NULL, NULL, 0};
  PLI_INT32 status = f.chk_error(&info);
  printf("std: vpi_%s = %s, status %d level %d, %s\n", name, result, (int)status, (int)info.level, info.message);
  f.get(9999, NULL);
}
static void row_int(const char* name, long v) {
  char text[32];
  snprintf(text, sizeof text, "%ld", v);
  row(name, text);
}
static void row_ptr(const char* name, const void* p) { row(name, p == NULL ? "null" : "handle"); }

static PLI_INT32 nop(p_cb_data d) { return 0; }

static PLI_INT32 call_vprintf(int mcd, const char* format, ...) {
  va_list ap;
  PLI_INT32 n;
  va_start(ap, format);
  n = mcd < 0 ? f.vprintf((PLI_BYTE8*)format, ap) : f.mcd_vprintf((PLI_UINT32)mcd, (PLI_BYTE8*)format, ap);
  va_end(ap);
  return n;
}

static PLI_INT32 on_start(p_cb_data d) {
  static s_vpi_time delay = {vpiSimTime, 0, 1000000, 0.0};
  s_cb_data cb = {cbAfterDelay, nop, NULL, &delay, NULL, 0, NULL};
  s_cb_data info = {77, NULL, NULL, NULL, NULL, 0, NULL};
  s_vpi_systf_data systf = {0, 0, "$std", NULL, NULL, NULL, NULL};
  s_vpi_delay delays = {NULL, 0, vpiSimTime, 0, 0, 0};
  s_vpi_value v = {vpiIntVal, {0}};
  s_vpi_time t = {vpiSimTime, 0, 0, 0.0};
  s_vpi_vlog_info vlog;
  PLI_INT32 index = 1;
  char data[4];
  vpiHandle top, busy, dout, cbh, it, net, range;

  cbh = f.register_cb(&cb);
  row_ptr("register_cb", cbh);
  cb.reason = cbReadWriteSynch;
  row_int("remove_cb", f.remove_cb(f.register_cb(&cb)));
  f.get_cb_info(cbh, &info);
  row_int("get_cb_info", info.reason);
  row_ptr("register_systf", f.register_systf(&systf));
  f.get_systf_info(NULL, &systf);
  row("get_systf_info", systf.tfname);
  busy = f.handle_by_name("test_spi_link1.busy", NULL);
  row_ptr("handle_by_name", busy);
  dout = f.handle_by_name("test_spi_link1.dout", NULL);
  row_ptr("handle_by_index", f.handle_by_index(dout, 0));
  range = f.handle(vpiLeftRange, dout);
  row_ptr("handle", range);
  row_ptr("handle_multi", f.handle_multi(vpiModule, busy, dout, dout));
  top = f.scan(f.iterate(vpiModule, NULL));
  it = f.iterate(vpiNet, top);
  row_ptr("iterate", it);
  net = f.scan(it);
  row_ptr("scan", net);
  row_int("get", f.get(vpiSize, dout));
  row("get_str", f.get_str(vpiName, busy));
  f.get_delays(busy, &delays);
  row_int("get_delays", delays.no_of_delays);
  f.put_delays(busy, &delays);
  row_int("put_delays", delays.no_of_delays);
  f.get_value(range, &v);
  row_int("get_value", v.value.integer);
  v.value.integer = 5;
  row_ptr("put_value", f.put_value(f.handle_by_name("test_spi_link1.din", NULL), &v, NULL, vpiNoDelay));
  f.get_time(NULL, &t);
  row_int("get_time", (long)t.low);
  row_int("mcd_open", (long)f.mcd_open("std.txt"));
  row_int("mcd_close", (long)f.mcd_close(1));
  row_ptr("mcd_name", f.mcd_name(1));
  row_int("mcd_printf", f.mcd_printf(1, "std: mcd %d\n", 1));
  row_int("mcd_printf", f.mcd_printf(2, "std: mcd %d\n", 2));
  row_int("printf", f.printf("std: printf\n"));
  row_int("compare_objects", f.compare_objects(busy, f.handle_by_name("test_spi_link1.busy", NULL)));
  row_int("compare_objects", f.compare_objects(busy, dout));
  row_int("chk_error", f.chk_error(NULL));
  row_int("free_object", f.free_object(net));
  row_int("release_handle", f.release_handle(range));
  row_int("get_vlog_info", f.get_vlog_info(&vlog));
  row_int("get_data", f.get_data(1, data, 4));
  row_int("put_data", f.put_data(1, data, 4));
  row_ptr("get_userdata", f.get_userdata(cbh));
  row_int("put_userdata", f.put_userdata(cbh, data));
  row_int("vprintf", call_vprintf(-1, "std: vprintf %s\n", "x"));
  row_int("mcd_vprintf", call_vprintf(1, "std: mcd_vprintf %s\n", "x"));
  row_int("flush", f.flush());
  row_int("mcd_flush", f.mcd_flush(1));
  row_ptr("handle_by_multi_index", f.handle_by_multi_index(dout, 1, &index));
  row_int("control", f.control(vpiFinish, 0));
  return 0;
}

static void startup(void) {
  if (strcmp(plusarg("via", ""), "lib") == 0) {
    void* lib = dlopen("libzelkvpi.so", RTLD_NOW | RTLD_NOLOAD);
    void** slot = (void**)&f;
    size_t i;
    for (i = 0; i < sizeof names / sizeof names[0]; i++) {
      char name[64];
      snprintf(name, sizeof name, "vpi_%s", names[i]);
      slot[i] = lib != NULL ? dlsym(lib, name) : NULL;
      if (slot[i] == NULL || slot[i] == dlsym(RTLD_DEFAULT, name)) {
        printf("std: %s not libzelkvpi's own\n", name);
        return;
      }
    }
  }
  register_cb(cbStartOfSimulation, on_start, NULL, 0);
}

void (*vlog_startup_routines[])(void) = {startup, NULL};
