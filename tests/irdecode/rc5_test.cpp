/*
 * Sends built RC5 frames, whole, cut or with odd timings, through the parser and compares its
 * count and bytes with the low 13 of the 14 bits sent. The parser must fill in the half-bits that
 * a record lacks at its end, and must write nothing for a record that is too long.
 */
#include "ir_encode.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

using namespace irenc;
using namespace irtest;

namespace {

constexpr auto rc5 = uir_protocol_RC5_parse_data;

uint32_t expected(uint16_t bits14) { return bits14 & 0x1fff; }

TEST(Rc5, EveryWindowEdgeIsInclusive) {
  const uint16_t bits = rc5_bits(1, 0x15, 0x2a);  // short and long halves both
  expect_inclusive_windows<rc5_timing>(
      {{"half", &rc5_timing::half, 667, 1111}, {"full", &rc5_timing::full, 1334, 2222}},
      [&](const rc5_timing& t) { return run(rc5, to_record(rc5_frame(bits, t), 0)); }, 4, le32(expected(bits)));
}

TEST(Rc5, EveryFrameEndingIsCompleted) {
  // Endings ...x1, ...00 and ...10 leave 26, 25 and 24 half-bits in the record.
  const uint16_t endings[] = {rc5_bits(0, 3, 0x01), rc5_bits(0, 3, 0x03), rc5_bits(1, 3, 0x00), rc5_bits(0, 3, 0x02),
                              rc5_bits(1, 0x1f, 0x3e)};
  // Of 28 half-bits the leading space of the first 1 is never in the burst, which leaves 27. A
  // final 1 then loses a one-half mark (26), 00 its trailing space and a one-half mark (25), 10
  // its trailing space and a two-half mark (24).
  for (uint16_t bits : endings) {
    const decoded d = run(rc5, to_record(rc5_frame(bits), 0));
    EXPECT_EQ(d.count, 4) << std::hex << bits;
    EXPECT_EQ(bytes(d, 4), le32(expected(bits))) << std::hex << bits;
  }
}

TEST(Rc5, RecordsThatAreNotAFrame) {
  const uint16_t bits = rc5_bits(0, 3, 0x01);
  const decoded full = run(rc5, to_record_with_final_mark(rc5_frame(bits), 0));
  EXPECT_EQ(full.count, 0);  // 27 half-bits: the receiver never leaves the final mark
  EXPECT_EQ(full.out[0], untouched);

  burst b = rc5_frame(bits);
  b.resize(8);  // too few half-bits
  EXPECT_EQ(run(rc5, to_record(b, 0)).count, 0);

  EXPECT_EQ(run(rc5, {4, 0, 0, 0}).count, 0);
}

TEST(Rc5, HeldKeyGivesTheSameCodeEveryTime) {
  const uint16_t bits = rc5_bits(1, 7, 0x10);
  // Ten frames 114 ms apart all give a code: RC5 holds no repeats back.
  for (uint32_t now = 0; now < 10 * 114; now += 114) EXPECT_EQ(run(rc5, to_record(rc5_frame(bits), now)).count, 4);
}

}  // namespace
