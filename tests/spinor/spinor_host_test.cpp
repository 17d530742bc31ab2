// The peripheral-bus host back end's registers: row 7's block, the window
// of each chip select per window size, Timing A and B per mode, and the
// read-modify-write of the chip-select configuration.
#include "spinor_box.h"

using namespace spinor_test;
using chipsim::PbSpi;

namespace {

// These tests load the driver, run operations through its device files or exported symbols, and
// then check the register accesses the simulator logged. The minor number picks the chip select
// and register block, so each test attaches its chip to a minor before load() and probes it before
// any other operation. Clearing the log after the probe limits a check to the accesses of the
// operation under test.
class Host : public Box {};

// Reduces the logged writes to address and value pairs in log order, so tests can compare both the
// values and their sequence.
std::vector<std::pair<std::uint32_t, std::uint32_t>> writes_in(std::uint32_t lo, std::uint32_t hi) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (auto& a : chipsim::writes(lo, hi)) out.emplace_back(a.addr, a.value);
  return out;
}

TEST_F(Host, Row7UsesTheSecondRegisterBlock) {
  attach_minor(7, 0xef4015);
  chipsim::poke(PbSpi::kCsConfig + 4 + PbSpi::kGroup2, 0);
  pb->cs_config[3] = 0xdead00f0;  // other chip selects' bits, kept
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(probe(open(7), 3), 0);
  // With the preset 0xdead00f0 the expected word works out to 0xdfad00e1: bits 0 and 24 get set,
  // bit 4 gets cleared, and the other listed bits already have their value.
  auto cfg = writes_in(0x20938, 0x2093c);
  ASSERT_EQ(cfg.size(), 1u);
  // bits 0, 16, 24 set; 4, 8, 12, 20 cleared; the rest kept
  EXPECT_EQ(cfg[0].second, (0xdead00f0u | 1u | 1u << 16 | 1u << 24) & ~(1u << 4 | 1u << 8 | 1u << 12 | 1u << 20));
  auto timing = writes_in(0x20900, 0x20920);
  ASSERT_GE(timing.size(), 2u);
  EXPECT_EQ(timing[0], std::make_pair(0x20900u, 0x02020000u));
  EXPECT_EQ(timing[1], std::make_pair(0x2091cu, 0x3f1u));
  bool waited_on_group2 = false;
  for (auto& a : chipsim::log())
    if (a.is_read() && a.addr == 0x209e8) waited_on_group2 = true;
  EXPECT_TRUE(waited_on_group2);
  // The same offset, 0xe8, in the other register block must stay untouched.
  EXPECT_TRUE(writes_in(0x208e8, 0x208ec).empty());
}

TEST_F(Host, WindowAddressFollowsThePbConfiguration) {
  struct {
    std::uint32_t config;
    std::uint32_t window;
  } cases[] = {{0 << 4, 0x20400}, {1 << 4, 0x20200}, {2 << 4, 0x20200}};
  for (auto& c : cases) {
    // Every case needs its own simulator and module state, because the window configuration has to
    // be in place before the driver loads.
    SetUp();
    pb->pb_config = c.config;
    // The window is 0x20000 plus two strides: 0x200 each for configuration 0, giving 0x20400, and
    // 0x100 each for 1 and 2, giving 0x20200.
    attach_minor(5, 0xc22415);  // chip select 2
    ASSERT_EQ(load(), 0);
    ASSERT_EQ(probe(open(5)), 0) << c.config;
    EXPECT_FALSE(chipsim::writes(c.window, c.window + 8).empty()) << std::hex << c.window;
    TearDown();
  }
}

TEST_F(Host, TimingPerModeAndHalfPeriodZero) {
  attach_minor(4, 0xef4015);  // chip select 1
  ASSERT_EQ(load(), 0);
  file* f = open(4);
  ASSERT_EQ(probe(f, 0), 0);
  // Each of the two top bytes holds the half period minus one, so 0 fills both with ones.
  EXPECT_EQ(writes_in(0x20804, 0x20808).back().second, 0xffff0000u) << "half period 0 wraps to 0xffffffff";
  using SetFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  auto* set = reinterpret_cast<SetFn*>(ksim::symbol(mod, "spinor_set_half_sclk_pers"));
  ASSERT_EQ(set(1, 0x40000004, 2, 3, 4), 6u);
  chipsim::clear_log();
  long r;
  read_back(f, kReadQuad, 0, 16, &r);
  read_back(f, kReadDual, 0, 16, &r);
  read_back(f, kRead, 0, 16, &r);
  std::vector<std::uint32_t> a;
  for (auto& w : writes_in(0x20804, 0x20808)) a.push_back(w.second);
  // The reads ran quad, dual, single with half periods 4, 3 and 2, hence 3, 2 and 1 in descending
  // order.
  EXPECT_EQ(a, (std::vector<std::uint32_t>{0x03030000, 0x02020000, 0x01010000}));
  EXPECT_EQ(writes_in(0x20820, 0x20824).back().second, 0x3f2u);
  EXPECT_TRUE(pb_chips[1]->qe() == false) << "dual from quad cleared QE";
}

TEST_F(Host, OneByteReadAndZeroLengthFrames) {
  attach_minor(3, 0xef4015);
  ASSERT_EQ(load(), 0);
  file* f = open(3);
  ASSERT_EQ(probe(f), 0);
  chipsim::clear_log();
  long r;
  pb_chips[0]->mem[9] = 0x5c;
  EXPECT_EQ(read_back(f, kRead, 9, 1, &r)[0], 0x5c);
  std::size_t loads0 = 0, loads4 = 0;
  for (auto& a : chipsim::log())
    if (a.kind == chipsim::Access::DirectRead && a.addr == 0x20000)
      ++loads0;
    else if (a.kind == chipsim::Access::DirectRead && a.addr == 0x20004)
      ++loads4;
  // A single byte is fetched from the second word of the window; the first must not be loaded at
  // all.
  EXPECT_EQ(loads0, 0u);
  EXPECT_EQ(loads4, 1u);

  using PageFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t*, std::uint32_t);
  auto* page = reinterpret_cast<PageFn*>(ksim::symbol(mod, "spinor_host_write_page"));
  chipsim::clear_log();
  // The null buffer means the length has to be tested before any byte is fetched.
  EXPECT_EQ(page(1, 0x40000003, 0, nullptr, 0), 6u);
  EXPECT_TRUE(chipsim::log().empty()) << "no frame for a length of 0";
}

TEST_F(Host, WriteAcrossPagesAndAFailedFirstPage) {
  SpiNor& chip = attach_minor(3, 0xef4015);
  ASSERT_EQ(load(), 0);
  file* f = open(3);
  ASSERT_EQ(probe(f), 0);
  chip.frames.clear();
  ASSERT_EQ(write(f, 0xf0, pattern(300, 3)), 0);
  std::vector<std::size_t> sizes;
  for (auto& fr : chip.frames)
    if (fr.opcode == 0x02) sizes.push_back(fr.in.size());
  // Address 0xf0 leaves 16 bytes in its page, then comes one full page, and 28 bytes remain of the
  // 300.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{16, 256, 28}));

  chip.sr1 = 0x1c;  // protected: WREN still sets WEL, so make WEL fail instead
  pb->cs[0].dev = nullptr;
  pb->cs[0].float_level = 0;  // status reads 0: WEL never set
  EXPECT_EQ(write(f, 0xf0, pattern(300, 4)), -kEIO);
}

}  // namespace
