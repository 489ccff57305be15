#include "qon-foreign.hh"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "jumps.hh"
#include "qon-astdio.hh"
#include "qon-dump_files.hh"
#include "qon-errors.hh"
#include "qon-writes.hh"
#include "zelk.h"

namespace qon::foreign {

namespace {
constexpr const char* libzelkvpi_name = "libzelkvpi.so";
}  // namespace

std::string library_file(const char* name) {
  if (std::strchr(name, '/') != nullptr || name[0] == '\0')
    return name;
  // The loader's own list of directories for a library the executable opens.
  void* self = dlopen(nullptr, RTLD_LAZY);
  Dl_serinfo size;
  if (self == nullptr || dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0)
    return name;
  std::vector<char> mem(size.dls_size);
  auto* info = reinterpret_cast<Dl_serinfo*>(mem.data());
  *info = size;
  if (dlinfo(self, RTLD_DI_SERINFO, info) != 0)
    return name;
  for (unsigned i = 0; i < info->dls_cnt; ++i) {
    const char* dir = info->dls_serpath[i].dls_name;
    std::string file = std::string(dir[0] != '\0' ? dir : ".") + "/" + name;
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return file;
  }
  return name;
}

void* find_c_symbol(void* lib, const char* name) {
  void* sym = qon_dynload_symbol(lib, (std::string("_") + name).c_str());
  return sym != nullptr ? sym : qon_dynload_symbol(lib, name);
}

namespace {

struct open_call {
  const char* path;  // the library to open
  void* lib;         // the loader's handle, null when it could not open it
};

void run_open(void* arg) {
  auto* c = static_cast<open_call*>(arg);
  c->lib = qon_dynload_open(c->path);
}

}  // namespace

void note_line(std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts)
    astdio::put(stderr, p);
  astdio::new_line(stderr);
}

void* open_plugin(const char* path, void*& sibling, const char* var, const zelk_thunk_fn* table) {
  // The loader opens the simulator itself for an empty name, and would call any of its symbols.
  if (path[0] == '\0') {
    note_line({"empty library name"});
    return nullptr;
  }
  // The open runs the library's constructors: its own code, under the guard as its routines.
  open_call c{path, nullptr};
  if (!call_foreign(run_open, &c))
    __zelk_fatal();
  void* lib = c.lib;
  if (lib == nullptr) {
    const char* msg = qon_dynload_error();
    note_line({msg != nullptr ? msg : "unknown dlopen error"});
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
    note_line({"warning: ", var, " not found in ", libzelkvpi_name});
  return lib;
}

namespace {

void (*foreign_fn)(void*) = nullptr;  // call of a guard opened by call_foreign
void* foreign_arg = nullptr;          // its argument

int32_t run_foreign() {
  jumps::enter_foreign();
  foreign_fn(foreign_arg);
  jumps::leave_foreign();
  std_output::after_foreign();
  return 0;
}

void run_routine(void* routine) { reinterpret_cast<void (*)(void)>(routine)(); }

}  // namespace

bool call_foreign_opening_guard(void (*fn)(void*), void* arg) {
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
    note_line({routines, " not found"});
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

namespace {

// Every trace file opened, so that a second option naming the same file shares its stream.
struct trace_stream_cell {
  FILE* stream;        // the open stream
  outputs::file_id id;  // its file, which a failed trace removes
};
std::vector<trace_stream_cell> trace_streams;

FILE* open_trace_file(const char* file, std::string_view cannot_open) {
  dump_files::file_id id;
  FILE* f = dump_files::create_file(file, &id);
  if (f == nullptr) {
    errors::error_s(cannot_open);
    errors::diag_c(file);
    errors::error_e("'");
  }
  for (const trace_stream_cell& c : trace_streams)
    if (c.id.dev == id.dev && c.id.ino == id.ino) {
      std::fclose(f);
      return c.stream;
    }
  writes::keep_lines(f);
  trace_streams.push_back({f, id});
  return f;
}

// A trace file named by an option, to be opened once the options are checked.
struct pending_trace {
  std::string option;
  std::string name;
  std::string cannot_open;
  FILE** slot;  // the stream the file becomes, null once a later option replaced it
};
std::vector<pending_trace> pending_traces;

}  // namespace

bool trace_option(std::string_view option, std::string_view trace_name, bool& flag, FILE*& stream, char*& file,
                  std::string_view cannot_open) {
  if (!option.starts_with(trace_name))
    return false;
  char* name = nullptr;
  if (option.size() != trace_name.size() && option[trace_name.size()] != '=')
    incorrect_option(option);
  for (pending_trace& p : pending_traces)
    if (p.slot == &stream)
      p.slot = nullptr;
  if (option.size() == trace_name.size()) {
    stream = __zelk_get_stdout();
  } else {
    name = copy_c_string(option.substr(trace_name.size() + 1));
    pending_traces.push_back({std::string(trace_name), name, std::string(cannot_open), &stream});
    stream = nullptr;
  }
  std::free(file);
  file = name;
  flag = true;
  return true;
}

std::vector<trace_output> trace_outputs() {
  std::vector<trace_output> r;
  for (const pending_trace& p : pending_traces)
    if (p.slot != nullptr)
      r.push_back({p.option, p.name});
  return r;
}

// A file that a later option replaced would only be emptied: it is not created.
void open_trace_files() {
  for (pending_trace& p : pending_traces)
    if (p.slot != nullptr)
      *p.slot = open_trace_file(p.name.c_str(), p.cannot_open);
  pending_traces.clear();
}

void forget_trace_files() { pending_traces.clear(); }

bool flush_trace_line(FILE* stream, const char* file) {
  // On standard output each line goes out as before: in a log of both streams it stays beside
  // the notices on standard error that the calls write.
  if (stream == std_output::stream())
    return std_output::flush();
  if (std::fflush(stream) == 0 && std::ferror(stream) == 0)
    return true;
  if (file != nullptr) {
    // A trace cut short is no trace: the file goes, while it is still the one created.
    for (const trace_stream_cell& c : trace_streams)
      if (c.stream == stream)
        outputs::remove_created(file, c.id);
    errors::lost_data = true;
    errors::error_s("cannot write ");
    errors::diag_c(file);
    errors::newline_err();
    errors::exit_status = 1;
  }
  return false;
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
