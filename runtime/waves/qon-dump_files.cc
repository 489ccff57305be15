#include "qon-dump_files.hh"

#include <cstring>

#include "qon-errors.hh"

namespace qon::dump_files {

FILE* open_output(const char* name, const char* mode, std::string_view prefix) {
  if (std::strcmp(name, "-") == 0)
    return stdout;
  FILE* f = std::fopen(name, mode);
  if (f == nullptr)
    open_failure(name, prefix);
  return f;
}

bool close_output(FILE* f) {
  bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  if (f != stdout && std::fclose(f) != 0)
    ok = false;
  return ok;
}

void report_write_failure(const char* name, std::string_view prefix) {
  errors::error_s(prefix);
  errors::diag_c("cannot write ");
  errors::diag_c(name);
  errors::newline_err();
  errors::exit_status = 1;
}

void open_failure(const char* name, std::string_view prefix) {
  errors::error_s(prefix);
  errors::diag_c("cannot open ");
  errors::error_e(name);
}

}  // namespace qon::dump_files
