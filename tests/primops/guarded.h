// A byte arena with guard bytes around the region under test: every byte
// outside the region must keep its fill after the call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace primops_test {

constexpr uint8_t kGuard = 0xA5;

class Arena {
 public:
  // A 32-byte aligned region of size bytes with one guard line on each side.
  explicit Arena(int size)
      : storage_(static_cast<size_t>(std::max(size, 0)) + 4 * kLine),
        begin_(align(storage_.data() + kLine) - kLine),
        size_(static_cast<size_t>(std::max(size, 0)) + 2 * kLine) {
    fill(kGuard);
  }

  // The region's byte at offset (offsets of the region start 32-byte aligned).
  uint8_t* at(size_t offset) { return begin_ + kLine + offset; }

  void fill(uint8_t v) {
    for (size_t i = 0; i < size_; ++i) begin_[i] = v;
  }
  void fill_pattern(uint32_t seed) {
    for (size_t i = 0; i < size_; ++i) begin_[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 8)) ^ seed);
  }
  // The region with its guards, for comparing two arenas byte by byte.
  std::vector<uint8_t> raw() const { return {begin_, begin_ + size_}; }
  std::vector<uint8_t> snapshot() const { return raw(); }

 private:
  static constexpr size_t kLine = 32;
  static uint8_t* align(uint8_t* p) {
    return p + ((kLine - (reinterpret_cast<uintptr_t>(p) & (kLine - 1))) & (kLine - 1));
  }
  std::vector<uint8_t> storage_;
  uint8_t* begin_;
  size_t size_;
};

// First index where two arenas differ, or -1.
inline long first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

}  // namespace primops_test
