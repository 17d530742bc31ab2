/*
 * Converts encoder bursts into the decoder's pulse buffer, rounding down: 9000 us at 18 MHz gives
 * 81000 counts.
 */
#include "standby_fixture.hpp"

namespace standby_test {

uint32_t us_to_counts(uint32_t us, uint32_t sysclk) { return uint32_t(uint64_t(us) * (sysclk / 2) / 1000000); }

Pulses to_pulses(const irenc::burst& b, uint32_t sysclk, bool keep_final_mark) {
  Pulses p;
  // An empty burst has no mark to drop, and size() - 1 would wrap.
  const size_t n = keep_final_mark || b.empty() ? b.size() : b.size() - 1;
  for (size_t i = 0; i < n; ++i) p.words.at(i) = us_to_counts(b[i], sysclk);
  p.count = uint32_t(n);
  return p;
}

}  // namespace standby_test
