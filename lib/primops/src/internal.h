// Helpers shared by the library's C++ units; nothing here is exported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "primops.h"

namespace primops {

constexpr int kBlock = 32;
constexpr uintptr_t kBlockMask = kBlock - 1;

inline uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
inline bool block_aligned(const void* p) { return (addr(p) & kBlockMask) == 0; }
inline bool word_aligned(const void* p) { return (addr(p) & 3) == 0; }

// The byte v replicated into all four bytes of a word.
constexpr uint32_t pattern_of(int v) { return (static_cast<uint32_t>(v) & 0xFFu) * 0x01010101u; }

constexpr uint32_t rotr(uint32_t x, unsigned n) {
  n &= 31;
  return n ? (x >> n) | (x << (32 - n)) : x;
}
constexpr uint32_t rotl(uint32_t x, unsigned n) {
  n &= 31;
  return n ? (x << n) | (x >> (32 - n)) : x;
}

// Rotate by 16, then swap the bytes of each halfword (rotr + wsbh on the core).
constexpr uint32_t swap_bytes(uint32_t x) {
  const uint32_t y = rotr(x, 16);
  return ((y & 0x00FF00FFu) << 8) | ((y >> 8) & 0x00FF00FFu);
}

// Words of memory that may be unaligned or alias bytes of another type.
inline uint32_t load_word(const uint8_t* p) {
  uint32_t w;
  __builtin_memcpy(&w, p, 4);
  return w;
}
inline void store_word(uint8_t* p, uint32_t w) { __builtin_memcpy(p, &w, 4); }

// The scan kernel's block test: some byte of the block equals the pattern's.
// For t = w ^ pattern the high bit of each lane of (0x01010100 - t) | t is
// clear exactly at the first zero lane of t.
inline bool block_holds(const uint8_t* p, uint32_t pattern) {
  uint32_t acc = 0x80808080u;
  for (int i = 0; i < kBlock; i += 4) {
    const uint32_t t = load_word(p + i) ^ pattern;
    acc &= (0x01010100u - t) | t;
  }
  return acc != 0x80808080u;
}

inline const uint8_t* scan_blocks(const uint8_t* p, uint32_t pattern, int n) {
  for (int block = 0; block <= n; ++block, p += kBlock)
    if (block_holds(p, pattern)) return p;
  return p;
}

}  // namespace primops
