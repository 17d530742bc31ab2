// The GPIO back end at pin level: clocks per byte on each width, mode 0
// sampling, SCLK high and low times, the delay-free read loops, masked
// stores that touch only the six bus pins, the half-period arithmetic.
#include <pelmox/port.h>

#include "spinor_box.h"

using namespace spinor_test;
using chipsim::Access;
using chipsim::GpioSpi;

namespace {

constexpr std::uint32_t kSix = GpioSpi::kBusPins;
constexpr std::uint32_t kSclkBit = 1u << GpioSpi::kSclk;

// A row of the driver's attribute table, as the module lays it out.
struct AttrRow {
  std::uint32_t half_single, half_dual, half_quad, cs, io_mode, status_bytes, qe_bit;
  std::uint8_t inited, dual_opcode, quad_opcode;
};

class Gpio : public Box {
 protected:
  file* probed(std::uint32_t jedec, std::uint32_t half) {
    chip = &attach_minor(kGpioMinor, jedec);
    EXPECT_EQ(load(), 0);
    file* f = open(kGpioMinor);
    EXPECT_EQ(probe(f, half), 0);
    return f;
  }
  AttrRow& row() { return static_cast<AttrRow*>(ksim::symbol(mod, "spinor_attr_tbl"))[8]; }
  template <class Fn>
  Fn* fn(const char* name) {
    return reinterpret_cast<Fn*>(ksim::symbol(mod, name));
  }

  // The last frame of the read, as the chip saw it.
  const chipsim::SpiFrame& last_read(file* f, unsigned req, std::uint32_t len) {
    long r;
    read_back(f, req, 0, len, &r);
    EXPECT_EQ(r, 0);
    return chip->frames.back();
  }

