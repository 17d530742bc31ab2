// The spinor module through its character device: the behaviour per chip
// type, the errno rules, the bounce buffer, user-copy faults, module life.
#include "spinor_box.h"

using namespace spinor_test;

namespace {

struct ChipCase {
  std::uint32_t jedec;
  bool dual, quad, sector;
  unsigned minor = 0;
};

// Which requests each known chip gets on minor 0 (the driver's table).
constexpr ChipCase kChips[] = {
    {0x010215, true, true, true},  {0x010216, true, true, true},    {0x202016, true, false, true},
    {0xc22016, true, false, true}, {0xc22415, true, true, true},    {0xc22615, true, true, true},
    {0xef4015, true, true, true},  {0x010214, false, false, false},
};

// The same behaviour through the peripheral-bus host, one chip select each.
constexpr ChipCase kHostChips[] = {
    {0xef4015, true, true, true, 3},  {0xc22415, true, true, true, 4},    {0x010216, true, true, true, 5},
    {0xc22016, true, false, true, 6}, {0x010214, false, false, false, 7}, {0x202016, true, false, true, 3},
};

// And on the bit-banged GPIO pins.
constexpr ChipCase kGpioChips[] = {
    {0xef4015, true, true, true, 8},  {0xc22415, true, true, true, 8},    {0x010216, true, true, true, 8},
    {0xc22016, true, false, true, 8}, {0x010214, false, false, false, 8}, {0x202016, true, false, true, 8},
};

class EveryChip : public Box, public ::testing::WithParamInterface<ChipCase> {};

TEST_P(EveryChip, ProbeProgramReadAndEraseMatchTheChip) {
  const ChipCase& c = GetParam();
  SpiNor& chip = attach_minor(c.minor, c.jedec);
  ASSERT_EQ(load(), 0);
  file* f = open(c.minor);

  std::uint32_t id = 0;
  ASSERT_EQ(probe(f, 3, &id), 0);
  EXPECT_EQ(id, c.jedec);
  EXPECT_NE(ksim::log().find("half_sclk_per = 3\n"), std::string::npos);

  // Program across page and 1020-byte frame boundaries, then read back
  // every way the chip's entry offers.
  auto data = pattern(5000, c.jedec);
  ASSERT_EQ(write(f, 0x1f0, data), 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), chip.mem.begin() + 0x1f0));
  long r;
  EXPECT_EQ(read_back(f, kRead, 0x1f0, 5000, &r), data);
  EXPECT_EQ(r, 0);
  for (auto [req, offered] : {std::pair{kReadDual, c.dual}, std::pair{kReadQuad, c.quad}}) {
    auto got = read_back(f, req, 0x1f0, 5000, &r);
    if (offered) {
      EXPECT_EQ(r, 0) << std::hex << req;
      EXPECT_EQ(got, data) << std::hex << req;
    } else {
      EXPECT_EQ(r, -kEIO) << std::hex << req;
    }
  }
  EXPECT_EQ(read_back(f, kRead, 0x1f0, 16, &r), std::vector<std::uint8_t>(data.begin(), data.begin() + 16))
      << "single read after the multi-line ones";

  // Erases: a sector where the chip has them, a block, the whole chip.
  EXPECT_EQ(ksim::ioctl(f, kEraseSector, 0), c.sector ? 0 : -kEIO);
  if (c.sector) {
    EXPECT_EQ(chip.mem[0x1f0], 0xff);
    EXPECT_EQ(chip.mem[0x1000], data[0x1000 - 0x1f0]);
  }
  EXPECT_EQ(ksim::ioctl(f, kEraseBlock, 0), 0);
  EXPECT_EQ(chip.mem[0x1000], 0xff);
  chip.mem[0x7f0000 & (chip.mem.size() - 1)] = 0;
  EXPECT_EQ(ksim::ioctl(f, kEraseAll, 0), 0);
  EXPECT_EQ(std::count(chip.mem.begin(), chip.mem.end(), 0xff), long(chip.mem.size()));

  EXPECT_EQ(accesses_with_irqs_on(), 0u);
  EXPECT_EQ(ksim::mutexes_held(), 0);
  EXPECT_FALSE(ksim::irqs_disabled());
}

