// The secondary stack: chunking, marks and releases, alignment, and the per-process choice of
// stack made by the entry points.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qon-processes.hh"
#include "qon-stack2.hh"
#include "qon-unithread.hh"
#include "zelk.h"
#include "support/capture.hh"

namespace {

using namespace qon::stack2;

bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// Walks the next links from first_chunk, so the result is in index order. Tests compare two such
// vectors to prove that the very same chunks are still linked, not just equally many.
std::vector<chunk_type*> chunks(stack2_type* s) {
  std::vector<chunk_type*> v;
  for (chunk_type* c = s->first_chunk; c != nullptr; c = c->next)
    v.push_back(c);
  return v;
}

// Checks the chain invariant: consecutive indexes from 1, last_chunk is the end.
void expect_chain(stack2_type* s) {
  // Indexes run on across chunks without a gap: if one chunk ends at 8192, the next must start at
  // 8193, whatever its length.
  uint64_t next_first = 1;
  chunk_type* last = nullptr;
  for (chunk_type* c : chunks(s)) {
    EXPECT_EQ(c->first, next_first);
    EXPECT_GE(c->last, c->first);
    next_first = c->last + 1;
    last = c;
  }
  // For an empty chain last stays null, so last_chunk would have to be null too.
  EXPECT_EQ(s->last_chunk, last);
  EXPECT_GE(s->top, 1u);
  // top is the index of the next free byte, so one past the end of the final chunk is legal and
  // means that chunk is full.
  EXPECT_LE(s->top, next_first);
}

// gtest builds a new fixture object for each test, so each one starts with its own stack from
// create() and gives it back in TearDown.
class stack2_test : public ::testing::Test {
 protected:
  stack2_type* s = create();
  void TearDown() override { destroy(s); }
};

TEST_F(stack2_test, stack2_fresh) {
  EXPECT_TRUE(is_empty(s));
  EXPECT_TRUE(is_empty(nullptr));
  EXPECT_EQ(s->top, 1u);
  ASSERT_EQ(chunks(s).size(), 1u);
  EXPECT_EQ(s->first_chunk->first, 1u);
  EXPECT_EQ(s->first_chunk->last, 8192u);

  char* a = static_cast<char*>(allocate(s, 1));
  EXPECT_EQ(a, s->first_chunk->data());
  // Sizes are rounded up to a multiple of 16: one byte moves top from 1 to 17.
  EXPECT_EQ(s->top, 17u);
  EXPECT_FALSE(is_empty(s));
  char* b = static_cast<char*>(allocate(s, 16));
  EXPECT_EQ(b, a + 16);
  EXPECT_EQ(s->top, 33u);
}

// 9000 rounds up to 9008, more than a default chunk of 8192 holds, so the new chunk is exactly
// 9008 long. The unused first chunk is skipped whole, and top jumps from 1 to 8193 before the
// block is added.
TEST_F(stack2_test, stack2_large_request_gets_own_chunk) {
  char* p = static_cast<char*>(allocate(s, 9000));
  auto c = chunks(s);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(p, c[1]->data());
  EXPECT_EQ(c[1]->first, 8193u);
  EXPECT_EQ(c[1]->length(), 9008u);
  EXPECT_EQ(s->top, 8193u + 9008u);
  expect_chain(s);
}

// 8144 is already a multiple of 16 and leaves 48 bytes. The next request needs 112, so it goes to
// a new chunk instead of being split, and the 48 bytes stay unused.
TEST_F(stack2_test, stack2_short_rest_appends_default_chunk) {
  allocate(s, 8192 - 48);
  EXPECT_EQ(s->top, 8192u - 48 + 1);
  char* p = static_cast<char*>(allocate(s, 100));
  auto c = chunks(s);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(p, c[1]->data());
  EXPECT_EQ(c[1]->length(), 8192u);
  char* q = static_cast<char*>(allocate(s, 100));
  EXPECT_EQ(q, p + 112);
  EXPECT_EQ(chunks(s).size(), 2u);
  expect_chain(s);
}

// The mark is 4001, leaving 4192 bytes in the first chunk. After the release a request for 5000,
// rounded to 5008, does not fit there but does fit in the second chunk, which is still linked and
// is used again.
TEST_F(stack2_test, stack2_release_reuses_next_chunk) {
  allocate(s, 4000);
  const uint64_t m = mark(s);
  allocate(s, 4000);
  allocate(s, 4000);  // second chunk, 8192 long
  auto before = chunks(s);
  ASSERT_EQ(before.size(), 2u);

  release(s, m);
  EXPECT_EQ(chunks(s), before);  // release frees nothing
  char* p = static_cast<char*>(allocate(s, 5000));
  EXPECT_EQ(p, before[1]->data());
  EXPECT_EQ(s->top, 8193u + 5008);
  EXPECT_EQ(chunks(s), before);
}

// After the release 4192 bytes are left in the first chunk, and both later chunks hold only 8192.
// A request for 10000 fits in none of them, so they are dropped and one chunk of 10000 takes their
// place, again starting at 8193 to keep the indexes consecutive.
TEST_F(stack2_test, stack2_too_small_later_chunks_replaced) {
  allocate(s, 4000);
  const uint64_t m = mark(s);
  allocate(s, 8000);  // second chunk
  allocate(s, 8000);  // third chunk
  ASSERT_EQ(chunks(s).size(), 3u);

  release(s, m);
  char* p = static_cast<char*>(allocate(s, 10000));
  auto c = chunks(s);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(p, c[1]->data());
  EXPECT_EQ(c[1]->first, 8193u);
  EXPECT_EQ(c[1]->length(), 10000u);
  EXPECT_EQ(s->top, 8193u + 10000);
  expect_chain(s);
}

// Marks are released in reverse order. Going back to b puts top where it was before the 24-byte
// block, so the same request returns the same address; going back to a empties the stack.
TEST_F(stack2_test, stack2_marks_nest) {
  const uint64_t a = mark(s);
  allocate(s, 40);
  const uint64_t b = mark(s);
  void* after_b = allocate(s, 24);
  allocate(s, 300);
  release(s, b);
  EXPECT_EQ(allocate(s, 24), after_b);
  release(s, a);
  EXPECT_TRUE(is_empty(s));
}

// A zero-size request returns the address at top without moving it.
TEST_F(stack2_test, stack2_zero_size) {
  allocate(s, 32);
  void* p = allocate(s, 0);
  EXPECT_EQ(p, s->first_chunk->data() + 32);
  EXPECT_EQ(s->top, 33u);

  // Top one past the last chunk: a chunk is appended and top stays at its first.
  allocate(s, 8192 - 32);
  EXPECT_EQ(s->top, 8193u);
  p = allocate(s, 0);
  auto c = chunks(s);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(p, c[1]->data());
  EXPECT_EQ(s->top, 8193u);
}

// Every block is 16-byte aligned in memory and lies inside the data of one chunk.
TEST_F(stack2_test, stack2_alignment_absolute) {
  std::vector<uint64_t> marks;
  uint32_t size = 0;
  for (int i = 0; i < 2000; ++i) {
    // A fixed pseudo-random sequence; the unsigned arithmetic wraps, so each run sees the same
    // sizes.
    size = (size * 1103515245u + 12345u) % 12000u;
    if (i % 7 == 0)
      marks.push_back(mark(s));
    // The newest mark is released first, so the marks still held never lie above top.
    if (i % 11 == 0 && !marks.empty()) {
      release(s, marks.back());
      marks.pop_back();
    }
    // Multiples of 5 are used in full, up to 11995, which forces chunks longer than the default;
    // other sizes are cut to below 200 to fill chunks bit by bit.
    char* p = static_cast<char*>(allocate(s, size % 5 == 0 ? size : size % 200));
    ASSERT_TRUE(aligned16(p)) << i;
    bool inside = false;
    for (chunk_type* c : chunks(s))
      inside |= p >= c->data() && p < c->data() + c->length();
    ASSERT_TRUE(inside) << i;
  }
  expect_chain(s);
}

// Each EXPECT_DEATH statement runs in a child process, so the test itself survives the abort.
TEST(stack2, stack2_null_stack_bad) {
  EXPECT_DEATH(mark(nullptr), "");
  EXPECT_DEATH(release(nullptr, 1), "");
}

std::string dump_text(stack2_type* s) {
  return written([&](FILE* f) { dump_stack2(s, f); });
}

std::string hex(uint64_t v) {
  // Sixteen digits and the terminating null.
  char b[17];
  snprintf(b, sizeof b, "%016" PRIX64, v);
  return b;
}
// Pointers, including a plain nullptr, come here and print as 16 digits like the numbers.
std::string hex(const void* p) { return hex(uint64_t(reinterpret_cast<uintptr_t>(p))); }

TEST_F(stack2_test, stack2_dump) {
  EXPECT_EQ(dump_text(nullptr), "Stack 2 at 0000000000000000\n");
  allocate(s, 9000);
  auto c = chunks(s);
  // top is 17201 here, one more than the last index of the second chunk, 17200.
  std::string expected = "Stack 2 at " + hex(s) + "\n" + "First Chunk at " + hex(c[0]) +
                         ", last chunk at " + hex(c[1]) + ", top at " + hex(8193 + 9008) + "\n";
  expected += "Chunk " + hex(c[0]) + ": first: " + hex(1) + ", last: " + hex(8192) +
              ", len: " + hex(8192) + ", next = " + hex(c[1]) + "\n";
  expected += "Chunk " + hex(c[1]) + ": first: " + hex(8193) + ", last: " + hex(8193 + 9008 - 1) +
              ", len: " + hex(9008) + ", next = " + hex(nullptr) + "\n";
  EXPECT_EQ(dump_text(s), expected);
}

// The entry points act on the current process, with fake process records.
class stack2_entry : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = qon::unithread::current_process;
    // The common stack outlives a single test, so it is set up only if no earlier test has done
    // so.
    if (qon::unithread::common_stack2 == nullptr)
      qon::unithread::init_package();
  }
  // The tests point current_process at local records, which are gone once the test body returns.
  void TearDown() override { qon::unithread::current_process = saved_; }
  // Value initialization leaves stack2 null, so the record has no stack until its first mark.
  static qon::processes::process_type make(qon::processes::process_state state) {
    qon::processes::process_type p{};
    p.state = state;
    return p;
  }
  qon::processes::process_type* saved_ = nullptr;
};

