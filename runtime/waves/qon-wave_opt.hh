// qon.wave_opt: wave option files that select the dumped signals: the mode, the two path trees
// and the diagnostics that carry the file context.
#ifndef QON_WAVE_OPT_HH
#define QON_WAVE_OPT_HH

#include <cstdint>
#include <string_view>

namespace qon::wave_opt {

enum state_type : uint8_t { DISPLAY_ALL = 0, WRITE_FILE = 1, DISPLAY_TREE = 2 };
enum tree_index_type : uint8_t { PKG = 0, ENTITY = 1 };
enum elem_kind_type : uint8_t { NOT_FOUND = 0, PKG_ENTITY = 1, SIGNAL = 2, RECURSION = 3 };
enum severity_type : uint8_t { ERROR = 0, WARNING = 1 };

inline constexpr char seps[2] = {'.', '/'};  // path separator of each tree

// One node of a path tree, made on the heap; freed only when a shorter path supersedes it.
struct elem_type {
  const char* name;       // the element's text (not NUL-terminated)
  int32_t name_len;       // its length
  int32_t line;           // file line that created or last superseded it; 0 when written
  int32_t column;         // first column of the text in that line; 1 when written
  int32_t level;          // 0 for a root, 1 for the first element of a path
  elem_kind_type kind;    // what it matched in the design
  elem_type* parent;      // enclosing element, null for a root
  elem_type* next_sibling;  // next child of the same parent, in creation order
  elem_type* first_child;   // null when no path goes further
};

inline std::string_view text(const elem_type* e) { return {e->name, size_t(e->name_len)}; }

extern state_type state;      // current mode
extern elem_type* trees[2];   // roots "." (PKG) and "/" (ENTITY); null until a file is named
extern std::string_view file_path;  // the file name from the command line, for diagnostics

void diag_c_context(int32_t line, int32_t column);
void diag_c_context(const elem_type* el);
[[noreturn]] void error_context(std::string_view msg, int32_t line, int32_t column);
[[noreturn]] void error_context(std::string_view msg, const elem_type* el);

}  // namespace qon::wave_opt

namespace qon::wave_opt::file {

// Called by the option decoder for --read-wave-opt= (write false) and --write-wave-opt=.
void start(std::string_view filename, bool write);

}  // namespace qon::wave_opt::file

#endif
