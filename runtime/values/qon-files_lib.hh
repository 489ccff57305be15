// qon.files_lib: opening VHDL file objects over C streams, and the file entry points of compiled code.
#ifndef QON_FILES_LIB_HH
#define QON_FILES_LIB_HH

#include <cstdint>
#include <cstdio>

#include "zelk.h"

namespace qon::files_lib {

enum : uint8_t { open_ok = 0, status_error = 1, name_error = 2, mode_error = 3 };

// First bytes of a binary file opened in write mode, before the element type's signature.
inline constexpr char sig_header[] = "#ZELK-BINARY-FILE-0.0\n";
inline constexpr size_t sig_header_length = 22;

FILE* get_file(int32_t index);
void check_file_mode(int32_t index, bool is_text);
// Kind check, then the open and mode checks of a read or a write; a failure is fatal.
void check_read(int32_t index, bool is_text);
void check_write(int32_t index, bool is_text);
uint8_t file_open(int32_t index, uint8_t mode, const zelk_std_string* name);
void file_close(int32_t index, bool is_text);
// The table's entries, made and dropped as compiled code elaborates and leaves file objects.
int32_t create_file(bool is_text, const char* signature);
void destroy_file(bool is_text, int32_t index);
// fwrite of p[0, n) as one item and fflush on the stream of entry index, as a call on that
// entry (see flush_at_once).
size_t write_bytes(int32_t index, FILE* f, const void* p, size_t n);
int flush_bytes(int32_t index, FILE* f);
[[noreturn]] void error_open(const zelk_std_string* name);
// "cannot write NAME" or "cannot read NAME", then the fatal end; a second report of one
// stream's failure is left out.
[[noreturn]] void write_failure(int32_t index, FILE* f);
[[noreturn]] void read_failure(int32_t index);
// At the end of the run: flushes standard output and closes every open file object, reports each
// one whose data did not reach it; false (and exit status 1) after a report.
bool flush_at_exit();
// From a signal handler that ends the process at once by sig, or from another thread that ends
// it: the text the design wrote to its files, every one of the table, and their streams still
// hold is written out, unless that would take a lock the interrupted code may hold. False when
// the run's thread is in a call on one of them: the end at once is then made right after that
// call returns. From another thread, the run's thread makes no call on them from then on. Each
// file whose text could not be written is given to lost, once.
bool flush_at_once(int sig, void (*lost)(const char* name));
// A writer reported its own failure on standard output: unless the report went to standard
// output too, the end of the run adds no second one.
void note_stdout_reported();
// An end at once whose run's text did not all reach standard output: true when no report of
// that was made yet (the caller makes it), the data counted lost.
bool claim_stdout_report();
// Drops the names of the open entries and the reports made; the tests' set-up.
void reset();

}  // namespace qon::files_lib

#endif
