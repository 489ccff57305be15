// SDF scanner and parser: tokens, line and column of errors, the listing of --sdf-dump= and the
// timing generic names it shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "jumps.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-sdf.hh"
#include "qon-vital_annotate.hh"
#include "support/capture.hh"

using namespace qon::sdf;

namespace {

std::string sdf_path;  // file read by the guarded calls

// A function given to atexit takes no arguments, so the path has to come from the global. It
// removes the file that sdf_path names when the process ends. sdf_path is constructed before the
// handler is registered, so it is still alive when the handler runs.
void remove_sdf() { std::remove(sdf_path.c_str()); }

void write_sdf(const std::string& text) {
  // Test cases run as parallel processes: each writes its own file, gone when the process ends.
  if (sdf_path.empty())
    std::atexit(remove_sdf);
  // The process id does not change, so successive cases in one process overwrite the same file.
  // sdf_error reads this same global, so an expected diagnostic names the file that was really
  // scanned.
  sdf_path = testing::TempDir() + "unit_sdf_" + std::to_string(getpid()) + ".sdf";
  // Binary mode truncates the former case's text and keeps the bytes as they are. The cases with
  // CR, LF and control characters rely on this: a translated line end would shift the expected
  // lines and columns.
  FILE* f = fopen(sdf_path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  // Closing flushes the buffered text. The scanner opens the file by its name right afterwards and
  // would otherwise find it empty or cut short.
  fclose(f);
}

// Tokens of the file, one word each: ( ) / . : str:TEXT id:TEXT int:N real:NeE EOF.
std::string token_words;
// Scans the whole file into token_words. It takes no arguments and returns a status because
// guarded accepts just such a plain function pointer, so the words travel through the global. When
// the scanner reports an error, the final return is not reached and the caller sees run_error
// instead of 0.
int32_t scan_all() {
  open_sdf(sdf_path);
  token_words.clear();
  for (;;) {
    sdf_token_type t = get_token();
    // The separator goes in front of each word but the first, so the list has no blank at either
    // end and can be compared whole, as in "( id:a ) EOF".
    if (!token_words.empty())
      token_words += ' ';
    switch (t) {
      case TOKEN_OPEN_PAREN: token_words += "("; break;
      case TOKEN_CLOSE_PAREN: token_words += ")"; break;
      case TOKEN_SLASH: token_words += "/"; break;
      case TOKEN_DOT: token_words += "."; break;
      case TOKEN_COLON: token_words += ":"; break;
      // The quotes are not part of the text, while a backslash inside them stays: the quoted a\b c
      // is listed as str:a\b c.
      case TOKEN_QSTRING: token_words += "str:" + std::string(ident()); break;
      case TOKEN_IDENTIFIER: token_words += "id:" + std::string(ident()); break;
      case TOKEN_INTEGER_NUMBER: token_words += "int:" + std::to_string(scan_int); break;
      case TOKEN_REAL_NUMBER:
        // A real number is a whole mantissa and a power of ten, so no floating-point rounding
        // enters the comparison: 1.25 gives scan_int 125 and scan_exp -2, listed as real:125e-2,
        // and "1." gives real:1e0.
        token_words += "real:" + std::to_string(scan_int) + "e" + std::to_string(scan_exp);
        break;
      // A token kind without a case of its own would land here too and be listed as EOF. The loop
      // ends on TOKEN_EOF alone, so such a word would show up in the middle of the list; give a
      // new kind its own case.
      default: token_words += "EOF"; break;
    }
    if (t == TOKEN_EOF)
      break;
  }
  close_sdf();
  return 0;
}

// Result of read_edge. After an error it keeps the value it had before the call, so the test must
// reset it for each case.
edge_type edge_read;
// Reads one edge token from the start of the file, in the argument-free form that guarded needs.
// What follows the token is not looked at.
int32_t read_edge() {
  open_sdf(sdf_path);
  edge_read = get_edge_token();
  close_sdf();
  return 0;
}

// Result of parse_file, assigned once parse_sdf_file returns. A parse that ends in an error leaves
// the former value here, so check it together with the status or an empty diagnostic.
bool parse_result;
int32_t parse_file() {
  parse_result = parse_sdf_file(sdf_path);
  return 0;
}

// What one guarded call leaves behind. The two streams are kept apart so that a test can require
// an exact listing and at the same time no diagnostic.
struct run_result {
  int32_t status;    // of the guarded call
  std::string diag;  // the diagnostics stream
  std::string out;   // standard output (the listing)
};

// Runs fn with both output streams captured and turns a run error into a status, so that a failing
// case does not end the test program. Output nests: the diagnostics helper wraps the call, and
// standard output is captured inside it.
run_result guarded(int32_t (*fn)()) {
  // A fixed program name makes the start of the diagnostics predictable: they begin with "P:error:
  // " whatever the test binary is called.
  qon::options::progname = "P";
  run_result r{};
  r.diag = diagnostics([&] {
    testing::internal::CaptureStdout();
    r.status = __zelk_run_through_longjump(fn);
    // Reached after an error as well, because the call above comes back with a status. Each
    // capture has to be ended here: Google Test allows one capture of standard output at a time,
    // and the next guarded call begins another.
    r.out = testing::internal::GetCapturedStdout();
  });
  return r;
}

// The diagnostic of an SDF error at LOC ("line:col") of the test file.
std::string sdf_error(const std::string& loc, const std::string& msg) {
  // Lines count from 1 and columns from 0: in "( [" the bad character is the third one and is
  // reported at 1:2. For an error found by the parser the column is the one just past the last
  // token read, so "(DELAYFILE)" gives 1:11.
  return "P:error: " + sdf_path + ":" + loc + ": " + msg + "\n";
}

// Parses text in dump mode with the corner mtm.
run_result dump(const std::string& text, mtm_type mtm = TYPICAL) {
  // The dump flag and the corner are globals of the program, set for this one parse and put back
  // afterwards. The restoring lines run after a parse error too, since guarded returns in both
  // cases; without them a later test would inherit this one's corner.
  write_sdf(text);
  qon::vital_annotate::flag_dump = true;
  sdf_mtm = mtm;
  run_result r = guarded(parse_file);
  sdf_mtm = TYPICAL;
  qon::vital_annotate::flag_dump = false;
  return r;
}

// A file of one cell whose third line is body, the rest of the cell and file.
std::string one_cell(const std::string& body) {
  return "(DELAYFILE\n(CELL (CELLTYPE \"c\") (INSTANCE)\n" + body + "))\n";
}
// Listing of the part that one_cell puts in front of the body: there is no SDFVERSION entry, and
// the empty INSTANCE leaves nothing after its colon.
const std::string cell_head = "found SDF file without version\ncelltype: c\ninstance:\n";
const std::string no_more_slots = " ? ? ? ? ? ? ? ? ? ? ?";  // slots 2 to 12 not set

}  // namespace

// ---------------------------------------------------------------------------------------------
// Scanner
// ---------------------------------------------------------------------------------------------

TEST(sdf, sdf_scanner_tokens) {
  // Some rows show rules that are easy to break. A minus sign counts wherever it stands in a
  // number, so "5-" is -5 and "1-2" is -12. There is no exponent notation: "1e3" is the integer 1
  // followed by the identifier e3. Two slashes start a comment, one is a token.
  struct {
    std::string text;
    std::string tokens;
  } cases[] = {
      {"", "EOF"},
      {"  \n\t// only a comment\r\n\r // another\n", "EOF"},
      {"(a//b\n)", "( id:a )"},
      {"a/b .:", "id:a / id:b . :"},
      {"1.25 1. 5- 1-2 -7 0.0004", "real:125e-2 real:1e0 int:-5 int:-12 int:-7 real:4e-4"},
      {"1e3 ", "int:1 id:e3"},
      {"\"2.1\" \"a\\b c\" x_1Y ", "str:2.1 str:a\\b c id:x_1Y"},
      {"2147483648 9223372036854775807 -9223372036854775807",
       "int:2147483648 int:9223372036854775807 int:-9223372036854775807"},
      // Digits past what 64 bits hold, and past the 30th decimal place, lie far below a picosecond.
      {"1." + std::string(21, '0') + "1 0." + std::string(40, '0') + "1",
       "real:1000000000000000000e-18 real:0e-30"},
  };
  for (const auto& c : cases) {
    write_sdf(c.text);
    run_result r = guarded(scan_all);
    EXPECT_EQ(r.diag, "") << c.text;
    // The end of file is always the last token; tokens before it are listed without it.
    std::string want = c.tokens == "EOF" ? "EOF" : c.tokens + " EOF";
    EXPECT_EQ(token_words, want) << c.text;
  }
}

// Each text fails in the scanner itself, before any grammar applies, so the column is that of the
// offending character. The number rows show that the lowest 64-bit value is refused as well: its
// last digit, at column 20, already exceeds the positive range.
TEST(sdf, sdf_scanner_errors_bad) {
  struct {
    std::string text;
    std::string loc;
    std::string msg;
  } cases[] = {
      {"/*", "1:1", "bad character in SDF file"},
      {"( [", "1:2", "bad character in SDF file"},
      {"1.2.3", "1:3", "bad character in SDF file"},
      {"--1", "1:1", "bad character in SDF file"},
      {"\"a\tb\"", "1:2", "bad character in SDF file"},
      {"ab \x04 ", "1:3", "bad character in SDF file"},
      {"ab\x04 ", "1:2", "bad character in SDF file"},
      {"abc\\d", "1:3", "escape character not handled"},
      // CR LF, LF CR, CR and LF each end one line.
      {"a\r\nb\n\rc\rd\n  _", "5:2", "bad character in SDF file"},
      // At the digit that no longer fits in 64 bits.
      {"99999999999999999999", "1:18", "number out of range"},
      {" -9223372036854775808", "1:20", "number out of range"},
      // A sign or a point alone is no number, not zero.
      {"(-)", "1:2", "digit expected"},
      {"-.", "1:2", "digit expected"},
  };
  for (const auto& c : cases) {
    write_sdf(c.text);
    run_result r = guarded(scan_all);
    EXPECT_EQ(r.status, qon::errors::run_error) << c.text;
    EXPECT_EQ(r.diag, sdf_error(c.loc, c.msg)) << c.text;
  }
}

TEST(sdf, sdf_scanner_read_boundaries) {
  // The first read fills buf[1 .. 4096]: a token starting at 3073 meets the end marker with
  // 1024 characters, one starting at 3074 with 1023.
  std::string ident_1033(1033, 'q');
  // 3073 blanks put the identifier at buf[3074], so 1023 of its 1033 characters arrive with the
  // first read and the other 10 with the next. The token must come out whole.
  write_sdf(std::string(3073, ' ') + ident_1033 + " )");
  guarded(scan_all);
  EXPECT_EQ(token_words, "id:" + ident_1033 + " ) EOF");

  // One blank less puts the token at buf[3073], with 1024 characters up to the end marker. It is
  // refused although it is 3 characters shorter than the one accepted above: the position counts
  // here, not the length alone.
  write_sdf(std::string(3072, ' ') + std::string(1030, 'q') + " )");
  run_result r = guarded(scan_all);
  // This message carries a line but neither path nor column, so the text is written out instead of
  // being built by sdf_error.
  EXPECT_EQ(r.diag, "P:error: SDF line 1 is too long\n");

  // A string without its closing quote up to the end of the file.
  write_sdf("\n\"abc");
  r = guarded(scan_all);
  EXPECT_EQ(r.diag, "P:error: SDF line 2 is too long\n");

  // A number whose digits straddle the read boundary keeps its value.
  write_sdf(std::string(4091, ' ') + "123456789 )");
  // The number starts at buf[4092], so the first read ends after 12345 and the digits 6789 come
  // from the second.
  guarded(scan_all);
  EXPECT_EQ(token_words, "int:123456789 ) EOF");

  // Columns stay right on a line that began before the data was shifted.
  write_sdf(std::string(4094, ' ') + "a *");
  // The blank after the identifier is the last character of the first read and the star is the
  // first of the second. With 4094 blanks, one letter and one blank before it, the star is at
  // column 4096.
  r = guarded(scan_all);
  EXPECT_EQ(r.diag, sdf_error("1:4096", "bad character in SDF file"));
}

// An edge is matched as a whole token and in lower case: "01a", "posedges", "0Z" and "POSEDGE" are
// refused, and so is "00", which is no change of value.
TEST(sdf, sdf_scanner_edges) {
  struct {
    const char* text;
    edge_type edge;  // EDGE_ERROR: "edge_identifier expected"
  } cases[] = {
      {"posedge ", EDGE_POSEDGE}, {" negedge)", EDGE_NEGEDGE}, {"01 ", EDGE_01}, {"10 ", EDGE_10},
      {"0z ", EDGE_0Z},           {"z1 ", EDGE_Z1},            {"1z ", EDGE_1Z}, {"z0 ", EDGE_Z0},
      {"01a ", EDGE_ERROR},       {"0Z ", EDGE_ERROR},         {"00 ", EDGE_ERROR},
      {"POSEDGE ", EDGE_ERROR},   {"posedges ", EDGE_ERROR},   {"x ", EDGE_ERROR},
  };
  for (const auto& c : cases) {
    write_sdf(c.text);
    // A failing read does not assign edge_read, so without this reset the check below would see
    // the edge of the case before.
    edge_read = EDGE_ERROR;
    run_result r = guarded(read_edge);
    EXPECT_EQ(edge_read, c.edge) << c.text;
    // Compares two truth values, so it catches both an error on a valid edge and a bad edge that
    // is accepted.
    EXPECT_EQ(r.status == qon::errors::run_error, c.edge == EDGE_ERROR) << c.text;
    if (c.edge == EDGE_ERROR) {
      // The table gives no position, so only the end of the message is looked for.
      EXPECT_NE(r.diag.find(": edge_identifier expected\n"), std::string::npos) << c.text;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Parser and listing
// ---------------------------------------------------------------------------------------------

TEST(sdf, sdf_dump_listing) {
  // Follows one entry through to the listing. The typical corner picks 2 and 3 from the two
  // triples, and with no TIMESCALE the unit is 1 ns, so slots 1 and 2 show 2000 and 3000
  // picoseconds. Names come out in lower case, and the parts of the instance path are separated by
  // blanks.
  run_result r = dump(
      "(DELAYFILE (SDFVERSION \"2.1\")\n"
      "  (CELL (CELLTYPE \"AND2\") (INSTANCE top.u1)\n"
      "    (DELAY (ABSOLUTE (IOPATH a y (1:2:3) (2:3:4))))))\n");
  EXPECT_EQ(r.diag, "");
  EXPECT_TRUE(parse_result);
  EXPECT_EQ(r.out,
            "found SDF file version 2.1\n"
            "celltype: and2\n"
            "instance: top u1\n"
            "generic: tpd_a_y 2000 3000 ? ? ? ? ? ? ? ? ? ?\n");
}

// Several INSTANCE entries of a cell are joined into one path, so a.B and c give "a b c". An
// SDFVERSION without a string is listed like a missing one, and INCREMENT delays are listed in the
// same form as ABSOLUTE ones.
TEST(sdf, sdf_dump_header_and_instances) {
  struct {
    std::string text;
    std::string out;
  } cases[] = {
      {"(DELAYFILE (SDFVERSION \"3.0\") (CELL (CELLTYPE \"c\") (INSTANCE a.B) (INSTANCE c)"
       " (TIMINGCHECK (PERIOD clk (1)))))",
       "found SDF file with unknown version\ncelltype: c\ninstance: a b c\ngeneric: tperiod_clk 1000\n"},
      {"(DELAYFILE (SDFVERSION) (DESIGN \"d\") (DATE) (VENDOR \"v\") (PROGRAM \"p\") (VERSION \"1\")"
       " (DIVIDER /) (VOLTAGE 3.3:3.3:3.3) (PROCESS \"typ\") (TEMPERATURE) (TIMESCALE 1 ns)"
       " (CELL (CELLTYPE \"c\") (INSTANCE) (DELAY (ABSOLUTE (PORT a (2))))))",
       cell_head + "generic: tipd_a 2000" + no_more_slots + "\n"},
      // Two cells, each with several timing specifications.
      {"(DELAYFILE (CELL (CELLTYPE \"x\") (INSTANCE u) (DELAY (INCREMENT (PORT a (1))) (ABSOLUTE (PORT b (2))))"
       " (TIMINGCHECK (WIDTH clk (3))))\n"
       " (CELL (CELLTYPE \"y\") (INSTANCE) (DELAY (ABSOLUTE (PORT c (4))))))",
       "found SDF file without version\ncelltype: x\ninstance: u\n"
       "generic: tipd_a 1000" + no_more_slots + "\ngeneric: tipd_b 2000" + no_more_slots +
           "\ngeneric: tpw_clk 3000\n"
           "celltype: y\ninstance:\ngeneric: tipd_c 4000" + no_more_slots + "\n"},
  };
  for (const auto& c : cases) {
    run_result r = dump(c.text);
    EXPECT_EQ(r.diag, "") << c.text;
    EXPECT_EQ(r.out, c.out) << c.text;
  }
}

// Port indexes are left out of the name and letters become lower case. For a check on two ports
// the first port's edge is written even if there is none, as noedge, while the second's is added
// only when given: SETUP d clk ends in noedge, and with posedge clk it ends in noedge_posedge.
TEST(sdf, sdf_timing_generic_names) {
  struct {
    const char* entry;  // inside DELAY (ABSOLUTE ...) or TIMINGCHECK
    bool check;
    const char* name;
  } cases[] = {
      {"(IOPATH a y (1))", false, "tpd_a_y"},
      {"(IOPATH (posedge clk) q (1))", false, "tpd_clk_q_posedge"},
      {"(IOPATH (10 Clk) q (1))", false, "tpd_clk_q_10"},
      {"(PORT a (1))", false, "tipd_a"},
      {"(IOPATH a[3] y (1))", false, "tpd_a_y"},
      {"(IOPATH a [7:0] y[1] (1))", false, "tpd_a_y"},
      {"(SETUP d (posedge clk) (1))", true, "tsetup_d_clk_noedge_posedge"},
      {"(HOLD (negedge d) (posedge clk) (1))", true, "thold_d_clk_negedge_posedge"},
      {"(RECOVERY (0z r) clk (1))", true, "trecovery_r_clk_0z"},
      {"(REMOVAL (z0 r) (1z clk) (1))", true, "tremoval_r_clk_z0_1z"},
      {"(SKEW a b (1))", true, "tskew_a_b_noedge"},
      {"(WIDTH (negedge clk) (1))", true, "tpw_clk_negedge"},
      {"(PERIOD clk (1))", true, "tperiod_clk"},
  };
  for (const auto& c : cases) {
    std::string body = c.check ? std::string("(TIMINGCHECK ") + c.entry + ")"
                               : std::string("(DELAY (ABSOLUTE ") + c.entry + "))";
    run_result r = dump(one_cell(body));
    EXPECT_EQ(r.diag, "") << c.entry;
    // A timing check has a single value, whereas a delay lists twelve slots, of which these
    // entries set the first.
    std::string values = c.check ? " 1000" : " 1000" + no_more_slots;
    EXPECT_EQ(r.out, cell_head + "generic: " + c.name + values + "\n") << c.entry;
  }
}

// A single number serves any corner, while a corner left out of a triple stays unset and is not
// filled from its neighbours. An empty rvalue still uses up its slot. Results are whole
// picoseconds: -0.0000012345 us is -1.2345 ps and is listed as -1.
TEST(sdf, sdf_values_and_corners) {
  struct {
    const char* timescale;  // TIMESCALE entry, or empty
    const char* rvalues;    // of (IOPATH a y ...)
    mtm_type mtm;
    const char* slots;      // the twelve slots
  } cases[] = {
      {"", "(1:2:3)", TYPICAL, "2000 ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(1:2:3)", MAXIMUM, "3000 ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(1:2:3) (4::6)", MINIMUM, "1000 4000 ? ? ? ? ? ? ? ? ? ?"},
      {"", "(1::3)", TYPICAL, "? ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(::)", TYPICAL, "? ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(7)", MAXIMUM, "7000 ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "() (1:2:3)", TYPICAL, "? 2000 ? ? ? ? ? ? ? ? ? ?"},
      {"", "(1.5) ", TYPICAL, "1500 ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(0.0004)", TYPICAL, "0 ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(-2)", TYPICAL, "-2000 ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(2147483648)", TYPICAL, "2147483648000 ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(9999999999:99999999999:1)", TYPICAL, "99999999999000 ? ? ? ? ? ? ? ? ? ? ?"},
      // The largest delays whose femtoseconds fit in 64 bits.
      {"", "(0:9223372036854:0) (:-9223372036854:)", TYPICAL, "9223372036854000 -9223372036854000 ? ? ? ? ? ? ? ? ? ?"},
      {"(TIMESCALE 1us)", "(:1234.5678901234:) (:-0.0000012345:)", TYPICAL, "1234567890 -1 ? ? ? ? ? ? ? ? ? ?"},
      {"", "(1.0000000000000000000001)", TYPICAL, "1000 ? ? ? ? ? ? ? ? ? ? ?"},
      {"(TIMESCALE 10ns)", "(1.5)", TYPICAL, "15000 ? ? ? ? ? ? ? ? ? ? ?"},
      {"(TIMESCALE 100ps)", "(1)", TYPICAL, "100 ? ? ? ? ? ? ? ? ? ? ?"},
      {"(TIMESCALE 10 us)", "(1)", TYPICAL, "10000000 ? ? ? ? ? ? ? ? ? ? ?"},
      {"", "(1:1:1) () (3:3:3) (4:4:4) (5:5:5) (6:6:6) (7:7:7) (8:8:8) (9:9:9) (10:10:10) (11:11:11) (12:12:12)",
       TYPICAL, "1000 ? 3000 4000 5000 6000 7000 8000 9000 10000 11000 12000"},
  };
  for (const auto& c : cases) {
    std::string text = std::string("(DELAYFILE ") + c.timescale + " (CELL (CELLTYPE \"c\") (INSTANCE)" +
                       " (DELAY (ABSOLUTE (IOPATH a y " + c.rvalues + ")))))";
    run_result r = dump(text, c.mtm);
    EXPECT_EQ(r.diag, "") << c.rvalues;
    EXPECT_EQ(r.out, cell_head + "generic: tpd_a_y " + c.slots + "\n") << c.rvalues;
  }
  // A check's value that the corner does not give.
  run_result r = dump(one_cell("(TIMINGCHECK (SETUP d clk (1::3)))"));
  // The typical value is missing in 1::3, so the check shows one question mark where a delay would
  // show twelve.
  EXPECT_EQ(r.out, cell_head + "generic: tsetup_d_clk_noedge ?\n");
}

TEST(sdf, sdf_empty_check_value) {
  // Like an empty rvalue of a delay: the check is applied without a value, and the file goes on.
  run_result r = dump(one_cell("(TIMINGCHECK (WIDTH clk (1)) (SETUP d (posedge clk) ()) (PERIOD clk (1)))"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.diag, "");
  EXPECT_TRUE(parse_result);
  // The PERIOD line proves that parsing went on after the empty SETUP value.
  EXPECT_EQ(r.out,
            cell_head + "generic: tpw_clk 1000\ngeneric: tsetup_d_clk_noedge_posedge ?\ngeneric: tperiod_clk 1000\n");
}

// Each text has one fault, and the position shows which token was refused. Limits hold for corners
// that are not selected too: the parse uses the typical corner, yet a maximum of -9223372036855 ns
// is out of range, since in femtoseconds it exceeds 64 bits. After a first rvalue with a single
// number, a second rvalue is a parse error.
TEST(sdf, sdf_parse_errors_bad) {
  // One name of 129 characters for the cell type; the port name case further down uses the same
  // length.
  const std::string long_type(129, 't');
  // A file whose only cell is closed, the DELAYFILE still open.
  const std::string cell_a = "(DELAYFILE (CELL (CELLTYPE \"c\") (INSTANCE) (DELAY (ABSOLUTE (PORT a (1)))))";
  struct {
    std::string text;
    std::string loc;
    std::string msg;
  } cases[] = {
      {"(DELAYFILE)", "1:11", "not an SDF file"},
      {"(delayfile (SDFVERSION \"2.1\"))", "1:10", "not an SDF file"},
      {"(DELAYFILE (SDFVERSION \"2.1\")\n)", "2:1", "'(' expected"},
      {"(DELAYFILE (DATE \"x\")\n(DESIGN \"y\"))", "2:7", "CELL expected"},
      {"(DELAYFILE\n(TIMESCALE 1.0 ns))", "2:14", "bad timescale value"},
      {"(DELAYFILE\n(TIMESCALE 5 ns))", "2:12", "bad timescale value"},
      {"(DELAYFILE\n(TIMESCALE 1 ms))", "2:15", "bad timescale unit"},
      {"(DELAYFILE\n(TIMESCALE 1 \"ns\"))", "2:17", "identifier expected"},
      {"(DELAYFILE\n(VOLTAGE 3.3))", "2:13", "':' (colon) expected"},
      {"(DELAYFILE\n(DESIGN top))", "2:11", "parse error"},
      {"(DELAYFILE\n(CELL (CELLTYPE c)))", "2:17", "CELLTYPE expected"},
      {"(DELAYFILE\n(CELL (CELLTYPE \"" + long_type + "\")))", "2:147", "CELLTYPE qstring is too long"},
      {"(DELAYFILE\n(CELL (CELLTYPE \"c\") (TIMINGCHECK)))", "2:33", "INSTANCE expected"},
      {"(DELAYFILE\n(CELL (CELLTYPE \"c\") (INSTANCE 1)))", "2:32", "instance identifier expected"},
      {"(DELAYFILE\n(CELL (CELLTYPE \"c\") (INSTANCE a/b)))", "2:33", "instance or timing_spec expected"},
      {one_cell(")"), "3:1", "instance or timing_spec expected"},
      {one_cell("(TIMINGENV (SETUP a b (1)))"), "3:10", "DELAY or TIMINGCHECK expected"},
      {one_cell("(DELAY ABSOLUTE)"), "3:15", "deltype expected"},
      {one_cell("(DELAY (PATHPULSE a y (1)))"), "3:17", "PATHPULSE and GLOBALPATHPULSE not allowed"},
      {one_cell("(DELAY (ABS (PORT a (1))))"), "3:11", "ABSOLUTE or INCREMENT expected"},
      {one_cell("(DELAY (ABSOLUTE (COND a (IOPATH a y (1)))))"), "3:22", "COND, INTERCONNECT, or DEVICE not handled"},
      {one_cell("(DELAY (ABSOLUTE (NETDELAY a (1))))"), "3:26", "NETDELAY not allowed in VITAL SDF"},
      {one_cell("(DELAY (ABSOLUTE (PATH a (1))))"), "3:22", "absvals or incvals expected"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y (2) (3))))"), "3:34", "parse error"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH (posedge clk) q (1) (2))))"), "3:46", "parse error"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y () () () () () () () () () () () () ())))"), "3:66",
       "more than 12 rvalues in an entry"},
      {one_cell("(DELAY (ABSOLUTE (PORT " + std::string(129, 'p') + " (1))))"), "3:152", "port name is too long"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y (9223372036855))))"), "3:43", "number out of range"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y (1:1:1) (::-9223372036855))))"), "3:54", "number out of range"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH v[-1] w (1))))"), "3:29", "port index out of range"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH v[3:-1] w (1))))"), "3:31", "port index out of range"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH v[2147483648] w (1))))"), "3:37", "port index out of range"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y (1:2:3) (::))))"), "3:41", "at least one number required in an rexpression"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y (1:2:3) (5))))"), "3:40", "':' (colon) expected"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y (1:2))))"), "3:34", "':' (colon) expected"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y (1:2:3:4))))"), "3:36", "parse error"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a y 1)))"), "3:30", "'(' expected"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a[x] y (1))))"), "3:28", "parse error"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a[2 y (1))))"), "3:29", "']' expected"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH (POSEDGE clk) y (1))))"), "3:26", "edge_identifier expected"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH \"a\" y (1))))"), "3:28", "port spec expected"},
      {one_cell("(DELAY (ABSOLUTE (IOPATH a (y) (1))))"), "3:28", "port path expected"},
      {one_cell("(TIMINGCHECK SETUP)"), "3:18", "tc_def expected"},
      {one_cell("(TIMINGCHECK (SUM a b (1)))"), "3:17", "non-VITAL tc_def"},
      {one_cell("(TIMINGCHECK (SETUPX a b (1)))"), "3:20", "bad tc_def"},
      {one_cell("(TIMINGCHECK (SETUPHOLD d clk (1) (2)))"), "3:37", "setuphold and nochange not yet handled"},
      {one_cell("(TIMINGCHECK (SETUP d clk (1) (2)))"), "3:31", "parse error"},
      {cell_a + ")\n(x", "2:1", "EOF expected"},
      {cell_a + "\n(\"x\"", "2:4", "identifier expected"},
      {cell_a + "\n: ", "2:1", "identifier expected"},
  };
  for (const auto& c : cases) {
    run_result r = dump(c.text);
    // The status is checked besides the message, so a diagnostic that was printed without stopping
    // the parse would fail here.
    EXPECT_EQ(r.status, qon::errors::run_error) << c.text;
    EXPECT_EQ(r.diag, sdf_error(c.loc, c.msg)) << c.text;
  }
}

TEST(sdf, sdf_missing_file_bad) {
  // The path is set directly and parse_file is called without dump, because dump would first
  // create the file. With nothing opened there is no line or column, so the expected message is
  // not built by sdf_error.
  sdf_path = testing::TempDir() + "no_such_file.sdf";
  run_result r = guarded(parse_file);
  EXPECT_EQ(r.status, qon::errors::run_error);
  EXPECT_EQ(r.diag, "P:error: cannot open SDF file '" + sdf_path + "'\n");
}
