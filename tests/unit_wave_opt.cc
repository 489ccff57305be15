// The wave option reader under the long-jump guard: a refused path is a diagnostic and a failed
// status, and the reader keeps nothing of the refused line that only its own frame held (a
// sanitizer build reports any such block as a leak when the binary ends).
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "jumps.hh"
#include "qon-errors.hh"
#include "qon-options.hh"
#include "qon-wave_opt-file.hh"
#include "support/capture.hh"

namespace {

std::string opt_file;

int32_t read_opt_file() {
  qon::wave_opt::file::start(opt_file, false);
  return 0;
}

}  // namespace

TEST(wave_opt, wave_opt_refused_paths_under_guard_bad) {
  qon::options::progname = "P";
  struct {
    const char* text;
    const char* diagnostic;
  } cases[] = {
      {"$ version 1.1\n/test_spi_link1/m/\n", "P:error: f.opt:2:1: invalid signal path\n"},
      {"$ version 1.1\npkg/sig\n", "P:error: f.opt:2:1: invalid signal path\n"},
      {"$ version 1.1\n/Test_SPI_link1/\\Clk\n", "P:error: f.opt:2:17: Extended identifier not terminated by a '\\'\n"},
  };
  char dir[] = "/tmp/wave_opt_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir), 0);
  for (auto& c : cases) {
    opt_file = "f.opt";
    FILE* f = std::fopen(opt_file.c_str(), "w");
    std::fputs(c.text, f);
    std::fclose(f);
    qon::wave_opt::file::version = {-1, -1};  // each case is a run's only file
    int32_t status = 0;
    EXPECT_EQ(diagnostics([&] { status = __zelk_run_through_longjump(read_opt_file); }), c.diagnostic) << c.text;
    EXPECT_EQ(status, qon::errors::run_error);
    std::remove(opt_file.c_str());
  }
  ASSERT_EQ(chdir(before), 0);
  std::free(before);
  rmdir(dir);
}

namespace {

// The paths of a tree below el, each as its elements joined by '|', in creation order.
void collect_paths(const qon::wave_opt::elem_type* el, std::string prefix, std::string& out) {
  for (const auto* c = el->first_child; c != nullptr; c = c->next_sibling) {
    std::string path = prefix + "|" + std::string(qon::wave_opt::text(c));
    if (c->first_child == nullptr)
      out += path + "\n";
    else
      collect_paths(c, path, out);
  }
}

}  // namespace

// A file kept with CRLF line ends reads as with LF ones: the carriage return before each line
// feed is no character of the line, so the version line is valid and no path ends in a CR.
TEST(wave_opt, wave_opt_crlf_line_ends) {
  qon::options::progname = "P";
  const std::string long_path = "/top/" + std::string(1018, 'a');  // fills the 1023 of a line
  struct {
    std::string text;
    const char* diagnostic;
    std::string paths;  // the ENTITY tree's paths read
  } cases[] = {
      {"$ version 1.1\r\n/Top/clk\r\n  /top/m/sclk  \r\n# a comment\r\n\r\n", "", "|top|clk\n|top|m|sclk\n"},
      {"/top/clk\r\n",
       "warning: version wasn't set at the beginning of the file; currently supported version is 1.1\n",
       "|top|clk\n"},
      // A last line without its line feed keeps what it holds: a carriage return there is text.
      {"$ version 1.1\r\n/top/clk\r", "", "|top|clk\r\n"},
      {"$ version 1.1\r\n" + long_path + "\r\n/top/b\r\n", "", "|top|" + std::string(1018, 'a') + "\n|top|b\n"},
      {"$ version 1.1\r\n" + long_path + "x\r\n", "P:error: f.opt:2:1: line is too long\n", ""},
  };
  char dir[] = "/tmp/wave_opt_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    auto& c = cases[i];
    opt_file = "f.opt";
    FILE* f = std::fopen(opt_file.c_str(), "w");
    std::fwrite(c.text.data(), 1, c.text.size(), f);
    std::fclose(f);
    qon::wave_opt::file::version = {-1, -1};  // each case is a run's only file
    int32_t status = -1;
    EXPECT_EQ(diagnostics([&] { status = __zelk_run_through_longjump(read_opt_file); }), c.diagnostic) << i;
    if (*c.diagnostic == 'P') {
      EXPECT_EQ(status, qon::errors::run_error) << i;
    } else {
      EXPECT_EQ(status, 0) << i;
      std::string paths;
      collect_paths(qon::wave_opt::trees[qon::wave_opt::ENTITY], "", paths);
      EXPECT_EQ(paths, c.paths) << i;
    }
    std::remove(opt_file.c_str());
  }
  ASSERT_EQ(chdir(before), 0);
  std::free(before);
  rmdir(dir);
}
