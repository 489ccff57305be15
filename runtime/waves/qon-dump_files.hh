// qon.dump_files: the output files of the waveform writers: opening the file an option names,
// closing it, and the reports when either fails.
#ifndef QON_DUMP_FILES_HH
#define QON_DUMP_FILES_HH

#include <cstdio>
#include <string_view>

namespace qon::dump_files {

// Opens the file named by a writer's option with fopen's mode; "-" is standard output. A file
// that cannot be opened ends the run, the message led by prefix (the writer's, or empty).
FILE* open_output(const char* name, const char* mode, std::string_view prefix = {});

// Flushes f and closes it, standard output excepted: it stays open for the run's last lines.
// False when a write or the close failed.
bool close_output(FILE* f);

// A dump left incomplete: reported once at the end, and the run's exit status becomes 1.
void report_write_failure(const char* name, std::string_view prefix = {});

// The opening failure of open_output, for a writer that opens its file another way.
[[noreturn]] void open_failure(const char* name, std::string_view prefix = {});

}  // namespace qon::dump_files

#endif
