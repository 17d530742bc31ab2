#include "ir_encode.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

using namespace irenc;
using namespace irtest;

namespace {

constexpr auto sirc = uir_protocol_SIRC_parse_data;

// Bits a record shows: all but the last, at most 24.
std::vector<uint8_t> shown(uint32_t bits, unsigned nbits) {
  const unsigned kept = std::min(nbits - 1, 24u);
  const uint32_t v = bits & ((1u << kept) - 1);
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0};
}

// Records far apart in time so that no repeat rule applies.
uint32_t clock_ms = 1000000;
uint32_t later() { return clock_ms += 10000; }

TEST(Sirc, EveryWindowEdgeIsInclusive) {
  const uint32_t bits = 0x52d;  // 12 bits, both kinds
  expect_inclusive_windows<sirc_timing>(
      {
          {"header mark", &sirc_timing::header_mark, 2250, 2550},
          {"one mark", &sirc_timing::one_mark, 1050, 1350},
          {"zero mark", &sirc_timing::zero_mark, 450, 750},
          {"space", &sirc_timing::space, 350, 850},
      },
      [&](const sirc_timing& t) { return run(sirc, to_record(sirc_frame(bits, 12, t), later())); }, 4, shown(bits, 12));
}

TEST(Sirc, FrameLengthsLoseTheirLastBit) {
  struct length_case {
    uint32_t bits;
    unsigned nbits;
    std::vector<uint8_t> out;
  };
  const length_case cases[] = {
      {0xfff, 12, {0xff, 0x07, 0, 0}},  // bit 3 of out[1] never set
      {0x7fff, 15, {0xff, 0x3f, 0, 0}},       {0xfffff, 20, {0xff, 0xff, 0x07, 0}},
      {0x3ffffff, 26, {0xff, 0xff, 0xff, 0}},  // bits past the 24th dropped
      {0x095, 12, {0x95, 0x00, 0, 0}},
  };
  for (const length_case& c : cases) {
    const decoded d = run(sirc, to_record(sirc_frame(c.bits, c.nbits), later()));
    EXPECT_EQ(d.count, 4) << c.nbits;
    EXPECT_EQ(bytes(d, 4), c.out) << c.nbits;
  }
  // A frame of 11 bits shows 10: too few.
  EXPECT_EQ(run(sirc, to_record(sirc_frame(0x7ff, 11), later())).count, 0);
}

TEST(Sirc, RepeatWindowEdges) {
  for (uint32_t gap : {39u, 40u, 50u, 51u}) {
    const uint32_t t0 = later();
    ASSERT_EQ(run(sirc, to_record(sirc_frame(0x123, 12), t0)).count, 4);
    const bool repeat = gap >= 40 && gap <= 50;
    EXPECT_EQ(run(sirc, to_record(sirc_frame(0x123, 12), t0 + gap)).count, repeat ? 0 : 4) << gap;
  }
}

// Frames every 45 ms after a first one, counted until one is passed on.
int held_until_output(uint32_t& now) {
  for (int held = 0; held < 20; held++) {
    now += 45;
    if (run(sirc, to_record(sirc_frame(0x123, 12), now)).count == 4) return held;
  }
  return -1;
}

TEST(Sirc, HeldKeyGivesEveryNinthFrame) {
  uint32_t now = later();
  ASSERT_EQ(run(sirc, to_record(sirc_frame(0x123, 12), now)).count, 4);
  EXPECT_EQ(held_until_output(now), 8);
  EXPECT_EQ(held_until_output(now), 8);
}

TEST(Sirc, RejectedRecordsAndTheRepeatCounter) {
  uint32_t now = later();
  ASSERT_EQ(run(sirc, to_record(sirc_frame(0x123, 12), now)).count, 4);

  // A bad pair leaves the counter: eight frames are still held.
  burst bad = sirc_frame(0x123, 12);
  bad[3] = 3000;
  EXPECT_EQ(run(sirc, to_record(bad, now + 45)).count, 0);
  uint32_t t = now;
  EXPECT_EQ(held_until_output(t), 8);

  // A record without a header inside the window counts, and leaves the last time.
  now = later();
  ASSERT_EQ(run(sirc, to_record(sirc_frame(0x123, 12), now)).count, 4);
  burst headless = sirc_frame(0x123, 12);
  headless.erase(headless.begin(), headless.begin() + 2);
  EXPECT_EQ(run(sirc, to_record(headless, now + 45)).count, 0);
  EXPECT_EQ(held_until_output(now), 7);
}

}  // namespace
