// qon.dump_files: the output files of the waveform writers: opening the file an option names,
// closing it, the reports when either fails, and the removal of a file that cannot be
// completed, so that a run leaves each of its dumps complete or absent.
#ifndef QON_DUMP_FILES_HH
#define QON_DUMP_FILES_HH

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qon::dump_files {

// The file an output was created as: only that regular file is ever removed, never a device,
// a pipe or a file that replaced it under the same name.
struct file_id {
  dev_t dev;     // device of the file
  ino_t ino;     // its inode
  bool regular;  // a regular file, which may be removed
};

// The identity of the file name names now.
file_id identify(const char* name);

// Removes name when it is still the regular file id.
void remove_created(const char* name, const file_id& id);

// Creates name, or cuts it, for writing as fopen's "w" does, as a stream over the run's one
// write (qon.writes); id, when given,
// gets the file's identity. Null, errno set, when it cannot be opened.
FILE* create_file(const char* name, file_id* id = nullptr);

// Opens the file named by a writer's option; "-" is standard output. A file that cannot be
// opened ends the run, the message led by prefix (the writer's, or empty). id, when given, gets
// the identity of the file created (none on standard output).
FILE* open_output(const char* name, std::string_view prefix = {}, file_id* id = nullptr);

// Flushes f and closes it, standard output excepted: it stays open for the run's last lines.
// False when a write or the close failed.
bool close_output(FILE* f);

// A dump left incomplete: its file is removed, the failure reported once at the end, and the
// run's exit status becomes 1.
void report_write_failure(const char* name, const file_id& id);

// The opening failure of open_output, for a writer that opens its file another way.
[[noreturn]] void open_failure(const char* name, std::string_view prefix = {});

// A writer's procedure that gives up an output it has not completed: it removes the file, or
// ends a dump on standard output as a valid one. Pending procedures run when the process
// exits before the writers' finish (help only, a fatal error outside the simulation, an
// elaboration failure); a writer withdraws its own once the output is complete.
using abandon_proc = void (*)();
void add_pending(abandon_proc p);
void remove_pending(abandon_proc p);
// Runs the pending procedures: the process exits before the writers' finish.
void abandon_pending();
// A file of the output of owner, which remove_at_once removes until the writer untracks it
// once the file is complete (or given up): while it is the file id, or by its name alone when
// id is null (a file the writer replaces under its name).
void track(abandon_proc owner, const char* name, const file_id* id);
void untrack(abandon_proc owner);
// From a signal handler that ends the process at once: removes every tracked file, calling
// removed, when given, with each path removed.
void remove_at_once(void (*removed)(const char* path) = nullptr);

// The file a name leads to once its symbolic links are followed (the name itself when it is
// none): what a writer creates and, when it cannot complete it, removes.
std::string resolved(const char* name);

// A dump on standard output owns it from option decoding on: when the options name one
// (--vcd=- or --wave=-), the descriptor is kept under a stream of its own and standard output
// is joined to standard error, so every other text of the run goes there.
void claim_stdout(int32_t argc, char** argv);
// name leads to standard output's own file: one of its names (/dev/stdout, /dev/fd/1), through
// links or not, or the same file, a character device excepted.
bool names_stdout_file(const char* name);
// A dump's name that stands for standard output: "-", or one the claim took for it.
bool is_stdout_name(const char* name);
// The dump's stream on standard output: the claimed one, else stdout.
FILE* stdout_dump();
bool is_stdout_dump(FILE* f);

// After option decoding, before any output is created or truncated: two outputs naming one
// file (by name or as the same file), or both standard output, are an option error, and so is
// standard output for an output other than a dump. The run's inputs take part too (the VPI and
// VHPI libraries, the SDF files, the wave option files read): no output may name one. The check
// writes nothing: a dump that takes standard output's file cuts it when it opens it.
void check_outputs();

// Each writer's start hook calls begin_start first. A writer's finish then knows whether the
// start of the simulation failed (its output is removed) and whether the simulation started:
// a run that ended at time 0 before the first step's hooks still dumps its initial values,
// which each writer notes when it dumps them.
void begin_start();
bool start_failed();
bool simulation_started();

}  // namespace qon::dump_files

#endif
