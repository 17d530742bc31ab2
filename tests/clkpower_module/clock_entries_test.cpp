// The profile, mux, PLL and frequency entries: every reader's text (also a
// byte at a time), every writer's parsing and result, and the switches
// they make, seen in the clocks and in the profile the switching program
// is handed.
#include "clkpower_module.h"

using namespace clkpower_module;
using chipsim::board;
using chipsim::ClockGen;
using chipsim::peek;
using chipsim::poke;

namespace {

constexpr std::uint32_t kPsPll = 0x01000011;  // 18 x 27 MHz = 486 MHz

// The reset clocks: PLL 1 594 MHz feeds the tree, ratio 2 (3/2/3).
const char kFreqAtReset[] =
    "PLL1: 594000000Hz\nPLL2: 540000000Hz\nSYS: 198000000Hz\nCPU: 297000000Hz\nDSP: 198000000Hz\n";

// The mux list as the chip's own divider table gives it.
std::string mux_text(int pll, unsigned long hz, int star) {
  std::string s = "PLL" + std::to_string(pll) + ": " + std::to_string(hz) + "Hz\n";
  for (int i = 0; i < 12; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%c %d (SYS/CPU/DSP: %d/%d/%d)\n", i == star ? '*' : ' ', i,
                  ClockGen::kDividers[0][i], ClockGen::kDividers[1][i], ClockGen::kDividers[2][i]);
    s += line;
  }
  return s;
}

using ClockEntries = Switching;

TEST_F(ClockEntries, ReadersShowTheClocksInForce) {
  load_ok();
  EXPECT_EQ(cat("freq"), kFreqAtReset);
  EXPECT_EQ(cat("pll1"), "PLL1: 594000000Hz\n");
  EXPECT_EQ(cat("pll2"), "PLL2: 540000000Hz\n");
  EXPECT_EQ(cat("mux"), mux_text(1, 594000000, 2));

  poke(ClockGen::kPllSelect, 2);
  poke(ClockGen::kMux, 0xb01);
  EXPECT_EQ(cat("mux"), mux_text(2, 540000000, 11));
  poke(ClockGen::kMux, 0xc01);
  EXPECT_EQ(cat("mux"), mux_text(2, 540000000, -1)) << "an index past the table stars no line";
  poke(ClockGen::kPllSelect, 0);
  EXPECT_EQ(cat("mux").substr(0, 19), "PLL0: 1188000000Hz\n");
  EXPECT_EQ(switches(), 0u) << "readers only read";
}

TEST_F(ClockEntries, EveryReaderReadsTheSameByteByByte) {
  board().ps[2] = kPsPll;
  load_ok();
  echo("ir_table", "0x10 0x20");
  echo("timer", "10");
  for (const std::string& e : kEntries) {
    std::string whole = cat(e);
    EXPECT_EQ(dd(e), whole) << e;
    EXPECT_EQ(read_all(kDir + e, 7), whole) << e;
  }
}

TEST_F(ClockEntries, ProfileWritesSwitchToADefinedRowOrDoNothing) {
  struct Case {
    const char* text;
    bool ps_defined;
    long result;
    int row;  // the row switched to, -1 none
  } cases[] = {
      {"1", true, 1, 1},
      {"1\n", true, 2, 1},
      {"1x", true, 2, 1},
      {"01", true, 2, 1},
      {"4294967297", true, 10, 1},  // a 32-bit long wraps to 1
      {"0", true, 1, -1},           // row 0 already in force
      {" 1", true, 2, -1},          // no blank is skipped: 0
      {"+1", true, 2, -1},          // nor a sign other than '-'
      {"abc", true, 3, -1},
      {"-1", true, 2, -1},
      {"2", true, 1, -1},
      {"7", true, 1, -1},
      {"", true, 0, -1},
      {"1", false, 1, -1},  // row 1 undefined: row 0, in force
      {"1                   ", true, 15, 1},
      {"               1", true, 15, -1},  // the 16th byte is not taken
  };
  for (const Case& c : cases) {
    fresh_box();
    board().ps[0] = 0x01000013;
    board().ps[2] = c.ps_defined ? kPsPll : 0;
    load_ok();
    EXPECT_EQ(echo("profile", c.text), c.result) << '"' << c.text << '"';
    ASSERT_EQ(switches(), c.row < 0 ? 0u : 1u) << '"' << c.text << '"';
    if (c.row == 1) {
      EXPECT_EQ(blocks[0][2], kPsPll);
      EXPECT_EQ(cat("profile"), "  0: ORIGINAL\n* 1: PS BVAR\n");
    }
    if (c.row < 0) {
      EXPECT_EQ(cat("profile"), c.ps_defined ? "* 0: ORIGINAL\n  1: PS BVAR\n" : "* 0: ORIGINAL\n");
    }
    EXPECT_EQ(ksim::log(), "");
    ASSERT_EQ(ksim::unload(mod), 0);
  }
  // From row 1, numbers past the rows still do nothing.
  fresh_box();
  board().ps[2] = kPsPll;
  load_ok();
  ASSERT_EQ(echo("profile", "1"), 1);
  for (const char* text : {"2", "7", "-1"}) EXPECT_EQ(echo("profile", text), long(std::strlen(text)));
  EXPECT_EQ(switches(), 1u);
  EXPECT_EQ(cat("profile"), "  0: ORIGINAL\n* 1: PS BVAR\n");
}

