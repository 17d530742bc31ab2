// Bit functions and the 64-by-32 division.
#include <random>

#include <gtest/gtest.h>

#include "primops.h"

TEST(Bits, ByteSwapLog2AndSelect) {
  EXPECT_EQ(mips32_QXswapBytesUint32(0x11223344u), 0x44332211u);
  struct {
    uint32_t x;
    int log2;
  } const logs[] = {
      {0, -1}, {1, 0}, {2, 1}, {3, 1}, {0x8000u, 15}, {0x7FFFFFFFu, 30}, {0x80000000u, 31}, {0xFFFFFFFFu, 31},
  };
  for (const auto& c : logs) EXPECT_EQ(mips32_QXlog2(c.x), c.log2) << c.x;
  EXPECT_EQ(mips32_QXmovn(7, 9, 1), 7u);
  EXPECT_EQ(mips32_QXmovn(7, 9, 0x80000000u), 7u);
  EXPECT_EQ(mips32_QXmovn(7, 9, 0), 9u);
}

TEST(Bits, GetbitAndSetbitAddressWordsFromTheLowBit) {
  uint32_t words[3] = {0, 0x00000020u, 0xFFFFFFFFu};
  EXPECT_EQ(getbit(words, 37), 1u);  // bit 5 of word 1
  EXPECT_EQ(getbit(words, 36), 0u);
  EXPECT_EQ(setbit(words, 37, 2), 0x00000000u);  // only v & 1 counts
  EXPECT_EQ(setbit(words, 37, 3), 0x00000020u);
  EXPECT_EQ(setbit(words, 63, 1), 0x80000020u);
  EXPECT_EQ(words[1], 0x80000020u);
  EXPECT_EQ(setbit(words, 64, 0), 0xFFFFFFFEu);
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[2], 0xFFFFFFFEu);
  for (uint32_t n = 0; n < 96; ++n) EXPECT_EQ(getbit(words, n), (words[n / 32] >> (n % 32)) & 1u) << n;
}

namespace {

void expect_division(uint64_t num, uint32_t d) {
  uint32_t rem = 0xDEADBEEFu;
  ASSERT_EQ(QXu64divu32(num, &rem, d), num / d) << std::hex << num << " / " << d;
  ASSERT_EQ(rem, num % d) << std::hex << num << " % " << d;
}

}  // namespace

TEST(Division, EdgeValuesMatchNativeDivision) {
  uint32_t rem = 1;
  EXPECT_EQ(QXu64divu32(0xFFFFFFFFFFFFFFFFull, &rem, 0xFFFF), 0x0001000100010001ull);
  EXPECT_EQ(rem, 0u);
  const uint64_t nums[] = {0,
                           1,
                           0xFFFF,
                           0x10000,
                           0xFFFFFFFFull,
                           0x100000000ull,
                           0x123456789ABCDEF0ull,
                           0x8000000000000000ull,
                           0xFFFFFFFFFFFFFFFFull,
                           0xFFFFFFFF00000000ull,
                           0x0000FFFFFFFFFFFFull,
                           0xFFFEFFFF0000FFFFull};
  const uint32_t divisors[] = {1,           2,           3,           10,          0xFFFF,
                               0x10000,     0x10001,     0x1FFFF,     0x7FFFFFFFu, 0x80000000u,
                               0x80000001u, 0xFFFF0000u, 0xFFFF0001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (uint64_t num : nums)
    for (uint32_t d : divisors) expect_division(num, d);
}

TEST(Division, RandomValuesMatchNativeDivision) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t num = rng() >> (rng() % 64);
    auto d = static_cast<uint32_t>(rng() >> (32 + rng() % 32));
    expect_division(num, d ? d : 1);
  }
}

TEST(Division, NullRemainderIsNotWritten) {
  EXPECT_EQ(QXu64divu32(1000000000000ull, nullptr, 7), 1000000000000ull / 7);
  EXPECT_EQ(QXu64divu32(1000000000000ull, nullptr, 0x12345678u), 1000000000000ull / 0x12345678u);
}