std::string case_name(const ::testing::TestParamInfo<ChipCase>& i) {
  return std::string(chipsim::spinor_type(i.param.jedec)->part) + "_minor" + std::to_string(i.param.minor);
}

// GoogleTest finds this by argument lookup and uses it in failure messages; without it the
// parameter would be dumped as raw bytes.
void PrintTo(const ChipCase& c, std::ostream* os) { *os << std::hex << c.jedec << " minor " << c.minor; }

INSTANTIATE_TEST_SUITE_P(Cpu, EveryChip, ::testing::ValuesIn(kChips), case_name);
INSTANTIATE_TEST_SUITE_P(Host, EveryChip, ::testing::ValuesIn(kHostChips), case_name);
INSTANTIATE_TEST_SUITE_P(Gpio, EveryChip, ::testing::ValuesIn(kGpioChips), case_name);

TEST_F(Box, ProbePrintsTheChipAndMinorsOneAndTwoHaveNoQuad) {
  attach(0, 0xc22415);
  attach(1, 0xef4015);
  attach(2, 0x010216);
  ASSERT_EQ(load(), 0);
  for (unsigned m = 0; m < 3; ++m) ASSERT_EQ(probe(open(m)), 0);
  EXPECT_NE(ksim::log().find("CPU-driven SPI NOR JEDEC ID: 0x00ef4015\n"), std::string::npos);
  EXPECT_NE(ksim::log().find("jedec_id = 0x00010216, totalsize_shift = 23, sectorsize_shift = 12\n"
                             "Maximum frequencies: single = 40, dual = 80, quad = 80\n"),
            std::string::npos);
  long r;
  chipsim::clear_log();
  read_back(files[1], kReadQuad, 0, 64, &r);
  EXPECT_EQ(r, -kEIO);
  EXPECT_TRUE(chipsim::log().empty()) << "no bus traffic for a quad read on minor 1";
  auto data = pattern(2000, 7);
  std::copy(data.begin(), data.end(), chips[2]->mem.begin() + 0x500);
  EXPECT_EQ(read_back(files[2], kReadDual, 0x500, 2000, &r), data);
}

TEST_F(Box, ProbeLinePrintsTheHalfPeriodAsTheBoxsLong) {
  attach(0, 0xef4015);
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(probe(open(0), 0xffffffffu), 0);
  EXPECT_NE(ksim::log().find("half_sclk_per = -1\n"), std::string::npos);
}

TEST_F(Box, UnknownChipProbesWithLargeSectors) {
  attach(0, 0x010214);
  ASSERT_EQ(load(), 0);
  ASSERT_EQ(probe(open(0)), 0);
  EXPECT_NE(ksim::log().find("totalsize_shift = 21, sectorsize_shift = 16\n"
                             "Maximum frequencies: single = 50, dual = 0, quad = 0\n"),
            std::string::npos);
}

TEST_F(Box, ErrnoRules) {
  attach(0, 0xef4015);
  ASSERT_EQ(load(), 0);
  file* f = open(0);
  file* unprobed = open(1);
  chipsim::clear_log();
  struct {
    file* f;
    unsigned req;
    unsigned long arg;
    long want;
  } cases[] = {
      {f, 0x20005208, 0, -kEIO},
      {f, 0x40045200, 0, -kEIO},  // another direction
      {f, 0x20005300, 0, -kEIO},  // another type
      {unprobed, kEraseSector, 0, -kEIO},
      {unprobed, kEraseBlock, 0, -kEFAULT},
      {unprobed, kEraseAll, 0, -kEFAULT},
      {unprobed, kWrite, rw_param(0, 16, ksim::user_alloc(16)), -kEIO},
      {unprobed, kReadDual, rw_param(0, 16, ksim::user_alloc(16)), -kEIO},
  };
  for (auto& c : cases) EXPECT_EQ(ksim::ioctl(c.f, c.req, c.arg), c.want) << std::hex << c.req;
  EXPECT_TRUE(chipsim::log().empty()) << "nothing reached the hardware";
  EXPECT_EQ(ksim::mutexes_held(), 0) << "the request mutex is released on every early return";

  // the probe of an empty chip select (data lines pulled low) fails and
  // leaves the record alone
  spi->cs[1].float_level = 0;
  uaddr p = ksim::user_alloc(8);
  std::uint32_t rec[2] = {4, 0x12345678};
  std::memcpy(ksim::user_mem(p, 8), rec, 8);
  EXPECT_EQ(ksim::ioctl(files[1], kInit, p), -kEIO);
  EXPECT_EQ(std::memcmp(ksim::user_mem(p, 8), rec, 8), 0);
}

