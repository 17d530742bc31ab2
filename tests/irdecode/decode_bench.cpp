// Prints how many records per second each parser decodes, alone and behind
// the parsers that the decoder core tries before it.
#include "ir_samples.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr int records = 2000;
constexpr int rounds = 50;

double seconds_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Records stamped 1 s apart, so no repeat rule holds any back.
std::vector<irenc::sample> make_records(const irenc::protocol& p) {
  std::mt19937 rng(7);
  std::vector<irenc::sample> v;
  for (int i = 0; i < records; i++) v.push_back(p.make(rng, uint32_t(1000 * (i + 1))));
  return v;
}

double rate(const std::vector<irenc::sample>& recs, std::span<const irenc::protocol> chain) {
  uint8_t out[32];
  long decoded = 0;
  const double t0 = seconds_now();
  for (int r = 0; r < rounds; r++)
    for (const irenc::sample& s : recs)
      for (const irenc::protocol& p : chain)
        if (p.parse(s.record.data(), out)) {
          decoded++;
          break;
        }
  const double dt = seconds_now() - t0;
  return decoded > 0 && dt > 0 ? double(decoded) / dt : 0;
}

}  // namespace

int main() {
  const auto all = irenc::protocols();
  std::printf("%-6s %16s %20s\n", "proto", "own parser/s", "through core order/s");
  for (size_t i = 0; i < all.size(); i++) {
    const auto recs = make_records(all[i]);
    std::printf("%-6s %16.0f %20.0f\n", all[i].name, rate(recs, all.subspan(i, 1)), rate(recs, all.subspan(0, i + 1)));
  }
  return 0;
}
