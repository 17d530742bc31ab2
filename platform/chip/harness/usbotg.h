// The chip's USB on-the-go block as the OTG driver sees it: the OTG status
// register (0x215a4) with the cable's ID pin and the VBUS comparators, and
// the USB control register (0x21700) that takes the block out of reset.
//
// VBUS is one wire with two sources: the other side of the cable (a host
// that powers the bus) and our own supply, switched by a GPIO output pin
// (high = on). With neither source the bus capacitance discharges, so the
// comparators drop a few milliseconds after the last source went away.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "chipsim.h"

namespace chipsim {

// What is plugged into the port, named by the role it gives the port.
enum class OtgCable {
  None,             // nothing: ID floats high, no VBUS from outside
  Host,             // an A-plug (ID grounded): we are host and must power the bus
  Device,           // a B-plug to a host that powers VBUS: we are its device
  UnpoweredDevice,  // a B-plug to a host that does not (yet) power VBUS
};

struct UsbOtg {
  static constexpr std::uint32_t kStatus = 0x215a4, kControl = 0x21700;

  // OTG status bits. Bits 0..7 are the controller's own settings: they
  // read back what was written. Bits 8..12 are read-only.
  static constexpr std::uint32_t kIdFloat = 1u << 8;      // clear: ID grounded (A-plug)
  static constexpr std::uint32_t kAVbusValid = 1u << 9;   // VBUS above 4.4 V
  static constexpr std::uint32_t kASessValid = 1u << 10;  // VBUS above 1.4 V
  static constexpr std::uint32_t kBSessValid = 1u << 11;  // VBUS above 4.0 V
  static constexpr std::uint32_t kBSessEnd = 1u << 12;    // VBUS below 0.5 V
  static constexpr std::uint32_t kSettings = 0xffu;

  // USB control bits (reset value 0x81).
  static constexpr std::uint32_t kPhySuspend = 1u << 0;  // PHY powered down
  static constexpr std::uint32_t kReset = 1u << 1;       // controller held in reset
  static constexpr std::uint32_t kClockGate = 1u << 7;   // block's clock stopped
  static constexpr std::uint32_t kControlReset = kPhySuspend | kClockGate;

  static constexpr double kVbusVolts = 5.0;

  struct Event {
    enum Kind : std::uint8_t { Cable, VbusOut, Control };
    Kind kind;
    std::uint32_t value;  // OtgCable, our supply (0/1), control word written
    ps_t t;
  };

  int vbus_pin = 11;         // the GPIO pin that switches our supply
  ps_t vbus_tau = 10 * kMs;  // discharge time constant of the bus

  OtgCable cable = OtgCable::None;
  bool supply_on = false;  // our VBUS output
  std::uint32_t settings = 0;
  std::uint32_t control = kControlReset;
  bool reset_while_powering = false;  // reset was held when PHY and clock came on
  std::vector<Event> log;
  std::function<void(const Event&)> on_event;  // called for each logged event

  // The cable changes now (on the chip's clock).
  void plug(OtgCable c);
  // The cable changes at time t of the chip's clock (now, when t has
  // passed), so that cables come and go while a driver sleeps or waits.
  // Changes at one time take effect in the order given.
  void plug_at(ps_t t, OtgCable c);
  // From another thread (a test, a box's file watcher): the cable changes
  // at the chip's next access to the block, as if just before it.
  void plug_from_outside(OtgCable c);
  double vbus_volts();  // on the wire, now
  std::uint32_t status();
  // PHY powered, clock running, out of reset, and reset was held while
  // they came on: the block is usable.
  bool up() const;
  std::vector<std::uint32_t> control_writes() const;

  // internal: what the last change left on the wire, and the cable
  // changes still to come (in time order)
  double volts_at_change = 0;
  ps_t changed_at = 0;
  std::vector<Event> pending;
  std::atomic<int> from_outside{-1};  // an OtgCable, or -1
  void record(const Event& e);
  void catch_up();      // applies the changes that are due
  void settle(ps_t t);  // call before a source changes at t
  double volts_at(ps_t t) const;
};

// Hooks both registers and watches vbus_pin (after chipsim::reset()).
UsbOtg& usbotg_install(int vbus_pin = 11);
UsbOtg& usbotg();

}  // namespace chipsim
