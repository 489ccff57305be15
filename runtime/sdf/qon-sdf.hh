// qon.sdf: scanner and one-pass parser of the SDF subset that VITAL annotation uses. The parser
// builds no tree: it fills the parse context and calls the annotator (qon.vital_annotate) as each
// cell, instance and timing entry is recognised. One file is open at a time.
#ifndef QON_SDF_HH
#define QON_SDF_HH

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace qon::sdf {

inline constexpr int32_t read_size = 4096;      // bytes asked for by each read of the file
inline constexpr int32_t buf_size = 5121;       // buffer length; indexes run from 1
inline constexpr int32_t invalid_dnumber = -1;  // "no index" of a port path; indexes are never negative
// Largest delay magnitude in picoseconds: its femtoseconds, the design's resolution, fit in 64 bits.
inline constexpr int64_t max_delay_ps = INT64_MAX / 1000;

enum sdf_token_type : uint8_t {
  TOKEN_OPEN_PAREN,
  TOKEN_CLOSE_PAREN,
  TOKEN_QSTRING,
  TOKEN_IDENTIFIER,
  TOKEN_REAL_NUMBER,
  TOKEN_INTEGER_NUMBER,
  TOKEN_SLASH,
  TOKEN_DOT,
  TOKEN_COLON,
  TOKEN_ERROR,
  TOKEN_EOF,
};

enum edge_type : uint8_t {
  EDGE_ERROR,
  EDGE_NONE,
  EDGE_POSEDGE,
  EDGE_NEGEDGE,
  EDGE_01,
  EDGE_10,
  EDGE_0Z,
  EDGE_Z1,
  EDGE_1Z,
  EDGE_Z0,
};

enum timing_generic_kind : uint8_t {
  DELAY_PORT,
  DELAY_IOPATH,
  TIMINGCHECK_WIDTH,
  TIMINGCHECK_PERIOD,
  TIMINGCHECK_SETUP,
  TIMINGCHECK_HOLD,
  TIMINGCHECK_RECOVERY,
  TIMINGCHECK_REMOVAL,
  TIMINGCHECK_SKEW,
  TIMINGCHECK_NOCHANGE,
  TIMINGCHECK_SETUPHOLD,
};

enum mtm_type : uint8_t { MINIMUM, TYPICAL, MAXIMUM };

enum sdf_version_type : uint8_t { SDF_2_1, SDF_VERSION_UNKNOWN, SDF_VERSION_BAD };

enum parse_status_type : uint8_t {
  STATUS_ERROR,   // nothing parsed
  STATUS_SINGLE,  // an rvalue holding one bare number
  STATUS_EMPTY,   // an empty rvalue
  STATUS_ABSENT,  // a triple without a number for the selected corner
  STATUS_SET,     // a number for the selected corner
};

inline constexpr int32_t name_max = 128;    // characters of a port name or a cell type
inline constexpr int32_t timing_slots = 12;  // rvalues of one entry

struct sdf_port_type {
  char name[name_max];  // port name, lower-cased
  int32_t name_len;     // valid characters of name
  int32_t index_left;   // bit index, or left bound of a range; invalid_dnumber without index
  int32_t index_right;  // right bound of a range; -1 after a bit index
  edge_type edge;       // edge of an edge port specification, else EDGE_NONE
};

// Slots of timing and timing_set run from 1 to timing_slots; element 0 is unused.
struct sdf_context_type {
  sdf_version_type version;               // from SDFVERSION
  int32_t timescale;                      // picoseconds per time unit of the file's numbers
  timing_generic_kind kind;               // kind of the current timing entry
  char celltype[name_max];                // CELLTYPE of the current cell, lower-cased
  int32_t celltype_len;                   // valid characters of celltype
  int32_t port_num;                       // ports of the current entry read so far (0 to 2)
  sdf_port_type ports[3];                 // ports 1 and 2 of the current entry, in SDF order
  int64_t timing[timing_slots + 1];       // values of the current entry in picoseconds
  bool timing_set[timing_slots + 1];      // the slot holds a value for the selected corner
  int32_t timing_nbr;                     // rvalues of the current DELAY entry; 0 for a check
  bool increment;                         // the current entry is an INCREMENT: values add up
  bool divider_slash;                     // the header declared (DIVIDER /)
};

// Scanner state, read directly by the parser.
extern FILE* sdf_stream;                // the open file; null when none
extern char* sdf_filename;              // the name as given, printed in every error location
extern char* buf;                       // buf[1 .. buf_size]; buf[0] is unused
extern int32_t buf_len;                 // index of the end marker (EOT)
extern int32_t pos;                     // next character to examine
extern int32_t sdf_line;                // current line, from 1
extern int32_t line_start;              // index of the current line's first character; moves with shifts
extern int32_t ident_start;             // first character of the last identifier or string
extern int32_t ident_end;               // its last character
extern int64_t scan_int;                // digits of the last number, sign applied
extern int32_t scan_exp;                // minus the digits kept after its point
extern sdf_context_type* sdf_context;   // context of the open file
extern mtm_type sdf_mtm;                // corner whose numbers are taken

// Scanner.
bool open_sdf(std::string_view filename);
void close_sdf();
sdf_token_type get_token();
edge_type get_edge_token();
inline int32_t ident_length() { return ident_end - ident_start + 1; }
inline std::string_view ident() { return {buf + ident_start, size_t(ident_length())}; }
bool is_ident(std::string_view text);
void skip_spaces();

// Diagnostics: "FILE:LINE:COL: " before the message; all fatal.
void error_s_sdf();
[[noreturn]] void error_sdf(std::string_view msg);
[[noreturn]] void error_sdf(sdf_token_type expected);
[[noreturn]] void error_bad_character();
[[noreturn]] void error_number_range();

// Parser. True when the file was read to its end; every failure is a fatal diagnostic.
bool parse_sdf_file(std::string_view filename);
bool parse_sdf();

}  // namespace qon::sdf

#endif
