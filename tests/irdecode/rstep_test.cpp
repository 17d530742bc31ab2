/*
 * Runs the RSTEP parser on built keys and checks both its decoding and its repeat rule. The parser
 * remembers the last code, its time and how many repeats it held back, and this state lasts from
 * one test to the next. Tests therefore take their start times from later(), which moves 10 s on
 * at each call, far past the 99 to 101 ms repeat window.
 */
#include "ir_encode.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

using namespace irenc;
using namespace irtest;

namespace {

constexpr auto rstep = uir_protocol_RSTEP_parse_data;
constexpr uint32_t header = 0x2cd;  // bit 0 set, bits 8 and 9 = 0, 1

uint32_t clock_ms = 2000000;
uint32_t later() { return clock_ms += 10000; }

std::vector<uint32_t> key(uint8_t code, uint32_t now, const rstep_timing& t = {}) {
  return to_record(rstep_frame(rstep_word(header, code), t), now);
}

TEST(Rstep, EveryWindowEdgeIsInclusive) {
  // The lambda asks for a new time on each call, or the same code could be held back and look like
  // a timing failure.
  expect_inclusive_windows<rstep_timing>(
      {
          {"short mark", &rstep_timing::short_mark, 170, 460},
          {"short space", &rstep_timing::short_space, 200, 430},
          {"long mark", &rstep_timing::long_mark, 480, 780},
          {"long space", &rstep_timing::long_space, 480, 780},
      },
      [](const rstep_timing& t) { return run(rstep, key(0x5a, later(), t)); }, 4, {0x5a, 0, 0, 0});
}

TEST(Rstep, LastCodeBitComesFromTheUnitCount) {
  // A final 1 loses its mark with the record (33 or 34 units): it is put back.
  // A final 0 leaves 35 units and stays 0.
  for (uint8_t code : {0x5b, 0x5d, 0x5a, 0x00, 0xff, 0x01})
    EXPECT_EQ(bytes(run(rstep, key(code, later())), 4), (std::vector<uint8_t>{code, 0, 0, 0})) << int(code);
}

TEST(Rstep, RecordsThatAreNotAKey) {
  std::vector<uint32_t> rec = key(0x5a, later());
  rec[4] = 630;  // first mark long
  EXPECT_EQ(run(rstep, rec).count, 0);

  // Bits 8 and 9 reading as 1, 0.
  EXPECT_EQ(run(rstep, to_record(rstep_frame(rstep_word(0x1cd, 0x5a)), later())).count, 0);

  // Too short: a frame cut after twelve pairs.
  rec = key(0x5a, later());
  rec.resize(4 + 24);
  rec[0] = uint32_t(rec.size());
  EXPECT_EQ(run(rstep, rec).count, 0);

  EXPECT_EQ(run(rstep, {4, later(), 0, 0}).count, 0);
}

TEST(Rstep, SameCodeHundredMsApartIsHeldFourTimes) {
  uint32_t now = later();
  ASSERT_EQ(run(rstep, key(0x42, now)).count, 4);
  // The gap is measured from the previous record even if that one was held back: the second repeat
  // is 200 ms after the code that was passed on, yet is still held. The fifth repeat passes and
  // starts the count again.
  for (int round = 0; round < 2; round++) {
    for (int held = 0; held < 4; held++) {
      now += 100;
      EXPECT_EQ(run(rstep, key(0x42, now)).count, 0) << round << "/" << held;
    }
    now += 100;
    EXPECT_EQ(run(rstep, key(0x42, now)).count, 4) << round;
  }
}

TEST(Rstep, HoldBackWindowAndCode) {
  struct hold_case {
    uint32_t gap;
    uint8_t second;
    int count;
  };
  const hold_case cases[] = {
      {98, 0x42, 4}, {99, 0x42, 0}, {101, 0x42, 0}, {102, 0x42, 4}, {100, 0x43, 4},
  };
  for (const hold_case& c : cases) {
    const uint32_t t0 = later();
    ASSERT_EQ(run(rstep, key(0x42, t0)).count, 4);
    EXPECT_EQ(run(rstep, key(c.second, t0 + c.gap)).count, c.count) << c.gap << " " << int(c.second);
  }
}

TEST(Rstep, RejectedRecordKeepsTheState) {
  uint32_t now = later();
  ASSERT_EQ(run(rstep, key(0x42, now)).count, 4);
  // Stamped like the first good repeat below. Had it moved the last time, that repeat would have a
  // gap of 0 and pass; had it been counted, the fourth would pass.
  std::vector<uint32_t> bad = key(0x42, now + 100);
  bad[6] = 2000;
  EXPECT_EQ(run(rstep, bad).count, 0);
  // The bad record moved nothing: this one is still the first repeat of four.
  for (int held = 0; held < 4; held++) {
    now += 100;
    EXPECT_EQ(run(rstep, key(0x42, now)).count, 0) << held;
  }
}

}  // namespace
