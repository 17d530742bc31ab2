// The SPI host of the peripheral bus: one byte window per chip select
// (+0 keeps the frame open, +4 ends it), a busy/mode register per group of
// chip selects that also sets the data width, timing and chip-select
// configuration registers.
#pragma once

#include <array>
#include <cstdint>

#include "spi.h"

namespace chipsim {

struct PbSpi {
  static constexpr std::uint32_t kBase = 0x20000, kSize = 0xa00;
  static constexpr std::uint32_t kTimingA = 0x20800, kTimingB = 0x2081c;
  static constexpr std::uint32_t kCsConfig = 0x20834, kPbConfig = 0x2083c;
  static constexpr std::uint32_t kBusyMode = 0x208e8, kGroup2 = 0x100;

  std::array<SpiLink, 5> cs{};
  std::array<bool, 5> open{};
  std::uint32_t pb_config = 0;  // bits 6..4: window size
  std::uint32_t busy_mode[2] = {0, 0};
  std::uint32_t timing_a[8] = {}, timing_b[8] = {}, cs_config[4] = {};
  ps_t busy_until = 0;
  std::uint64_t bytes = 0;

  std::uint32_t window_size() const { return ((pb_config >> 4) & 7) == 0 ? 0x200 : 0x100; }
  std::uint64_t clocks() const {
    std::uint64_t n = 0;
    for (const SpiLink& l : cs) n += l.clocks;
    return n;
  }
};

PbSpi& pbspi_install();
PbSpi& pbspi();

}  // namespace chipsim
