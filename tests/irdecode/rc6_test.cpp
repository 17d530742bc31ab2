/*
 * Checks the RC6 parser by three results at once: the count it returns, the bytes it writes and
 * the text it prints on stdout. A bad payload length gives a message, while a wrong mode or a bad
 * duration gives none, so the printed text tells which rule refused a record. Records are four
 * header words and then the durations, called d0, d1 and so on; a test that changes the length
 * must also set word 0 to the new word count.
 */
#include "ir_encode.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace irenc;
using namespace irtest;

namespace {

constexpr auto rc6 = uir_protocol_RC6_parse_data;

struct outcome {
  decoded d;
  std::string printed;
};

// The parser runs in the initialiser of o, after the capture starts and before it is fetched, so
// printed holds that call's output alone. gtest allows one stdout capture at a time, so each must
// be fetched before the next starts.
outcome run_captured(const std::vector<uint32_t>& record) {
  testing::internal::CaptureStdout();
  outcome o{run(rc6, record), {}};
  o.printed = testing::internal::GetCapturedStdout();
  return o;
}

std::vector<uint8_t> padded(std::vector<uint8_t> v) {
  v.resize(20, 0);
  return v;
}

// 0x52 begins with a 0 bit and 0xb1 below with a 1, and that bit decides the output layout.
const uint8_t mode0_payload[] = {0x52, 0xde};
const uint8_t mode6_payload[] = {0xb1, 0xe2, 0xb0, 0x24};

TEST(Rc6, WorkedExamples) {
  struct example {
    unsigned mode, toggle;
    std::vector<uint8_t> payload, out;
  };
  // With a first bit of 0 the toggle shows in out[0] (0x10 or 0x11); with a 1 both toggles give
  // the same bytes, and 0xb1, 0xe2 come out swapped.
  const example examples[] = {
      {0, 1, {0x52, 0xde}, {0x11, 0x00, 0x52, 0x00, 0xde}},
      {0, 0, {0x52, 0xde}, {0x10, 0x00, 0x52, 0x00, 0xde}},
      {6, 1, {0xb1, 0xe2, 0xb0, 0x24}, {0x1c, 0x00, 0xe2, 0xb1, 0xb0, 0x24}},
      {6, 0, {0xb1, 0xe2, 0xb0, 0x24}, {0x1c, 0x00, 0xe2, 0xb1, 0xb0, 0x24}},
  };
  for (const example& e : examples) {
    const outcome o = run_captured(to_record(rc6_frame(e.mode, e.toggle, e.payload), 0));
    EXPECT_EQ(o.d.count, 20) << "mode " << e.mode << " toggle " << e.toggle;
    EXPECT_EQ(bytes(o.d, 20), padded(e.out)) << "mode " << e.mode << " toggle " << e.toggle;
    EXPECT_EQ(o.d.out[20], untouched);
    EXPECT_EQ(o.printed, "");
  }
}

TEST(Rc6, EveryWindowEdgeIsInclusive) {
  expect_inclusive_windows<rc6_timing>(
      {
          {"leader mark", &rc6_timing::leader_mark, 2414, 2914},
          {"leader space", &rc6_timing::leader_space, 738, 1038},
          {"T", &rc6_timing::t, 294, 594},
          {"2T", &rc6_timing::t2, 738, 1038},
          {"3T", &rc6_timing::t3, 1182, 1482},
      },
      [](const rc6_timing& t) { return run_captured(to_record(rc6_frame(0, 1, mode0_payload, t), 0)).d; }, 20,
      {0x11, 0, 0x52, 0, 0xde});
}

TEST(Rc6, OtherModesGiveNothingSilently) {
  for (unsigned mode : {1u, 2u, 3u, 4u, 5u, 7u}) {
    for (unsigned toggle : {0u, 1u}) {
      const outcome o = run_captured(to_record(rc6_frame(mode, toggle, mode6_payload), 0));
      EXPECT_EQ(o.d.count, 0) << "mode " << mode;
      EXPECT_EQ(o.d.out[0], untouched);
      EXPECT_EQ(o.printed, "") << "mode " << mode;
    }
  }
}

TEST(Rc6, PayloadLengthsThatFitNoByteCount) {
  const uint8_t bits[] = {0x52, 0xd0, 0xb1};
  struct length_case {
    unsigned nbits;
    std::string printed;
  };
  // The half-bits left are 2n-1 after a final 0, 2n-2 after 11, 2n-3 after 01.
  const length_case cases[] = {
      {8, "invalid t_count count = 15, scc = 1\n"},   // 01010010
      {12, "invalid t_count count = 21, scc = 1\n"},  // ...1101
      {20, "invalid t_count count = 38, scc = 1\n"},  // ...1011
  };
  // A final 0 loses only its mark. A final 1 also lacks its trailing space, and after a 0 its mark
  // is joined to the one before, so a third half-bit goes: 12 bits ending in 01 leave 24 - 3 = 21.
  for (const length_case& c : cases) {
    const outcome o = run_captured(to_record(rc6_frame_bits(0, 1, bits, c.nbits), 0));
    EXPECT_EQ(o.d.count, 0) << c.nbits << " bits";
    EXPECT_EQ(o.printed, c.printed) << c.nbits << " bits";
  }
}

TEST(Rc6, HeaderWithoutPayloadDurations) {
  // Cut after the trailer: d9 2T leaves nothing, d9 3T has taken one half-bit.
  std::vector<uint32_t> first_bit_one = to_record(rc6_frame(0, 1, mode6_payload), 0);
  // Keeps the header words and d0 to d9; d9 holds the trailer's second half in both modes used
  // here.
  first_bit_one.resize(4 + 10);
  first_bit_one[0] = 14;
  EXPECT_EQ(run_captured(first_bit_one).printed, "invalid t_count count = 0, scc = 0\n");

  std::vector<uint32_t> first_bit_zero = to_record(rc6_frame(0, 1, mode0_payload), 0);
  first_bit_zero.resize(4 + 10);
  first_bit_zero[0] = 14;
  EXPECT_EQ(run_captured(first_bit_zero).printed, "invalid t_count count = 1, scc = 1\n");
}

TEST(Rc6, EighteenBytePayloadWritesOnePastTheCount) {
  std::vector<uint8_t> payload(18);
  for (size_t i = 0; i < payload.size(); i++) payload[i] = uint8_t(0x31 + 7 * i) & 0x7f;  // first bit 0
  const outcome o = run_captured(to_record(rc6_frame(0, 0, payload), 0));
  ASSERT_EQ(o.d.count, 20);
  EXPECT_EQ(o.d.out[2], payload[0]);
  // payload[1] goes to out[4] and payload[17] to out[20].
  for (size_t i = 1; i < 18; i++) EXPECT_EQ(o.d.out[3 + i], payload[i]) << i;
  EXPECT_EQ(o.d.out[21], untouched);
}

TEST(Rc6, OverlongPayloadIsRefusedBeforeItIsStored) {
  std::vector<uint32_t> rec = to_record(rc6_frame(0, 1, mode0_payload), 0);
  rec.resize(4 + 10);
  // The 3T space at d9 has already given one half-bit, so n durations of T make n + 1.
  rec.insert(rec.end(), 321, 444);
  rec[0] = uint32_t(rec.size());
  const outcome o = run_captured(rec);
  EXPECT_EQ(o.d.count, 0);
  EXPECT_EQ(o.printed, "");

  // 320 durations are still classified, then fail the length rule.
  rec.resize(rec.size() - 1);
  rec[0] = uint32_t(rec.size());
  EXPECT_EQ(run_captured(rec).printed, "invalid t_count count = 321, scc = 1\n");
}

TEST(Rc6, BadPayloadDurationGivesNothing) {
  std::vector<uint32_t> rec = to_record(rc6_frame(0, 1, mode0_payload), 0);
  // 1332 is 3T, which is right beside the trailer but cannot arise between payload bits, where
  // equal halves join to 2T at most.
  rec[4 + 14] = 1332;
  const outcome o = run_captured(rec);
  EXPECT_EQ(o.d.count, 0);
  EXPECT_EQ(o.printed, "");
}

}  // namespace
