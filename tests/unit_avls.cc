// Array AVL trees: shapes after the rotations, duplicates, search, and the invariants over many
// insertions in orders that force every rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "qon-avls.hh"
#include "qon-errors.hh"
#include "qon-table.hh"

using qon::avls::tree_node;

namespace {

// Node values are indexes into keys, as the writer's values index its string table.
std::vector<int32_t> keys{0};
int compare_calls = 0;

int32_t key_compare(int32_t a, int32_t b) {
  ++compare_calls;
  return keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : 0;
}

struct avls_tree : testing::Test {
  qon::table<tree_node, 1, 4> nodes;  // small first capacity: insertions reallocate the array

  void SetUp() override {
    nodes.free();  // tests call SetUp again to start over
    nodes.init();
    keys.assign(1, 0);
    compare_calls = 0;
  }
  void TearDown() override { nodes.free(); }

  qon::avls::node_array arr() { return {nodes.data(), 1, nodes.last()}; }

  // Appends key as the caller does; returns the node get_node answers, dropping the appended
  // node again when the key was present.
  int32_t insert(int32_t key) {
    keys.push_back(key);
    int32_t k = int32_t(keys.size()) - 1;
    nodes.append({k, qon::avls::avl_nil, qon::avls::avl_nil, 1});
    int32_t res = qon::avls::get_node(arr(), key_compare, nodes.last());
    if (res != nodes.last()) {
      nodes.decrement_last();
      keys.pop_back();
    }
    return res;
  }
  int32_t find(int32_t key) {
    keys.push_back(key);
    int32_t res = qon::avls::find_node(arr(), key_compare, int32_t(keys.size()) - 1);
    keys.pop_back();
    return res;
  }
  int32_t key_at(int32_t n) { return keys[nodes[n].value]; }

  // Checks order, heights and balance below n; returns the height and appends keys in order.
  int32_t check(int32_t n, std::vector<int32_t>& in_order) {
    if (n == qon::avls::avl_nil)
      return 0;
    int32_t hl = check(nodes[n].left, in_order);
    in_order.push_back(key_at(n));
    int32_t hr = check(nodes[n].right, in_order);
    EXPECT_LE(std::abs(hl - hr), 1) << "node " << n;
    EXPECT_EQ(nodes[n].height, 1 + std::max(hl, hr)) << "node " << n;
    return nodes[n].height;
  }
};

TEST_F(avls_tree, avls_first_insert_is_root) {
  EXPECT_EQ(insert(42), 1);
  EXPECT_EQ(nodes[1].height, 1);
  EXPECT_EQ(nodes[1].left, 0);
  EXPECT_EQ(nodes[1].right, 0);
}

// Each order ends with node 1 holding 2, its left child holding 1 and its right child 3.
TEST_F(avls_tree, avls_three_insert_rotations) {
  const std::vector<std::vector<int32_t>> orders = {{1, 2, 3}, {3, 2, 1}, {1, 3, 2}, {3, 1, 2}};
  for (const auto& order : orders) {
    SetUp();
    for (int32_t v : order)
      insert(v);
    ASSERT_EQ(nodes.length(), 3);
    EXPECT_EQ(key_at(1), 2);
    EXPECT_EQ(nodes[1].height, 2);
    ASSERT_NE(nodes[1].left, 0);
    ASSERT_NE(nodes[1].right, 0);
    EXPECT_EQ(key_at(nodes[1].left), 1);
    EXPECT_EQ(key_at(nodes[1].right), 3);
    EXPECT_EQ(nodes[nodes[1].left].height, 1);
    EXPECT_EQ(nodes[nodes[1].right].height, 1);
    TearDown();
  }
  SetUp();
  // The ascending order puts the former nodes 2 and 3 at the children as the values moved.
  for (int32_t v : {1, 2, 3})
    insert(v);
  EXPECT_EQ(nodes[1].left, 2);
  EXPECT_EQ(nodes[1].right, 3);
}

TEST_F(avls_tree, avls_duplicate_changes_nothing) {
  for (int32_t v : {5, 3, 8, 1})
    insert(v);
  std::vector<tree_node> before(nodes.data(), nodes.data() + nodes.length());
  int32_t holder = find(3);
  ASSERT_NE(holder, 0);
  EXPECT_EQ(insert(3), holder);
  ASSERT_EQ(nodes.length(), 4);
  for (int32_t i = 1; i <= 4; ++i) {
    EXPECT_EQ(nodes[i].value, before[i - 1].value);
    EXPECT_EQ(nodes[i].left, before[i - 1].left);
    EXPECT_EQ(nodes[i].right, before[i - 1].right);
    EXPECT_EQ(nodes[i].height, before[i - 1].height);
  }
}

TEST_F(avls_tree, avls_find) {
  EXPECT_EQ(find(7), 0);
  EXPECT_EQ(compare_calls, 0);  // an empty array is not looked at
  for (int32_t v : {10, 20, 30, 40, 50, 25})
    insert(v);
  for (int32_t v : {10, 20, 25, 30, 40, 50}) {
    int32_t n = find(v);
    ASSERT_NE(n, 0) << v;
    EXPECT_EQ(key_at(n), v);
  }
  for (int32_t v : {0, 15, 27, 60})
    EXPECT_EQ(find(v), 0) << v;
}

// Ascending, descending, zig-zag and random orders with duplicates: the tree stays a balanced
// search tree holding each key once, and its height stays logarithmic.
TEST_F(avls_tree, avls_invariants_many_orders) {
  std::vector<std::vector<int32_t>> orders(4);
  for (int32_t i = 0; i < 1000; ++i) {
    orders[0].push_back(i);
    orders[1].push_back(1000 - i);
    orders[2].push_back(i % 2 ? i : 2000 - i);
  }
  std::mt19937 rng(7);
  for (int32_t i = 0; i < 3000; ++i)
    orders[3].push_back(int32_t(rng() % 1200));
  for (const auto& order : orders) {
    SetUp();
    for (int32_t v : order) {
      int32_t before = nodes.length();
      int32_t res = insert(v);
      // A new key answers its own node, whose value a rotation may have moved since; a present
      // key answers the node that holds it.
      if (nodes.length() > before)
        ASSERT_EQ(res, nodes.last());
      else
        ASSERT_EQ(key_at(res), v);
    }
    std::vector<int32_t> expected = order;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<int32_t> in_order;
    int32_t h = check(qon::avls::avl_root, in_order);
    EXPECT_EQ(in_order, expected);
    EXPECT_EQ(nodes.length(), int32_t(expected.size()));
    EXPECT_LE(h, 15);  // 1.44 log2(n) bounds an AVL tree of about 1000 nodes
    for (int32_t v : expected)
      ASSERT_EQ(key_at(find(v)), v);
    TearDown();
  }
}

TEST_F(avls_tree, avls_get_node_bounds_bad) {
  insert(1);
  insert(2);
  nodes.append({0, 0, 0, 1});
  // The node to insert must be the last one of the bounds, and the bounds must start at 1.
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        qon::avls::get_node({nodes.data(), 1, nodes.last()}, key_compare, 2);
      },
      testing::ExitedWithCode(1), ":internal error: avls.get_node\n");
  EXPECT_EXIT(
      {
        qon::errors::set_error_stream(stderr);
        qon::avls::get_node({nodes.data() + 1, 2, nodes.last()}, key_compare, nodes.last());
      },
      testing::ExitedWithCode(1), ":internal error: avls.get_node\n");
}

}  // namespace
