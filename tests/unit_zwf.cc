// The zwf writer's number encoders and kind table, and the checked input and output that the FST
// library is compiled with.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "fst_io.h"
#include "qon-waves.hh"
#include "zelk.h"

namespace {

using namespace qon;
using bytes = std::vector<uint8_t>;

// What one encoder call writes.
bytes sunk;
template <typename Put>
bytes written(Put put) {
  sunk.clear();
  waves::wave_sink = [](const char* s, size_t n) {
    sunk.insert(sunk.end(), s, s + n);
    return true;
  };
  put();
  waves::wave_flush();
  return sunk;
}

TEST(zwf, uleb128) {
  const struct {
    uint32_t v;
    bytes b;
  } cases[] = {
      {0, {0x00}},        {1, {0x01}},        {127, {0x7f}},       {128, {0x80, 0x01}},
      {300, {0xac, 0x02}}, {16384, {0x80, 0x80, 0x01}}, {UINT32_MAX, {0xff, 0xff, 0xff, 0xff, 0x0f}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(written([&] { waves::wave_put_uleb128(c.v); }), c.b) << c.v;
}

TEST(zwf, sleb128) {
  const struct {
    int64_t v;
    bytes b;
  } cases[] = {
      {0, {0x00}},          {1, {0x01}},          {-1, {0x7f}},         {63, {0x3f}},
      {64, {0xc0, 0x00}},   {-64, {0x40}},        {-65, {0xbf, 0x7f}}, {-128, {0x80, 0x7f}},
      {INT32_MAX, {0xff, 0xff, 0xff, 0xff, 0x07}}, {INT32_MIN, {0x80, 0x80, 0x80, 0x80, 0x78}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written([&] { waves::wave_put_lsleb128(c.v); }), c.b) << c.v;
    EXPECT_EQ(written([&] { waves::wave_put_sleb128(int32_t(c.v)); }), c.b) << c.v;
  }
  // 64 bits: the time deltas of the value changes.
  EXPECT_EQ(written([] { waves::wave_put_lsleb128(INT64_MIN); }),
            bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}));
  EXPECT_EQ(written([] { waves::wave_put_lsleb128(int64_t(1) << 40); }), bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x20}));
}

// Digits of 5 bits, least significant first; all but the last with bit 7 set.
TEST(zwf, prefix_length) {
  const struct {
    uint32_t p;
    bytes b;
  } cases[] = {{0, {0x00}}, {31, {0x1f}}, {32, {0x80, 0x01}}, {1000, {0x88, 0x1f}}, {1024, {0x80, 0x80, 0x01}}};
  for (const auto& c : cases)
    EXPECT_EQ(written([&] { waves::wave_put_prefix_length(c.p); }), c.b) << c.p;
}

TEST(zwf, kind_codes) {
  const struct {
    uint8_t kind;
    uint8_t code;
  } cases[] = {
      {ZELK_RTIK_TYPE_B1, 22},           {ZELK_RTIK_TYPE_E8, 23},
      {ZELK_RTIK_TYPE_I32, 25},          {ZELK_RTIK_TYPE_I64, 26},
      {ZELK_RTIK_TYPE_F64, 27},          {ZELK_RTIK_TYPE_P32, 28},
      {ZELK_RTIK_TYPE_P64, 29},          {ZELK_RTIK_TYPE_ARRAY, 31},
      {ZELK_RTIK_TYPE_RECORD, 32},       {ZELK_RTIK_TYPE_UNBOUNDED_RECORD, 32},
      {ZELK_RTIK_SUBTYPE_SCALAR, 34},    {ZELK_RTIK_SUBTYPE_ARRAY, 35},
      {ZELK_RTIK_SUBTYPE_UNBOUNDED_ARRAY, 37}, {ZELK_RTIK_SUBTYPE_RECORD, 38},
      {ZELK_RTIK_SUBTYPE_UNBOUNDED_RECORD, 39},
  };
  for (const auto& c : cases)
    EXPECT_EQ(waves::zelk_rtik_to_zwf_rtik(c.kind), c.code) << int(c.kind);
}

// --- The FST library's checked calls ---

class fst_io : public ::testing::Test {
 protected:
  void SetUp() override { zelk_fst_io_reset(); }
  void TearDown() override {
    zelk_fst_io_reset();
    zelk_fst_io_set_tmpdir(nullptr);
  }
};

// A write that only fails when the buffer reaches the device is still seen.
TEST_F(fst_io, full_device_write_recorded) {
  FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  zelk_fst_fwrite("abc", 1, 3, f);
  EXPECT_EQ(zelk_fst_io_failed, 0);  // buffered so far
  zelk_fst_fclose(f);
  EXPECT_EQ(zelk_fst_io_failed, 1);
}