TEST_F(Box, SizeZeroTouchesNothing) {
  attach(0, 0xef4015);
  ASSERT_EQ(load(), 0);
  file* f = open(0);
  ASSERT_EQ(probe(f), 0);
  uaddr buf = ksim::user_alloc(16);
  std::memset(ksim::user_mem(buf, 16), 0x5a, 16);
  chipsim::clear_log();
  for (unsigned req : {kRead, kReadDual, kReadQuad, kWrite}) EXPECT_EQ(read(f, req, 0, 0, buf), 0);
  EXPECT_TRUE(chipsim::log().empty());
  EXPECT_EQ(ksim::user_mem(buf, 16)[0], 0x5a);
}

TEST_F(Box, TransfersAbove64KiBGoInChunksThroughTheBounceBuffer) {
  SpiNor& chip = attach(0, 0xc22415);
  ASSERT_EQ(load(), 0);
  file* f = open(0);
  ASSERT_EQ(probe(f), 0);
  auto data = pattern(0x18000, 3);
  std::copy(data.begin(), data.end(), chip.mem.begin() + 0x20000);
  uaddr buf = ksim::user_alloc(0x18000 + 64);
  std::memset(ksim::user_mem(buf, 0x18000 + 64), 0xa5, 0x18000 + 64);
  chip.frames.clear();
  ASSERT_EQ(read(f, kRead, 0x20000, 0x18000, buf), 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), ksim::user_mem(buf, 0x18000)));
  EXPECT_EQ(ksim::user_mem(buf + 0x18000, 1)[0], 0xa5) << "nothing past the size";
  // the second core call starts its own frames at addr + 0x10000
  auto second = std::find_if(chip.frames.begin(), chip.frames.end(), [](auto& fr) { return fr.addr == 0x30000; });
  EXPECT_NE(second, chip.frames.end());

  auto wdata = pattern(0x11000, 4);
  ASSERT_EQ(ksim::ioctl(f, kEraseBlock, 0), 0);
  ASSERT_EQ(ksim::ioctl(f, kEraseBlock, 1), 0);
  ASSERT_EQ(write(f, 0x0, wdata), 0);
  EXPECT_TRUE(std::equal(wdata.begin(), wdata.end(), chip.mem.begin()));
}

TEST_F(Box, UserCopyFaultPartWayKeepsTheChunksBefore) {
  SpiNor& chip = attach(0, 0xc22415);
  ASSERT_EQ(load(), 0);
  file* f = open(0);
  ASSERT_EQ(probe(f), 0);
  auto data = pattern(0x20000, 5);
  std::copy(data.begin(), data.end(), chip.mem.begin());
  uaddr buf = ksim::user_alloc(0x20000);
  ksim::user_fault(buf + 0x18000, buf + 0x18001);
  EXPECT_EQ(read(f, kRead, 0, 0x20000, buf), -kEFAULT);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x10000, ksim::user_mem(buf, 0x10000)));

  // a write whose source faults in its second chunk programs the first only
  ASSERT_EQ(ksim::ioctl(f, kEraseAll, 0), 0);
  ksim::clear_user_faults();
  uaddr src = ksim::user_alloc(0x20000);
  std::memcpy(ksim::user_mem(src, 0x20000), data.data(), 0x20000);
  ksim::user_fault(src + 0x10010, src + 0x10011);
  EXPECT_EQ(ksim::ioctl(f, kWrite, rw_param(0, 0x20000, src)), -kEFAULT);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 0x10000, chip.mem.begin()));
  EXPECT_EQ(chip.mem[0x10000], 0xff);

  // the request record itself
  EXPECT_EQ(ksim::ioctl(f, kRead, 0x0fff0000), -kEFAULT);
  EXPECT_EQ(ksim::ioctl(f, kInit, 0x0fff0000), -kEFAULT);
  EXPECT_EQ(ksim::mutexes_held(), 0);
}

