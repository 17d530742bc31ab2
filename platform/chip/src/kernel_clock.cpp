// The kernel's time is the chip's: once the chip simulator is in the
// process, jiffies and the timers follow its clock, and the kernel's
// jumps to the next timer move the chip's clock along.
#include "chipsim.h"
#include "ksim.h"

namespace {

struct KernelClock {
  KernelClock() {
    ksim::set_clock_source([] { return std::uint64_t(chipsim::now()); },
                           [](std::uint64_t dt) { chipsim::advance(chipsim::ps_t(dt)); });
  }
};
const KernelClock kernel_clock;

}  // namespace
