// What the chip's model files hand each other inside the simulator.
#pragma once

#include <cstdint>
#include <functional>

#include "chipsim.h"

namespace chipsim {

// Hooks the clock, memory and power blocks of clkchip.h (from reset()).
void install_chip_models();
void install_clockgen();
void install_dram();
void install_wake_blocks();
void install_ocm();
void install_engines();
void install_other_cpu();
void install_watchdog();
void install_uir_blocks();
void install_binout_emu();

// Runs fn as the processor's own code outside the kernel (a program in
// on-chip memory): the kernel's interrupts-off watchdog does not count it.
void run_outside_kernel(const std::function<void()>& fn);

// Logs the kernel's call into code at entry.
void log_call(std::uint32_t entry);

// The engine's platform hook, the default of set_ocm_program: the real
// image in the emulated core, or the program model without the emulator.
void binout_model(std::uint32_t entry);

// Sub-word access to a little-endian register word.
inline std::uint32_t word_part(std::uint32_t w, std::uint32_t off, int width) {
  if (width == 4) return w;
  unsigned shift = (off & 3) * 8;
  return (w >> shift) & (width == 1 ? 0xffu : 0xffffu);
}
inline std::uint32_t word_merge(std::uint32_t w, std::uint32_t off, std::uint32_t v, int width) {
  if (width == 4) return v;
  unsigned shift = (off & 3) * 8;
  std::uint32_t m = (width == 1 ? 0xffu : 0xffffu) << shift;
  return (w & ~m) | ((v << shift) & m);
}

}  // namespace chipsim
