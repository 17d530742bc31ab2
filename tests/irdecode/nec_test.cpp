#include "ir_encode.h"
#include "ir_test_util.h"

#include <gtest/gtest.h>

using namespace irenc;
using namespace irtest;

namespace {

constexpr auto nec = uir_protocol_NEC_parse_data;
const uint32_t code = nec_code(0x5a, 0x3c);  // has 0 and 1 bits in every byte

TEST(Nec, EveryWindowEdgeIsInclusive) {
  // Published nominal values sit inside each window.
  expect_inclusive_windows<nec_timing>(
      {
          {"header mark", &nec_timing::header_mark, 8750, 9250},
          {"header space", &nec_timing::header_space, 4350, 4650},
          {"bit mark", &nec_timing::bit_mark, 410, 710},
          {"one space", &nec_timing::one_space, 1540, 1840},
          {"zero space", &nec_timing::zero_space, 410, 710},
      },
      [](const nec_timing& t) { return run(nec, to_record(nec_frame(code, t), 1000)); }, 4, le32(code));
}

TEST(Nec, FrameShapes) {
  // The burst with its stop mark still in the record: the lone mark is ignored.
  EXPECT_EQ(run(nec, to_record_with_final_mark(nec_frame(code), 2000)).count, 4);

  // 33 data bits are not a frame.
  burst b = nec_frame(code);
  b.insert(b.end() - 1, {563, 563});
  EXPECT_EQ(run(nec, to_record(b, 3000)).count, 0);

  // A repeat pair inside a full frame does not spoil it.
  b = nec_frame(code);
  b.insert(b.begin() + 2, {9000, 2250});
  const decoded d = run(nec, to_record(b, 4000));
  EXPECT_EQ(d.count, 4);
  EXPECT_EQ(bytes(d, 4), le32(code));

  // A bad pair ends the scan: 16 bits and no frame; nothing is written.
  b = nec_frame(code);
  b[2 + 2 * 16 + 1] = 3000;
  const decoded bad = run(nec, to_record(b, 5000));
  EXPECT_EQ(bad.count, 0);
  EXPECT_EQ(bad.out[0], untouched);

  const std::vector<uint32_t> empty{4, 6000, 0, 0};
  EXPECT_EQ(run(nec, empty).count, 0);
}

TEST(Nec, RepeatWindowFromLastFrameOrRepeat) {
  const uint32_t base = 100000;
  const uint32_t other = nec_code(0x01, 0x02);
  ASSERT_EQ(run(nec, to_record(nec_frame(other), base)).count, 4);

  struct step {
    uint32_t gap;
    int count;
  };
  // Each repeat is timed from the one before it, whether it sent or not.
  const step steps[] = {{99, 0}, {100, 4}, {120, 4}, {121, 0}, {108, 4}, {5000, 0}, {108, 4}};
  uint32_t now = base;
  for (const step& s : steps) {
    now += s.gap;
    const decoded d = run(nec, to_record(nec_repeat(), now));
    EXPECT_EQ(d.count, s.count) << "gap " << s.gap;
    if (s.count) {
      EXPECT_EQ(bytes(d, 4), le32(other)) << "gap " << s.gap;
    }
  }

  nec_timing t;
  for (uint32_t v : {2100u, 2400u, 2099u, 2401u}) {
    t.repeat_space = v;
    now += 108;
    const bool inside = v >= 2100 && v <= 2400;
    EXPECT_EQ(run(nec, to_record(nec_repeat(t), now)).count, inside ? 4 : 0) << "repeat space " << v;
    if (!inside) now -= 108;  // not a repeat: the last time stays
  }
}

TEST(Nec, TimeDifferenceWrapsAt32Bits) {
  ASSERT_EQ(run(nec, to_record(nec_frame(code), 0xffffffc0u)).count, 4);
  EXPECT_EQ(run(nec, to_record(nec_repeat(), 0xffffffc0u + 110)).count, 4);
}

}  // namespace
