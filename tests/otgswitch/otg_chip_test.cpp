// The USB on-the-go block on its own: the OTG status register as cables
// come and go and our VBUS supply is switched through its GPIO pin, and
// the USB control register's bring-up.
#include <gtest/gtest.h>

#include <thread>

#include <pelmox/port.h>

#include "chipsim.h"
#include "gpiospi.h"
#include "ksim.h"
#include "usbotg.h"

using namespace chipsim;

namespace {

// Drives the on-the-go block from both sides: cables are plugged into the UsbOtg model, while the
// supply and the registers are reached through GPIO and bus accesses as a driver would. advance()
// moves the chip's clock, on which the bus voltage decays after its last source goes, and a status
// read shows the ID pin and the voltage comparators at that moment. The model logs each cable and
// supply change with its time, and the tests use that log to check order.
constexpr std::uint32_t kId = UsbOtg::kIdFloat, kVbusBits = 0xe00, kEnd = UsbOtg::kBSessEnd;

// Installs the block after the chip's reset. A test that resets the chip again installs another
// block and uses that one in place of otg.
class OtgStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
    otg = &usbotg_install();
  }
  static std::uint32_t status() { return gbus_read_uint32(0, UsbOtg::kStatus); }
  static void supply(int level) { qd42xx_gpio_write(11, level); }
  UsbOtg* otg = nullptr;
};

TEST_F(OtgStatus, EachCableWithOurSupplyOff) {
  struct Case {
    OtgCable cable;
    std::uint32_t status;
  } cases[] = {
      {OtgCable::None, kId | kEnd},
      {OtgCable::Host, kEnd},
      {OtgCable::Device, kId | kVbusBits},
      {OtgCable::UnpoweredDevice, kId | kEnd},
  };
  for (const Case& c : cases) {
    otg->plug(c.cable);
    // The rows share one block, so the bus needs time to discharge: the unpowered device comes
    // right after a powered cable and must not read its leftover voltage.
    advance(200 * kMs);
    EXPECT_EQ(status(), c.status) << int(c.cable);
  }
}

TEST_F(OtgStatus, OurSupplyIsOredIntoTheComparators) {
  otg->plug(OtgCable::Host);
  supply(1);
  // The host cable holds the ID bit low, and our own supply raises all three comparator bits and
  // drops the session-end bit.
  EXPECT_EQ(status(), kVbusBits);
  EXPECT_TRUE(gpio_is_output(11));
  otg->plug(OtgCable::None);
  EXPECT_EQ(status(), kId | kVbusBits);  // still our own VBUS
}

TEST_F(OtgStatus, BusDischargesAfterTheLastSourceGoes) {
  otg->plug(OtgCable::UnpoweredDevice);
  supply(1);
  advance(50 * kMs);
  supply(0);
  advance(1 * kMs);
  EXPECT_EQ(status() & kVbusBits, kVbusBits) << otg->vbus_volts();
  advance(9 * kMs);
  // 10 ms after switch-off the voltage is between thresholds: one comparator still holds, the
  // other two have let go. By 109 ms the session has ended.
  EXPECT_EQ(status() & kVbusBits, UsbOtg::kASessValid) << otg->vbus_volts();
  advance(99 * kMs);
  EXPECT_EQ(status(), kId | kEnd) << otg->vbus_volts();
}

TEST_F(OtgStatus, HostPowersTheBusWhateverOurSupplyDoes) {
  otg->plug(OtgCable::Device);
  supply(1);
  supply(0);
  advance(500 * kMs);
  EXPECT_EQ(status(), kId | kVbusBits);
  otg->plug(OtgCable::None);  // pulled: the wire discharges from 5 V
  EXPECT_EQ(status() & kVbusBits, kVbusBits);
  advance(100 * kMs);
  EXPECT_EQ(status(), kId | kEnd);
}

TEST_F(OtgStatus, ScheduledCablesComeAndGoOnTheChipsClock) {
  ps_t t0 = now();
  // Queued out of order on purpose: the cable due at 50 ms has to go in before the one due at 80
  // ms takes it out.
  otg->plug_at(t0 + 80 * kMs, OtgCable::None);
  otg->plug_at(t0 + 50 * kMs, OtgCable::Device);
  otg->plug_at(t0 + 300 * kMs, OtgCable::Host);
  otg->plug_at(t0 + 300 * kMs, OtgCable::UnpoweredDevice);  // the later of one instant wins
  EXPECT_EQ(status(), kId | kEnd);
  advance(60 * kMs);
  EXPECT_EQ(status(), kId | kVbusBits);
  advance(25 * kMs);  // pulled 5 ms ago: the bus has fallen below 4 V
  EXPECT_EQ(status() & kVbusBits, UsbOtg::kASessValid) << otg->vbus_volts();
  advance(1000 * kMs);
  EXPECT_EQ(status(), kId | kEnd);
  ASSERT_EQ(otg->log.size(), 4u);
  // Each entry carries the time the cable was due, not the time of the read that found it.
  EXPECT_EQ(otg->log[0].t, t0 + 50 * kMs);
  EXPECT_EQ(otg->log[3].value, std::uint32_t(OtgCable::UnpoweredDevice));
  EXPECT_TRUE(otg->pending.empty());
}

