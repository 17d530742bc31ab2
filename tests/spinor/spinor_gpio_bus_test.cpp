// The GPIO bank wired as an SPI bus, driven store by store the way
// software bit-bangs it, without the driver.
#include <gtest/gtest.h>

#include <memory>

#include <pelmox/port.h>

#include "chipsim.h"
#include "gpiospi.h"
#include "ksim.h"
#include "spinor_chip.h"

using namespace chipsim;

namespace {

// Each test plays the bus master itself: it sets pin directions, then clocks bits through stores
// to the GPIO data register, with the chip model answering on the same lines. SetUp installs the
// bus on freshly reset simulators and attach() puts a chip on it, so a test can also run with no
// chip at all. Results are read from the bus's pin change log, its clock and contention counters,
// and the frames the chip recorded.
constexpr int kSclk = 5, kCs = 4, kIo0 = 3, kIo1 = 2;

class GpioBus : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
    bus = &gpiospi_install();
  }
  void attach(std::uint32_t jedec) {
    chip = std::make_unique<SpiNor>(*spinor_type(jedec));
    bus->link.dev = chip.get();
  }
  static void dir(std::uint32_t masked) { gbus_write_uint32(0, GpioSpi::kDir, masked); }
  static void set(int pin, int level) {
    // The upper half of the word selects which pins the store changes and the lower half gives
    // their levels, so set(5, 1) stores 0x00200020 and leaves the other pins as they were.
    gbus_write_uint32(0, GpioSpi::kData, 1u << (pin + 16) | std::uint32_t(level) << pin);
  }
  static std::uint32_t pins() { return gbus_read_uint32(0, GpioSpi::kData); }
  static void send(std::uint8_t b) {
    for (int k = 7; k >= 0; --k) {
      set(kIo0, (b >> k) & 1);
      set(kSclk, 1);
      set(kSclk, 0);
    }
  }
  // Mode 0: the chip's bit is there after the falling edge, read after the rising one.
  static std::uint8_t receive() {
    std::uint8_t b = 0;
    for (int k = 0; k < 8; ++k) {
      set(kSclk, 1);
      b = std::uint8_t(b << 1 | ((pins() >> kIo1) & 1));
      set(kSclk, 0);
    }
    return b;
  }
  static void idle() {
    // Mask 0x3c covers pins 2 to 5 and value 0x38 makes 3, 4 and 5 outputs, leaving IO1 on pin 2
    // for the chip to drive.
    dir(0x003c0038);
    set(kCs, 1);
    set(kSclk, 0);
  }

  GpioSpi* bus = nullptr;
  std::unique_ptr<SpiNor> chip;
};

TEST_F(GpioBus, BitBangedFrameReadsTheJedecIdWithTimedEdges) {
  attach(0xef4015);
  idle();
  bus->log.clear();
  set(kCs, 0);
  send(0x9f);
  std::uint32_t id = receive() << 16;
  id |= receive() << 8;
  id |= receive();
  set(kCs, 1);
  EXPECT_EQ(id, 0xef4015u);
  EXPECT_EQ(bus->link.clocks, 32u);
  ASSERT_EQ(chip->frames.size(), 1u);
  EXPECT_EQ(chip->frames[0].opcode, 0x9f);

  auto sclk = bus->changes_of(kSclk);
  // One rise and one fall for each of the 32 clocks; clearing the log after idle() keeps the setup
  // edges out of the count.
  ASSERT_EQ(sclk.size(), 64u);
  for (std::size_t i = 1; i < sclk.size(); ++i) {
    EXPECT_NE(sclk[i].level, sclk[i - 1].level);
    EXPECT_GE(sclk[i].t - sclk[i - 1].t, timing().access) << "one store apart at least";
  }
  EXPECT_EQ(bus->link.contentions, 0u);
}

TEST_F(GpioBus, StoresToInputPinsMakeNoEdgesAndOtherPinsLeaveTheBusAlone) {
  attach(0xef4015);
  dir(0x00300010);  // CS# out, SCLK in
  set(kCs, 0);
  for (int i = 0; i < 8; ++i) {
    set(kSclk, 1);
    set(kSclk, 0);
  }
  EXPECT_TRUE(bus->changes_of(kSclk).empty());
  dir(0x00200020);  // SCLK out at its latched 0: no edge either
  // The single entry is the change of direction, not a level change, so the chip still counts no
  // clock.
  EXPECT_EQ(bus->changes_of(kSclk).size(), 1u);
  EXPECT_EQ(bus->link.clocks, 0u);

  dir(0x00800080);  // another driver's pin
  set(7, 1);
  set(7, 0);
  EXPECT_EQ(bus->changes_of(7).size(), 3u) << "logged";
  EXPECT_EQ(bus->link.clocks, 0u);
  set(kCs, 1);
  EXPECT_TRUE(chip->frames.empty());
}

TEST_F(GpioBus, UndrivenLinesFloatAndDrivingAgainstTheChipIsContention) {
  idle();
  set(kCs, 0);
  bus->link.float_level = 0x0f;
  EXPECT_EQ((pins() >> kIo1) & 1, 1u);
  EXPECT_EQ(pins() >> 14 & 3, 3u) << "IO2 and IO3";
  bus->link.float_level = 0x00;
  EXPECT_EQ((pins() >> kIo1) & 1, 0u);
  set(kCs, 1);

  bus->link.float_level = 0x0f;  // HOLD# high
  attach(0xef4015);
  set(kCs, 0);
  send(0x05);
  EXPECT_EQ(receive(), 0x00) << "the chip drives IO1";
  dir(0x00040004);  // and now software does too
  set(kIo1, 1);
  EXPECT_EQ(bus->overlaps, 1u);
  set(kSclk, 1);
  set(kSclk, 0);
  // The overlap is counted as soon as both sides drive IO1, the contention only once a clock
  // passes with the chip at 0 and software at 1.
  EXPECT_EQ(bus->link.contentions, 1u);
  set(kCs, 1);
  EXPECT_EQ(bus->lines() & 2, 2u) << "the chip lets go at CS# high";
}

}  // namespace
