// qon.wave_opt.file: reading, parsing and writing wave option files.
#ifndef QON_WAVE_OPT_FILE_HH
#define QON_WAVE_OPT_FILE_HH

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qon-wave_opt.hh"

namespace qon::wave_opt::file {

struct version_type {
  int32_t major;  // -1 while not set
  int32_t minor;  // -1 while not set
};

extern version_type version;             // read from the file
inline constexpr version_type current_version = {1, 1};
extern FILE* write_stream;               // the file being written, null when none
extern FILE* read_stream;                // the file being read, null when none

FILE* open(std::string_view filename, bool write);
// The file the last wave option names to write, null when none.
const char* written_name();
// Every file a wave option read, in option order: no output of the run may replace one.
const std::vector<std::string>& read_names();
// Creates that file, after option decoding.
void create_written();
// Reads the paths of stream and closes it.
void parse_file(FILE* stream);
// Closes the file being read, if a fatal error left it open.
void close_read_stream();
void parse_version(std::string_view line, int32_t lineno, int32_t column);
void parse_path(std::string_view line, int32_t lineno, int32_t column);
// The child of parent named name, found or made (second: made by this call).
std::pair<elem_type*, bool> update_tree(elem_type* parent, bool parent_created, std::string_view name,
                                        int32_t level, int32_t lineno, int32_t column);
void to_lower(char* path, size_t len);
void initialize_tree();
// Frees first, its siblings and everything below them.
void free_elems(elem_type* first);
bool tree_is_empty();
void write_version(FILE* stream);
void write_tree_comment(tree_index_type tree);
void write_signal_path(const elem_type* el);
void diag_c_version(version_type v);
void finalize();

}  // namespace qon::wave_opt::file

#endif