TEST_F(ClockEntries, ThePowerSavingProfileShowsInFreqAndSwitchingBackRestores) {
  board().ps[0] = 0x01000013;
  board().ps[1] = 0x01000056;
  board().ps[2] = kPsPll;
  load_ok();
  ASSERT_EQ(echo("profile", "1"), 1);
  ASSERT_EQ(switches(), 1u);
  const std::vector<std::uint32_t>& ps = blocks[0];
  EXPECT_EQ(ps[0], 0x01000013u);
  EXPECT_EQ(ps[1], 0x01000056u);
  EXPECT_EQ(ps[2], kPsPll);
  for (std::uint32_t w = 3; w < 0x94 / 4; ++w) EXPECT_EQ(ps[w], 0u) << "row 1 has no mux or DRAM words: " << w;
  EXPECT_EQ(ps[0x9c / 4], 0u) << "no GPIO mask";
  EXPECT_EQ(ps[0xa0 / 4], 0u) << "no GPIO values";
  EXPECT_EQ(ps[0x94 / 4], 0u) << "not a standby";
  // The system PLL is PLL 1; mux word 0 takes the system clock from the
  // 27 MHz reference, divided by 2.
  EXPECT_EQ(cat("freq"), "PLL1: 486000000Hz\nPLL2: 540000000Hz\nSYS: 13500000Hz\nCPU: 13500000Hz\nDSP: 13500000Hz\n");
  EXPECT_EQ(cat("profile"), "  0: ORIGINAL\n* 1: PS BVAR\n");

  ASSERT_EQ(echo("profile", "0"), 1);
  EXPECT_EQ(cat("freq"), kFreqAtReset);
  EXPECT_EQ(cat("profile"), "* 0: ORIGINAL\n  1: PS BVAR\n");
  EXPECT_EQ(echo("profile", "0"), 1);
  EXPECT_EQ(switches(), 2u) << "the row in force is not switched to again";
}

TEST_F(ClockEntries, RowZeroIsTheSnapshotOfTheRegistersAtLoad) {
  poke(ClockGen::kPll2, 0x01000012);
  poke(ClockGen::kPll0, 0x01000050);
  poke(ClockGen::kMux, 0x80000211);  // only bits 0 and 8..11 are the mux word
  poke(ClockGen::kPllSelect, 0x401);
  std::vector<std::uint32_t> dram;
  for (int k = 0; k < 2; ++k) {
    std::uint32_t base = 0x30000 + 0x10000 * k;
    for (std::uint32_t off : {0x00u, 0x08u}) poke(base + off, 0x0c000000 | base | off);
    for (std::uint32_t off = 0x40; off <= 0x70; off += 4) poke(base + off, 0x0d000000 | base | off);
  }
  load_ok();
  std::uint32_t want[0x94 / 4] = {0x01000012, 0x01000050, 0x01000015, 0x211 & 0xf01, 0x401};
  for (int k = 0; k < 2; ++k) {
    std::uint32_t base = 0x30000 + 0x10000 * k;
    for (int i = 0; i < 3; ++i) want[0x14 / 4 + 3 * k + i] = peek(base + 4 * i);
    for (int i = 0; i < 8; ++i) want[0x2c / 4 + 8 * k + i] = 0x0d000000 | (base + 0x40 + 4 * i);
    for (int i = 0; i < 5; ++i) want[0x6c / 4 + 5 * k + i] = 0x0d000000 | (base + 0x60 + 4 * i);
  }
  // Leave row 0 by a ratio switch, then go back to it.
  ASSERT_EQ(echo("mux", "1"), 1);
  ASSERT_EQ(echo("profile", "0"), 1);
  ASSERT_EQ(switches(), 2u);
  for (std::uint32_t w = 0; w < 0x94 / 4; ++w) EXPECT_EQ(blocks[1][w], want[w]) << "word 0x" << std::hex << 4 * w;
  EXPECT_EQ(blocks[1][0x9c / 4], 0u) << "no GPIO mask";
  EXPECT_EQ(blocks[1][0xa0 / 4], 0u) << "no GPIO values";
}

