#include "qon-dump_files.hh"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "qon-errors.hh"
#include "qon-files_lib.hh"

namespace qon::dump_files {

namespace {

// One slot per writer that can hold an output open: VCD, zwf, FST, the written wave option file.
constexpr int max_pending = 8;
abandon_proc pending[max_pending];
bool exit_hook_set = false;

file_id from_stat(const struct stat& st) { return {st.st_dev, st.st_ino, S_ISREG(st.st_mode)}; }

// Later procedures first: an output opened later may depend on one opened before.
void abandon_pending() {
  for (int i = max_pending - 1; i >= 0; --i) {
    abandon_proc p = pending[i];
    pending[i] = nullptr;
    if (p != nullptr)
      p();
  }
}

}  // namespace

file_id identify(FILE* f) {
  struct stat st;
  if (f == nullptr || ::fstat(fileno(f), &st) != 0)
    return {0, 0, false};
  return from_stat(st);
}

file_id identify(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0)
    return {0, 0, false};
  return from_stat(st);
}

void remove_created(const char* name, const file_id& id) {
  if (!id.regular)
    return;
  file_id now = identify(name);
  if (now.regular && now.dev == id.dev && now.ino == id.ino)
    ::unlink(name);
}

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

void report_write_failure(const char* name, const file_id& id) {
  remove_created(name, id);
  if (std::strcmp(name, "-") == 0)
    files_lib::note_stdout_reported();
  errors::error_s("cannot write ");
  errors::diag_c(name);
  errors::newline_err();
  errors::exit_status = 1;
}

void open_failure(const char* name, std::string_view prefix) {
  errors::error_s(prefix);
  errors::diag_c("cannot open ");
  errors::error_e(name);
}

// Every way out of the process passes the C library's exit, so the pending outputs are given up
// there; a run that reached its finish has withdrawn them all.
void add_pending(abandon_proc p) {
  if (!exit_hook_set) {
    std::atexit(abandon_pending);
    exit_hook_set = true;
  }
  for (abandon_proc& slot : pending)
    if (slot == nullptr || slot == p) {
      slot = p;
      return;
    }
  errors::internal_error("dump_files.add_pending");
}

void remove_pending(abandon_proc p) {
  for (abandon_proc& slot : pending)
    if (slot == p)
      slot = nullptr;
}

}  // namespace qon::dump_files
