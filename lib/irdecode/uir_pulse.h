// Shared pieces of the protocol parsers: timing windows, the durations of
// a record and bounded bit stores.
#pragma once

#include <irdecode/uir.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace uir {

// Inclusive bounds tested in unsigned arithmetic, so a duration below lo
// wraps and fails.
struct window {
  uint32_t lo, hi;
  constexpr bool holds(uint32_t d) const { return d - lo < hi - lo + 1; }
};

inline std::span<const uint32_t> durations(const uint32_t* record) {
  return {record + UIR_RECORD_HEADER_WORDS, record[0] - UIR_RECORD_HEADER_WORDS};
}

inline uint32_t kernel_time(const uint32_t* record) { return record[1]; }

// Bit i of a buffer, least significant bit of byte 0 first; bits past the
// buffer are dropped.
inline void set_bit_lsb_first(std::span<uint8_t> buf, unsigned i) {
  if (i / 8 < buf.size()) buf[i / 8] |= uint8_t(1u << (i % 8));
}

// Bit i of a buffer, most significant bit of byte 0 first.
inline void set_bit_msb_first(std::span<uint8_t> buf, unsigned i) {
  if (i / 8 < buf.size()) buf[i / 8] |= uint8_t(0x80u >> (i % 8));
}

}  // namespace uir
