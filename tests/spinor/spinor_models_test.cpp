// The flash chip and CPU SPI controller models against their datasheet
// behaviour, without the driver.
#include <gtest/gtest.h>

#include "chipsim.h"
#include "cpuspi.h"
#include "ksim.h"
#include "spi.h"
#include "spinor_chip.h"

using namespace chipsim;

namespace {

// A host that clocks whole bytes: `out` on one line, then `in` bytes read
// on `width` lines.
struct Host {
  SpiLink link;
  // Simulated time only the host advances: each select, clock and deselect in frame() adds one 20
  // ns step, and the chip measures its busy and recovery times against these stamps.
  ps_t t = 0, clk = 20 * kNs;

  // The last out_on_width bytes of `out` go out on `width` lines and those before them on one, so
  // a seven-byte quad header with 6 sends just its opcode on IO0. The count must not exceed
  // out.size(), as the subtraction is unsigned.
  std::vector<std::uint8_t> frame(std::vector<std::uint8_t> out, std::size_t in = 0, int width = 1,
                                  std::size_t out_on_width = 0) {
    link.select(t += clk);
    for (std::size_t i = 0; i < out.size(); ++i) send(out[i], i < out.size() - out_on_width ? 1 : width);
    std::vector<std::uint8_t> got;
    for (std::size_t i = 0; i < in; ++i) got.push_back(receive(width));
    link.deselect(t += clk);
    return got;
  }
  void send(std::uint8_t b, int w) {
    std::uint8_t m = std::uint8_t((1 << w) - 1);
    // Sends the high bits first, w per clock: 0xbb on two lines goes out as 2, 3, 2, 3. Below four
    // lines IO2 and IO3 are not data, so the host drives both high through the 0xc in level and
    // mask.
    for (int k = 8 - w; k >= 0; k -= w)
      link.clock(Lines{std::uint8_t(((b >> k) & m) | (w < 4 ? 0xc : 0)), std::uint8_t(m | (w < 4 ? 0xc : 0))},
                 t += clk);
  }
  std::uint8_t receive(int w) {
    std::uint8_t v = 0, m = std::uint8_t((1 << w) - 1);
    for (int k = 8 - w; k >= 0; k -= w) {
      Lines host = w < 4 ? Lines{0xc, 0xc} : Lines{};
      std::uint8_t lv = link.clock(host, t += clk);
      // On one line the chip answers on IO1, so bit 1 is taken; on two or four lines the low w
      // bits are all data.
      v = std::uint8_t(v << w | (w == 1 ? (lv >> 1) & 1 : lv & m));
    }
    return v;
  }
  void wait(ps_t dt) { t += dt; }
};

class ChipModel : public ::testing::Test {
 protected:
  void use(std::uint32_t jedec) {
    chip = std::make_unique<SpiNor>(*spinor_type(jedec));
    // The link holds a raw pointer, so it has to be moved to the new chip whenever the old one is
    // replaced. host.t carries on from its previous value.
    host.link.dev = chip.get();
  }
  std::uint8_t sr1() { return host.frame({0x05}, 1)[0]; }
  void wren() { host.frame({0x06}); }
  void wait_ready() {
    // Gives up silently after 100000 polls, about 10 s of simulated time, so callers check the
    // outcome themselves. Each poll also adds a frame to chip->frames.
    for (int i = 0; i < 100000 && (sr1() & 1); ++i) host.wait(100 * kUs);
  }
  std::vector<std::uint8_t> read(std::uint32_t a, std::size_t n) {
    return host.frame({0x03, std::uint8_t(a >> 16), std::uint8_t(a >> 8), std::uint8_t(a)}, n);
  }
  std::unique_ptr<SpiNor> chip;
  Host host;
};

TEST_F(ChipModel, EveryTypeAnswersItsJedecIdAndSize) {
  for (const SpiNorType& t : spinor_types()) {
    use(t.jedec);
    auto id = host.frame({0x9f}, 3);
    EXPECT_EQ(std::uint32_t(id[0] << 16 | id[1] << 8 | id[2]), t.jedec) << t.part;
    EXPECT_EQ(chip->mem.size(), std::size_t(1) << t.size_shift);
  }
}

TEST_F(ChipModel, PageProgramNeedsWelWrapsInItsPageAndOnlyClearsBits) {
  use(0xef4015);
  host.frame({0x02, 0x00, 0x01, 0xfe, 0x00});
  EXPECT_EQ(chip->mem[0x1fe], 0xff) << "no write enable: ignored";
  EXPECT_NE(chip->frames.back().note.find("without write enable"), std::string::npos);

  wren();
  EXPECT_EQ(sr1() & 0x02, 0x02);
  // Four bytes from 0x1fe: two fill the end of the page and the other two land at 0x100 and 0x101.
  host.frame({0x02, 0x00, 0x01, 0xfe, 0x11, 0x22, 0x33, 0x0f});
  EXPECT_EQ(sr1() & 0x01, 0x01) << "busy right after the program";
  EXPECT_EQ(chip->mem[0x1fe], 0x11);
  EXPECT_EQ(chip->mem[0x1ff], 0x22);
  EXPECT_EQ(chip->mem[0x100], 0x33) << "wraps to the start of the same page";
  EXPECT_EQ(chip->mem[0x101], 0x0f);
  EXPECT_EQ(chip->mem[0x200], 0xff);
  wait_ready();
  EXPECT_EQ(sr1() & 0x03, 0) << "WIP and WEL clear once done";

  wren();
  host.frame({0x02, 0x00, 0x01, 0x00, 0xf0});
  // The old 0x33 ANDed with the new 0xf0 leaves 0x30.
  EXPECT_EQ(chip->mem[0x100], 0x30) << "programming only clears bits";
}

TEST_F(ChipModel, BusyLastsTheDatasheetTimeAndIgnoresOtherCommands) {
  use(0xef4015);  // page program 0.7 ms typical
  wren();
  host.frame({0x02, 0, 0, 0, 0x00});
  ps_t done = chip->frames.back().end + 700 * kUs;
  // The two frames that follow take little more than 1 us together, so a margin of 10 us keeps
  // both inside the busy time.
  host.t = done - 10 * kUs;
  EXPECT_EQ(sr1() & 1, 1);
  read(0, 1);
  EXPECT_EQ(chip->frames.back().note, "write in progress");
  host.t = done;
  EXPECT_EQ(sr1() & 1, 0);
}

TEST_F(ChipModel, ErasesSetTheirUnitToFF) {
  use(0xc22415);
  // Starting from zeros makes the erased range visible, so the bytes just outside each end show
  // that the address was rounded down to its unit: 0x012345 to 0x12000, 0x034567 to 0x30000.
  std::fill(chip->mem.begin(), chip->mem.end(), 0);
  struct {
    std::vector<std::uint8_t> cmd;
    std::uint32_t lo, hi;
  } cases[] = {
      {{0x20, 0x01, 0x23, 0x45}, 0x12000, 0x13000},
      {{0xd8, 0x03, 0x45, 0x67}, 0x30000, 0x40000},
  };
  for (auto& c : cases) {
    wren();
    host.frame(c.cmd);
    wait_ready();
    EXPECT_EQ(chip->mem[c.lo - 1], 0);
    EXPECT_EQ(chip->mem[c.lo], 0xff);
    EXPECT_EQ(chip->mem[c.hi - 1], 0xff);
    EXPECT_EQ(chip->mem[c.hi], 0);
  }
  wren();
  host.frame({0xc7});
  wait_ready();
  EXPECT_EQ(std::count(chip->mem.begin(), chip->mem.end(), 0xff), long(chip->mem.size()));
}

TEST_F(ChipModel, AWriteRunsOnlyWhenChipSelectRisesOnAByteBoundary) {
  use(0xef4015);
  wren();
  host.link.select(host.t);
  host.send(0xc7, 1);
  // A ninth clock after the eight opcode bits makes chip select rise in mid-byte; frame() can't do
  // this, as it sends whole bytes.
  host.link.clock(Lines{1, 1}, host.t += host.clk);
  host.link.deselect(host.t);
  EXPECT_EQ(sr1() & 1, 0);
  // Frame 0 is the write enable and frame 2 the status read just above.
  EXPECT_EQ(chip->frames[1].note, "chip select rose inside a byte");
}

TEST_F(ChipModel, QuadReadNeedsQeAndContinuousModeFollowsTheModeByte) {
  use(0xef4015);
  // Multiples of 17 give 0x00, 0x11, 0x22, 0x33, a different value for each byte read.
  for (std::size_t i = 0; i < 16; ++i) chip->mem[0x100 + i] = std::uint8_t(i * 17);
  // header: address and mode on four lines, then two dummy bytes
  auto quad = [&](bool opcode, std::uint8_t mode) {
    std::vector<std::uint8_t> out;
    if (opcode) out.push_back(0xeb);
    for (std::uint8_t b : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(0), mode, std::uint8_t(0), std::uint8_t(0)})
      out.push_back(b);
    // The six bytes after the opcode always go on four lines; without the opcode that is the whole
    // header.
    return host.frame(out, 4, 4, 6);
  };
  EXPECT_EQ(quad(true, 0x00), (std::vector<std::uint8_t>{0xff, 0xff, 0xff, 0xff})) << "QE clear: lines float";
  EXPECT_EQ(chip->frames.back().note, "quad read with QE clear");

