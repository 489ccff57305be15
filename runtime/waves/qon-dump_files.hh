// qon.dump_files: the output files of the waveform writers: opening the file an option names
// (registered with the end, qon.outputs), closing it, the reports when either fails, and the
// checks of the outputs' names before any is made.
#ifndef QON_DUMP_FILES_HH
#define QON_DUMP_FILES_HH

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "qon-outputs.hh"

namespace qon::dump_files {

using outputs::file_id;

// Creates name, or cuts it, for writing as fopen's "w" does, as a stream over the run's one
// write (qon.writes); id, when given, gets the file's identity. Null, errno set, when it cannot
// be opened. An output the end must know of is created by create_output instead.
FILE* create_file(const char* name, file_id* id = nullptr);

// Registers the output name with the end (qon.outputs), abandon giving it up, and creates its
// file as create_file does; slot gets the output's slot. Null, errno set and the output
// withdrawn, when it cannot be opened.
FILE* create_output(const char* name, outputs::abandon_proc abandon, outputs::output& slot);

// Opens the file named by a dump's option, registered with the end (outputs::add, with the
// writer's at-once procedure and gate), for a writer that writes the descriptor through the
// run's one write; "-" is standard output where may_be_stdout. A file that cannot be opened ends
// the run, the message led by prefix (the writer's, or empty).
int open_output(const char* name, outputs::abandon_proc abandon, outputs::output& slot, outputs::at_once_proc at_once,
                outputs::writer_gate* gate, std::string_view prefix = {}, bool may_be_stdout = true);
// Closes what open_output opened; standard output stays open, its regular file ended where the
// dump ends. False when that or the close failed.
bool close_output(int fd);
// Flushes f and closes it: false when a write or the close failed.
bool close_output(FILE* f);

// A dump left incomplete: its file is removed, the failure reported once at the end, and the
// run's exit status becomes 1.
void report_write_failure(const char* name, const file_id& id);

// The opening failure of open_output, for a writer that opens its file another way.
[[noreturn]] void open_failure(const char* name, std::string_view prefix = {});

// A dump on standard output owns it from option decoding on: when the options name one
// (--vcd=- or --wave=-), the dump keeps a copy of the descriptor (close-on-exec) and standard output
// is joined to standard error, so every other text of the run goes there.
void claim_stdout(int32_t argc, char** argv);
// name leads to standard output's own file: one of its names (/dev/stdout, /dev/fd/1), through
// links or not, or the same file, a character device excepted.
bool names_stdout_file(const char* name);
// A dump's name that stands for standard output: "-", or one the claim took for it.
bool is_stdout_name(const char* name);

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
