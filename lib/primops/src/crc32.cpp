// crc32a with ordinary table loads, and the table as a data object.
#include "internal.h"

namespace {

constexpr uint32_t kPoly = 0x04C11DB7u;

constexpr uint32_t table_entry(uint32_t i) {
  uint32_t c = i << 24;
  for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ kPoly : c << 1;
  return c;
}

}  // namespace

#define E1(i) table_entry(i)
#define E4(i) E1(i), E1(i + 1), E1(i + 2), E1(i + 3)
#define E16(i) E4(i), E4(i + 4), E4(i + 8), E4(i + 12)
#define E64(i) E16(i), E16(i + 16), E16(i + 32), E16(i + 48)

extern "C" {

const uint32_t crc32_tab[256] = {E64(0), E64(64), E64(128), E64(192)};

// MSB first, init 0xFFFFFFFF, no final inversion; len <= 0 reads nothing.
uint32_t crc32a(const uint8_t* data, int len, const uint32_t* table) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t* end = data + (len > 0 ? len : 0); data != end; ++data) {
    __builtin_prefetch(data + 32);
    crc = (crc << 8) ^ table[(crc >> 24) ^ *data];
  }
  return crc;
}

}  // extern "C"
