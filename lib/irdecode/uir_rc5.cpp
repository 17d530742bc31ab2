// RC5: 14 Manchester bits of 889 us half-bits, a 1 sent as space then mark.
// The record starts at the first start bit's mark and lacks the final mark,
// which the parser puts back before walking the halves.
#include "uir_pulse.h"

#include <array>

namespace uir::rc5 {
namespace {

constexpr window short_half{667, 1111};
constexpr window long_half{1334, 2222};
constexpr unsigned frame_halves = 27;  // 28 less the idle first half
constexpr unsigned frame_bits = 14;
constexpr uint32_t code_mask = 0x1fff;

// Half-bit lengths (1 or 2) of the durations; at most frame_halves of them.
struct halves {
  std::array<uint8_t, frame_halves> len{};
  unsigned count = 0;
  unsigned total = 0;
};

bool classify(std::span<const uint32_t> d, halves& h) {
  for (uint32_t v : d) {
    uint8_t len;
    if (short_half.holds(v))
      len = 1;
    else if (long_half.holds(v))
      len = 2;
    else
      return false;
    if (h.total + len > frame_halves - 1) return false;  // a record of 27 halves still holds its final mark
    h.len[h.count++] = len;
    h.total += len;
  }
  return true;
}

void append(halves& h, uint8_t len) {
  h.len[h.count++] = len;
  h.total += len;
}

bool complete(halves& h) {
  switch (h.total) {
    case 24:
      append(h, 2);
      append(h, 1);
      return true;
    case 25:
      append(h, 1);
      append(h, 1);
      return true;
    case 26:
      append(h, 1);
      return true;
    default:
      return false;
  }
}

// Each step stands in a bit's second half, whose level is the bit's value.
bool walk(const halves& h, uint32_t& bits_out) {
  unsigned level = 1, emitted = 0, i = 0;
  uint32_t bits = 0;
  while (i < h.count && emitted < frame_bits) {
    bits = bits << 1 | level;
    emitted++;
    if (h.len[i] == 2) {
      level ^= 1;
      i += 1;
    } else if (i + 1 == h.count) {
      break;
    } else if (h.len[i + 1] == 2) {
      return false;
    } else {
      i += 2;
    }
  }
  bits_out = bits;
  return emitted == frame_bits;
}

}  // namespace
}  // namespace uir::rc5

extern "C" int uir_protocol_RC5_parse_data(const uint32_t* record, uint8_t* out) {
  using namespace uir::rc5;
  const auto d = uir::durations(record);
  if (d.empty()) return 0;
  halves h;
  uint32_t bits = 0;
  if (!classify(d, h) || !complete(h) || !walk(h, bits)) return 0;
  const uint32_t code = bits & code_mask;
  out[0] = uint8_t(code);
  out[1] = uint8_t(code >> 8);
  out[2] = 0;
  out[3] = 0;
  return 4;
}
