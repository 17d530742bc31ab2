// The clock profile record's layout and the clock arithmetic, from the
// worked examples of the clock tables.
#include <gtest/gtest.h>

#include <cstddef>

#include "clkpower_units.h"

namespace {

TEST(FreqProfile, LayoutIsTheSameOnEveryArchitecture) {
  EXPECT_EQ(sizeof(freq_profile), 164u);
  EXPECT_EQ(offsetof(freq_profile, pll2_word), 0x00u);
  EXPECT_EQ(offsetof(freq_profile, pll0_word), 0x04u);
  EXPECT_EQ(offsetof(freq_profile, sys_pll), 0x08u);
  EXPECT_EQ(offsetof(freq_profile, pll_select), 0x10u);
  EXPECT_EQ(offsetof(freq_profile, dram_cfg[1][0]), 0x20u);
  EXPECT_EQ(offsetof(freq_profile, dram_t1[1][0]), 0x4cu);
  EXPECT_EQ(offsetof(freq_profile, dram_t2[1][0]), 0x80u);
  EXPECT_EQ(offsetof(freq_profile, gpio_mask), 0x9cu);
  EXPECT_EQ(offsetof(freq_profile, gpio_value[1]), 0xa2u);
  EXPECT_EQ(sizeof(binout_params), 0x200u);
  EXPECT_EQ(offsetof(binout_params, wake_mask), 0x1a8u);
  EXPECT_EQ(offsetof(binout_params, cycle_last), 0x1b4u);
  EXPECT_EQ(offsetof(binout_params, gpio_wake), 0x1bcu);
  EXPECT_EQ(offsetof(binout_params, dram_sr), 0x1c0u);
  EXPECT_EQ(offsetof(binout_params, cec_logical_addr), 0x1c4u);
  EXPECT_EQ(offsetof(binout_params, expiry_hi), 0x1ccu);
  EXPECT_EQ(offsetof(binout_params, caller_sp), 0x1f8u);
}

TEST(RatioTables, DividersAreTheRatioTableByDomain) {
  constexpr std::uint8_t kSys[12] = {2, 4, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4};
  constexpr std::uint8_t kCpu[12] = {2, 2, 2, 3, 3, 2, 3, 2, 4, 2, 4, 2};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(ratios_table[i][0], kSys[i]) << i;
    EXPECT_EQ(ratios_table[i][1], kCpu[i]) << i;
    EXPECT_EQ(ratios_table[i][2], kSys[i]) << i;  // DSP divides as SYS
    for (int d = 0; d < 3; ++d) EXPECT_EQ(dividers[d][i], ratios_table[i][d]) << d << " " << i;
  }
}

struct SysCase {
  std::uint32_t pll, mux, hz;
};

TEST(SysFreq, FromPllAndMuxWords) {
  constexpr SysCase kCases[] = {
      {0x0100801f, 0x301, 18000000},  // the standby defaults: 27 MHz * 32 >> 4 / 3
      {0, 0x300, 9000000},            // mux bit 0 clear: the 27 MHz reference, pll ignored
      {0x0200801f, 0x301, 0},         // PLL not running
      {0x0101801f, 0x301, 9000000},   // input halved first
      {0x0100801f, 0xc01, 0},         // ratio index 12
      {0x0100801f, 0xf01, 0},
      {0x01000015, 0x201, 198000000},  // 27 * 22 / 3
      {0x01000015, 0x001, 297000000},
      {0x0100e000, 0x101, 52734},  // 27 MHz >> 7 / 4: below 1 MHz
      {0x0100007f, 0x001, 1728000000},
  };
  for (const SysCase& c : kCases)
    EXPECT_EQ(pelmox_get_sys_freq(c.pll, c.mux), c.hz) << std::hex << c.pll << " " << c.mux;
}

struct PllCase {
  std::uint32_t freq, k, word;
};

TEST(FrequencyToPll, WorkedExamplesAndBounds) {
  constexpr PllCase kCases[] = {
      {100, 1, 0x013400c6},        // MHz, no search: N 200, M 54
      {100, 2, 0x011900c6},        // M 27
      {200, 4, 0x010600eb},        // MHz with k 4: searched, N 237, M 8
      {300000000, 1, 0x01070062},  // N 100, M 9 exactly
      {1000000001, 1, 0},          // no metric below the starting bound
      {1000, 1, 0},                // N never reaches 2
      {255, 1, 0},                 // 255 is Hz already
      {254, 1, 0x01340000 + 506},  // 254 still MHz: N 508
      // The search's bounds and rounding, each where it decides the result:
      {1000000, 1, 0x01340000},    // N at its bottom, 2 (M 54)
      {314864491, 1, 0x012a01ff},  // N at its top, 513 (M 44)
      {603306936, 1, 0x011201bd},  // N 514 would come nearer (M 22): beyond the top
      {81177222, 1, 0x01010007},   // M at its bottom, 3 (N 9)
      {9799939, 1, 0x011f000a},    // M 66 would come nearer, but the search starts at 65
      {4911084, 1, 0x01090000},    // a tie goes to the smaller M, tried later (M 11)
      {53799634, 1, 0x013b0078},   // the frequency is cut to whole kHz first
      {608195791, 4, 0x010301c1},  // N rounded to the nearest (M 5, N 451)
  };
  for (const PllCase& c : kCases) EXPECT_EQ(frequency_to_pll(c.freq, c.k), c.word) << c.freq << " / " << c.k;
}

// The search's result, decoded, is the nearest output the search can reach.
TEST(FrequencyToPll, SearchFindsTheNearestSetting) {
  for (std::uint32_t f : {123456789u, 333000000u, 50000000u}) {
    std::uint32_t w = frequency_to_pll(f, 1);
    ASSERT_NE(w, 0u) << f;
    std::uint32_t n = (w & 0x3ff) + 2, m = ((w >> 16) & 0xff) + 2;
    std::uint32_t fo = 27000000 / m * n;
    std::uint32_t dist = fo > f ? fo - f : f - fo;
    for (std::uint32_t mm = 3; mm <= 65; ++mm) {
      std::uint32_t nn = (std::uint64_t(f / 1000) * mm + 13500) / 27000;
      if (nn < 2 || nn > 513) continue;
      std::uint32_t o = 27000000 / mm * nn;
      EXPECT_GE(o > f ? o - f : f - o, dist) << f << " M " << mm;
    }
  }
}

}  // namespace