TEST_F(Box, EraseRangeEndingAt4GiBErasesInsteadOfReportingAnEmptyRange) {
  SpiNor& chip = attach(0, 0xc22415);
  ASSERT_EQ(load(), 0);
  file* f = open(0);
  ASSERT_EQ(probe(f), 0);
  std::fill(chip.mem.begin(), chip.mem.end(), 0);
  // block index 0xffff: 0xffff0000 .. 4 GiB; the chip sees 0xff0000
  EXPECT_EQ(ksim::ioctl(f, kEraseBlock, 0xffff), 0);
  std::uint32_t at = 0xff0000 & (chip.mem.size() - 1);
  EXPECT_EQ(chip.mem[at], 0xff);
  EXPECT_EQ(chip.mem[at + 0xffff], 0xff);
  EXPECT_EQ(ksim::ioctl(f, kEraseSector, 0xfffff), 0);
  EXPECT_EQ(std::count(chip.mem.begin(), chip.mem.end(), 0xff), 0x10000);
}

TEST_F(Box, OpenRulesAndFilesOfOneMinorAreIndependent) {
  attach(0, 0xef4015);
  ASSERT_EQ(load(), 0);
  file* f = nullptr;
  for (unsigned minor : {9u, 42u, 255u}) EXPECT_EQ(ksim::open(major, minor, &f), -kEPERM) << minor;
  EXPECT_NE(ksim::log().find("Invalid device minor number!\n"), std::string::npos);

  file* a = open(0);
  file* b = open(0);
  ASSERT_EQ(probe(a), 0);
  close(a);
  long r;
  chips[0]->mem[5] = 0x42;
  EXPECT_EQ(read_back(b, kRead, 5, 1, &r)[0], 0x42);
  EXPECT_EQ(r, 0);
}

TEST_F(Box, UnloadWaitsForOpenFiles) {
  ASSERT_EQ(load(), 0);
  file* f = open(3);
  EXPECT_EQ(ksim::unload(mod), -kEAGAIN);
  close(f);
  EXPECT_EQ(ksim::unload(mod), 0);
  EXPECT_FALSE(ksim::chrdev_registered(major));
  EXPECT_EQ(ksim::pages_in_use(), 0u);
}

TEST_F(Box, LoadLineAndLoadFailures) {
  ASSERT_EQ(load({"major_num=240"}), 0);
  EXPECT_EQ(major, 240u);
  std::string name;
  EXPECT_TRUE(ksim::chrdev_registered(240, &name));
  EXPECT_EQ(name, "spinor");
  EXPECT_NE(ksim::log().find("PELMOX spinor (240:0): driver loaded\n"), std::string::npos);
  EXPECT_EQ(ksim::pages_in_use(), 16u);
  ASSERT_EQ(ksim::unload(mod), 0);

  ASSERT_EQ(load(), 0);
  EXPECT_EQ(major, 254u) << "a dynamic major, and static state fresh from the file";
  ASSERT_EQ(ksim::unload(mod), 0);

  ksim::fail_page_allocs(1);
  EXPECT_EQ(load(), -kENOMEM);
  EXPECT_NE(ksim::log().find("spinor: error allocating 65536 bytes of memory.\n"), std::string::npos);

  ksim::fail_register_chrdev(-16);
  EXPECT_EQ(load(), -16);
  EXPECT_NE(ksim::log().find("spinor: cannot get major number\n"), std::string::npos);
  EXPECT_EQ(ksim::pages_in_use(), 0u);
}

