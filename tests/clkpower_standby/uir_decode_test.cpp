// The universal IR decoder: NEC, RC5 and RC6 frames from an encoder
// written from the protocols' published timings.
#include <random>

#include "standby_fixture.hpp"

namespace standby_test {
namespace {

constexpr uint32_t k18MHz = 18000000, k27MHz = 27000000, k200MHz = 200000000;

// One entry point decodes all three protocols, so an expected false means that none of them took
// the pulses.
class UirDecode : public Standby {
 protected:
  // The decoder is told the count rate, sysclk / 2, so sysclk must be the clock that p was built
  // with or every window shifts.
  bool decode(const Pulses& p, uint32_t sysclk, UirRecord& rec) {
    return program->fn<DecodeFn>("binout_uir_decode")(p.words.data(), p.count, sysclk / 2, &rec) != 0;
  }
  bool decode(const irenc::burst& b, uint32_t sysclk, UirRecord& rec) {
    return decode(to_pulses(b, sysclk), sysclk, rec);
  }
};

// The code goes out low byte first: 0x04, its complement 0xFB, 0x08, its complement 0xF7. Packed
// little-endian, that reads 0xF708FB04. The length is in bytes.
TEST_F(UirDecode, NecWorkedExample) {
  for (uint32_t clk : {k18MHz, k27MHz, k200MHz}) {
    UirRecord rec{};
    ASSERT_TRUE(decode(irenc::nec_frame(irenc::nec_code(0x04, 0x08)), clk, rec)) << clk;
    EXPECT_EQ(rec.protocol, 1u);
    EXPECT_EQ(rec.length, 4u);
    EXPECT_EQ(rec.word(0), 0xF708FB04u);
  }
}

// The decoder does not check the complement bytes: 32 zero bits are key 0.
TEST_F(UirDecode, NecTakesAnyThirtyTwoBits) {
  UirRecord rec{};
  ASSERT_TRUE(decode(irenc::nec_frame(0), k18MHz, rec));
  EXPECT_EQ(rec.protocol, 1u);
  EXPECT_EQ(rec.word(0), 0u);
  ASSERT_TRUE(decode(irenc::nec_frame(0x12345678), k18MHz, rec));
  EXPECT_EQ(rec.word(0), 0x12345678u);
}

TEST_F(UirDecode, NecNeedsLeaderAndExactlyThirtyTwoBits) {
  UirRecord rec{};
  irenc::burst short_frame = irenc::nec_frame(irenc::nec_code(1, 2));
  // The burst still ends in its final mark here, so the range stops one short of the end and takes
  // the mark and space of bit 31. to_pulses() then drops the final mark as usual.
  short_frame.erase(short_frame.end() - 3, short_frame.end() - 1);  // the last data bit
  EXPECT_FALSE(decode(short_frame, k18MHz, rec));
  EXPECT_FALSE(decode(irenc::nec_repeat(), k18MHz, rec));
  irenc::burst no_leader = irenc::nec_frame(irenc::nec_code(1, 2));
  no_leader.erase(no_leader.begin(), no_leader.begin() + 2);
  EXPECT_FALSE(decode(no_leader, k18MHz, rec));
}

// At 18 MHz, 8760 us is 78840 counts and 976 * 78840 = 76947840, just above the lower bound 8750 *
// 8789 = 76903750. 8740 us gives 76772160, just below it.
TEST_F(UirDecode, NecLeaderMarkEdgesInMicroseconds) {
  UirRecord rec{};
  irenc::nec_timing t;
  t.header_mark = 8760;
  EXPECT_TRUE(decode(irenc::nec_frame(0xF708FB04, t), k18MHz, rec));
  t.header_mark = 8740;
  EXPECT_FALSE(decode(irenc::nec_frame(0xF708FB04, t), k18MHz, rec));
}

// The window [a, b] holds a count c when a * u <= 976 * c <= b * u, with
// u = (sysclk / 2) >> 10: the first and last counts inside, by the formula.
TEST_F(UirDecode, WindowEdgesFollowTheIntegerFormula) {
  struct Edge {
    uint32_t lo_us, hi_us;
    size_t pulse;  // which pulse of the frame gets the edge count
  };
  // Pulses 0 and 1 are the leader's mark and space, pulse 2 is the first data mark, and odd pulses
  // from 3 on are the spaces that carry the bits.
  const Edge edges[] = {{8750, 9250, 0}, {4350, 4650, 1}, {410, 710, 2}, {1540, 1840, 3}, {410, 710, 5}};
  for (uint32_t clk : {k18MHz, k27MHz, k200MHz}) {
    const uint64_t u = (clk / 2) >> 10;
    for (const Edge& e : edges) {
      // Adding 975 rounds the lower edge up, while the upper edge rounds down. For the leader mark
      // at 18 MHz u is 8789, which gives 78795 and 83297. Plain microseconds would put the lower
      // edge at 78750, so the bounds have to come from the formula.
      const uint32_t first = uint32_t((e.lo_us * u + 975) / 976), last = uint32_t(e.hi_us * u / 976);
      // bit 0 of the code is 1 (long space at pulse 3), bit 1 is 0 (short space at pulse 5)
      Pulses p = to_pulses(irenc::nec_frame(0xF708FB05), clk);
      UirRecord rec{};
      // Only this one pulse leaves its nominal width, so a refusal one count outside the window is
      // due to that pulse alone.
      for (auto [count, inside] : {std::pair{first, true}, {first - 1, false}, {last, true}, {last + 1, false}}) {
        p.words[e.pulse] = count;
        EXPECT_EQ(decode(p, clk, rec), inside) << "clock " << clk << " pulse " << e.pulse << " count " << count;
      }
    }
  }
}

// A pulse so long that 976 times its count wraps 32 bits into the leader
// window is still a long pulse.
TEST_F(UirDecode, LongPulseDoesNotWrapIntoAWindow) {
  const uint64_t u = (k18MHz / 2) >> 10;
  // This gives 4481627 counts, about half a second. Times 976 it is 4374067952, which in 32 bits
  // becomes 79100656, inside the leader window of 76903750 to 81298250. The two assertions confirm
  // that premise before the decoder is tried.
  const uint32_t wrapped = uint32_t(((1ull << 32) + 9000 * u) / 976);
  ASSERT_GE(uint32_t(wrapped * 976u), 8750 * u);
  ASSERT_LE(uint32_t(wrapped * 976u), 9250 * u);
  Pulses p = to_pulses(irenc::nec_frame(0xF708FB04), k18MHz);
  p.words[0] = wrapped;
  UirRecord rec{};
  EXPECT_FALSE(decode(p, k18MHz, rec));
}

TEST_F(UirDecode, Rc5WorkedExampleAndEveryLastBit) {
  UirRecord rec{};
  ASSERT_TRUE(decode(irenc::rc5_frame(irenc::rc5_bits(0, 0, 0x0C)), k18MHz, rec));
  EXPECT_EQ(rec.protocol, 2u);
  EXPECT_EQ(rec.length, 4u);
  EXPECT_EQ(rec.word(0), 0x100Cu);
  // A frame ending in 1 loses its closing half-bit mark, and one ending in 0 loses the mark before
  // the silence, so the decoder must work out the last bit from what remains. The fixed seed
  // repeats the same 200 frames on each run.
  std::mt19937 rng(5);
  for (int i = 0; i < 200; ++i) {
    const unsigned toggle = rng() & 1, address = rng() & 0x1F, command = rng() & 0x3F;
    const uint16_t bits = irenc::rc5_bits(toggle, address, command);
    ASSERT_TRUE(decode(irenc::rc5_frame(bits), k27MHz, rec)) << std::hex << bits;
    // The mask keeps 13 of the 14 frame bits, leaving out the first start bit. 0x100C is thus the
    // second start bit with toggle 0, address 0 and command 0x0C.
    EXPECT_EQ(rec.word(0), bits & 0x1FFFu) << std::hex << bits;
  }
}

// Recorded with its final mark a frame ending in a 1 has 27 units: not RC5.
TEST_F(UirDecode, Rc5WithItsFinalMarkIsRefused) {
  UirRecord rec{};
  const irenc::burst b = irenc::rc5_frame(irenc::rc5_bits(0, 0, 0x0D));
  EXPECT_FALSE(decode(to_pulses(b, k18MHz, true), k18MHz, rec));
  EXPECT_TRUE(decode(to_pulses(b, k18MHz, false), k18MHz, rec));
}

// The length is 20 whatever the data size, as the key is padded with zeros. The first frame's key
// bytes are 11 00 12 00 34, the second's 1C 00 0F 80 04 0C.
TEST_F(UirDecode, Rc6WorkedExamples) {
  UirRecord rec{};
  const uint8_t two[] = {0x12, 0x34};
  ASSERT_TRUE(decode(irenc::rc6_frame(0, 1, two), k18MHz, rec));
  EXPECT_EQ(rec.protocol, 3u);
  EXPECT_EQ(rec.length, 20u);
  EXPECT_EQ(rec.word(0), 0x00120011u);
  EXPECT_EQ(rec.word(1), 0x00000034u);
  EXPECT_EQ(rec.word(2), 0u);
  const uint8_t mce[] = {0x80, 0x0F, 0x04, 0x0C};
  ASSERT_TRUE(decode(irenc::rc6_frame(6, 0, mce), k18MHz, rec));
  EXPECT_EQ(rec.word(0), 0x800F001Cu);
  EXPECT_EQ(rec.word(1), 0x00000C04u);
  EXPECT_EQ(rec.word(2), 0u);
  EXPECT_EQ(rec.word(4), 0u);
}

TEST_F(UirDecode, Rc6ModesAndLengths) {
  struct Case {
    unsigned mode, toggle, bits;
    bool decodes;
  };
  // Modes 0 and 6 decode with whole bytes from 16 to 144 bits. The other modes tried, 20 bits, 8
  // bits and 152 bits are refused.
  const Case cases[] = {
      {0, 0, 16, true}, {0, 1, 24, true},  {0, 0, 32, true},   {6, 0, 16, true},  {6, 1, 24, true},
      {6, 1, 32, true}, {1, 0, 16, false}, {2, 0, 16, false},  {0, 0, 20, false}, {6, 1, 20, false},
      {0, 0, 8, false}, {0, 1, 144, true}, {0, 0, 152, false},
  };
  std::mt19937 rng(6);
  for (const Case& c : cases) {
    for (int n = 0; n < 8; ++n) {
      std::vector<uint8_t> data((c.bits + 7) / 8);
      for (uint8_t& b : data) b = uint8_t(rng());
      UirRecord rec{};
      const bool ok = decode(irenc::rc6_frame_bits(c.mode, c.toggle, data, c.bits), k18MHz, rec);
      ASSERT_EQ(ok, c.decodes) << "mode " << c.mode << " toggle " << c.toggle << " bits " << c.bits;
      if (!ok) continue;
      EXPECT_NE(rec.word(0), 0u);
      // The top bit of the first data byte picks the key layout, not the mode. When it is set,
      // key[0] is 0x1C without the toggle, and 18 data bytes just fill the key. Otherwise the data
      // starts one byte later, so the last byte of a 144-bit frame has no room.
      if (data[0] & 0x80) {
        EXPECT_EQ(rec.key[0], 0x1C);
        EXPECT_EQ(rec.key[2], data[1]);
        EXPECT_EQ(rec.key[3], data[0]);
        for (size_t i = 2; i < data.size() && i < 18; ++i) EXPECT_EQ(rec.key[i + 2], data[i]);
      } else {
        EXPECT_EQ(rec.key[0], 0x10 | c.toggle);
        EXPECT_EQ(rec.key[2], data[0]);
        EXPECT_EQ(rec.key[3], 0);
        for (size_t i = 1; i < data.size() && i < 17; ++i) EXPECT_EQ(rec.key[i + 3], data[i]);
      }
    }
  }
}

// Apart from the leader mark with 250 us, the NEC windows reach 150 us either side of their
// centres, so a larger jitter argument may push frames outside them.
TEST_F(UirDecode, JitteredFramesWithinTheWindowsDecode) {
  std::mt19937 rng(7);
  const uint8_t mce[] = {0x80, 0x0F, 0x04, 0x0C};
  for (int i = 0; i < 50; ++i) {
    UirRecord rec{};
    irenc::burst nec = irenc::nec_frame(irenc::nec_code(0x04, 0x08));
    irenc::jitter(nec, rng, 100);
    ASSERT_TRUE(decode(nec, k27MHz, rec));
    EXPECT_EQ(rec.word(0), 0xF708FB04u);
    irenc::burst rc6 = irenc::rc6_frame(6, 0, mce);
    irenc::jitter(rc6, rng, 100);
    ASSERT_TRUE(decode(rc6, k27MHz, rec));
    EXPECT_EQ(rec.word(0), 0x800F001Cu);
  }
}

}  // namespace
}  // namespace standby_test
