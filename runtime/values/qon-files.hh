// qon.files: the table of VHDL file objects. Compiled code knows a file only by its index.
#ifndef QON_FILES_HH
#define QON_FILES_HH

#include <cstdint>
#include <cstdio>

#include "qon-table.hh"

namespace qon::files {

struct file_entry_type {
  FILE* c_stream;              // stream of an open file; null when closed
  const char* type_signature;  // element-type signature of a binary file; null for text files
  char open_kind;              // 'r', 'w', 'a', or ' ' when closed
  bool text_flag;              // a file of std.textio.text
  bool in_use;                 // from creation until destruction
  char* name;                  // the name it was opened on, for diagnostics; null when closed
  bool write_reported;         // a failed write was reported: the exit flush stays silent
  int32_t fd;                  // the descriptor a file the design writes is written to; -1 else
  int32_t busy;                // the run's thread is in a stdio call on the stream (read and
                               // written through std::atomic_ref: a handler or another thread
                               // that ends the process reads it)
};

using files_table_type = qon::table<file_entry_type, 1, 2>;
extern files_table_type files_table;

// Creates the empty table; qon_init calls it at start-up.
void init_package();

// Appends a closed entry and returns its index.
int32_t create_file(bool is_text, char kind, const char* signature);
// Clears in_use; when the index is the last one, drops the trailing entries not in use.
void destroy_file(int32_t index);

bool check_file_index(int32_t index);
FILE* get_file_stream(int32_t index);
void set_file_stream(int32_t index, FILE* stream, char kind);
// Takes a copy of the name an open file was opened on; a null name drops it.
void set_file_name(int32_t index, const char* name, uint32_t length);
const char* get_file_name(int32_t index);
const char* get_file_signature(int32_t index);
bool is_open(int32_t index);
char get_kind(int32_t index);
bool is_text_file(int32_t index);

}  // namespace qon::files

#endif
