// The USB on-the-go block: OTG status and USB control registers, and the
// VBUS wire between the cable's host, our GPIO-switched supply and the
// comparators.
#include "usbotg.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace chipsim {
namespace {

std::unique_ptr<UsbOtg> g_otg;

constexpr double kAVbusValidVolts = 4.4, kASessValidVolts = 1.4;
constexpr double kBSessValidVolts = 4.0, kBSessEndVolts = 0.5;

// With a device cable the far end feeds VBUS, whatever our own supply does.
bool external_supply(OtgCable c) { return c == OtgCable::Device; }

std::uint32_t read_reg(UsbOtg& o, std::uint32_t reg) { return reg == UsbOtg::kStatus ? o.status() : o.control; }

void write_reg(UsbOtg& o, std::uint32_t reg, std::uint32_t v) {
  if (reg == UsbOtg::kStatus) {
    // Only the settings bits are kept; status() works out the others at each read.
    o.settings = v & UsbOtg::kSettings;
    return;
  }
  constexpr std::uint32_t kPowerBits = UsbOtg::kPhySuspend | UsbOtg::kClockGate;
  // True only for the store that clears the last of the two power bits. Reset must be set both
  // before and in that store for the power-up to count, and setting either power bit again cancels
  // it.
  bool powering = (o.control & kPowerBits) && !(v & kPowerBits);
  if (powering) o.reset_while_powering = (o.control & UsbOtg::kReset) && (v & UsbOtg::kReset);
  if (v & kPowerBits) o.reset_while_powering = false;
  o.control = v;
  o.record(UsbOtg::Event{UsbOtg::Event::Control, v, now()});
}

// Sub-word accesses reach the byte lanes of the word, as on the bus.
std::uint32_t lane_read(std::uint32_t word, std::uint32_t off, int width) {
  if (width == 4) return word;
  unsigned shift = (off & 3) * 8;
  return (word >> shift) & (width == 1 ? 0xffu : 0xffffu);
}

std::uint32_t lane_merge(std::uint32_t word, std::uint32_t off, std::uint32_t v, int width) {
  if (width == 4) return v;
  unsigned shift = (off & 3) * 8;
  std::uint32_t m = (width == 1 ? 0xffu : 0xffffu) << shift;
  return (word & ~m) | ((v << shift) & m);
}

// The callbacks hold o by reference, so it must live as long as the mapping.
void map_reg(UsbOtg& o, std::uint32_t reg, const char* name) {
  map(
      reg, 4, name, [&o, reg](std::uint32_t off, int width) { return lane_read(read_reg(o, reg), off, width); },
      [&o, reg](std::uint32_t off, std::uint32_t v, int width) {
        write_reg(o, reg, lane_merge(read_reg(o, reg), off, v, width));
      });
}

}  // namespace

double UsbOtg::volts_at(ps_t t) const {
  if (supply_on || external_supply(cable)) return kVbusVolts;
  double dt = double(t - changed_at);
  // With no supply the voltage decays exponentially from the last settled value: after one
  // vbus_tau about 37% is left.
  return volts_at_change * std::exp(-dt / double(vbus_tau));
}

// Call this before changing supply_on or cable, because volts_at() applies their present values to
// the whole time since changed_at.
void UsbOtg::settle(ps_t t) {
  volts_at_change = volts_at(t);
  changed_at = t;
}

void UsbOtg::record(const Event& e) {
  log.push_back(e);
  if (on_event) on_event(e);
}

// Holds a single plug: if several come before the next catch_up(), the last one wins.
void UsbOtg::plug_from_outside(OtgCable c) { from_outside.store(int(c)); }

void UsbOtg::catch_up() {
  int outside = from_outside.exchange(-1);
  // plug_at() calls catch_up() again, but the exchange has already emptied the slot, so the
  // recursion stops there.
  if (outside >= 0) plug_at(now(), OtgCable(outside));
  std::size_t due = 0;
  for (; due < pending.size() && pending[due].t <= now(); ++due) {
    const Event& e = pending[due];
    // Settled at the event's own time, not now, so the decay starts when the cable changed.
    settle(e.t);
    cable = OtgCable(e.value);
    record(e);
  }
  pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(due));
}

void UsbOtg::plug(OtgCable c) { plug_at(now(), c); }

void UsbOtg::plug_at(ps_t t, OtgCable c) {
  // Keeps pending sorted by time, with equal times in call order; catch_up() relies on this to
  // stop at the first event not yet due.
  auto later = std::upper_bound(pending.begin(), pending.end(), t, [](ps_t v, const Event& e) { return v < e.t; });
  pending.insert(later, Event{Event::Cable, std::uint32_t(c), t});
  catch_up();
}

double UsbOtg::vbus_volts() {
  catch_up();
  return volts_at(now());
}

std::uint32_t UsbOtg::status() {
  // Reading the voltage also applies due cable events, so it must precede the test of cable. At 3
  // V only kASessValid is set of the four voltage bits.
  double v = vbus_volts();
  std::uint32_t s = settings;
  if (cable != OtgCable::Host) s |= kIdFloat;
  if (v > kAVbusValidVolts) s |= kAVbusValid;
  if (v > kASessValidVolts) s |= kASessValid;
  if (v > kBSessValidVolts) s |= kBSessValid;
  if (v < kBSessEndVolts) s |= kBSessEnd;
  return s;
}

bool UsbOtg::up() const { return !(control & (kPhySuspend | kReset | kClockGate)) && reset_while_powering; }

std::vector<std::uint32_t> UsbOtg::control_writes() const {
  std::vector<std::uint32_t> out;
  for (const Event& e : log)
    if (e.kind == Event::Control) out.push_back(e.value);
  return out;
}

UsbOtg& usbotg_install(int vbus_pin) {
  g_otg = std::make_unique<UsbOtg>();
  UsbOtg* o = g_otg.get();
  o->vbus_pin = vbus_pin;
  map_reg(*o, UsbOtg::kStatus, "otg-status");
  map_reg(*o, UsbOtg::kControl, "usb-control");
  gpio_add_listener([o](const GpioPinChange& c) {
    if (c.pin != o->vbus_pin) return;
    bool on = c.level == 1;  // an input pin leaves the supply off
    // Earlier cable changes must be settled before the supply switches.
    o->catch_up();
    if (on == o->supply_on) return;
    o->settle(c.t);
    o->supply_on = on;
    o->record(UsbOtg::Event{UsbOtg::Event::VbusOut, on, c.t});
  });
  return *o;
}

// Valid only after usbotg_install().
UsbOtg& usbotg() { return *g_otg; }

}  // namespace chipsim
