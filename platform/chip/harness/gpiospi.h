// Six pins of GPIO bank 0 wired as an SPI bus to one flash chip: SCLK on
// pin 5, CS# on pin 4, IO0..IO3 on pins 3, 2, 14 and 15. The bus sees an
// edge only where software changes the level of an output pin; the chip
// drives the data pins that software has made inputs, undriven lines
// float, and a line that both sides drive at a rising edge of SCLK counts
// as contention. Every change on the bank is logged with its time.
#pragma once

#include <cstdint>
#include <vector>

#include "spi.h"

namespace chipsim {

struct GpioSpi {
  static constexpr int kSclk = 5, kCs = 4;
  static constexpr int kIo[4] = {3, 2, 14, 15};
  static constexpr std::uint32_t kBusPins = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 14 | 1u << 15;
  static constexpr std::uint32_t kDir = 0x10500, kData = 0x10504;

  SpiLink link;                    // the chip, float level, clocks, contentions
  std::vector<GpioPinChange> log;  // level -1: the pin turned input (the first 4 Mi changes)
  std::uint64_t overlaps = 0;      // times a line came to be driven by both sides
  bool overlapping = false;
  bool selected = false;
  int sclk = 0;  // SCLK as the chip sees it

  // Levels of IO0..IO3 on the wires (bits 0..3).
  std::uint8_t lines() const;
  std::vector<GpioPinChange> changes_of(int pin) const;
};

// Wires the bus to the GPIO bank (after chipsim::reset()).
GpioSpi& gpiospi_install();
GpioSpi& gpiospi();

}  // namespace chipsim