TEST_F(OtgStatus, ACablePluggedFromAnotherThreadCountsFromTheNextAccess) {
  std::vector<UsbOtg::Event> seen;
  otg->on_event = [&](const UsbOtg::Event& e) { seen.push_back(e); };
  // The thread is joined at once, so the plug is certain to be waiting before the clock moves.
  // Advancing is no access, so the log stays empty until the status read.
  std::thread([this] { otg->plug_from_outside(OtgCable::Device); }).join();
  advance(30 * kMs);
  EXPECT_TRUE(otg->log.empty()) << "not before the chip looks";
  ps_t t = now();
  EXPECT_EQ(status(), kId | kVbusBits);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, UsbOtg::Event::Cable);
  EXPECT_EQ(seen[0].value, std::uint32_t(OtgCable::Device));
  EXPECT_EQ(seen[0].t, t + timing().access) << "at the status read";
  supply(1);
  ASSERT_EQ(seen.size(), 2u) << "every logged event is reported";
  EXPECT_EQ(seen[1].kind, UsbOtg::Event::VbusOut);
  supply(0);
  otg->plug_from_outside(OtgCable::None);
  // The pull is noticed at the next read, not when it was asked for, so these 100 ms do not count
  // towards the discharge. The 100 ms after that read do.
  advance(100 * kMs);
  EXPECT_EQ(status(), kId | kVbusBits) << "pulled at this look: the bus still charged";
  advance(100 * kMs);
  EXPECT_EQ(status(), kId | kEnd);
  EXPECT_EQ(otg->cable, OtgCable::None);
}

TEST_F(OtgStatus, OurSupplySwitchedAfterACableChangeThatWasDue) {
  supply(1);
  otg->plug_at(now() + 10 * kMs, OtgCable::Host);
  advance(20 * kMs);
  // The cable fell due at 10 ms and the supply goes off at 20 ms with no access between. The write
  // must first bring in the overdue cable, or the log would be out of order.
  supply(0);  // the cable went in before this, as the log shows
  ASSERT_EQ(otg->log.size(), 3u);
  EXPECT_EQ(otg->log[1].kind, UsbOtg::Event::Cable);
  EXPECT_EQ(otg->log[2].kind, UsbOtg::Event::VbusOut);
  EXPECT_EQ(status() & kVbusBits, kVbusBits) << "the wire discharges from the moment the supply went off";
  advance(100 * kMs);
  EXPECT_EQ(status(), kEnd);
}

TEST_F(OtgStatus, OnlyTheWiredPinSwitchesTheSupply) {
  otg->plug(OtgCable::Host);
  qd42xx_gpio_write(7, 1);
  EXPECT_EQ(status() & kVbusBits, 0u);
  supply(1);
  // The upper half of the word selects bits and the lower half gives their values: bit 27 selects
  // pin 11 and bit 11 is 0, which makes it an input. The pin then no longer drives the supply.
  gbus_write_uint32(0, 0x10500, 1u << (11 + 16));  // pin 11 made an input again
  advance(100 * kMs);
  EXPECT_EQ(status() & kVbusBits, 0u);
  EXPECT_FALSE(otg->supply_on);

  chipsim::reset();
  UsbOtg& seven = usbotg_install(7);
  qd42xx_gpio_write(7, 1);
  EXPECT_TRUE(seven.supply_on);
  EXPECT_EQ(gbus_read_uint32(0, UsbOtg::kStatus) & kVbusBits, kVbusBits);
}

TEST_F(OtgStatus, SettingsReadBackStatusBitsDoNot) {
  gbus_write_uint32(0, UsbOtg::kStatus, 0xffffffff);
  // The low eight bits are settings and keep what was written; the rest still reports the cable
  // and the bus, whatever is stored there.
  EXPECT_EQ(status(), 0xffu | kId | kEnd);
  gbus_write_uint8(0, UsbOtg::kStatus, 0x20);
  EXPECT_EQ(status(), 0x20u | kId | kEnd);
}

TEST_F(OtgStatus, SharesTheGpioBankWithTheSpiBus) {
  chipsim::reset();
  GpioSpi& bus = gpiospi_install();
  UsbOtg& o = usbotg_install();
  // Both models listen to the same pins, so each must pick out its own: one change in each log,
  // although two pins moved.
  qd42xx_gpio_write(11, 1);
  qd42xx_gpio_write(GpioSpi::kSclk, 1);
  EXPECT_TRUE(o.supply_on);
  EXPECT_EQ(bus.changes_of(GpioSpi::kSclk).size(), 1u);
  ASSERT_EQ(o.log.size(), 1u);
  EXPECT_EQ(o.log[0].kind, UsbOtg::Event::VbusOut);
}