  SpiNor* chip = nullptr;
};

bool is_data(const Access& a) { return a.addr == GpioSpi::kData; }

TEST_F(Gpio, ClocksPerByteOnEachWidthDelayedAndDelayFree) {
  struct {
    unsigned req;
    std::uint32_t header, per_byte;
  } widths[] = {
      {kRead, 8 + 24 + 8, 8},  // 0x0B, address and dummy on IO0
      {kReadDual, 8 + 16, 4},  // 0xBB, address and mode byte on two lines
      {kReadQuad, 8 + 12, 2},  // 0xEB, address, mode and two dummy bytes on four
  };
  for (std::uint32_t half : {3u, 0u}) {
    SetUp();
    file* f = probed(0xef4015, half);
    for (auto& w : widths) {
      EXPECT_EQ(last_read(f, w.req, 1).clocks, w.header + w.per_byte) << half << " " << std::hex << w.req;
      EXPECT_EQ(last_read(f, w.req, 5).clocks, w.header + 5 * w.per_byte) << half << " " << std::hex << w.req;
    }
    EXPECT_EQ(gpio->link.contentions, 0u);
    TearDown();
  }
}

// Within every frame: data pins that software drives change only while
// SCLK is low, every load of the data register comes after SCLK went
// high, and each SCLK level lasts at least the half period.
TEST_F(Gpio, Mode0SamplingAndHalfPeriodHighAndLowTimes) {
  file* f = probed(0xef4015, 20);  // 100 ns at 200 MHz
  ASSERT_EQ(row().half_single, 100u);
  chip->mem[0] = 0xa5;
  const chipsim::ps_t h = 100 * chipsim::kNs;
  for (unsigned req : {kRead, kReadDual, kReadQuad}) {
    chipsim::clear_log();
    gpio->log.clear();
    long r;
    EXPECT_EQ(read_back(f, req, 0, 4, &r)[0], 0xa5) << std::hex << req;

    bool selected = false, sclk = false;
    chipsim::ps_t last_edge = 0;
    std::size_t edges = 0;
    for (const chipsim::GpioPinChange& c : gpio->log) {
      if (c.pin == GpioSpi::kCs) selected = c.level == 0;
      if (c.pin == GpioSpi::kSclk) sclk = c.level == 1;
      if (!selected) {
        last_edge = 0;
        continue;
      }
      if (c.pin == GpioSpi::kSclk) {
        if (last_edge) {
          EXPECT_GE(c.t - last_edge, h) << "SCLK level shorter than the half period";
        }
        last_edge = c.t;
        ++edges;
      } else if (c.level >= 0 && c.pin != GpioSpi::kCs) {
        EXPECT_FALSE(sclk) << "pin " << c.pin << " changed while SCLK was high, " << std::hex << req;
      }
    }
    EXPECT_GT(edges, 64u);

    bool high = false;
    std::size_t loads = 0;
    for (const Access& a : chipsim::log()) {
      if (!is_data(a)) continue;
      if (a.kind == Access::DirectWrite && (a.value >> 16) & kSclkBit) high = a.value & kSclkBit;
      if (a.kind == Access::DirectRead) {
        EXPECT_TRUE(high) << "sampled with SCLK low";
        ++loads;
      }
    }
    EXPECT_GT(loads, 0u);
  }
}

// Half period 0: per clock a store, a load and a store with no barrier,
// SCLK low at the end; the delayed loops put a barrier after every access.
TEST_F(Gpio, DelayFreeLoopsLeaveOutBarriersAndEndWithSclkLow) {
  struct {
    std::uint32_t half;
    bool barriers;
    int sclk_after;
  } cases[] = {{0, false, 0}, {3, true, 1}};
  for (auto& c : cases) {
    SetUp();
    file* f = probed(0xef4015, c.half);
    auto data = pattern(64, 21);
    std::copy(data.begin(), data.end(), chip->mem.begin() + 0x300);
    for (auto [req, clocks] : {std::pair{kRead, 8u}, std::pair{kReadDual, 4u}, std::pair{kReadQuad, 2u}}) {
      long r;
      read_back(f, req, 0, 1, &r);  // settle the mode switch
      chipsim::clear_log();
      EXPECT_EQ(read_back(f, req, 0x300, 64, &r), data) << c.half << " " << std::hex << req;
      std::size_t bare_loads = 0, loads = 0, bare_stores = 0;
      const auto& log = chipsim::log();
      for (std::size_t i = 0; i < log.size(); ++i) {
        if (!is_data(log[i])) continue;
        bool synced = i + 1 < log.size() && log[i + 1].kind == Access::Sync;
        if (log[i].kind == Access::DirectRead) {
          ++loads;
          bare_loads += !synced;
        } else if (log[i].kind == Access::DirectWrite) {
          bare_stores += !synced;
        }
      }
      EXPECT_EQ(loads, 64 * clocks) << std::hex << req;
      EXPECT_EQ(bare_loads, c.barriers ? 0 : 64 * clocks);
      EXPECT_EQ(bare_stores, c.barriers ? 0 : 2 * 64 * clocks) << "stores of the loops only";
      EXPECT_EQ(chipsim::gpio_output_level(GpioSpi::kSclk), c.sclk_after);
    }
    TearDown();
  }
}

TEST_F(Gpio, DelayFreeLoopsReadNothingForACountOfZero) {
  probed(0xef4015, 0);
  using LoopFn = void(std::uint8_t*, std::uint32_t);
  std::uint8_t guard[4] = {0x5a, 0x5a, 0x5a, 0x5a};
  for (const char* name : {"spinor_gpio_optimal_1read", "spinor_gpio_optimal_2read", "spinor_gpio_optimal_4read"}) {
    chipsim::clear_log();
    fn<LoopFn>(name)(guard, 0);
    EXPECT_TRUE(chipsim::log().empty()) << name;
    EXPECT_EQ(guard[0], 0x5a) << name;
  }
  // and a zero-length dual read still sends its frame up to the data phase
  using ReadFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t, std::uint32_t);
  chip->frames.clear();
  EXPECT_EQ(fn<ReadFn>("spinor_gpio_2read_MX25L1635D")(1, kGpioDev, guard, 0, 0), 0u);
  ASSERT_FALSE(chip->frames.empty());
  EXPECT_EQ(chip->frames.back().opcode, 0xbb);
  EXPECT_EQ(chip->frames.back().clocks, 8u + 16u);
  EXPECT_EQ(guard[0], 0x5a);
}

