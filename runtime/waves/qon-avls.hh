// qon.avls: a balanced binary search tree (AVL) kept inside a caller's array of nodes.
//
// Nodes refer to each other by index, so the tree survives the array being reallocated and needs
// no allocation of its own. Node 1 is the root for the tree's whole life: rotations exchange
// values between nodes instead of moving the root.
#ifndef QON_AVLS_HH
#define QON_AVLS_HH

#include <cstdint>

namespace qon::avls {

inline constexpr int32_t avl_nil = 0;   // no node; its height is 0
inline constexpr int32_t avl_root = 1;  // the root of every tree

struct tree_node {
  int32_t value;   // the caller's value (an index into its own table)
  int32_t left;    // subtree of smaller values, avl_nil when empty
  int32_t right;   // subtree of greater values, avl_nil when empty
  int32_t height;  // height of the subtree rooted here, 1 for a leaf
};

// The caller's nodes with their bounds; node i is nodes[i - first].
struct node_array {
  tree_node* nodes;  // storage of node first
  int32_t first;     // first index (1 for a well-formed tree)
  int32_t last;      // last index
  tree_node& operator[](int32_t i) const { return nodes[i - first]; }
};

// Negative when the first value (the new or searched one) orders before the node's value, 0 when
// they are equal, positive otherwise.
using compare_callback = int32_t (*)(int32_t value, int32_t node_value);

// Links node n (the last of the array, bounds (1, n)) into the tree and returns n, or returns the
// node whose value equals that of n; n is then left unlinked for the caller to drop.
int32_t get_node(node_array arr, compare_callback cmp, int32_t n);
// The node whose value equals value, or avl_nil.
int32_t find_node(node_array arr, compare_callback cmp, int32_t value);

// The steps of get_node.
int32_t insert(node_array arr, compare_callback cmp, int32_t n, int32_t r);
int32_t get_height(node_array arr, int32_t n);
void compute_height(node_array arr, int32_t n);
void simple_rotate_right(node_array arr, int32_t r);
void simple_rotate_left(node_array arr, int32_t r);
void double_rotate_right(node_array arr, int32_t r);
void double_rotate_left(node_array arr, int32_t r);

}  // namespace qon::avls

#endif