  wren();
  host.frame({0x01, 0x00, 0x02});  // SR2 bit 1: QE
  wait_ready();
  ASSERT_TRUE(chip->qe());
  EXPECT_EQ(quad(true, 0xa5), (std::vector<std::uint8_t>{0, 17, 34, 51}));
  // The 0xa5 of the read before allows this one to skip its opcode, while its own 0x00 makes the
  // next read send one again.
  EXPECT_EQ(quad(false, 0x00), (std::vector<std::uint8_t>{0, 17, 34, 51})) << "continuous: no opcode";
  EXPECT_TRUE(chip->frames.back().continuous);
  auto again = quad(true, 0x00);
  EXPECT_FALSE(chip->frames.back().continuous) << "mode 0x00 left continuous mode";
  EXPECT_EQ(again[0], 0);
}

TEST_F(ChipModel, ContinuousRulesPerFamily) {
  // Each rule gets one mode byte that keeps continuous mode and one that ends it. 0x20 has bits 5
  // and 4 equal to 10 but fails UpperNibbleA, so it tells those two rules apart.
  struct {
    ContinuousRule rule;
    std::uint8_t mode;
    bool keeps;
  } cases[] = {
      {ContinuousRule::UpperNibbleA, 0xa5, true},  {ContinuousRule::UpperNibbleA, 0x20, false},
      {ContinuousRule::Bits54Are10, 0xa5, true},   {ContinuousRule::Bits54Are10, 0x00, false},
      {ContinuousRule::NibblesDiffer, 0xa5, true}, {ContinuousRule::NibblesDiffer, 0xff, false},
  };
  for (auto& c : cases) {
    SpiNorType t = *spinor_type(0xef4015);
    t.dual_cont = c.rule;
    SpiNor chip2(t);
    host.link.dev = &chip2;
    host.frame({0xbb, 0, 0, 0, c.mode}, 1, 2, 4);
    // Sent without an opcode: a chip still in continuous mode takes these bytes as address and
    // mode.
    host.frame({0, 0, 0, 0}, 1, 2, 4);
    EXPECT_EQ(chip2.frames.back().continuous, c.keeps) << int(c.rule) << " " << int(c.mode);
  }
}

