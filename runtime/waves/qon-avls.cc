#include "qon-avls.hh"

#include <algorithm>
#include <utility>

#include "qon-errors.hh"

namespace qon::avls {

int32_t get_height(node_array arr, int32_t n) { return n == avl_nil ? 0 : arr[n].height; }

void compute_height(node_array arr, int32_t n) {
  arr[n].height = 1 + std::max(get_height(arr, arr[n].left), get_height(arr, arr[n].right));
}

// The left child's value moves to the top of the subtree; node r stays the subtree root.
void simple_rotate_left(node_array arr, int32_t r) {
  tree_node& rn = arr[r];
  int32_t c = rn.left;
  tree_node& cn = arr[c];
  rn.left = cn.left;
  cn.left = cn.right;
  cn.right = rn.right;
  rn.right = c;
  std::swap(rn.value, cn.value);
  compute_height(arr, c);
  compute_height(arr, r);
}

void simple_rotate_right(node_array arr, int32_t r) {
  tree_node& rn = arr[r];
  int32_t c = rn.right;
  tree_node& cn = arr[c];
  rn.right = cn.right;
  cn.right = cn.left;
  cn.left = rn.left;
  rn.left = c;
  std::swap(rn.value, cn.value);
  compute_height(arr, c);
  compute_height(arr, r);
}

void double_rotate_left(node_array arr, int32_t r) {
  simple_rotate_right(arr, arr[r].left);
  simple_rotate_left(arr, r);
}

void double_rotate_right(node_array arr, int32_t r) {
  simple_rotate_left(arr, arr[r].right);
  simple_rotate_right(arr, r);
}

// Rebalancing happens at most once, at the first node found out of balance on the way back up;
// an equal value found below returns at once and touches nothing.
int32_t insert(node_array arr, compare_callback cmp, int32_t n, int32_t r) {
  int32_t c = cmp(arr[n].value, arr[r].value);
  if (c == 0)
    return r;
  if (c < 0) {
    if (arr[r].left == avl_nil) {
      arr[r].left = n;
      compute_height(arr, r);
      return n;
    }
    int32_t res = insert(arr, cmp, n, arr[r].left);
    if (res != n)
      return res;
    int32_t l = arr[r].left;
    if (get_height(arr, l) - get_height(arr, arr[r].right) == 2) {
      if (get_height(arr, arr[l].left) > get_height(arr, arr[l].right))
        simple_rotate_left(arr, r);
      else
        double_rotate_left(arr, r);
    } else {
      compute_height(arr, r);
    }
    return n;
  }
  if (arr[r].right == avl_nil) {
    arr[r].right = n;
    compute_height(arr, r);
    return n;
  }
  int32_t res = insert(arr, cmp, n, arr[r].right);
  if (res != n)
    return res;
  int32_t rr = arr[r].right;
  if (get_height(arr, rr) - get_height(arr, arr[r].left) == 2) {
    if (get_height(arr, arr[rr].right) > get_height(arr, arr[rr].left))
      simple_rotate_right(arr, r);
    else
      double_rotate_right(arr, r);
  } else {
    compute_height(arr, r);
  }
  return n;
}

// For n = 1 the node compares equal to itself: 1 comes back and becomes the root as it is.
int32_t get_node(node_array arr, compare_callback cmp, int32_t n) {
  if (arr.first != avl_root || arr.last != n)
    errors::internal_error("avls.get_node");
  return insert(arr, cmp, n, avl_root);
}

int32_t find_node(node_array arr, compare_callback cmp, int32_t value) {
  if (arr.last < avl_root)
    return avl_nil;
  int32_t n = avl_root;
  while (n != avl_nil) {
    int32_t c = cmp(value, arr[n].value);
    if (c == 0)
      return n;
    n = c < 0 ? arr[n].left : arr[n].right;
  }
  return avl_nil;
}

}  // namespace qon::avls
