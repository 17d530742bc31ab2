// Timing kernels: hs and sumit report 1,000 units; sumit's chains visit only
// base + (word & mask).
#include <vector>

#include <gtest/gtest.h>

#include "primops.h"

TEST(TimingKernels, HsAndSumitReportTheirUnits) {
  EXPECT_EQ(hs(), 1000u);
  EXPECT_EQ(hs(), 1000u);
  std::vector<uint32_t> table(0x1000 / 4 + 1, 0xFFFFFFFFu);
  EXPECT_EQ(sumit(table.data(), 0), 1000u);
  EXPECT_EQ(sumit(table.data(), 0x1000), 1000u);
}

TEST(TimingKernels, SumitFollowsTheMaskedChains) {
  // With mask 0 the chains stay at base after their first load, so only
  // the first three words are read: the rest of a three-word table is
  // never touched (a larger table would hide an overrun).
  std::vector<uint32_t> tiny = {0x12345670u, 0x7654321Cu, 0xFFFFFFF8u};
  EXPECT_EQ(sumit(tiny.data(), 0), 1000u);
  // With mask 0x1000 every visited word is base, +4, +8 or +0x1000.
  std::vector<uint32_t> table(0x1000 / 4 + 1, 0x1000u);
  EXPECT_EQ(sumit(table.data(), 0x1000), 1000u);
}

TEST(TimingKernels, EveryKernelReturnsToItsCaller) {
  volatile uint32_t sink = 0;
#define CALL_TT(name) sink = sink + name(1, 2, 3, 4);
  PRIMOPS_TT_KERNELS(CALL_TT)
#undef CALL_TT
  SUCCEED();
}