// Another driver's pins of the bank keep their directions and levels
// through probe, program, reads on every width and erases.
TEST_F(Gpio, MaskedStoresTouchOnlyTheSixPins) {
  const std::uint32_t others = 0xffffu & ~kSix;
  gbus_write_uint32(0, GpioSpi::kDir, others << 16 | 0x0f03);  // some of them outputs
  gbus_write_uint32(0, GpioSpi::kData, others << 16 | 0x0a01);
  std::uint32_t dir0 = gbus_read_uint32(0, GpioSpi::kDir) & others;
  std::uint32_t data0 = gbus_read_uint32(0, GpioSpi::kData) & others & dir0;
  gpio->log.clear();
  chipsim::clear_log();

  file* f = probed(0xef4015, 3);
  ASSERT_EQ(write(f, 0x100, pattern(300, 2)), 0);
  long r;
  for (unsigned req : {kReadQuad, kReadDual, kRead, kReadQuad}) read_back(f, req, 0x100, 300, &r);
  EXPECT_EQ(ksim::ioctl(f, kEraseSector, 0), 0);
  EXPECT_EQ(ksim::ioctl(f, kEraseAll, 0), 0);

  std::size_t stores = 0;
  for (const Access& a : chipsim::log()) {
    if (!a.is_write() || (a.addr != GpioSpi::kData && a.addr != GpioSpi::kDir)) continue;
    std::uint32_t mask = a.value >> 16;
    EXPECT_NE(mask, 0u);
    EXPECT_EQ(mask & ~kSix, 0u) << std::hex << a.addr << " " << a.value;
    EXPECT_EQ(a.width, 4);
    EXPECT_EQ(a.kind, a.addr == GpioSpi::kData ? Access::DirectWrite : Access::GbusWrite);
    ++stores;
  }
  EXPECT_GT(stores, 1000u);
  for (const chipsim::GpioPinChange& c : gpio->log) EXPECT_TRUE(kSix >> c.pin & 1) << "pin " << c.pin;
  EXPECT_EQ(gbus_read_uint32(0, GpioSpi::kDir) & others, dir0);
  EXPECT_EQ(gbus_read_uint32(0, GpioSpi::kData) & others & dir0, data0);

  // idle between operations: CS# high, GPIO3..5 out, GPIO2, 14, 15 in
  EXPECT_EQ(chipsim::gpio_output_level(GpioSpi::kCs), 1);
  for (int pin : {3, 4, 5}) EXPECT_TRUE(chipsim::gpio_is_output(pin)) << pin;
  for (int pin : {2, 14, 15}) EXPECT_FALSE(chipsim::gpio_is_output(pin)) << pin;
  EXPECT_EQ(gpio->link.contentions, 0u);
}