// Two sensitized processes work on one stack in turn. The 20 bytes of elab take 32, so p1 marks at
// m + 32. p1 must release before elab does, which brings top back to m.
TEST_F(stack2_entry, stack2_sensitized_share_common_stack) {
  auto elab = make(qon::processes::STATE_SENSITIZED);
  auto p1 = make(qon::processes::STATE_SENSITIZED);
  stack2_type* common = qon::unithread::get_common_stack2();
  ASSERT_NE(common, nullptr);

  __zelk_set_current_process(&elab);
  const uint64_t m = __zelk_stack2_mark();
  EXPECT_EQ(elab.stack2, common);
  EXPECT_EQ(m, common->top);
  void* a = __zelk_stack2_allocate(20);
  EXPECT_TRUE(aligned16(a));

  __zelk_set_current_process(&p1);
  const uint64_t m1 = __zelk_stack2_mark();
  EXPECT_EQ(p1.stack2, common);
  EXPECT_EQ(m1, m + 32);
  __zelk_stack2_release(m1);

  __zelk_set_current_process(&elab);
  __zelk_stack2_release(m);
  EXPECT_EQ(common->top, m);
}

TEST_F(stack2_entry, stack2_waiting_process_keeps_own_stack) {
  auto w = make(qon::processes::STATE_READY);
  auto w2 = make(qon::processes::STATE_WAIT);
  auto sens = make(qon::processes::STATE_SENSITIZED);
  stack2_type* common = qon::unithread::get_common_stack2();
  // Other tests may have used the common stack, so its top is compared with this value rather than
  // with 1.
  const uint64_t common_top = common->top;

  __zelk_set_current_process(&w);
  EXPECT_EQ(qon_get_current_process(), &w);
  EXPECT_EQ(__zelk_stack2_mark(), 1u);
  stack2_type* own = w.stack2;
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, common);
  __zelk_stack2_allocate(100);  // kept across the suspension below
  // 100 rounds up to 112, so top goes from 1 to 113.
  EXPECT_EQ(own->top, 113u);

  __zelk_set_current_process(&w2);
  __zelk_stack2_mark();
  EXPECT_NE(w2.stack2, own);
  EXPECT_NE(w2.stack2, common);

  __zelk_set_current_process(&sens);
  __zelk_stack2_mark();
  EXPECT_EQ(sens.stack2, common);
  EXPECT_EQ(common->top, common_top);

  // The choice never changes, whatever the state at later marks.
  w.state = qon::processes::STATE_SENSITIZED;
  __zelk_set_current_process(&w);
  // The mark finds the block allocated before the switches still in place; a new choice by state
  // would have given the common stack instead.
  EXPECT_EQ(__zelk_stack2_mark(), 113u);
  EXPECT_EQ(w.stack2, own);
  __zelk_stack2_release(1);
  EXPECT_TRUE(is_empty(own));
  // The test destroys the two private stacks itself, as the process records are plain locals. The
  // common stack must stay for other tests.
  destroy(own);
  destroy(w2.stack2);
}

TEST_F(stack2_entry, stack2_no_current_process_bad) {
  __zelk_set_current_process(nullptr);
  EXPECT_DEATH(__zelk_stack2_mark(), "");
  EXPECT_DEATH(__zelk_stack2_allocate(8), "");
  EXPECT_DEATH(__zelk_stack2_release(1), "");
}

TEST(unithread, unithread_layer) {
  int32_t counter = 1;
  // The result is the value before the increment.
  EXPECT_EQ(qon::unithread::atomic_inc(&counter), 1);
  EXPECT_EQ(counter, 2);

  struct node {
    node* next;
  } a{nullptr}, b{nullptr};
  node* head = nullptr;
  // Returns the previous head, null for an empty list, and makes the new node the head.
  EXPECT_EQ(qon::unithread::atomic_insert(&head, &a), nullptr);
  EXPECT_EQ(qon::unithread::atomic_insert(&head, &b), &a);
  EXPECT_EQ(head, &b);

  // Static so that the lambda can reach it without a capture; it is reset below because it keeps
  // its value if the test is repeated in one process.
  static int calls;
  calls = 0;
  qon::unithread::run_parallel([] { ++calls; });
  EXPECT_EQ(calls, 1);
}

}  // namespace