TEST_F(ChipModel, DeepPowerDownHearsOnlyTheReleaseAndNeedsItsRecoveryTime) {
  use(0x010215);  // tRES 30 us
  host.frame({0xb9});
  EXPECT_EQ(host.frame({0x9f}, 3), (std::vector<std::uint8_t>{0xff, 0xff, 0xff}));
  EXPECT_EQ(host.frame({0xab, 0, 0, 0}, 1)[0], 0x15) << "electronic signature";
  // Recovery starts with the release command, and this frame follows within a few hundred
  // nanoseconds, far short of 30 us.
  EXPECT_EQ(host.frame({0x9f}, 1)[0], 0xff) << "still recovering";
  host.wait(30 * kUs);
  EXPECT_EQ(host.frame({0x9f}, 1)[0], 0x01);
}

TEST_F(ChipModel, AbsentChipLeavesTheLinesFloating) {
  host.link.dev = nullptr;
  host.link.float_level = 0x0f;
  EXPECT_EQ(host.frame({0x05}, 1)[0], 0xff);
  host.link.float_level = 0x00;
  EXPECT_EQ(host.frame({0x9f}, 3), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST_F(ChipModel, UnknownChipHasNoSmallSectorsNorMultiLineReads) {
  use(0x010214);
  for (std::uint8_t op : {0x20, 0xbb, 0xeb, 0x3b}) {
    host.frame({op, 0, 0, 0, 0});
    EXPECT_EQ(chip->frames.back().note, "unknown command") << int(op);
  }
}

// ---- the CPU SPI controller

class Controller : public ::testing::Test {
 protected:
  // Both simulators are reset before the controller is installed and the chip is wired to chip
  // select 0.
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
    spi = &cpuspi_install();
    chip = std::make_unique<SpiNor>(*spinor_type(0xef4015));
    spi->cs[0].dev = chip.get();
  }
  std::uint32_t load(std::uint32_t a) { return __mmio_read32(0xa0000000 | a); }
  static std::uint32_t __mmio_read32(unsigned long a);
  CpuSpi* spi;
  std::unique_ptr<SpiNor> chip;
};

}  // namespace

