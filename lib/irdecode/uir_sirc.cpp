// SIRC: 2.4 ms header, then pulse-width bits (1.2 ms mark for 1, 0.6 ms for
// 0, 0.6 ms spaces), least significant first; frames repeat every 45 ms
// while a key is held, and only every ninth repeat is passed on.
#include "uir_pulse.h"

namespace uir::sirc {
namespace {

constexpr window any_space{350, 850};
constexpr window header_mark{2250, 2550};
constexpr window one_mark{1050, 1350};
constexpr window zero_mark{450, 750};
constexpr window repeat_gap_ms{40, 50};
constexpr unsigned min_bits = 11;  // a 12-bit frame less its final mark
constexpr unsigned repeats_held = 9;

uint32_t time_prv;
unsigned r;

}  // namespace
}  // namespace uir::sirc

extern "C" int uir_protocol_SIRC_parse_data(const uint32_t* record, uint8_t* out) {
  using namespace uir::sirc;
  const uint32_t now = uir::kernel_time(record);
  const uint32_t time_diff = now - time_prv;
  const auto d = uir::durations(record);

  uint8_t bits[3] = {};
  unsigned count = 0;
  bool header = false;
  for (size_t k = 0; k + 1 < d.size(); k += 2) {
    const uint32_t m = d[k], s = d[k + 1];
    if (!any_space.holds(s)) return 0;
    if (header_mark.holds(m))
      header = true;
    else if (one_mark.holds(m))
      uir::set_bit_lsb_first(bits, count++);
    else if (zero_mark.holds(m))
      count++;
    else
      return 0;
  }

  const bool repeat = repeat_gap_ms.holds(time_diff);
  if (repeat) r++;
  if (!header || count < min_bits) return 0;
  time_prv = now;
  if (repeat && r < repeats_held) return 0;
  out[0] = bits[0];
  out[1] = bits[1];
  out[2] = bits[2];
  out[3] = 0;
  r = 0;
  return 4;
}
