// RSTEP: Manchester bits of about 315 us half-bits, a 1 sent as mark then
// space; bits 10 to 17 carry the key code. Frames of a held key come every
// 100 ms and only every fifth repeat of the same code is passed on.
#include "uir_pulse.h"

namespace uir::rstep {
namespace {

constexpr window short_mark{170, 460};
constexpr window short_space{200, 430};
constexpr window long_any{480, 780};
constexpr window repeat_gap_ms{99, 101};
constexpr unsigned min_units = 33;
constexpr unsigned units_with_last_bit = 35;
constexpr unsigned repeats_held = 5;

uint32_t time_prv;
unsigned r;
uint8_t rstep_frame_prv;

// Bit k lives in b[2 - k / 8] under 0x80 >> (k % 8); only 24 bits are kept.
struct bits {
  uint8_t b[3] = {};
  void set(unsigned k) {
    if (k < 24) b[2 - k / 8] |= uint8_t(0x80u >> (k % 8));
  }
};

enum class step { next, stop, reject };

struct scanner {
  bits out;
  unsigned k = 0, u = 0, t = 0;
  bool starts_short = false;

  void zero_one() {
    out.set(k + 1);
    k += 2;
  }

  step short_mark_pair(uint32_t sp) {
    if (k == 0) starts_short = true;
    if (short_space.holds(sp)) {
      if (t == 0) out.set(k);
      k += 1;
      u += 2;
    } else if (long_any.holds(sp)) {
      if (t == 0) {
        out.set(k);
        k += 1;
      } else {
        zero_one();
      }
      t ^= 1;
      u += 3;
    } else {
      return step::reject;
    }
    return step::next;
  }

  step long_mark_pair(uint32_t sp) {
    if (k == 0) return step::stop;
    const bool s = short_space.holds(sp);
    if (!s && !long_any.holds(sp)) return step::reject;
    if (t == 0) return step::stop;
    zero_one();
    if (s) {
      t ^= 1;
      u += 3;
    } else {
      u += 4;
    }
    return step::next;
  }
};

}  // namespace
}  // namespace uir::rstep

extern "C" int uir_protocol_RSTEP_parse_data(const uint32_t* record, uint8_t* out) {
  using namespace uir::rstep;
  const uint32_t now = uir::kernel_time(record);
  const uint32_t time_diff = now - time_prv;
  const auto d = uir::durations(record);
  if (d.empty()) return 0;

  scanner sc;
  for (size_t i = 0; i + 1 < d.size(); i += 2) {
    step st;
    if (short_mark.holds(d[i]))
      st = sc.short_mark_pair(d[i + 1]);
    else if (long_any.holds(d[i]))
      st = sc.long_mark_pair(d[i + 1]);
    else
      st = step::reject;
    if (st == step::reject) return 0;
    if (st == step::stop) break;
  }

  const uint8_t* b = sc.out.b;
  if (!sc.starts_short || sc.u < min_units || (b[2] & 0x99) == 0 || (b[1] >> 6) == 2) return 0;
  uint8_t code = uint8_t((b[1] << 2) | (b[0] >> 6));
  if (sc.u < units_with_last_bit) code |= 1;  // the last bit's mark is the one the record lacks

  if (repeat_gap_ms.holds(time_diff) && code == rstep_frame_prv) {
    r++;
    if (r < repeats_held) {
      time_prv = now;
      return 0;
    }
  }
  out[0] = code;
  out[1] = out[2] = out[3] = 0;
  rstep_frame_prv = code;
  time_prv = now;
  r = 0;
  return 4;
}
