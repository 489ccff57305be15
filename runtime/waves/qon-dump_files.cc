#include "qon-dump_files.hh"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qon-callbacks.hh"
#include "qon-ending.hh"
#include "qon-errors.hh"
#include "qon-foreign.hh"
#include "qon-files_lib.hh"
#include "qon-fst.hh"
#include "qon-hooks.hh"
#include "qon-psl.hh"
#include "qon-vcd.hh"
#include "qon-vcdz.hh"
#include "qon-vhpi.hh"
#include "qon-vpi.hh"
#include "qon-wave_opt-file.hh"
#include "qon-vital_annotate.hh"
#include "qon-waves.hh"
#include "qon-writes.hh"

namespace qon::dump_files {

using outputs::from_stat;

namespace {

// A descriptor's stream over the run's one write, the descriptor closed when it has none.
FILE* stream_or_close(int fd) {
  if (fd < 0)
    return nullptr;
  FILE* f = writes::stream_over(fd);
  if (f == nullptr)
    ::close(fd);
  return f;
}

}  // namespace

FILE* create_file(const char* name, file_id* id) {
  const int fd = outputs::open_file(name, O_WRONLY | O_CREAT | O_TRUNC);
  struct stat st;
  if (fd >= 0 && id != nullptr)
    *id = ::fstat(fd, &st) == 0 ? from_stat(st) : file_id{0, 0, false};
  return stream_or_close(fd);
}

FILE* create_output(const char* name, outputs::abandon_proc abandon, outputs::output& slot) {
  slot = outputs::add(name, abandon);
  const int fd = outputs::create(slot, name, O_WRONLY | O_TRUNC);
  FILE* f = stream_or_close(fd);
  if (f == nullptr && fd >= 0) {
    // Made, but with no stream to write it: not left behind.
    const int err = errno;
    outputs::remove_created(name, outputs::id_of(slot));
    outputs::withdraw(slot);
    errno = err;
  }
  return f;
}

namespace {

using outputs::link_chain;

int claimed_fd = -1;  // the dump's copy of the original standard output
std::vector<std::string> stdout_names;  // dump names other than "-" that the claim took for it

int stdout_fd() { return claimed_fd >= 0 ? claimed_fd : STDOUT_FILENO; }

}  // namespace

namespace {

// name is one of the names of descriptor fd (/dev/stdout, /dev/fd/1, ...), through links or not.
bool names_descriptor(const char* name, int fd) {
  static constexpr const char* std_names[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  const std::string n = std::to_string(fd);
  for (const std::string& p : link_chain(name))
    if ((fd <= 2 && p == std_names[fd]) || p == "/dev/fd/" + n || p == "/proc/self/fd/" + n ||
        p == "/proc/thread-self/fd/" + n)
      return true;
  return false;
}

// name leads to descriptor fd's file: one of its names, or the same file, a character device
// excepted (a terminal or /dev/null is the same file for every name: only its names count).
bool names_descriptor_file(const char* name, int fd) {
  if (name == nullptr || name[0] == 0)
    return false;
  if (names_descriptor(name, fd))
    return true;
  struct stat a, b;
  return ::stat(name, &a) == 0 && ::fstat(fd, &b) == 0 && !S_ISCHR(b.st_mode) && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

bool names_stdout_file(const char* name) { return names_descriptor_file(name, stdout_fd()) || names_descriptor(name, 1); }

bool is_stdout_name(const char* name) {
  if (name == nullptr)
    return false;
  if (std::strcmp(name, "-") == 0)
    return true;
  for (const std::string& n : stdout_names)
    if (n == name)
      return true;
  return false;
}

namespace {

// How an output takes part in the check of outputs.
enum output_kind : uint8_t {
  DUMP,   // a dump that may be standard output (--vcd, --wave)
  FILE_,  // a file of its own, never standard output
  SIDE,   // a file a writer makes beside its output under a name of its own, replacing what the
          // name holds (a link included): the FST library's hierarchy and packed copy
  TRACE,  // a call trace: the VPI and VHPI traces share a stream on one file
  INPUT,  // a file the run reads (a plug-in, an SDF or a wave option file), which no output may
          // replace: --sdf-dump= and --read-wave-opt= read theirs while the options are decoded,
          // the others are read once the outputs are open
};

// The identity of the file an output option names, for the comparison of two outputs.
struct output_place {
  bool on_stdout;   // the output is standard output
  bool on_stderr;   // the output is standard error's file
  bool exists;      // id holds the identity of an existing file
  file_id id;       // that identity
  bool device;      // a character device (as /dev/null), which several outputs may share
  bool dir_known;   // a file not created yet: dir holds its directory's identity
  file_id dir;      // that identity: one directory may be reached by several paths (mounts)
  std::string path;  // the resolved name, for files not created yet: its base name once dir_known
};

output_place place_of(const char* name, output_kind kind) {
  output_place p{};
  p.on_stdout = kind == DUMP ? is_stdout_name(name) : kind != INPUT && names_stdout_file(name);
  struct stat st;
  if (p.on_stdout) {
    p.exists = ::fstat(stdout_fd(), &st) == 0;
    // A dump on standard output whose file standard error shares would hold the run's text.
    struct stat e;
    p.on_stderr = kind == DUMP && p.exists && ::fstat(STDERR_FILENO, &e) == 0 && !S_ISCHR(e.st_mode) &&
                  e.st_dev == st.st_dev && e.st_ino == st.st_ino;
  } else {
    p.on_stderr = kind != INPUT && names_descriptor_file(name, STDERR_FILENO);
    p.path = kind == SIDE ? std::string(name) : outputs::resolved(name);
    p.exists = (kind == SIDE ? ::lstat(p.path.c_str(), &st) : ::stat(p.path.c_str(), &st)) == 0;
    if (!p.exists) {
      // A name not created yet compares by its directory and its base name.
      size_t slash = p.path.rfind('/');
      std::string dir = slash == std::string::npos ? "." : p.path.substr(0, slash + 1);
      struct stat d;
      if (::stat(dir.c_str(), &d) == 0) {
        p.dir_known = true;
        p.dir = from_stat(d);
        p.path.erase(0, slash == std::string::npos ? 0 : slash + 1);
      }
    }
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
  if (a.exists || b.exists || a.on_stdout || b.on_stdout || a.dir_known != b.dir_known)
    return false;
  return a.path == b.path && (!a.dir_known || (a.dir.dev == b.dir.dev && a.dir.ino == b.dir.ino));
}

}  // namespace

void claim_stdout(int32_t argc, char** argv) {
  // The options as their decoders will take them: the first --vcd= (a second is an error),
  // the last --wave=, up to "--".
  const char* vcd = nullptr;
  const char* wave = nullptr;
  bool no_run = false;
  for (int32_t i = 1; i < argc; ++i) {
    std::string_view o = argv[i];
    if (o == "--")
      break;
    if (o == "--help" || o == "-h" || o == "--list-features")
      no_run = true;
    else if (o.starts_with("--vcd=") && vcd == nullptr)
      vcd = argv[i] + 6;
    else if (o.starts_with("--wave="))
      wave = argv[i] + 7;
  }
  // Help and the feature list make no dump: they stay on standard output. Claimed already (at
  // start-up): the diagnostics stay on standard error.
  if (claimed_fd >= 0)
    errors::set_error_stream(stderr);
  if (no_run || claimed_fd >= 0)
    return;
  bool claim = false;
  for (const char* name : {vcd, wave}) {
    if (name == nullptr)
      continue;
    if (std::strcmp(name, "-") == 0) {
      claim = true;
    } else if (names_stdout_file(name)) {
      // A dump named as standard output's own file is the dump on standard output: opened
      // anew, the file would be written over by the run's text.
      stdout_names.emplace_back(name);
      claim = true;
    }
  }
  if (!claim)
    return;
  errors::set_error_stream(stderr);
  std_output::flush();
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    if (fd >= 0)
      ::close(fd);
    return;  // the dump stays on stdout: only the diagnostics are kept out of it
  }
  std_output::keep_start_copy();
  std_output::join_err();
  // Standard error's file now: each line at once, as standard error writes its own.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std_output::set_mode(std_output::mode::LINE);
  claimed_fd = fd;
}

namespace {

// A dump named as the file standard output is redirected to (not by a name of the descriptor,
// nor "-") holds the dump alone, as the file it would have created: standard output must write
// it from its start, and whatever it held is cut when the dump opens it.
bool takes_stdout_file(const char* name) {
  return std::strcmp(name, "-") != 0 && !names_descriptor(name, STDOUT_FILENO);
}

// False when standard output appends, or was written before (its offset is past the start):
// that text would stay before the dump.
bool can_take_stdout_file(const char* name) {
  if (!takes_stdout_file(name))
    return true;
  const int fd = stdout_fd();
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return true;
  const int fl = ::fcntl(fd, F_GETFL);
  return fl >= 0 && (fl & O_APPEND) == 0 && ::lseek(fd, 0, SEEK_CUR) == 0;
}

// Cuts standard output's file for a dump that takes it, as opening the name would.
bool cut_stdout_file(const char* name) {
  if (!takes_stdout_file(name))
    return true;
  struct stat st;
  const int fd = stdout_fd();
  return ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || ::ftruncate(fd, 0) == 0;
}

}  // namespace

void check_outputs() {
  struct output {
    std::string option;  // the option, as the message names it
    std::string name;    // its file name
    output_kind kind;
    std::string file;    // the file compared: the name, or a side file of the output
    int32_t group;       // the outputs of one option share a group and are not compared
  };
  std::vector<output> outputs;
  auto add = [&outputs](const char* option, const char* name, output_kind kind) {
    if (name != nullptr && name[0] != 0)
      outputs.push_back({option, name, kind, name, int32_t(outputs.size())});
  };
  // An input shown by its option's whole text, file the name within it.
  auto add_input = [&outputs](const char* option, const char* text, const char* file) {
    if (file != nullptr && file[0] != 0)
      outputs.push_back({option, text, INPUT, file, int32_t(outputs.size())});
  };
  add("--vcd", vcd::vcd_filename, DUMP);
  add("--vcdgz", vcdz::vcdz_filename, FILE_);
  add("--wave", waves::wave_filename, DUMP);
  add("--fst", fst::fst_filename, FILE_);
  if (fst::fst_filename != nullptr && fst::fst_filename[0] != 0) {
    // The library names its side files after the file the output's links lead to; its
    // temporary files have no name (made and unlinked at once), so no output can meet them.
    // A reader given the name itself looks for them beside that name: those count too.
    const int32_t group = outputs.back().group;
    const std::string given = fst::fst_filename, target = outputs::resolved(fst::fst_filename);
    for (const char* suffix : fst::side_suffixes) {
      outputs.push_back({"--fst", given, SIDE, target + suffix, group});
      if (target != given)
        outputs.push_back({"--fst", given, SIDE, given + suffix, group});
    }
  }
  add("--write-wave-opt", wave_opt::file::written_name(), FILE_);
  add("--psl-report", psl::report_filename, FILE_);
  for (const foreign::trace_output& t : foreign::trace_outputs())
    add(t.option.c_str(), t.name.c_str(), TRACE);
  for (const std::string& f : vital_annotate::dumped_files)
    add("--sdf-dump", f.c_str(), INPUT);
  for (const vital_annotate::annotated_file& f : vital_annotate::annotated_files)
    add_input("--sdf", f.spec.c_str(), f.file.c_str());
  for (const std::string& f : wave_opt::file::read_names())
    add("--read-wave-opt", f.c_str(), INPUT);
  // A library is compared as the file the loader will open, found by its search for a bare name.
  for (const vpi::lib_cell* c = vpi::vpi_libraries; c != nullptr; c = c->next)
    add_input("--vpi", c->file_name, foreign::library_file(c->file_name).c_str());
  for (const vhpi::lib_cell* c = vhpi::vhpi_libraries; c != nullptr; c = c->next) {
    std::string text = c->file_name;
    if (c->entry_point != nullptr)
      text = text + ":" + c->entry_point;
    add_input("--vhpi", text.c_str(), foreign::library_file(c->file_name).c_str());
  }
  const size_t n = outputs.size();
  std::vector<output_place> places;
  for (const output& o : outputs)
    places.push_back(place_of(o.file.c_str(), o.kind));
  auto refuse = [](const output& a, std::string_view b) {
    errors::error_s(a.option);
    errors::diag_c("=");
    errors::diag_c(a.name);
    errors::diag_c(" and ");
    errors::diag_c(b);
    errors::error_e(" name the same output");
  };
  auto refuse_input = [](const output& out, const output& in) {
    errors::error_s(out.option);
    errors::diag_c("=");
    errors::diag_c(out.name);
    errors::diag_c(" names the input ");
    errors::diag_c(in.option);
    errors::diag_c("=");
    errors::error_e(in.name);
  };
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      const output_kind ki = outputs[i].kind, kj = outputs[j].kind;
      // The traces share one stream on one file; a file may be listed twice.
      if ((ki == TRACE && kj == TRACE) || (ki == INPUT && kj == INPUT) || outputs[i].group == outputs[j].group ||
          !same_place(places[i], places[j]))
        continue;
      if (kj == INPUT)
        refuse_input(outputs[i], outputs[j]);
      else if (ki == INPUT)
        refuse_input(outputs[j], outputs[i]);
      else
        refuse(outputs[i], outputs[j].option + "=" + outputs[j].name);
    }
  // Only a dump may be standard output, which then holds it alone; standard error holds the
  // run's messages while a dump owns standard output, and the notices of foreign code always.
  // The refusal of an output on standard output goes to standard error, as the dump's does: the
  // user meant standard output for that output, whose reader would take the message for it.
  auto refuse_stdout = [&refuse](const output& o) {
    errors::set_error_stream(stderr);
    refuse(o, "STD_OUTPUT");
  };
  for (size_t i = 0; i < n; ++i) {
    if (places[i].on_stdout && outputs[i].kind != DUMP)
      refuse_stdout(outputs[i]);
    if (places[i].on_stderr)
      refuse(outputs[i], "STD_ERROR");
  }
  for (size_t i = 0; i < n; ++i)
    if (places[i].on_stdout && outputs[i].kind == DUMP && !can_take_stdout_file(outputs[i].name.c_str()))
      refuse_stdout(outputs[i]);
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

int open_output(const char* name, outputs::abandon_proc abandon, outputs::output& slot,
                   outputs::at_once_proc at_once, outputs::writer_gate* gate, std::string_view prefix,
                   bool may_be_stdout) {
  if (may_be_stdout && is_stdout_name(name)) {
    if (!cut_stdout_file(name))
      open_failure(name, prefix);
    slot = outputs::add(name, abandon, stdout_fd(), {}, at_once, gate);
    return stdout_fd();
  }
  slot = outputs::add(name, abandon, -1, {}, at_once, gate);
  const int fd = outputs::create(slot, name, O_WRONLY | O_TRUNC);
  if (fd < 0)
    open_failure(name, prefix);
  return fd;
}

namespace {

// A dump on standard output's regular file ends the file where it ends: whatever the file held
// past it (1<>file over a longer one) is no part of it.
bool end_stdout_file(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return true;
  const off_t at = writes::write_position(fd, st);
  return at < 0 || at >= st.st_size || ::ftruncate(fd, at) == 0;
}

}  // namespace

bool close_output(int fd) {
  const bool on_stdout = fd == stdout_fd();
  const bool ended = !on_stdout || end_stdout_file(fd);
  if (fd == claimed_fd)
    claimed_fd = -1;
  return (fd == STDOUT_FILENO || ::close(fd) == 0) && ended;
}

bool close_output(FILE* f) {
  const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

void report_write_failure(const char* name, const file_id& id) {
  const bool on_stdout = is_stdout_name(name);
  if (on_stdout)
    files_lib::note_stdout_reported();
  else
    outputs::remove_created(name, id);
  errors::lost_data = true;
  errors::error_s("cannot write ");
  errors::diag_c(on_stdout ? "STD_OUTPUT" : name);
  errors::newline_err();
  errors::exit_status = 1;
}

void open_failure(const char* name, std::string_view prefix) {
  errors::error_s(prefix);
  errors::diag_c("cannot open ");
  errors::error_e(name);
}

}  // namespace qon::dump_files
