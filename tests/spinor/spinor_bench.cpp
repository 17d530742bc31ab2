// SPI clocks per byte that the driver spends on a long read, per
// attachment and read mode, beside the bus's own limit (8, 4 and 2 clocks
// a byte).
#include <cstdio>
#include <cstring>
#include <memory>

#include "chipsim.h"
#include "cpuspi.h"
#include "gpiospi.h"
#include "pbspi.h"
#include "ksim.h"
#include "spinor_chip.h"

namespace {

constexpr std::uint32_t kClockWord = 0x61f7c;
constexpr std::uint32_t kSysclkHz = 200000000;  // the SPI models' 5 ns system clock cycle

struct Mode {
  const char* name;
  unsigned request;
  double limit;
};

constexpr Mode kModes[] = {
    {"single", 0x20005204, 8},
    {"dual", 0x20005206, 4},
    {"quad", 0x20005207, 2},
};

struct Attachment {
  const char* name;
  unsigned minor;
  std::uint32_t half_sclk_per;
  std::uint32_t size;  // the bit-banged pins cost the simulator far more per byte
  std::uint64_t (*clocks)();
};

}  // namespace

int main() {
  ksim::reset();
  chipsim::reset();
  chipsim::CpuSpi& spi = chipsim::cpuspi_install();
  chipsim::PbSpi& pb = chipsim::pbspi_install();
  chipsim::GpioSpi& gpio = chipsim::gpiospi_install();
  chipsim::poke(kClockWord, kSysclkHz);
  const chipsim::SpiNorType& w25 = *chipsim::spinor_type(0xef4015);
  chipsim::SpiNor chip(w25), pb_chip(w25), gpio_chip(w25);
  chip.time_div = pb_chip.time_div = gpio_chip.time_div = 1000;
  spi.cs[0].dev = &chip;
  pb.cs[0].dev = &pb_chip;
  gpio.link.dev = &gpio_chip;
  chipsim::set_logging(false);

  ksim::Loaded mod;
  if (ksim::load(SPINOR_MODULE, {}, mod) != 0) return 1;
  unsigned major = 0;
  std::sscanf(ksim::log().c_str() + ksim::log().rfind("PELMOX spinor ("), "PELMOX spinor (%u", &major);

  const Attachment attachments[] = {
      {"CPU SPI controller", 0, 1, 1u << 20, [] { return chipsim::cpuspi().clocks(); }},
      {"peripheral-bus host", 3, 1, 1u << 20, [] { return chipsim::pbspi().clocks(); }},
      {"GPIO pins", 8, 1, 1u << 16, [] { return chipsim::gpiospi().link.clocks; }},
      {"GPIO pins", 8, 0, 1u << 16, [] { return chipsim::gpiospi().link.clocks; }},
  };
  ksim::uaddr buf = ksim::user_alloc(1u << 20), param = ksim::user_alloc(12);
  std::printf("W25Q16BV, 200 MHz system clock\n");
  std::printf("%-20s %5s %-8s %8s %14s %12s %12s\n", "attachment", "half", "mode", "read", "clocks/byte", "bus limit",
              "MB/s (sim)");
  for (const Attachment& at : attachments) {
    file* f = nullptr;
    ksim::open(major, at.minor, &f);
    ksim::uaddr init = ksim::user_alloc(8);
    std::uint32_t rec[2] = {at.half_sclk_per, 0};
    std::memcpy(ksim::user_mem(init, 8), rec, 8);
    if (ksim::ioctl(f, 0x20005200, init) != 0) return 1;
    std::uint32_t rw[3] = {0, at.size, buf};
    std::memcpy(ksim::user_mem(param, 12), rw, 12);
    for (const Mode& m : kModes) {
      ksim::ioctl(f, m.request, param);  // settle the mode switch
      std::uint64_t c0 = at.clocks();
      chipsim::ps_t t0 = chipsim::now();
      if (ksim::ioctl(f, m.request, param) != 0) return 1;
      double clocks = double(at.clocks() - c0) / at.size;
      double secs = double(chipsim::now() - t0) / 1e12;
      std::printf("%-20s %5u %-8s %5u KiB %14.3f %12.0f %12.2f\n", at.name, at.half_sclk_per, m.name, at.size >> 10,
                  clocks, m.limit, at.size / secs / 1e6);
    }
    ksim::close(f);
  }
  ksim::unload(mod);
  return 0;
}
