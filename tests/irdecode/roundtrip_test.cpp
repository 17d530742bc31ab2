// Random scan codes through transmitter, receiver record and decoder, with
// every duration jittered inside the protocol's tolerance. Every other
// parser must leave the record alone, so the core's order cannot matter.
#include "ir_samples.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

namespace irenc {
// Names the protocol in test output.
void PrintTo(const protocol& p, std::ostream* os) { *os << p.name; }
}  // namespace irenc

using namespace irenc;
using namespace irtest;

namespace {

constexpr int codes_per_protocol = 3000;

class RoundTrip : public testing::TestWithParam<protocol> {};

TEST_P(RoundTrip, RandomCodesDecodeOnlyByTheirOwnParser) {
  const protocol& p = GetParam();
  std::mt19937 rng(0x1d5eed);
  uint32_t now = 5000;
  for (int i = 0; i < codes_per_protocol; i++) {
    now += 1000;  // far outside every repeat window
    const sample s = p.make(rng, now);
    const decoded d = run(p.parse, s.record);
    ASSERT_EQ(d.count, int(s.expected.size())) << p.name << " sample " << i;
    ASSERT_EQ(bytes(d, s.expected.size()), s.expected) << p.name << " sample " << i;
    for (const protocol& other : protocols()) {
      if (other.parse != p.parse) {
        ASSERT_EQ(run(other.parse, s.record).count, 0) << other.name << " took " << p.name << " " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, RoundTrip, testing::ValuesIn(protocols().begin(), protocols().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
