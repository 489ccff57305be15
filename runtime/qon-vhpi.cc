#include "qon-vhpi.hh"

#include <cstdlib>
#include <cstring>

#include "qon-astdio.hh"
#include "qon-errors.hh"

namespace qon::vhpi {

lib_cell* vhpi_libraries = nullptr;
bool flag_trace = false;
char* trace_filename = nullptr;
FILE* trace_file = nullptr;
vstrings::sized_vstring<64> buf_err_message;

namespace {

lib_cell* last_library = nullptr;  // tail of vhpi_libraries, so that appending keeps option order

char* copy_c_string(std::string_view s) { return strndup(s.data(), s.size()); }

[[noreturn]] void incorrect_option(std::string_view option) {
  errors::error_s("incorrect option '");
  errors::diag_c(option);
  errors::error_e("'");
}

}  // namespace

const hooks::hooks_type vhpi_hooks = {
    "vhpi: vhpi compatible API", vhpi_option, vhpi_help, vhpi_init, vhpi_start, vhpi_end,
};

void init_package() {
  vhpi_libraries = nullptr;
  last_library = nullptr;
  flag_trace = false;
  trace_filename = nullptr;
  trace_file = nullptr;
  vstrings::free(buf_err_message);
}

bool vhpi_option(std::string_view option) {
  constexpr std::string_view name = "--vhpi";
  if (!option.starts_with(name))
    return false;
  // "--vhpi" and one character, "=" included, is neither a library nor a trace option.
  if (option.size() == name.size() + 1)
    incorrect_option(option);
  if (option.size() >= name.size() + 2 && option[name.size()] == '=') {
    // Only the first ':' separates the file from the entry point; a ':' at the end gives none.
    std::string_view library = option.substr(name.size() + 1);
    size_t colon = library.find(':');
    std::string_view file = library.substr(0, colon);
    char* entry = nullptr;
    if (colon != std::string_view::npos && colon + 1 < library.size())
      entry = copy_c_string(library.substr(colon + 1));
    auto* cell = static_cast<lib_cell*>(std::malloc(sizeof(lib_cell)));
    *cell = {copy_c_string(file), entry, nullptr};
    if (last_library == nullptr)
      vhpi_libraries = cell;
    else
      last_library->next = cell;
    last_library = cell;
    return true;
  }
  constexpr std::string_view trace_name = "--vhpi-trace";
  if (!option.starts_with(trace_name))
    return false;
  // The last trace option wins.
  if (option.size() == trace_name.size())
    trace_filename = nullptr;
  else if (option[trace_name.size()] == '=')
    trace_filename = copy_c_string(option.substr(trace_name.size() + 1));
  else
    incorrect_option(option);
  flag_trace = true;
  return true;
}

void vhpi_help() {
  astdio::put_line(" --vhpi=FILENAME[:ENTRYPOINT]  load VHPI library, optionally");
  astdio::put_line("                               provide entry point name");
  astdio::put_line(" --vhpi-trace[=FILE]  trace vhpi calls to stdout or provided FILE");
}

// Loading the libraries needs the foreign-library loader.
void vhpi_init() {}

void vhpi_start() {}

void vhpi_end() { vstrings::free(buf_err_message); }

void register_module() { hooks::register_hooks(&vhpi_hooks); }

}  // namespace qon::vhpi