// The library's small writes go straight into the stream's buffer, its larger ones through
// fwrite: mixed, they keep their order, and each returns its count of items, with the default
// buffer and with one so small that writes meet its end.
TEST_F(fst_io, small_and_large_writes_in_order) {
  std::string data;
  for (int i = 0; i < 64; ++i)
    data += char('a' + i % 26);
  struct write_case {
    size_t size, count;
  };
  const write_case writes[] = {{4, 1}, {1, 16}, {16, 1}, {2, 8}, {17, 1}, {1, 1}, {8, 3}, {3, 5}, {1, 17},
                               {5, 1}, {9, 1}, {2, 1}, {7, 2}, {1, 3}, {6, 1}};
  for (size_t buffer : {size_t(0), size_t(10)}) {
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    char small[10];
    if (buffer != 0) {
      ASSERT_EQ(std::setvbuf(f, small, _IOFBF, buffer), 0);
    }
    std::string expected;
    size_t from = 0;
    for (const write_case& w : writes) {
      EXPECT_EQ(zelk_fst_fwrite(data.data() + from, w.size, w.count, f), w.count) << w.size << "x" << w.count;
      expected.append(data, from, w.size * w.count);
      from = (from + 7) % 20;
    }
    std::rewind(f);
    std::string got(expected.size() + 1, '\0');
    got.resize(std::fread(got.data(), 1, got.size(), f));
    EXPECT_EQ(got, expected) << "buffer " << buffer;
    zelk_fst_fclose(f);
    EXPECT_EQ(zelk_fst_io_failed, 0);
  }
}

// A small write that cannot reach the device is recorded at once, and writes no item.
TEST_F(fst_io, small_write_failure_recorded) {
  FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(zelk_fst_fwrite("abcd", 4, 1, f), 0u);
  EXPECT_EQ(zelk_fst_io_failed, 1);
  std::fclose(f);
}

// The pointer given is cleared by the first failure, or at once after one; a reset drops it.
TEST_F(fst_io, failure_clears_fed_pointer) {
  int writer = 0;
  void* fed = &writer;
  zelk_fst_io_clear_on_failure(&fed);
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  zelk_fst_fwrite("ab", 1, 2, f);
  EXPECT_EQ(fed, &writer);  // no failure
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  zelk_fst_fwrite("abcd", 4, 1, full);
  EXPECT_EQ(fed, nullptr);
  void* late = &writer;
  zelk_fst_io_clear_on_failure(&late);  // given after the failure
  EXPECT_EQ(late, nullptr);
  zelk_fst_io_reset();
  fed = &writer;
  zelk_fst_fwrite("abcd", 4, 1, full);
  EXPECT_EQ(fed, &writer);  // no longer registered
  EXPECT_EQ(zelk_fst_io_failed, 1);
  std::fclose(full);
  zelk_fst_fclose(f);
}

TEST_F(fst_io, empty_writes_not_failures) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  zelk_fst_fwrite("", 0, 1, f);
  char c;
  zelk_fst_fread(&c, 0, 1, f);
  zelk_fst_fclose(f);
  EXPECT_EQ(zelk_fst_io_failed, 0);
}

// A mapping longer than its file would fault when touched: memory of its own is given instead.
TEST_F(fst_io, short_file_never_mapped) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputc('x', f);
  std::fflush(f);
  const size_t len = 1 << 16;
  auto* p = static_cast<volatile char*>(zelk_fst_mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(f), 0));
  ASSERT_NE(static_cast<void*>(const_cast<char*>(p)), MAP_FAILED);
  p[len - 1] = 1;  // no fault
  EXPECT_EQ(zelk_fst_io_failed, 1);
  zelk_fst_munmap(const_cast<char*>(p), len);
  std::fclose(f);
}

// Temporary files go to the directory given, and leave no name behind.
TEST_F(fst_io, tmpfile_in_directory) {
  char dir[] = "/tmp/zelk-fst-io-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  zelk_fst_io_set_tmpdir(dir);
  FILE* f = zelk_fst_tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(rmdir(dir), 0);  // already empty
  zelk_fst_fclose(f);
  zelk_fst_io_set_tmpdir("/nonexistent");
  EXPECT_EQ(zelk_fst_tmpfile(), nullptr);
  EXPECT_EQ(zelk_fst_io_failed, 1);
}

