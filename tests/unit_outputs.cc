// The registry of the outputs the end reads: what an end at once removes in each state of an
// output (being made on another thread, made, replaced, withdrawn, not a regular file), and what
// giving the outputs up on the run's thread does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qon-outputs.hh"

namespace {

using namespace qon;

std::vector<std::string> removed_paths;
void note_removed(const char* path) { removed_paths.emplace_back(path); }

std::vector<int> abandoned;
void abandon_a() { abandoned.push_back(1); }
void abandon_b() { abandoned.push_back(2); }

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

class Outputs : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    outputs::reset();
    removed_paths.clear();
    abandoned.clear();
    char tmpl[] = "/tmp/unit_outputs.XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    outputs::reset();
    std::system(("rm -rf " + dir).c_str());
  }
  std::string path(const char* name) const { return dir + "/" + name; }
};

TEST_F(Outputs, AtOnceRemovesOnlyTheFileMadeAndNotWithdrawn) {
  const std::string made = path("made"), replaced = path("replaced"), done = path("done"), fifo = path("fifo");
  outputs::output a = outputs::add(made.c_str(), abandon_a);
  outputs::output b = outputs::add(replaced.c_str(), abandon_a);
  outputs::output c = outputs::add(done.c_str(), abandon_a);
  for (auto [o, p] : {std::pair{&a, &made}, {&b, &replaced}, {&c, &done}}) {
    const int fd = outputs::create(*o, p->c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // Another file under the name: not the run's (the old one kept, so its inode is not reused).
  ::rename(replaced.c_str(), (replaced + ".old").c_str());
  ::close(::open(replaced.c_str(), O_WRONLY | O_CREAT, 0666));
  outputs::withdraw(c);
  EXPECT_EQ(c, outputs::NONE);
  // Registered, not made yet: whatever has its name stays.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  outputs::add(fifo.c_str(), abandon_a);
  outputs::remove_at_once(note_removed);
  EXPECT_EQ(removed_paths, std::vector<std::string>{made});
  EXPECT_FALSE(exists(made));
  EXPECT_TRUE(exists(replaced));
  EXPECT_TRUE(exists(done));
  EXPECT_TRUE(exists(fifo));
}

TEST_F(Outputs, AtOnceWaitsForAFileBeingMadeOnAnotherThread) {
  const std::string name = path("lib.fst");
  const char* const side[] = {".hier"};
  outputs::output o = outputs::add(name.c_str(), abandon_a, -1, side);
  outputs::begin_create(o);
  // Made as a library makes them, under their names.
  ::close(::open(name.c_str(), O_WRONLY | O_CREAT, 0666));
  ::close(::open((name + ".hier").c_str(), O_WRONLY | O_CREAT, 0666));
  const auto start = std::chrono::steady_clock::now();
  std::thread end([] { outputs::remove_at_once(note_removed); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(exists(name));  // still waited for
  outputs::end_create(o, true);
  end.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(removed_paths, (std::vector<std::string>{name, name + ".hier"}));
}

TEST_F(Outputs, AtOnceOnTheCreatingThreadOrAfterAFailedCreationRemovesNothing) {
  const std::string name = path("f");
  outputs::output o = outputs::add(name.c_str(), abandon_a);
  outputs::begin_create(o);
  ::close(::open(name.c_str(), O_WRONLY | O_CREAT, 0666));
  const auto start = std::chrono::steady_clock::now();
  outputs::remove_at_once(note_removed);  // its identity is not known yet: no wait, no removal
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  outputs::end_create(o, false);
  outputs::remove_at_once(note_removed);
  EXPECT_TRUE(removed_paths.empty());
  EXPECT_TRUE(exists(name));
  outputs::output bad = outputs::add(path("no/dir").c_str(), abandon_a);
  EXPECT_LT(outputs::create(bad, path("no/dir").c_str(), O_WRONLY), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(bad, outputs::NONE);
}

// A FIFO is opened once its reader comes, and never removed.
TEST_F(Outputs, FifoWaitsForItsReaderAndStays) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  outputs::output o = outputs::add(fifo.c_str(), abandon_a);
  std::thread reader([&fifo] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
    ::close(fd);
  });
  const int fd = outputs::create(o, fifo.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  outputs::remove_at_once(note_removed);
  ::close(fd);
  reader.join();
  EXPECT_TRUE(removed_paths.empty());
  EXPECT_TRUE(exists(fifo));
}

// Given up on the run's thread: the latest first, each once; a dump on standard output's regular
// file is cut back to where it began.
TEST_F(Outputs, AbandonAllLatestFirstAndCutsStdoutBack) {
  const std::string out = path("stdout");
  const int fd = ::open(out.c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_EQ(::write(fd, "before\n", 7), 7);
  outputs::add(path("a").c_str(), abandon_a);
  outputs::add("-", abandon_b, fd);
  ASSERT_EQ(::write(fd, "$version\n", 9), 9);
  outputs::abandon_all();
  outputs::abandon_all();
  EXPECT_EQ(abandoned, (std::vector<int>{2, 1}));
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 7);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);
  ::close(fd);
}

}  // namespace

namespace {
std::vector<std::string> incomplete_paths;
void note_incomplete(const char* path) { incomplete_paths.emplace_back(path); }
std::vector<outputs::writer_gate::found> seen;
outputs::kept outcome = outputs::kept::WHOLE;
outputs::kept at_once(outputs::writer_gate::found how) {
  seen.push_back(how);
  return outcome;
}
}  // namespace

TEST_F(Outputs, AtOnceProcedureKeepsRemovesOrNamesOnce) {
  using outputs::kept;
  incomplete_paths.clear();
  for (kept k : {kept::WHOLE, kept::REMOVE, kept::INCOMPLETE}) {
    outputs::reset();
    removed_paths.clear();
    seen.clear();
    outcome = k;
    const std::string name = path("dump");
    outputs::writer_gate gate;
    outputs::output o = outputs::add(name.c_str(), abandon_a, -1, {}, at_once, &gate);
    const int fd = outputs::create(o, name.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    outputs::remove_at_once(note_removed, note_incomplete);
    // A second end at once finds the output ended, removed or named: nothing again.
    outputs::remove_at_once(note_removed, note_incomplete);
    EXPECT_EQ(seen, std::vector{outputs::writer_gate::OUTSIDE});
    EXPECT_EQ(exists(name), k != kept::REMOVE);
    EXPECT_EQ(removed_paths, k == kept::REMOVE ? std::vector<std::string>{name} : std::vector<std::string>{});
    // Once the end took the output, the writer enters it no more.
    EXPECT_FALSE(gate.enter());
    ::unlink(name.c_str());
  }
  EXPECT_EQ(incomplete_paths, std::vector<std::string>{path("dump")});
}

TEST_F(Outputs, AtOnceInsideTheWriterOnItsThreadIsInterrupted) {
  const std::string name = path("dump");
  outputs::writer_gate gate;
  seen.clear();
  outcome = outputs::kept::WHOLE;
  outputs::output o = outputs::add(name.c_str(), abandon_a, -1, {}, at_once, &gate);
  ::close(outputs::create(o, name.c_str(), O_WRONLY | O_TRUNC));
  ASSERT_TRUE(gate.enter());
  outputs::remove_at_once(note_removed);
  EXPECT_EQ(seen, std::vector{outputs::writer_gate::INTERRUPTED});
  EXPECT_TRUE(exists(name));
}