TEST_F(ClockEntries, MuxWritesSwitchTheRatioAndMoveTheStar) {
  load_ok();
  ASSERT_EQ(echo("mux", "1"), 1);
  ASSERT_EQ(switches(), 1u);
  EXPECT_EQ(blocks[0][2], peek(ClockGen::kSysPll)) << "the running system PLL";
  EXPECT_EQ(blocks[0][3], 0x101u) << "ratio 1, from the PLL";
  for (std::uint32_t w : {0u, 1u, 4u}) EXPECT_EQ(blocks[0][w], 0u) << w;
  EXPECT_EQ(cat("mux"), mux_text(1, 594000000, 1));
  EXPECT_EQ(cat("freq"),
            "PLL1: 594000000Hz\nPLL2: 540000000Hz\nSYS: 148500000Hz\nCPU: 297000000Hz\nDSP: 148500000Hz\n");
  EXPECT_EQ(cat("profile"), "  0: ORIGINAL\n") << "no row is in force";

  ASSERT_EQ(echo("mux", "1"), 1);
  EXPECT_EQ(switches(), 2u) << "the index in force still switches";
  ASSERT_EQ(echo("profile", "0"), 1);
  EXPECT_EQ(cat("profile"), "* 0: ORIGINAL\n");
  EXPECT_EQ(cat("mux"), mux_text(1, 594000000, 2));
  ASSERT_EQ(echo("mux", "2"), 1);
  EXPECT_EQ(cat("profile"), "* 0: ORIGINAL\n") << "the same index keeps the row";
  ASSERT_EQ(echo("mux", "10\n"), 3);
  EXPECT_EQ(cat("mux"), mux_text(1, 594000000, 10));

  struct Case {
    const char* text;
    long result;
  } ignored[] = {{"12", 2}, {"-1", 2}, {"99", 2}, {"4294967295", 10}};
  std::size_t before = switches();
  for (const Case& c : ignored) EXPECT_EQ(echo("mux", c.text), c.result) << c.text;
  EXPECT_EQ(switches(), before);
  EXPECT_EQ(echo("mux", "11111111111111111111"), 15) << "15 bytes taken";
  EXPECT_EQ(switches(), before) << "111111111111111 wraps past 11";
}

TEST_F(ClockEntries, PllWritesAreRefused) {
  load_ok();
  EXPECT_EQ(echo("pll1", "594000000"), -EINVAL);
  EXPECT_EQ(echo("pll2", std::string(200, '1')), -EINVAL);
  EXPECT_EQ(ksim::log(), "Not yet implemented for PLL1.\nNot yet implemented for PLL2.\n");
  EXPECT_EQ(switches(), 0u);
  EXPECT_EQ(cat("freq"), kFreqAtReset);
}

TEST_F(ClockEntries, AFailedCopyIsEfaultAndChangesNothing) {
  board().ps[2] = kPsPll;
  load_ok();
  echo("timer", "10");
  echo("ir_table", "0x10");
  echo("gpio_pins", "0x3");
  std::vector<std::string> before;
  for (const std::string& e : kEntries) before.push_back(cat(e));
  uaddr bad = ksim::user_alloc(64);
  std::memcpy(ksim::user_mem(bad, 8), "1 0x99\n", 8);
  ksim::user_fault(bad + 4, bad + 64);  // the first bytes copy, the rest faults
  for (const std::string& e : kEntries) {
    if (e == "freq") continue;
    EXPECT_EQ(ksim::proc::write(kDir + e, bad, 7), -EFAULT) << e;
  }
  for (std::size_t i = 0; i < kEntries.size(); ++i) EXPECT_EQ(cat(kEntries[i]), before[i]) << kEntries[i];
  EXPECT_EQ(switches(), 0u);
  EXPECT_EQ(ksim::log(), "");
}

}  // namespace