// The port's GPIO write, which the driver switches VBUS with.
TEST_F(OtgStatus, GpioWriteMakesThePinAnOutputAtItsLevelAndTouchesNoOther) {
  std::vector<GpioPinChange> changes;
  gpio_add_listener([&](const GpioPinChange& c) { changes.push_back(c); });
  // Pin 3 is set beforehand as a witness that later writes leave other pins alone; both logs are
  // then emptied so that the counts start at zero.
  qd42xx_gpio_write(3, 1);
  clear_log();
  changes.clear();
  for (u32 pin : {11u, 20u, 31u}) {
    SCOPED_TRACE(pin);
    qd42xx_gpio_write(pin, 1);
    EXPECT_EQ(gpio_output_level(int(pin)), 1);
    qd42xx_gpio_write(pin, 0);
    EXPECT_EQ(gpio_output_level(int(pin)), 0);
  }
  EXPECT_EQ(gpio_output_level(3), 1) << "pin 3 kept";
  EXPECT_EQ(gpio_output_level(4), -1) << "pin 4 still an input";
  // An input becomes an output at its level at once: one change each.
  ASSERT_EQ(changes.size(), 6u);
  for (std::size_t i = 0; i < changes.size(); ++i) EXPECT_EQ(changes[i].level, i % 2 ? 0 : 1) << i;
  // Masked stores of the pin's own bits, data before direction.
  std::vector<Access> w = writes(0, 0xffffffff);
  // Three pins, two levels and two stores for each. Pin 11 gives bit 11 with its select bit 27,
  // 0x08000800. Pin 20 belongs to the second register pair as bit 20 - 16 = 4, so 0x00100010, and
  // at level 0 just the select bit is left, 0x00100000.
  ASSERT_EQ(w.size(), 12u);
  EXPECT_EQ(w[0].addr, 0x10504u);
  EXPECT_EQ(w[0].value, 0x08000800u);
  EXPECT_EQ(w[1].addr, 0x10500u);
  EXPECT_EQ(w[1].value, 0x08000800u);
  EXPECT_EQ(w[4].addr, 0x27110u);
  EXPECT_EQ(w[4].value, 0x00100010u);
  EXPECT_EQ(w[6].value, 0x00100000u);
  clear_log();
  qd42xx_gpio_write(32, 1);
  EXPECT_TRUE(writes(0, 0xffffffff).empty()) << "no pin 32";
}

class UsbControl : public OtgStatus {
 protected:
  // Changes some bits and keeps the others, by reading the register first. A bit named in both
  // arguments ends up clear.
  static void rmw(std::uint32_t set, std::uint32_t clear) {
    std::uint32_t v = gbus_read_uint32(0, UsbOtg::kControl);
    gbus_write_uint32(0, UsbOtg::kControl, (v | set) & ~clear);
  }
};

TEST_F(UsbControl, ResetValueAndBringUpUnderReset) {
  EXPECT_EQ(gbus_read_uint32(0, UsbOtg::kControl), 0x81u);
  EXPECT_FALSE(otg->up());
  // The order that works: hold reset with 0x2, clear 0x81 to power the block, then release reset.
  // From 0x81 the register goes through 0x83 and 0x02 to 0.
  rmw(0x2, 0);
  rmw(0, 0x81);
  EXPECT_FALSE(otg->up()) << "still in reset";
  rmw(0, 0x2);
  EXPECT_TRUE(otg->up());
  EXPECT_EQ(otg->control_writes(), (std::vector<std::uint32_t>{0x83, 0x02, 0x00}));
}

TEST_F(UsbControl, PoweringWithoutResetHeldLeavesItDown) {
  rmw(0, 0x81);
  EXPECT_FALSE(otg->up());
  rmw(0x2, 0);
  rmw(0, 0x2);
  EXPECT_FALSE(otg->up()) << "a reset after power-up does not make up for it";
  // Going back to the powered-down state and repeating the full order recovers the block, so an
  // earlier wrong start does no lasting harm.
  rmw(0x81, 0);
  rmw(0x2, 0);
  rmw(0, 0x81);
  rmw(0, 0x2);
  EXPECT_TRUE(otg->up());
  // Powered down again, then up without the reset: down.
  rmw(0x81, 0);
  rmw(0, 0x81);
  EXPECT_FALSE(otg->up());
  // Reset released in the same store that powers the block: down too.
  rmw(0x83, 0);
  rmw(0, 0x83);
  EXPECT_FALSE(otg->up());
}

TEST_F(UsbControl, OtherBitsAndByteLanesKeep) {
  gbus_write_uint32(0, UsbOtg::kControl, 0x12345681);
  // A byte store replaces its own lane: offset 1 turns 0x56 into 0xab, and offset 3 still reads
  // the top byte, 0x12.
  gbus_write_uint8(0, UsbOtg::kControl + 1, 0xab);
  EXPECT_EQ(gbus_read_uint32(0, UsbOtg::kControl), 0x1234ab81u);
  EXPECT_EQ(gbus_read_uint8(0, UsbOtg::kControl + 3), 0x12u);
}

}  // namespace
