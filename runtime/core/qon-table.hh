// qon.table: a growable table of elements indexed from a fixed first index.
#ifndef QON_TABLE_HH
#define QON_TABLE_HH

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace qon {

// Entry i lives at table[i - first]. The storage is one malloc block that may move whenever the
// table grows: callers never keep the address of an entry across a growing operation.
template <typename T, int32_t LowBound, int32_t Initial>
struct table {
  static_assert(std::is_trivially_copyable_v<T>, "entries are moved with realloc");
  static_assert(Initial > 0);
  static constexpr int32_t first = LowBound;

  T* storage = nullptr;              // the entries, index first at storage[0]
  int32_t last_val = LowBound - 1;   // last used index
  int32_t max = LowBound - 1;        // last allocated index

  // Storage grown before (by a caller that appended first) is given back, not lost.
  void init() {
    std::free(storage);
    last_val = first - 1;
    max = first + Initial - 1;
    storage = static_cast<T*>(std::malloc(sizeof(T) * Initial));
  }

  T& operator[](int32_t i) { return storage[i - first]; }
  const T& operator[](int32_t i) const { return storage[i - first]; }
  T* data() { return storage; }

  int32_t last() const { return last_val; }
  int32_t length() const { return last_val - first + 1; }
  bool has_room() const { return last_val < max; }  // the next increment_last does not grow it

  void increment_last() {
    ++last_val;
    if (last_val > max) [[unlikely]]
      resize();
  }
  void decrement_last() { --last_val; }
  void increment_last_in_room() { ++last_val; }  // after has_room: nothing to grow
  void append(const T& el) {
    increment_last();
    storage[last_val - first] = el;
  }
  void set_last(int32_t index) {
    last_val = index;
    if (last_val > max) [[unlikely]]
      resize();
  }
  // Shrinks the storage to the used entries. An empty table keeps one entry of storage so that
  // growth from it doubles instead of looping on a zero size.
  void release() {
    max = last_val < first ? first : last_val;
    storage = static_cast<T*>(std::realloc(storage, sizeof(T) * (max - first + 1)));
  }
  void free() {
    std::free(storage);
    storage = nullptr;
    max = first - 1;
    last_val = first - 1;
  }

 private:
  __attribute__((cold, noinline)) void resize() {
    int64_t n = int64_t(max) - first + 1;
    if (n < 1)
      n = 1;
    while (int64_t(first) + n - 1 < last_val)
      n *= 2;
    max = int32_t(first + n - 1);
    storage = static_cast<T*>(std::realloc(storage, sizeof(T) * n));
  }
};

}  // namespace qon

#endif