// The library's zlib tables, packed by the packer of repeats or by zlib: each unpacks to its
// source with zlib, fits the room given (the library gives the source's length, and writes the
// table unpacked when it does not fit) and writes nothing past it.
TEST_F(fst_io, packed_tables_unpack_to_their_source) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
  auto varint = [](bytes& b, uint64_t v) {
    for (; v >> 7; v >>= 7)
      b.push_back(uint8_t(v | 0x80));
    b.push_back(uint8_t(v));
  };
  struct table_case {
    const char* name;
    bytes data;
    bool repeats;  // a time table: packs to a small part of itself
  };
  std::vector<table_case> cases;
  cases.push_back({"empty", {}, false});
  cases.push_back({"one byte", {'a'}, false});
  cases.push_back({"four bytes", {1, 2, 3, 4}, false});
  {
    bytes b;
    for (int i = 0; i < 100000; ++i)
      varint(b, 5000000);  // a clock's half period in femtoseconds
    cases.push_back({"one step repeated", b, true});
  }
  {
    bytes b;
    for (int i = 0; i < 50000; ++i) {
      varint(b, i % 7 == 0 ? 1000 : 5000000);
      varint(b, 3);
      if (i % 1001 == 0)
        varint(b, uint64_t(i) * 977);
    }
    cases.push_back({"steps of a few kinds", b, true});
  }
  cases.push_back({"one byte repeated", bytes(70000, 0x5a), true});
  {
    bytes b;
    for (int i = 0; i < 3 * 256; ++i)
      b.push_back(uint8_t(i));
    cases.push_back({"every byte value, three times", b, false});
  }
  for (size_t period : {size_t(32767), size_t(32768), size_t(32769), size_t(40000)}) {
    bytes b;
    for (size_t i = 0; i < period; ++i)
      b.push_back(next());
    b.insert(b.end(), b.begin(), b.end());
    cases.push_back({"random block twice, at the window's edge and beyond", b, false});
  }
  {
    bytes b;
    for (int i = 0; i < 10000; ++i)
      b.push_back(next());
    cases.push_back({"random bytes", b, false});
  }
  {
    bytes b;  // matches of every length, at distances near and far
    for (int i = 0; i < 4000; ++i)
      b.push_back(next() & 0x3f);
    for (size_t len = 3; len <= 300; ++len) {
      const size_t from = (len * 7919) % (b.size() - len);
      b.insert(b.end(), b.begin() + long(from), b.begin() + long(from + len));
      b.push_back(next());
    }
    cases.push_back({"matches of every length", b, false});
  }
  const size_t guard = 64;
  for (const auto& c : cases) {
    const unsigned long n = c.data.size();
    for (bool library_room : {true, false}) {
      for (bool through_zlib : {false, true}) {
        const unsigned long room = library_room ? n : compressBound(n);
        bytes out(room + guard, 0xee);
        unsigned long len = room;
        const int rc = through_zlib ? zelk_fst_compress2(out.data(), &len, c.data.data(), n, 9)
                                    : zelk_fst_deflate_repeats(out.data(), &len, c.data.data(), n);
        const std::string what = std::string(c.name) + (library_room ? ", the source's room" : ", zlib's room") +
                                 (through_zlib ? ", compress2" : ", repeats");
        EXPECT_EQ(bytes(out.begin() + long(room), out.end()), bytes(guard, 0xee)) << what;
        if (c.repeats || (!library_room && through_zlib)) {
          EXPECT_EQ(rc, Z_OK) << what;  // zlib's bound always fits
        }
        if (rc != Z_OK) {
          EXPECT_EQ(rc, Z_BUF_ERROR) << what;
          continue;
        }
        EXPECT_LE(len, room) << what;
        if (c.repeats) {
          EXPECT_LT(len, n / 50) << what;
        }
        bytes back(n + 1);
        unsigned long back_len = back.size();
        ASSERT_EQ(uncompress(back.data(), &back_len, out.data(), len), Z_OK) << what;
        back.resize(back_len);
        EXPECT_EQ(back, c.data) << what;
      }
    }
  }
}

// The packer's check sum is zlib's, for lengths around its steps of sixteen bytes and of a
// reduction, at every alignment, for the largest bytes and for any.
TEST_F(fst_io, check_sum_is_zlibs) {
  uint32_t seed = 777;
  bytes any(3 * 5552 + 64), largest(any.size(), 0xff);
  for (auto& b : any)
    b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  for (const bytes* data : {&any, &largest}) {
    for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(31), size_t(5551),
                     size_t(5552), size_t(5553), size_t(2 * 5552 + 17), size_t(3 * 5552 + 32)}) {
      for (size_t offset = 0; offset < 16; offset += 5) {
        const unsigned char* p = data->data() + offset;
        EXPECT_EQ(zelk_fst_adler32(p, n), uint32_t(adler32(1, p, uInt(n)))) << n << " at " << offset;
      }
    }
  }
}

}  // namespace
