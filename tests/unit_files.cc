// The file table and the opening of VHDL file objects: indexes, statuses, standard streams,
// binary headers and the fatal open error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "qon-errors.hh"
#include "qon-files.hh"
#include "qon-files_lib.hh"
#include "qon-options.hh"
#include "zelk.h"

namespace {

struct name_string {
  std::string text;
  zelk_string_bounds bounds;
  zelk_std_string str;
  explicit name_string(std::string s)
      : text(std::move(s)), bounds{1, int32_t(text.size()), DIR_TO, uint32_t(text.size())}, str{text.data(), &bounds} {}
  const zelk_std_string* operator&() const { return &str; }
};

class files : public testing::Test {
 protected:
  void SetUp() override {
    qon::options::progname = "P";
    qon::files_lib::reset();
    qon::files::files_table.free();
    qon::files::init_package();
  }
  void TearDown() override {
    // The standard streams are borrowed, never closed; the others are test files.
    for (int32_t i = 1; i <= qon::files::files_table.last(); i++) {
      FILE* f = qon::files::files_table[i].c_stream;
      if (f != nullptr && f != stdin && f != stdout)
        std::fclose(f);
    }
    qon::files_lib::reset();
    qon::files::files_table.free();
  }
  // Test cases run as parallel processes: each uses its own files.
  std::string temp_path(const char* name) { return testing::TempDir() + name + "_" + std::to_string(getpid()); }
};

}  // namespace

TEST_F(files, files_indexes_and_destruction) {
  EXPECT_EQ(__zelk_text_file_elaborate(), 1);
  EXPECT_EQ(__zelk_file_elaborate("i"), 2);
  EXPECT_EQ(__zelk_text_file_elaborate(), 3);
  EXPECT_TRUE(qon::files::is_text_file(1));
  EXPECT_FALSE(qon::files::is_text_file(2));
  EXPECT_EQ(qon::files::get_kind(2), ' ');

  // A file in the middle keeps the later indexes valid; the last one takes the unused run with it.
  qon::files::destroy_file(2);
  EXPECT_EQ(qon::files::files_table.last(), 3);
  qon::files::destroy_file(3);
  EXPECT_EQ(qon::files::files_table.last(), 1);
  EXPECT_EQ(__zelk_text_file_elaborate(), 2);
}

TEST_F(files, files_open_statuses) {
  struct {
    const char* name;
    uint8_t mode;
    uint8_t status;
  } cases[] = {
      {"STD_INPUT", 0, 0},  {"STD_INPUT", 1, 3},  {"STD_OUTPUT", 1, 0},
      {"STD_OUTPUT", 2, 3}, {"STD_OUTPUT", 0, 3}, {"std_input", 0, 2},  // an ordinary name, not there
  };
  for (const auto& c : cases) {
    int32_t f = __zelk_text_file_elaborate();
    EXPECT_EQ(__zelk_text_file_open_status(f, c.mode, &name_string(c.name)), c.status) << c.name << " " << int(c.mode);
  }
  EXPECT_EQ(qon::files::get_file_stream(1), stdin);
  EXPECT_EQ(qon::files::get_kind(1), 'r');
  EXPECT_EQ(qon::files::get_file_stream(3), stdout);
  EXPECT_EQ(qon::files::get_kind(3), 'w');
  EXPECT_FALSE(qon::files::is_open(2));

  // An open file is left as it is.
  EXPECT_EQ(__zelk_text_file_open_status(3, 1, &name_string(temp_path("other"))), 1);
  EXPECT_EQ(qon::files::get_file_stream(3), stdout);
}

TEST_F(files, files_binary_header_and_signature) {
  std::string path = temp_path("zelk_files_binary");
  int32_t w = __zelk_file_elaborate("i");
  __zelk_file_open(w, 1, &name_string(path));
  std::fclose(qon::files::get_file_stream(w));
  qon::files::set_file_stream(w, nullptr, ' ');
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof(buf), f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "#ZELK-BINARY-FILE-0.0\ni");

  // Read back with the same signature; with another one it is no file of that type, and the
  // entry stays closed.
  int32_t r = __zelk_file_elaborate("i");
  EXPECT_EQ(__zelk_file_open_status(r, 0, &name_string(path)), 0);
  int32_t bad = __zelk_file_elaborate("f");
  EXPECT_EQ(__zelk_file_open_status(bad, 0, &name_string(path)), 2);
  EXPECT_FALSE(qon::files::is_open(bad));
  std::remove(path.c_str());
}

TEST_F(files, files_open_bad) {
  int32_t t = __zelk_text_file_elaborate();
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        __zelk_text_file_open(t, 0, &name_string("/nonexistent/dir/f.txt"));
      },
      testing::ExitedWithCode(1), "^P:error: cannot open file \"/nonexistent/dir/f.txt\"\n$");
  // The entry points check the kind of the entry and the index.
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        __zelk_file_open_status(t, 0, &name_string("STD_INPUT"));
      },
      testing::ExitedWithCode(1), "^P:internal error: check_file_mode: bad file mode\n$");
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        __zelk_text_file_open_status(7, 0, &name_string("STD_INPUT"));
      },
      testing::ExitedWithCode(1), "^P:internal error: get_file: bad file index\n$");
}
