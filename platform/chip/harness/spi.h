// The four data lines of an SPI bus and the device side of it, shared by
// the chip's SPI hosts and the flash models behind them.
#pragma once

#include <cstdint>

#include "chipsim.h"

namespace chipsim {

// Bits 0..3 are IO0 (SI), IO1 (SO), IO2 (WP#) and IO3 (HOLD#).
struct Lines {
  std::uint8_t level = 0;
  std::uint8_t drive = 0;  // lines driven by this side
};

// A device in SPI mode 0: it samples on the rising edge of SCLK and
// shifts its next bits out on the falling edge.
class SpiDevice {
 public:
  virtual ~SpiDevice() = default;
  virtual void select(ps_t t) = 0;
  virtual void deselect(ps_t t) = 0;
  virtual Lines outputs() const = 0;
  virtual void rising(std::uint8_t levels, ps_t t) = 0;
  virtual void falling(ps_t t) = 0;
};

// One chip select of a host: resolves what the host drives against what
// the device drives, lets undriven lines float, counts clocks and any
// line that both sides drive at once.
struct SpiLink {
  SpiDevice* dev = nullptr;
  std::uint8_t float_level = 0x0f;
  std::uint64_t clocks = 0;
  std::uint64_t contentions = 0;

  std::uint8_t resolve(Lines host) const {
    Lines d = dev ? dev->outputs() : Lines{};
    std::uint8_t free = std::uint8_t(~(host.drive | d.drive));
    return std::uint8_t(((host.level & host.drive) | (d.level & d.drive & ~host.drive) | (float_level & free)) & 0x0f);
  }
  // The rising edge of SCLK, where both sides sample; returns the levels.
  std::uint8_t clock_rising(Lines host, ps_t t) {
    Lines d = dev ? dev->outputs() : Lines{};
    if (host.drive & d.drive) ++contentions;
    std::uint8_t lv = resolve(host);
    ++clocks;
    if (dev) dev->rising(lv, t);
    return lv;
  }
  // One full SCLK cycle.
  std::uint8_t clock(Lines host, ps_t t) {
    std::uint8_t lv = clock_rising(host, t);
    if (dev) dev->falling(t);
    return lv;
  }
  void select(ps_t t) {
    if (dev) dev->select(t);
  }
  void deselect(ps_t t) {
    if (dev) dev->deselect(t);
  }
};

}  // namespace chipsim
