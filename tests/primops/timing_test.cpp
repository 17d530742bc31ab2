// Timing kernels: hs and sumit report 1,000 units. Where each kernel returns
// and what sumit's chains load is checked on the emulated core
// (emu/timing_on_core_test.cpp), which sees every instruction and load.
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
