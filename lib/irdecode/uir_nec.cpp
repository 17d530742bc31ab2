// NEC: 9 ms header mark, 4.5 ms space, 32 pulse-distance bits (least
// significant first), or a 9 ms + 2.25 ms repeat burst for a held key.
#include "uir_pulse.h"

#include <cstring>

namespace uir::nec {
namespace {

// Decodes one record as a full NEC frame or a repeat burst. scan walks the mark/space pairs and
// collects the header, the repeat flag and the bits; the parser then decides what to pass on. The
// last full frame and the time of the last frame or repeat stay in statics, because a repeat burst
// carries no code and must return the earlier one.
constexpr window header_mark{8750, 9250};
constexpr window header_space{4350, 4650};
constexpr window repeat_space{2100, 2400};
constexpr window bit_mark{410, 710};
constexpr window one_space{1540, 1840};
constexpr window zero_space{410, 710};
constexpr window repeat_gap_ms{100, 120};
constexpr unsigned frame_bits = 32;

uint32_t time_prv;
uint8_t nec_frame_prv[4];

struct scan_result {
  bool header = false;
  bool repeat = false;
  unsigned bits = 0;
  uint8_t frame[4] = {};
};

scan_result scan(std::span<const uint32_t> d) {
  scan_result r;
  for (size_t k = 0; k + 1 < d.size(); k += 2) {
    const uint32_t m = d[k], s = d[k + 1];
    if (header_mark.holds(m) && header_space.holds(s)) {
      r.header = true;
    } else if (header_mark.holds(m) && repeat_space.holds(s)) {
      r.repeat = true;
    } else if (bit_mark.holds(m) && one_space.holds(s)) {
      set_bit_lsb_first(r.frame, r.bits++);
    } else if (bit_mark.holds(m) && zero_space.holds(s)) {
      r.bits++;
    } else {
      break;
    }
  }
  return r;
}

}  // namespace
}  // namespace uir::nec

extern "C" int uir_protocol_NEC_parse_data(const uint32_t* record, uint8_t* out) {
  using namespace uir::nec;
  const uint32_t now = uir::kernel_time(record);
  const uint32_t time_diff = now - time_prv;
  const auto d = uir::durations(record);
  if (d.empty()) return 0;

  const scan_result r = scan(d);
  if (r.header && r.bits == frame_bits) {
    std::memcpy(out, r.frame, 4);
    std::memcpy(nec_frame_prv, r.frame, 4);
    time_prv = now;
    return 4;
  }
  if (r.repeat) {
    time_prv = now;
    if (repeat_gap_ms.holds(time_diff)) {
      std::memcpy(out, nec_frame_prv, 4);
      return 4;
    }
  }
  return 0;
}
