// The chip's own SPI controller: a command phase of up to 40 bits, a
// 1024-byte transmit and receive buffer, three chip selects.
#pragma once

#include <array>
#include <cstdint>

#include "spi.h"

namespace chipsim {

struct CpuSpi {
  static constexpr std::uint32_t kBase = 0x6c000, kSize = 0x1800;
  static constexpr std::uint32_t kCfg = 0x6c138, kLineMode = 0x6c13c;
  static constexpr std::uint32_t kCmd = 0x6c400, kXfer = 0x6c404, kOpcode2 = 0x6c408;
  static constexpr std::uint32_t kOpcode = 0x6c40c, kRxWord = 0x6c410;
  static constexpr std::uint32_t kRxBuf = 0x6d000, kTxBuf = 0x6d400;

  std::array<SpiLink, 3> cs{};  // chip select lines 0..2
  std::uint32_t cfg = 0, linemode = 0, cmd = 0, xfer = 0, opcode = 0, opcode2 = 0, rxword = 0;
  std::array<std::uint8_t, 1024> tx{}, rx{};
  std::uint64_t commands = 0;
  std::uint64_t multi_select = 0;  // commands that selected more than one chip

  // Results of the running command, published when it completes.
  ps_t busy_until = 0;
  bool pending = false;
  std::uint32_t pending_rxword = 0;
  std::array<std::uint8_t, 1024> pending_rx{};

  // Bit 31 of the command register while a command runs.
  static bool busy_reads_one();
  std::uint64_t clocks() const { return cs[0].clocks + cs[1].clocks + cs[2].clocks; }
};

// Hooks the controller into the register space (after chipsim::reset()).
CpuSpi& cpuspi_install();
CpuSpi& cpuspi();

}  // namespace chipsim
