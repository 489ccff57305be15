// The wave option reader under the long-jump guard: a refused path is a diagnostic and a failed
// status, and the reader keeps nothing of the refused line that only its own frame held (a
// sanitizer build reports any such block as a leak when the binary ends).
#include <gtest/gtest.h>

#include <cstdio>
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
