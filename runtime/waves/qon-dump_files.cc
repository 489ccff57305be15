#include "qon-dump_files.hh"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "qon-callbacks.hh"
#include "qon-errors.hh"
#include "qon-files_lib.hh"
#include "qon-fst.hh"
#include "qon-hooks.hh"
#include "qon-vcd.hh"
#include "qon-vcdz.hh"
#include "qon-wave_opt-file.hh"
#include "qon-waves.hh"

namespace qon::dump_files {

namespace {

// One slot per writer that can hold an output open: VCD, zwf, FST, the written wave option file.
constexpr int max_pending = 8;
abandon_proc pending[max_pending];

// The files of the pending outputs, by their resolved names, for a removal that a signal
// handler can make: no allocation, no stream. A slot is valid once its owner is set.
struct tracked_file {
  abandon_proc owner;  // the writer's procedure, null for a free slot
  char path[PATH_MAX];
  file_id id;          // removed only while still this file, unless by_name
  bool by_name;        // a file the writer replaces under its name (the FST output and side files)
};
constexpr int max_tracked = 8;
tracked_file tracked[max_tracked];

file_id from_stat(const struct stat& st) { return {st.st_dev, st.st_ino, S_ISREG(st.st_mode)}; }

}  // namespace

// Later procedures first: an output opened later may depend on one opened before.
void abandon_pending() {
  for (int i = max_pending - 1; i >= 0; --i) {
    abandon_proc p = pending[i];
    pending[i] = nullptr;
    if (p != nullptr)
      p();
  }
  for (tracked_file& t : tracked)
    t.owner = nullptr;
}

void track(abandon_proc owner, const char* name, const file_id* id) {
  const std::string path = resolved(name);
  for (tracked_file& t : tracked)
    if (t.owner == nullptr && path.size() < sizeof t.path) {
      std::memcpy(t.path, path.c_str(), path.size() + 1);
      t.by_name = id == nullptr;
      t.id = id != nullptr ? *id : file_id{0, 0, false};
      std::atomic_signal_fence(std::memory_order_release);
      t.owner = owner;
      return;
    }
}

void untrack(abandon_proc owner) {
  for (tracked_file& t : tracked)
    if (t.owner == owner)
      t.owner = nullptr;
}

void remove_at_once() {
  for (tracked_file& t : tracked) {
    if (t.owner == nullptr)
      continue;
    std::atomic_signal_fence(std::memory_order_acquire);
    struct stat st;
    if (::lstat(t.path, &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (t.by_name || (t.id.regular && st.st_dev == t.id.dev && st.st_ino == t.id.ino))
      ::unlink(t.path);
  }
}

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

// A link is never removed: the file written through it is.
void remove_created(const char* name, const file_id& id) {
  if (!id.regular)
    return;
  const std::string target = resolved(name);
  file_id now = identify(target.c_str());
  if (now.regular && now.dev == id.dev && now.ino == id.ino)
    ::unlink(target.c_str());
}

std::string resolved(const char* name) {
  std::string path = name;
  // As the system does, a chain of links ends after a bounded number of steps.
  for (int step = 0; step < 40; ++step) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      break;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0)
      break;
    std::string link(buf, size_t(n));
    size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  return path;
}

namespace {

FILE* claimed_stdout = nullptr;  // the dump's stream on the original standard output

// The identity of the file an output option names, for the comparison of two outputs.
struct output_place {
  bool on_stdout;   // the output is the dump on standard output
  bool exists;      // id holds the identity of an existing file
  file_id id;       // that identity
  bool device;      // a character device (as /dev/null), which several outputs may share
  std::string path;  // the resolved name, for files not created yet
};

output_place place_of(const char* name, bool dash_is_stdout) {
  output_place p{};
  p.on_stdout = dash_is_stdout && std::strcmp(name, "-") == 0;
  struct stat st;
  if (p.on_stdout) {
    p.exists = ::fstat(claimed_stdout != nullptr ? fileno(claimed_stdout) : STDOUT_FILENO, &st) == 0;
  } else {
    p.path = resolved(name);
    p.exists = ::stat(p.path.c_str(), &st) == 0;
    // A name not created yet compares by its directory's real path.
    size_t slash = p.path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : p.path.substr(0, slash + 1);
    char real[PATH_MAX];
    if (::realpath(dir.c_str(), real) != nullptr)
      p.path = std::string(real) + "/" + p.path.substr(slash == std::string::npos ? 0 : slash + 1);
  }
  if (p.exists) {
    p.id = from_stat(st);
    p.device = S_ISCHR(st.st_mode);
  }
  return p;
}

bool same_place(const output_place& a, const output_place& b) {
  if (a.on_stdout && b.on_stdout)
    return true;
  if (a.exists && b.exists)
    return a.id.dev == b.id.dev && a.id.ino == b.id.ino && (!a.device || a.on_stdout || b.on_stdout);
  return !a.exists && !b.exists && !a.on_stdout && !b.on_stdout && a.path == b.path;
}

}  // namespace

void claim_stdout(int32_t argc, char** argv) {
  // The options as their decoders will take them: the first --vcd= (a second is an error),
  // the last --wave=, up to "--".
  bool vcd_seen = false, vcd_dash = false, wave_dash = false;
  for (int32_t i = 1; i < argc; ++i) {
    std::string_view o = argv[i];
    if (o == "--")
      break;
    if (o.starts_with("--vcd=") && !vcd_seen) {
      vcd_seen = true;
      vcd_dash = o == "--vcd=-";
    } else if (o.starts_with("--wave=")) {
      wave_dash = o == "--wave=-";
    }
  }
  if (!(vcd_dash || wave_dash) || claimed_stdout != nullptr)
    return;
  errors::set_error_stream(stderr);
  std::fflush(stdout);
  int fd = ::dup(STDOUT_FILENO);
  FILE* s = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (s == nullptr || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    if (s != nullptr)
      std::fclose(s);
    else if (fd >= 0)
      ::close(fd);
    return;  // the dump stays on stdout: only the diagnostics are kept out of it
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  claimed_stdout = s;
}

FILE* stdout_dump() { return claimed_stdout != nullptr ? claimed_stdout : stdout; }
bool is_stdout_dump(FILE* f) { return f != nullptr && (f == claimed_stdout || f == stdout); }

void check_outputs() {
  struct output {
    const char* option;  // the option, as the message names it
    const char* name;    // its file name, null when not given
    bool dash_is_stdout;  // "-" is standard output
  };
  const output outputs[] = {
      {"--vcd", vcd::vcd_filename, true},
      {"--vcdgz", vcdz::vcdz_filename, false},
      {"--wave", waves::wave_filename, true},
      {"--fst", fst::fst_filename, false},
      {"--write-wave-opt", wave_opt::file::written_name(), false},
  };
  constexpr size_t n = sizeof outputs / sizeof outputs[0];
  output_place places[n];
  for (size_t i = 0; i < n; ++i)
    if (outputs[i].name != nullptr && outputs[i].name[0] != 0)
      places[i] = place_of(outputs[i].name, outputs[i].dash_is_stdout);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      if (outputs[i].name == nullptr || outputs[j].name == nullptr || outputs[i].name[0] == 0 ||
          outputs[j].name[0] == 0 || !same_place(places[i], places[j]))
        continue;
      errors::error_s(outputs[i].option);
      errors::diag_c("=");
      errors::diag_c(outputs[i].name);
      errors::diag_c(" and ");
      errors::diag_c(outputs[j].option);
      errors::diag_c("=");
      errors::diag_c(outputs[j].name);
      errors::error_e(" name the same output");
    }
}

namespace {

bool start_begun = false;   // a writer's start hook began
bool sim_started = false;   // the start hooks returned and the processes were started

void note_sim_started(void*) { sim_started = true; }

}  // namespace

void begin_start() {
  if (start_begun)
    return;
  start_begun = true;
  callbacks::register_callback(hooks::cb_start_of_processes, callbacks::ONESHOT, note_sim_started, nullptr);
}

bool start_failed() { return start_begun && !sim_started; }
bool simulation_started() { return sim_started; }

FILE* open_output(const char* name, const char* mode, std::string_view prefix) {
  if (std::strcmp(name, "-") == 0)
    return stdout_dump();
  FILE* f = std::fopen(name, mode);
  if (f == nullptr)
    open_failure(name, prefix);
  return f;
}

bool close_output(FILE* f) {
  bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  if (f != stdout && std::fclose(f) != 0)
    ok = false;
  if (f == claimed_stdout)
    claimed_stdout = nullptr;
  return ok;
}

void report_write_failure(const char* name, const file_id& id) {
  remove_created(name, id);
  if (std::strcmp(name, "-") == 0)
    files_lib::note_stdout_reported();
  errors::lost_data = true;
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

void add_pending(abandon_proc p) {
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
