#include "qon-foreign.hh"

#include <cstring>
#include <string>

#include "jumps.hh"
#include "qon-astdio.hh"
#include "qon-errors.hh"
#include "zelk.h"

namespace qon::foreign {

namespace {
constexpr const char* libzelkvpi_name = "libzelkvpi.so";
}  // namespace

void* find_c_symbol(void* lib, const char* name) {
  void* sym = qon_dynload_symbol(lib, (std::string("_") + name).c_str());
  return sym != nullptr ? sym : qon_dynload_symbol(lib, name);
}

void* open_plugin(const char* path, void*& sibling, const char* var, const zelk_thunk_fn* table) {
  void* lib = qon_dynload_open(path);
  if (lib == nullptr) {
    const char* msg = qon_dynload_error();
    std::fprintf(stderr, "%s\n", msg != nullptr ? msg : "unknown dlopen error");
    return nullptr;
  }
  if (sibling != nullptr)
    return lib;
  sibling = qon_dynload_open(libzelkvpi_name);
  if (sibling == nullptr)
    return lib;
  void* sym = find_c_symbol(sibling, var);
  if (sym != nullptr)
    *static_cast<const zelk_thunk_fn**>(sym) = table;
  else
    std::fprintf(stderr, "warning: %s not found in %s\n", var, libzelkvpi_name);
  return lib;
}

namespace {

void (*foreign_fn)(void*) = nullptr;  // call of a guard opened by call_foreign
void* foreign_arg = nullptr;          // its argument

int32_t run_foreign() {
  foreign_fn(foreign_arg);
  return 0;
}

void run_routine(void* routine) { reinterpret_cast<void (*)(void)>(routine)(); }

}  // namespace

bool call_foreign(void (*fn)(void*), void* arg) {
  std::fflush(stdout);
  if (jumps::guard_active()) {
    fn(arg);
    return true;
  }
  foreign_fn = fn;
  foreign_arg = arg;
  return __zelk_run_through_longjump(run_foreign) >= 0;
}

void call_routine(void (*routine)(void)) {
  if (!call_foreign(run_routine, reinterpret_cast<void*>(routine)))
    __zelk_fatal();
}

bool run_startup_routines(void* lib, const char* routines) {
  void* array = find_c_symbol(lib, routines);
  if (array == nullptr) {
    std::fprintf(stderr, "%s not found\n", routines);
    return false;
  }
  for (auto* r = static_cast<void (**)(void)>(array); *r != nullptr; ++r)
    call_routine(*r);
  return true;
}

char* copy_c_string(std::string_view s) { return strndup(s.data(), s.size()); }

void incorrect_option(std::string_view option) {
  errors::error_s("incorrect option '");
  errors::diag_c(option);
  errors::error_e("'");
}

bool trace_option(std::string_view option, std::string_view trace_name, bool& flag, char*& file,
                  std::vector<std::string>& replaced) {
  if (!option.starts_with(trace_name))
    return false;
  // The file is opened by the init hook, once all options are read.
  if (file != nullptr && (option.size() == trace_name.size() || option[trace_name.size()] == '=')) {
    replaced.emplace_back(file);
    std::free(file);
  }
  if (option.size() == trace_name.size())
    file = nullptr;
  else if (option[trace_name.size()] == '=')
    file = copy_c_string(option.substr(trace_name.size() + 1));
  else
    incorrect_option(option);
  flag = true;
  return true;
}

namespace {
FILE* create_trace_file(const char* file, std::string_view cannot_open) {
  FILE* f = std::fopen(file, "wt");
  if (f == nullptr) {
    errors::error_s(cannot_open);
    errors::diag_c(file);
    errors::error_e("'");
  }
  return f;
}
}  // namespace

FILE* open_trace_file(const char* file, const std::vector<std::string>& replaced, std::string_view cannot_open) {
  // A file that a later option replaced is still created, so that one that cannot be is an
  // error whatever follows it.
  for (const std::string& r : replaced)
    std::fclose(create_trace_file(r.c_str(), cannot_open));
  if (file == nullptr)
    return __zelk_get_stdout();
  return create_trace_file(file, cannot_open);
}

void put_c_string(FILE* f, const char* s) {
  if (s == nullptr) {
    astdio::put(f, "null");
    return;
  }
  astdio::put(f, "\"");
  astdio::put(f, s);
  astdio::put(f, "\"");
}

}  // namespace qon::foreign