// Cycles to nanoseconds and back, on a 200 MHz clock word (5000 ps) and
// on a clock word below 1000 Hz, which is taken as 1 kHz.
TEST_F(Gpio, HalfPeriodArithmeticNeitherOverflowsNorDividesByZero) {
  probed(0xef4015, 3);
  EXPECT_EQ(row().half_single, 15u);
  using SetFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  using GetFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*);
  auto* set = fn<SetFn>("spinor_set_half_sclk_pers");
  auto* get = fn<GetFn>("spinor_get_half_sclk_pers");
  struct {
    std::uint32_t clock_word;
    std::uint32_t cycles[3];
    std::uint32_t ns[3];
    std::uint32_t back[3];
  } cases[] = {
      {200000000, {1, 0, 1000000}, {5, 0, 5000000}, {1, 0, 1000000}},            // 5e9 ps: past 32 bits
      {200000000, {0xffffffff, 2, 3}, {0xffffffff, 10, 15}, {858993459, 2, 3}},  // held at the top
      {999, {1, 2, 3}, {1000000, 2000000, 3000000}, {1, 2, 3}},
      {0, {0, 7, 0}, {0, 7000000, 0}, {0, 7, 0}},
      {27000000, {27, 1, 2}, {1000, 37, 74}, {27, 1, 2}},  // 37037 ps
  };
  for (auto& c : cases) {
    chipsim::poke(kClockWord, c.clock_word);
    ASSERT_EQ(set(1, kGpioDev, c.cycles[0], c.cycles[1], c.cycles[2]), 6u);
    EXPECT_EQ(row().half_single, c.ns[0]) << c.clock_word;
    EXPECT_EQ(row().half_dual, c.ns[1]) << c.clock_word;
    EXPECT_EQ(row().half_quad, c.ns[2]) << c.clock_word;
    std::uint32_t back[3] = {};
    ASSERT_EQ(get(1, kGpioDev, &back[0], &back[1], &back[2]), 6u);
    EXPECT_EQ(std::vector(back, back + 3), std::vector(c.back, c.back + 3)) << c.clock_word;
  }
  // the probe itself on a clock word of 0
  chipsim::poke(kClockWord, 0);
  ASSERT_EQ(probe(files[0], 0), 0);
  EXPECT_EQ(row().half_single, 0u);
}

TEST_F(Gpio, ModeFollowsTheQeBitAndQuadEnableWritesOnlyWhenClear) {
  file* f = probed(0xef4015, 3);
  long r;
  struct {
    unsigned req;
    std::uint32_t mode;
    bool qe;
  } steps[] = {
      {kReadDual, 0, false}, {kReadQuad, 2, true},  {kRead, 0, false},
      {kReadQuad, 2, true},  {kReadDual, 1, false}, {kRead, 1, false},
  };
  for (auto& s : steps) {
    read_back(f, s.req, 0, 4, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(row().io_mode, s.mode) << std::hex << s.req;
    EXPECT_EQ(chip->qe(), s.qe) << std::hex << s.req;
  }
  ASSERT_EQ(probe(f, 3), 0);
  EXPECT_EQ(row().io_mode, 0u) << "the probe cleared QE";
  chip->sr2 |= 0x02;  // QE already set
  std::uint64_t writes = chip->status_writes;
  read_back(f, kReadQuad, 0, 4, &r);
  EXPECT_EQ(chip->status_writes, writes);
  EXPECT_EQ(row().io_mode, 2u);
}

TEST_F(Gpio, PagesAndEraseRanges) {
  file* f = probed(0xef4015, 3);
  chip->frames.clear();
  ASSERT_EQ(write(f, 0x1f0, pattern(300, 5)), 0);
  std::vector<std::size_t> sizes;
  for (auto& fr : chip->frames)
    if (fr.opcode == 0x02) sizes.push_back(fr.in.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{16, 256, 28}));

  using EraseFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  auto* block = fn<EraseFn>("spinor_gpio_block_erase");
  chip->frames.clear();
  EXPECT_EQ(block(1, kGpioDev, 0x10000, 0), 6u);
  EXPECT_EQ(block(1, kGpioDev, 0x8000, 0x10000), 15u);
  EXPECT_EQ(fn<EraseFn>("spinor_gpio_sector_erase")(1, kGpioDev, 0x800, 0x1000), 15u);
  EXPECT_TRUE(chip->frames.empty());
}

TEST_F(Gpio, ProbeOfNoChipFailsOnALowBusAndPollsForeverOnAHighOne) {
  ASSERT_EQ(load(), 0);
  gpio->link.float_level = 0;
  EXPECT_EQ(probe(open(kGpioMinor), 3), -kEIO);
  EXPECT_NE(ksim::log().find("GPIO-driven SPI NOR JEDEC ID: 0x00000000\n"), std::string::npos);

  gpio->link.float_level = 0x0f;  // status reads 0xff: WIP forever
  chipsim::set_watchdog(5 * chipsim::kMs);
  EXPECT_EQ(probe(files[0], 3), ksim::kHung);
}

}  // namespace
