// Small helpers shared by the decoder tests.
#pragma once

#include <irdecode/uir.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace irtest {

// What a parser wrote; bytes it did not touch keep the fill value.
struct decoded {
  int count = 0;
  std::array<uint8_t, 32> out{};
};

constexpr uint8_t untouched = 0xee;

inline decoded run(uir_decode_fn fn, const std::vector<uint32_t>& record) {
  decoded d;
  d.out.fill(untouched);
  d.count = fn(record.data(), d.out.data());
  return d;
}

inline std::vector<uint8_t> bytes(const decoded& d, size_t n) { return {d.out.begin(), d.out.begin() + ptrdiff_t(n)}; }

inline std::vector<uint8_t> le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// One timing of a transmitter and the window the decoder must accept it in.
template <typename Timing>
struct edge {
  const char* name;
  uint32_t Timing::*field;
  uint32_t lo, hi;
};

// Both bounds of every window are inside, one past them outside: decode()
// gets the transmitter's timing with one value moved to the edge.
template <typename Timing, typename Decode>
void expect_inclusive_windows(std::initializer_list<edge<Timing>> edges, Decode decode, int count,
                              const std::vector<uint8_t>& head) {
  for (const edge<Timing>& e : edges) {
    for (uint32_t v : {e.lo, e.hi, e.lo - 1, e.hi + 1}) {
      Timing t;
      t.*e.field = v;
      const decoded d = decode(t);
      const bool inside = v >= e.lo && v <= e.hi;
      EXPECT_EQ(d.count, inside ? count : 0) << e.name << " = " << v;
      if (inside) {
        EXPECT_EQ(bytes(d, head.size()), head) << e.name << " = " << v;
      }
    }
  }
}

}  // namespace irtest
