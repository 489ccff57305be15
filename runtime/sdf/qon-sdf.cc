#include "qon-sdf.hh"

#include <cstdlib>
#include <cstring>

#include "qon-errors.hh"
#include "qon-strings.hh"
#include "qon-vital_annotate.hh"

namespace qon::sdf {

FILE* sdf_stream = nullptr;
char* sdf_filename = nullptr;
char* buf = nullptr;
int32_t buf_len = 0;
int32_t pos = 0;
int32_t sdf_line = 0;
int32_t line_start = 0;
int32_t ident_start = 0;
int32_t ident_end = 0;
int64_t scan_int = 0;
int32_t scan_exp = 0;
sdf_context_type* sdf_context = nullptr;
mtm_type sdf_mtm = TYPICAL;

namespace {

constexpr char EOT = 4;
// Longest token that may be carried over a refill: with it, one read always fits the buffer.
constexpr int32_t max_carried = 1024;
// Decimal places kept of a number: the time units reach 10^8 ps, so places beyond the 8th never
// change a value truncated to the picosecond.
constexpr int32_t max_fraction_digits = 30;

inline bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ident_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
inline bool is_string_char(char c) { return c >= 32 && c <= 126 && c != '"'; }
inline bool at_end_marker() { return pos == buf_len; }

// Every diagnostic of the reader begins here: on a line of its own, after a listing line that
// the file's text left open.
void begin_error(std::string_view text) {
  vital_annotate::end_dump_line();
  errors::error_s(text);
}

// ---------------------------------------------------------------------------------------------
// Buffer
// ---------------------------------------------------------------------------------------------

// Reads after pos; line_start moves with buf_len so that columns of the current line stay right.
void read_sdf() {
  size_t count = std::fread(buf + pos, 1, read_size, sdf_stream);
  // A directory opens, then fails its first read: an error, not an empty text.
  if (count < size_t(read_size) && std::ferror(sdf_stream)) {
    begin_error("cannot read ");
    errors::diag_c(sdf_filename);
    errors::error_e();
  }
  line_start += pos - buf_len;
  buf_len = pos + int32_t(count);
  buf[buf_len] = EOT;
}

void refill_buf() {
  int32_t n = buf_len - pos;
  std::memmove(buf + 1, buf + pos, size_t(n));
  pos = n + 1;
  read_sdf();
  pos = 1;
}

// The end marker was met inside an identifier or string: move the token to the front and read.
void read_append() {
  int32_t n = pos - ident_start;
  if (n >= max_carried || ident_start == 1) {
    begin_error("SDF line ");
    errors::diag_c(sdf_line);
    errors::error_e(" is too long");
  }
  std::memmove(buf + 1, buf + ident_start, size_t(n));
  pos = n + 1;
  ident_start = 1;
  read_sdf();
}

// ---------------------------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------------------------

void scan_identifier() {
  ident_start = pos;
  for (;;) {
    char c = buf[pos];
    if (is_ident_char(c)) {
      pos++;
    } else if (at_end_marker()) {
      read_append();
    } else if (c == '\\') {
      error_sdf("escape character not handled");
    } else if (c == EOT) {
      error_bad_character();
    } else {
      ident_end = pos - 1;
      return;
    }
  }
}

void scan_qstring() {
  pos++;
  ident_start = pos;
  for (;;) {
    char c = buf[pos];
    if (is_string_char(c)) {
      pos++;
    } else if (at_end_marker()) {
      read_append();
    } else if (c == '"') {
      ident_end = pos - 1;
      pos++;
      return;
    } else {
      error_bad_character();
    }
  }
}

sdf_token_type scan_number() {
  uint64_t value = 0;      // magnitude of the digits kept
  bool has_point = false;
  bool has_minus = false;
  bool dropping = false;   // the digits after the point are no longer kept
  bool has_digit = false;
  scan_exp = 0;
  for (;;) {
    char c = buf[pos];
    if (is_digit(c)) {
      has_digit = true;
      uint32_t d = uint32_t(c - '0');
      bool fits = value <= (uint64_t(INT64_MAX) - d) / 10;
      if (!has_point) {
        if (!fits)
          error_number_range();
        value = value * 10 + d;
      } else if (!dropping && fits && scan_exp > -max_fraction_digits) {
        value = value * 10 + d;
        scan_exp--;
      } else {
        // What follows is worth less than a picosecond at any time unit once the value fits a
        // delay (num_to_time); later digits must not be kept at the wrong place either.
        dropping = true;
      }
      pos++;
    } else if (c == '.') {
      if (has_point)
        error_bad_character();
      has_point = true;
      pos++;
    } else if (c == '-') {
      if (has_minus)
        error_bad_character();
      has_minus = true;
      pos++;
    } else if (at_end_marker()) {
      // The digits read live in value: nothing to carry over.
      pos = 1;
      read_sdf();
      if (buf_len == 1)
        break;
    } else if (c == EOT) {
      error_bad_character();
    } else {
      break;
    }
  }
  // "-" or "-." would otherwise read as the number 0.
  if (!has_digit)
    error_sdf("digit expected");
  scan_int = has_minus ? -int64_t(value) : int64_t(value);
  return has_point ? TOKEN_REAL_NUMBER : TOKEN_INTEGER_NUMBER;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------------------------

bool open_sdf(std::string_view filename) {
  // A fatal error during an earlier file left it open; nothing else will close it.
  if (sdf_stream != nullptr)
    close_sdf();
  char* name = strndup(filename.data(), filename.size());
  FILE* f = std::fopen(name, "rte");
  if (f == nullptr) {
    std::free(name);
    begin_error("cannot open SDF file '");
    errors::diag_c(filename);
    errors::error_e("'");
  }
  sdf_stream = f;
  sdf_context = static_cast<sdf_context_type*>(std::calloc(1, sizeof(sdf_context_type)));
  sdf_context->version = SDF_VERSION_UNKNOWN;
  sdf_context->timescale = 1000;
  // Zeroed: the edge scan may look two characters past a short final read.
  buf = static_cast<char*>(std::calloc(size_t(buf_size) + 1, 1));
  buf_len = 1;
  buf[1] = EOT;
  sdf_line = 1;
  pos = 1;
  line_start = 1;
  std::free(sdf_filename);
  sdf_filename = name;
  return true;
}

void close_sdf() {
  std::fclose(sdf_stream);
  sdf_stream = nullptr;
  std::free(sdf_context);
  sdf_context = nullptr;
  std::free(buf);
  buf = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Scanning
// ---------------------------------------------------------------------------------------------

void skip_spaces() {
  for (;;) {
    while (buf[pos] == ' ')
      pos++;
    if (pos + 1 >= buf_len)
      refill_buf();
    char c = buf[pos];
    if (at_end_marker()) {
      pos = 1;
      read_sdf();
      if (buf_len == 1)
        return;
    } else if (c == ' ' || c == '\t') {
      pos++;
    } else if (c == '\n' || c == '\r') {
      // LF, CR, CR LF and LF CR each end one line.
      char other = c == '\n' ? '\r' : '\n';
      pos++;
      if (buf[pos] == other)
        pos++;
      line_start = pos;
      sdf_line++;
    } else if (c == '/' && buf[pos + 1] == '/') {
      pos += 2;
      for (;;) {
        if (at_end_marker()) {
          refill_buf();
          if (buf_len == 1)
            break;
        }
        c = buf[pos];
        if (c == '\r' || c == '\n' || c == EOT)
          break;
        pos++;
      }
    } else {
      return;
    }
  }
}

sdf_token_type get_token() {
  skip_spaces();
  // Up to four characters are looked at without further checks.
  if (pos + 4 >= buf_len)
    refill_buf();
  char c = buf[pos];
  switch (c) {
    case '(':
      pos++;
      return TOKEN_OPEN_PAREN;
    case ')':
      pos++;
      return TOKEN_CLOSE_PAREN;
    case '/':
      pos++;
      return TOKEN_SLASH;
    case '.':
      pos++;
      return TOKEN_DOT;
    case ':':
      pos++;
      return TOKEN_COLON;
    case '"':
      scan_qstring();
      return TOKEN_QSTRING;
    default:
      break;
  }
  if (c == '-' || is_digit(c))
    return scan_number();
  if (is_letter(c)) {
    scan_identifier();
    return TOKEN_IDENTIFIER;
  }
  if (at_end_marker() && buf_len == 1)
    return TOKEN_EOF;
  error_bad_character();
}

edge_type get_edge_token() {
  skip_spaces();
  if (pos + 4 >= buf_len)
    refill_buf();
  char c = buf[pos];
  switch (c) {
    case 'p':
      scan_identifier();
      if (is_ident("posedge"))
        return EDGE_POSEDGE;
      break;
    case 'n':
      scan_identifier();
      if (is_ident("negedge"))
        return EDGE_NEGEDGE;
      break;
    case '0':
    case '1':
    case 'z': {
      if (!is_white_space(buf[pos + 2]))
        break;
      char d = buf[pos + 1];
      edge_type e = EDGE_ERROR;
      if (c == '0')
        e = d == '1' ? EDGE_01 : d == 'z' ? EDGE_0Z : EDGE_ERROR;
      else if (c == '1')
        e = d == '0' ? EDGE_10 : d == 'z' ? EDGE_1Z : EDGE_ERROR;
      else
        e = d == '0' ? EDGE_Z0 : d == '1' ? EDGE_Z1 : EDGE_ERROR;
      if (e == EDGE_ERROR)
        break;
      pos += 2;
      return e;
    }
    default:
      break;
  }
  error_sdf("edge_identifier expected");
}

bool is_ident(std::string_view text) {
  return size_t(ident_length()) == text.size() && std::memcmp(buf + ident_start, text.data(), text.size()) == 0;
}

// ---------------------------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------------------------

void error_s_sdf() {
  begin_error(sdf_filename);
  errors::diag_c(":");
  errors::diag_c(sdf_line);
  errors::diag_c(":");
  errors::diag_c(pos - line_start);
  errors::diag_c(": ");
}

void error_sdf(std::string_view msg) {
  error_s_sdf();
  errors::error_e(msg);
}

void error_sdf(sdf_token_type expected) {
  switch (expected) {
    case TOKEN_OPEN_PAREN:
      error_sdf("'(' expected");
    case TOKEN_QSTRING:
      error_sdf("qstring expected");
    case TOKEN_IDENTIFIER:
      error_sdf("identifier expected");
    case TOKEN_COLON:
      error_sdf("':' (colon) expected");
    default:
      error_sdf("parse error");
  }
}

void error_bad_character() { error_sdf("bad character in SDF file"); }

void error_number_range() { error_sdf("number out of range"); }

// ---------------------------------------------------------------------------------------------
// Parser
// ---------------------------------------------------------------------------------------------

namespace {

inline bool is_number(sdf_token_type t) { return t == TOKEN_REAL_NUMBER || t == TOKEN_INTEGER_NUMBER; }

void expect(sdf_token_type kind) {
  if (get_token() != kind)
    error_sdf(kind);
}

// tok must be ")", then "(" and the identifier of the next element follow.
void expect_cp_op_ident(sdf_token_type tok) {
  if (tok != TOKEN_CLOSE_PAREN)
    error_sdf(TOKEN_CLOSE_PAREN);
  expect(TOKEN_OPEN_PAREN);
  expect(TOKEN_IDENTIFIER);
}

void expect_qstr_cp_op_ident() {
  sdf_token_type tok = get_token();
  if (tok == TOKEN_QSTRING)
    tok = get_token();
  expect_cp_op_ident(tok);
}

// The number just scanned, in picoseconds; one whose femtoseconds do not fit in 64 bits is refused.
int64_t num_to_time() {
  __int128 v = __int128(scan_int) * sdf_context->timescale;
  for (int32_t i = scan_exp; i < 0 && v != 0; i++)
    v /= 10;
  if (v > max_delay_ps || v < -max_delay_ps)
    error_number_range();
  return int64_t(v);
}

// The rest of a min:typ:max triple from its first position, whose token is tok; when first_read,
// that position's number was already scanned, worth first_value.
parse_status_type parse_triple(sdf_token_type tok, bool need_number, bool first_read, int64_t first_value,
                               int64_t& value) {
  parse_status_type status = STATUS_ABSENT;
  bool any = false;
  for (int32_t i = 0; i < 3; i++) {
    // pr_rnumber
    if (i == 0 && first_read) {
      any = true;
      if (sdf_mtm == MINIMUM) {
        value = first_value;
        status = STATUS_SET;
      }
    } else if (is_number(tok)) {
      any = true;
      // Every number is converted, so that a file holds or fails whatever the corner.
      int64_t v = num_to_time();
      if (i == int32_t(sdf_mtm)) {
        value = v;
        status = STATUS_SET;
      }
      tok = get_token();
    }
    // pr_colon
    if (i < 2) {
      if (tok != TOKEN_COLON)
        error_sdf(TOKEN_COLON);
      tok = get_token();
    }
  }
  if (need_number && !any)
    error_sdf("at least one number required in an rexpression");
  if (tok != TOKEN_CLOSE_PAREN)
    error_sdf(TOKEN_CLOSE_PAREN);
  return status;
}

// Read after its "(".
parse_status_type parse_rexpression(int64_t& value) {
  sdf_token_type tok = get_token();
  if (tok == TOKEN_CLOSE_PAREN)
    return STATUS_EMPTY;
  return parse_triple(tok, true, false, 0, value);
}

// First rvalue of an entry, with its "(".
parse_status_type parse_tc_rvalue(int64_t& value) {
  expect(TOKEN_OPEN_PAREN);
  sdf_token_type tok = get_token();
  if (tok == TOKEN_CLOSE_PAREN)
    return STATUS_EMPTY;
  if (is_number(tok)) {
    int64_t v = num_to_time();
    tok = get_token();
    if (tok == TOKEN_CLOSE_PAREN) {
      value = v;
      return STATUS_SINGLE;
    }
    return parse_triple(tok, false, true, v, value);
  }
  return parse_triple(tok, false, false, 0, value);
}

// Rvalue list of an IOPATH or PORT entry, up to the entry's ")".
void parse_rvalue() {
  sdf_context_type& ctx = *sdf_context;
  ctx.timing_nbr = 0;
  for (bool& s : ctx.timing_set)
    s = false;
  int64_t v = 0;
  parse_status_type st = parse_tc_rvalue(v);
  ctx.timing_nbr = 1;
  if (st == STATUS_SINGLE || st == STATUS_SET) {
    ctx.timing[1] = v;
    ctx.timing_set[1] = true;
  }
  if (st == STATUS_SINGLE) {
    if (get_token() != TOKEN_CLOSE_PAREN)
      error_sdf(TOKEN_CLOSE_PAREN);
    return;
  }
  for (;;) {
    sdf_token_type tok = get_token();
    if (tok == TOKEN_CLOSE_PAREN)
      return;
    if (tok != TOKEN_OPEN_PAREN)
      error_sdf(TOKEN_OPEN_PAREN);
    if (ctx.timing_nbr == timing_slots)
      error_sdf("more than 12 rvalues in an entry");
    ctx.timing_nbr++;
    if (parse_rexpression(v) == STATUS_SET) {
      ctx.timing[ctx.timing_nbr] = v;
      ctx.timing_set[ctx.timing_nbr] = true;
    }
  }
}

// Value of a timing check. An empty value "()" leaves slot 1 unset, as it does for a delay,
// rather than ending the parse with the rest of the file unread.
void parse_simple_tc_rvalue() {
  sdf_context_type& ctx = *sdf_context;
  ctx.timing_nbr = 0;
  int64_t v = 0;
  parse_status_type st = parse_tc_rvalue(v);
  ctx.timing_set[1] = st == STATUS_SINGLE || st == STATUS_SET;
  if (ctx.timing_set[1])
    ctx.timing[1] = v;
}

void start_generic_name(timing_generic_kind kind) {
  sdf_context_type& ctx = *sdf_context;
  ctx.kind = kind;
  ctx.port_num = 0;
  for (sdf_port_type& p : ctx.ports) {
    p.index_left = invalid_dnumber;
    p.index_right = invalid_dnumber;
    p.edge = EDGE_NONE;
  }
}

// One bound of a port index: an SDF integer has no sign, and a negative one would also read as
// "no index".
int32_t port_index() {
  if (get_token() != TOKEN_INTEGER_NUMBER)
    error_sdf(TOKEN_CLOSE_PAREN);
  if (scan_int < 0 || scan_int > INT32_MAX)
    error_sdf("port index out of range");
  return int32_t(scan_int);
}

// Bit index or range after a port name: [i] or [i:j].
void parse_port_index(sdf_port_type& port) {
  pos++;
  port.index_right = -1;
  port.index_left = port_index();
  skip_spaces();
  if (buf[pos] == ':') {
    pos++;
    port.index_right = port_index();
    skip_spaces();
  }
  if (buf[pos] != ']')
    error_sdf("']' expected");
  pos++;
}

void parse_port_path1(sdf_token_type tok) {
  if (tok != TOKEN_IDENTIFIER)
    error_sdf("port path expected");
  sdf_port_type& port = sdf_context->ports[sdf_context->port_num];
  if (ident_length() > name_max)
    error_sdf("port name is too long");
  for (int32_t i = 0; i < ident_length(); i++)
    port.name[i] = strings::to_lower(buf[ident_start + i]);
  port.name_len = ident_length();
  skip_spaces();
  if (buf[pos] == '[')
    parse_port_index(port);
}

void parse_port_path() {
  sdf_context->port_num++;
  parse_port_path1(get_token());
}

void parse_port_spec() {
  sdf_context_type& ctx = *sdf_context;
  ctx.port_num++;
  sdf_token_type tok = get_token();
  if (tok == TOKEN_IDENTIFIER) {
    parse_port_path1(tok);
  } else if (tok == TOKEN_OPEN_PAREN) {
    ctx.ports[ctx.port_num].edge = get_edge_token();
    parse_port_path1(get_token());
    if (get_token() != TOKEN_CLOSE_PAREN)
      error_sdf(TOKEN_CLOSE_PAREN);
  } else {
    error_sdf("port spec expected");
  }
}

// ---------------------------------------------------------------------------------------------
// Timing generic names
// ---------------------------------------------------------------------------------------------

constexpr size_t generic_name_max = 1024;

struct name_text {
  char text[generic_name_max];  // the name so far
  size_t len = 0;               // its length

  void add(std::string_view s) {
    // At most 9 + 2 * (1 + 128) + 2 * (1 + 7) characters: the text always has room.
    std::memcpy(text + len, s.data(), s.size());
    len += s.size();
  }
};

const char* edge_word(edge_type e) {
  switch (e) {
    case EDGE_POSEDGE:
      return "posedge";
    case EDGE_NEGEDGE:
      return "negedge";
    case EDGE_01:
      return "01";
    case EDGE_10:
      return "10";
    case EDGE_0Z:
      return "0z";
    case EDGE_Z1:
      return "z1";
    case EDGE_1Z:
      return "1z";
    case EDGE_Z0:
      return "z0";
    default:
      return nullptr;
  }
}

const char* kind_prefix(timing_generic_kind k) {
  switch (k) {
    case DELAY_PORT:
      return "tipd";
    case DELAY_IOPATH:
      return "tpd";
    case TIMINGCHECK_WIDTH:
      return "tpw";
    case TIMINGCHECK_PERIOD:
      return "tperiod";
    case TIMINGCHECK_SETUP:
    case TIMINGCHECK_SETUPHOLD:
      return "tsetup";
    case TIMINGCHECK_HOLD:
      return "thold";
    case TIMINGCHECK_RECOVERY:
      return "trecovery";
    case TIMINGCHECK_REMOVAL:
      return "tremoval";
    case TIMINGCHECK_SKEW:
      return "tskew";
    case TIMINGCHECK_NOCHANGE:
      return "tncsetup";
  }
  return "";
}

// "_" and the edge word; nothing for EDGE_NONE unless none_word stands for it.
void add_edge(name_text& n, edge_type e, const char* none_word) {
  const char* w = e == EDGE_NONE ? none_word : edge_word(e);
  if (w == nullptr)
    return;
  n.add("_");
  n.add(w);
}

void handle_generic() {
  sdf_context_type& ctx = *sdf_context;
  name_text n;
  n.add(kind_prefix(ctx.kind));
  for (int32_t i = 1; i <= ctx.port_num; i++) {
    n.add("_");
    n.add({ctx.ports[i].name, size_t(ctx.ports[i].name_len)});
  }
  switch (ctx.kind) {
    case DELAY_PORT:
      break;
    case DELAY_IOPATH:
    case TIMINGCHECK_WIDTH:
    case TIMINGCHECK_PERIOD:
      add_edge(n, ctx.ports[1].edge, nullptr);
      break;
    default:
      add_edge(n, ctx.ports[1].edge, "noedge");
      add_edge(n, ctx.ports[2].edge, nullptr);
      break;
  }
  std::string_view name(n.text, n.len);
  if (!vital_annotate::sdf_generic(ctx, name)) {
    error_s_sdf();
    errors::diag_c("could not annotate generic ");
    errors::error_e(name);
  }
}

// ---------------------------------------------------------------------------------------------
// Grammar
// ---------------------------------------------------------------------------------------------

void parse_header() {
  sdf_context_type& ctx = *sdf_context;
  if (is_ident("SDFVERSION")) {
    sdf_token_type tok = get_token();
    if (tok == TOKEN_QSTRING) {
      ctx.version = ident() == "2.1" ? SDF_2_1 : SDF_VERSION_BAD;
      tok = get_token();
    }
    expect_cp_op_ident(tok);
  }
  for (const char* kw : {"DESIGN", "DATE", "VENDOR", "PROGRAM", "VERSION"})
    if (is_ident(kw))
      expect_qstr_cp_op_ident();
  if (is_ident("DIVIDER")) {
    sdf_token_type tok = get_token();
    if (tok == TOKEN_DOT || tok == TOKEN_SLASH) {
      ctx.divider_slash = tok == TOKEN_SLASH;
      tok = get_token();
    }
    expect_cp_op_ident(tok);
  }
  int64_t ignored;
  if (is_ident("VOLTAGE")) {
    parse_rexpression(ignored);
    expect(TOKEN_OPEN_PAREN);
    expect(TOKEN_IDENTIFIER);
  }
  if (is_ident("PROCESS"))
    expect_qstr_cp_op_ident();
  if (is_ident("TEMPERATURE")) {
    parse_rexpression(ignored);
    expect(TOKEN_OPEN_PAREN);
    expect(TOKEN_IDENTIFIER);
  }
  if (is_ident("TIMESCALE")) {
    sdf_token_type tok = get_token();
    if (is_number(tok)) {
      int64_t value = scan_int;
      if (scan_exp != 0 || (value != 1 && value != 10 && value != 100))
        error_sdf("bad timescale value");
      if (get_token() != TOKEN_IDENTIFIER)
        error_sdf(TOKEN_IDENTIFIER);
      int32_t factor;
      if (is_ident("ps"))
        factor = 1;
      else if (is_ident("ns"))
        factor = 1000;
      else if (is_ident("us"))
        factor = 1000000;
      else
        error_sdf("bad timescale unit");
      ctx.timescale = int32_t(value) * factor;
      tok = get_token();
    }
    expect_cp_op_ident(tok);
  }
}

void parse_delay() {
  sdf_token_type tok = get_token();
  for (;;) {
    if (tok != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER)
      error_sdf("deltype expected");
    if (is_ident("PATHPULSE") || is_ident("GLOBALPATHPULSE"))
      error_sdf("PATHPULSE and GLOBALPATHPULSE not allowed");
    if (!is_ident("ABSOLUTE") && !is_ident("INCREMENT"))
      error_sdf("ABSOLUTE or INCREMENT expected");
    sdf_context->increment = is_ident("INCREMENT");
    tok = get_token();
    for (;;) {
      if (tok != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER)
        error_sdf("absvals or incvals expected");
      if (is_ident("IOPATH")) {
        start_generic_name(DELAY_IOPATH);
        parse_port_spec();
        parse_port_path();
        parse_rvalue();
      } else if (is_ident("PORT")) {
        start_generic_name(DELAY_PORT);
        parse_port_path();
        parse_rvalue();
      } else if (is_ident("COND") || is_ident("INTERCONNECT") || is_ident("DEVICE")) {
        error_sdf("COND, INTERCONNECT, or DEVICE not handled");
      } else if (is_ident("NETDELAY")) {
        error_sdf("NETDELAY not allowed in VITAL SDF");
      } else {
        error_sdf("absvals or incvals expected");
      }
      handle_generic();
      tok = get_token();
      if (tok == TOKEN_CLOSE_PAREN)
        break;
    }
    tok = get_token();
    if (tok == TOKEN_CLOSE_PAREN)
      return;
  }
}

struct tc_def {
  const char* keyword;       // check keyword
  timing_generic_kind kind;  // entry kind
  int32_t nbr_ports;         // port specifications
};
constexpr tc_def tc_defs[] = {
    {"SETUP", TIMINGCHECK_SETUP, 2},         {"HOLD", TIMINGCHECK_HOLD, 2},
    {"SETUPHOLD", TIMINGCHECK_SETUPHOLD, 2}, {"RECOVERY", TIMINGCHECK_RECOVERY, 2},
    {"REMOVAL", TIMINGCHECK_REMOVAL, 2},     {"SKEW", TIMINGCHECK_SKEW, 2},
    {"WIDTH", TIMINGCHECK_WIDTH, 1},         {"PERIOD", TIMINGCHECK_PERIOD, 1},
    {"NOCHANGE", TIMINGCHECK_NOCHANGE, 2},
};

void parse_timingcheck() {
  sdf_context->increment = false;
  sdf_token_type tok = get_token();
  for (;;) {
    if (tok != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER)
      error_sdf("tc_def expected");
    const tc_def* def = nullptr;
    for (const tc_def& d : tc_defs)
      if (is_ident(d.keyword))
        def = &d;
    if (def == nullptr) {
      if (is_ident("PATHCONSTRAINT") || is_ident("SUM") || is_ident("DIFF") || is_ident("SKEWCONSTRAINT"))
        error_sdf("non-VITAL tc_def");
      error_sdf("bad tc_def");
    }
    start_generic_name(def->kind);
    for (int32_t i = 0; i < def->nbr_ports; i++)
      parse_port_spec();
    parse_simple_tc_rvalue();
    handle_generic();
    if (def->kind == TIMINGCHECK_SETUPHOLD || def->kind == TIMINGCHECK_NOCHANGE) {
      parse_simple_tc_rvalue();
      error_sdf("setuphold and nochange not yet handled");
    }
    if (get_token() != TOKEN_CLOSE_PAREN)
      error_sdf(TOKEN_CLOSE_PAREN);
    tok = get_token();
    if (tok == TOKEN_CLOSE_PAREN)
      return;
  }
}

// The INSTANCE entries of a cell, from the token after the first INSTANCE keyword; leaves the
// identifier of the first timing specification as the current token.
void parse_instances() {
  sdf_context_type& ctx = *sdf_context;
  for (;;) {
    sdf_token_type tok = get_token();
    if (tok != TOKEN_CLOSE_PAREN) {
      for (;;) {
        if (tok != TOKEN_IDENTIFIER)
          error_sdf("instance identifier expected");
        for (int32_t i = ident_start; i <= ident_end; i++)
          buf[i] = strings::to_lower(buf[i]);
        if (!vital_annotate::sdf_instance(ctx, ident()))
          error_sdf("cannot find instance");
        tok = get_token();
        // Paths are read with '.' only. A file that declared '/' and uses it is told so, not
        // given a syntax error it cannot act on.
        if (tok == TOKEN_SLASH && ctx.divider_slash)
          error_sdf("hierarchy divider '/' not handled");
        if (tok != TOKEN_DOT)
          break;
        tok = get_token();
      }
      if (tok != TOKEN_CLOSE_PAREN)
        error_sdf("instance or timing_spec expected");
    }
    if (get_token() != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER)
      error_sdf("instance or timing_spec expected");
    if (!is_ident("INSTANCE"))
      return;
  }
}

// One cell, from its CELL identifier.
void parse_cell() {
  sdf_context_type& ctx = *sdf_context;
  if (!is_ident("CELL"))
    error_sdf("CELL expected");
  if (get_token() != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER || !is_ident("CELLTYPE") ||
      get_token() != TOKEN_QSTRING)
    error_sdf("CELLTYPE expected");
  if (ident_length() > name_max)
    error_sdf("CELLTYPE qstring is too long");
  for (int32_t i = 0; i < ident_length(); i++)
    ctx.celltype[i] = strings::to_lower(buf[ident_start + i]);
  ctx.celltype_len = ident_length();
  vital_annotate::sdf_celltype(ctx);
  if (get_token() != TOKEN_CLOSE_PAREN || get_token() != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER ||
      !is_ident("INSTANCE"))
    error_sdf("INSTANCE expected");
  parse_instances();
  if (!vital_annotate::sdf_instance_end(ctx))
    error_sdf("bad instance or celltype mistmatch");
  for (;;) {
    if (is_ident("DELAY")) {
      parse_delay();
    } else if (is_ident("TIMINGCHECK")) {
      parse_timingcheck();
    } else {
      // TIMINGENV, LABEL and the like would otherwise be taken for what follows their keyword.
      error_sdf("DELAY or TIMINGCHECK expected");
    }
    sdf_token_type tok = get_token();
    if (tok == TOKEN_CLOSE_PAREN)
      return;
    if (tok != TOKEN_OPEN_PAREN)
      error_sdf(TOKEN_OPEN_PAREN);
    expect(TOKEN_IDENTIFIER);
  }
}

}  // namespace

bool parse_sdf() {
  if (get_token() != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER || !is_ident("DELAYFILE") ||
      get_token() != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER)
    error_sdf("not an SDF file");
  parse_header();
  vital_annotate::sdf_header(*sdf_context);
  for (;;) {
    parse_cell();
    sdf_token_type tok = get_token();
    if (tok == TOKEN_CLOSE_PAREN) {
      if (get_token() != TOKEN_EOF)
        error_sdf("EOF expected");
      return true;
    }
    if (tok != TOKEN_OPEN_PAREN || get_token() != TOKEN_IDENTIFIER)
      error_sdf(TOKEN_IDENTIFIER);
  }
}

bool parse_sdf_file(std::string_view filename) {
  open_sdf(filename);
  bool res = parse_sdf();
  close_sdf();
  return res;
}

}  // namespace qon::sdf