extern "C" std::uint32_t __mmio_read32(unsigned long addr);
extern "C" void gbus_write_uint32(std::uint32_t, std::uint32_t, std::uint32_t);
// load() finds the static member before the global function of the same name; the leading :: keeps
// this forwarder from calling itself.
std::uint32_t Controller::__mmio_read32(unsigned long a) { return ::__mmio_read32(a); }

TEST_F(Controller, BusyPolarityFollowsTheChipModelAndResultsWaitForCompletion) {
  struct {
    std::uint16_t model;
    bool busy_one;
  } cases[] = {{0x4274, true}, {0x4275, true}, {0x4272, true}, {0x4910, true}, {0x4260, false}, {0x4280, false}};
  for (auto& c : cases) {
    board().model = c.model;
    gbus_write_uint32(1, CpuSpi::kOpcode, 0x05000000);  // status read: SR1 = 0
    // The command word holds the clock count from bit 3 up, here 8 for the opcode and 8 for the
    // answer, and the select pattern in the low bits: 6 is binary 110, which pulls chip select 0
    // low.
    gbus_write_uint32(1, CpuSpi::kCmd, 0xa0000000 | 16 << 3 | 6);
    advance(10 * kUs);
    std::uint32_t before = load(CpuSpi::kRxWord);
    gbus_write_uint32(1, CpuSpi::kOpcode, 0x9f000000);
    gbus_write_uint32(1, CpuSpi::kCmd, 0xa0000000 | 32 << 3 | 6);
    std::uint32_t first = load(CpuSpi::kCmd);
    EXPECT_EQ(first >> 31, c.busy_one ? 1u : 0u) << std::hex << c.model;
    // The receive word still shows the status result, so a driver that reads it before bit 31
    // changes would get the previous command's data.
    EXPECT_EQ(load(CpuSpi::kRxWord), before) << "nothing published while running";
    advance(10 * kUs);
    EXPECT_EQ(load(CpuSpi::kCmd) >> 31, c.busy_one ? 0u : 1u);
    // The ID fills 24 of the 32 clocks, so the top byte is masked off.
    EXPECT_EQ(load(CpuSpi::kRxWord) & 0xffffff, 0xef4015u);
  }
}

TEST_F(Controller, ChipSelectPatternIsActiveLowAndSclkFollowsTheHalfPeriod) {
  SpiNor other(*spinor_type(0xc22415));
  spi->cs[1].dev = &other;
  gbus_write_uint32(1, CpuSpi::kOpcode, 0x9f000000);
  ps_t t0 = now();
  // Pattern 5 is binary 101, which selects chip 1 and leaves chip 0 without a frame.
  gbus_write_uint32(1, CpuSpi::kCmd, 0xa0000000 | (4u << 16) | 32 << 3 | 5);  // half = 5 sysclks
  EXPECT_TRUE(chip->frames.empty());
  ASSERT_EQ(other.frames.size(), 1u);
  EXPECT_EQ(other.frames[0].clocks, 32u);
  // 32 clocks, plus select and deselect, at 2 x 5 x 5 ns
  EXPECT_EQ(spi->busy_until - t0, timing().access + (32 + 2) * 50 * kNs);
}