// A device number keeps 12 bits of major, and 2.6.32 takes any fixed major
// that fits in them, well above the 255 it hands out on its own.
TEST_F(Box, FixedMajorsUpTo4095AreTakenAndLargerOnesRefused) {
  for (unsigned fixed : {255u, 300u, 4095u}) {
    SCOPED_TRACE(fixed);
    ASSERT_EQ(load({"major_num=" + std::to_string(fixed)}), 0);
    EXPECT_TRUE(ksim::chrdev_registered(fixed));
    file* f = nullptr;
    EXPECT_EQ(ksim::open(fixed, 0, &f), 0);
    EXPECT_EQ(ksim::close(f), 0);
    ASSERT_EQ(ksim::unload(mod), 0);
    EXPECT_FALSE(ksim::chrdev_registered(fixed));
  }
  EXPECT_EQ(load({"major_num=4096"}), -kEINVAL);
  EXPECT_NE(ksim::log().find("spinor: cannot get major number\n"), std::string::npos);
  EXPECT_EQ(ksim::pages_in_use(), 0u);
}

TEST_F(Box, ReprobeAfterQuadReadStartsFromSingleMode) {
  SpiNor& chip = attach(0, 0xef4015);
  ASSERT_EQ(load(), 0);
  file* f = open(0);
  ASSERT_EQ(probe(f), 0);
  auto data = pattern(64, 9);
  std::copy(data.begin(), data.end(), chip.mem.begin());
  long r;
  EXPECT_EQ(read_back(f, kReadQuad, 0, 64, &r), data);
  ASSERT_EQ(probe(f), 0);  // clears the status register, QE with it
  EXPECT_FALSE(chip.qe());
  EXPECT_EQ(read_back(f, kReadQuad, 0, 64, &r), data);
  EXPECT_TRUE(chip.qe());
}

TEST_F(Box, QuadModeOfOneRowSurvivesAnotherRowsSingleRead) {
  SpiNor& chip = attach(0, 0xef4015);
  attach(1, 0xef4015);
  ASSERT_EQ(load(), 0);
  file* f0 = open(0);
  file* f1 = open(1);
  ASSERT_EQ(probe(f0), 0);
  ASSERT_EQ(probe(f1), 0);
  auto data = pattern(256, 11);
  std::copy(data.begin(), data.end(), chip.mem.begin());
  long r;
  EXPECT_EQ(read_back(f0, kReadQuad, 0, 256, &r), data);
  read_back(f1, kReadDual, 0, 16, &r);
  read_back(f1, kRead, 0, 16, &r);  // line-mode register back to one line
  EXPECT_EQ(read_back(f0, kReadQuad, 0, 256, &r), data);
  EXPECT_EQ(spi->cs[0].contentions, 0u);
}

// ---- a wedged chip cannot hang the suite

TEST_F(Box, ChipThatNeverFinishesIsReportedAsAHang) {
  SpiNor& chip = attach(0, 0xef4015);
  ASSERT_EQ(load(), 0);
  file* f = open(0);
  ASSERT_EQ(probe(f), 0);
  chip.wedged = true;
  chipsim::set_watchdog(5 * chipsim::kMs);
  EXPECT_EQ(write(f, 0, pattern(16, 1)), ksim::kHung);
  EXPECT_NE(ksim::hang_reason().find("endless hardware poll"), std::string::npos);
}

TEST_F(Box, FloatingBusHighHangsTheProbeLowFailsIt) {
  ASSERT_EQ(load(), 0);
  spi->cs[0].float_level = 0x00;
  EXPECT_EQ(probe(open(0)), -kEIO) << "id 0: no chip";

  spi->cs[1].float_level = 0x0f;  // status reads 0xff: WIP forever
  chipsim::set_watchdog(5 * chipsim::kMs);
  EXPECT_EQ(probe(open(1)), ksim::kHung);
  EXPECT_TRUE(ksim::hung());
}

}  // namespace
