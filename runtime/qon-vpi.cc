/*
 * Decodes the VPI options into a list of libraries and the trace settings, and supplies the hook
 * table that register_module hands over. The package state must be initialised before options are
 * decoded, since init_package drops the list. The init and start hooks do nothing, and the end
 * hook frees the value buffer.
 */
#include "qon-vpi.hh"

#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-errors.hh"

namespace qon::vpi {

lib_cell* vpi_libraries = nullptr;
bool flag_trace = false;
char* trace_filename = nullptr;
FILE* trace_file = nullptr;
int32_t trace_indent = 0;
vstrings::sized_vstring<64> buf_value;

namespace {
lib_cell* last_library = nullptr;  // tail of vpi_libraries, so that appending keeps option order
}

const hooks::hooks_type vpi_hooks = {
    "vpi: vpi compatible API", vpi_option, vpi_help, vpi_init, vpi_start, vpi_end,
};

void init_package() {
  vpi_libraries = nullptr;
  last_library = nullptr;
  flag_trace = false;
  trace_filename = nullptr;
  trace_file = nullptr;
  trace_indent = 0;
  vstrings::free(buf_value);
}

bool vpi_option(std::string_view option) {
  constexpr std::string_view lib_prefix = "--vpi=";
  constexpr std::string_view trace_name = "--vpi-trace";
  // A bare "--vpi=" fails the size test, and the trace test as well, so it yields false.
  if (option.size() > lib_prefix.size() && option.starts_with(lib_prefix)) {
    auto* cell = static_cast<lib_cell*>(std::malloc(sizeof(lib_cell)));
    std::string_view name = option.substr(lib_prefix.size());
    *cell = {strndup(name.data(), name.size()), nullptr};
    // An empty list takes the cell as its head; otherwise the cell goes behind the tail.
    if (last_library == nullptr)
      vpi_libraries = cell;
    else
      last_library->next = cell;
    last_library = cell;
    return true;
  }
  if (!option.starts_with(trace_name))
    return false;
  // The last trace option wins.
  if (option.size() == trace_name.size()) {
    // Null selects stdout, so a plain "--vpi-trace" cancels the file named by an earlier option.
    trace_filename = nullptr;
  } else if (option[trace_name.size()] == '=') {
    std::string_view name = option.substr(trace_name.size() + 1);
    trace_filename = strndup(name.data(), name.size());
  } else {
    // Reached by text such as "--vpi-tracex", which has the prefix but no "=" after it.
    errors::error_s("incorrect option '");
    errors::diag_c(option);
    errors::error_e("'");
  }
  flag_trace = true;
  return true;
}

void vpi_help() {
  astdio::put_line(" --vpi=FILENAME      load VPI library");
  astdio::put_line(" --vpi-trace[=FILE]  trace vpi calls to stdout or provided FILE");
}

// Loading the libraries and running their callback lists need the foreign-library loader.
void vpi_init() {}
void vpi_start() {}

void vpi_end() { vstrings::free(buf_value); }

void register_module() { hooks::register_hooks(&vpi_hooks); }

}  // namespace qon::vpi
