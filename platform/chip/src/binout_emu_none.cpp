// Without the emulator on the build machine the kernel's call into
// on-chip memory runs the program model (binout_model.cpp).
#include "chip_models.h"
#include "standby_chip.h"

namespace chipsim {

BinoutEmu& binout_emu() {
  static BinoutEmu emu;
  return emu;
}
bool binout_emulated() { return false; }
void binout_emu_run(std::uint32_t) {}
void install_binout_emu() { binout_emu() = BinoutEmu{}; }

}  // namespace chipsim
