// A box with the spinor module loaded and flash chips on the CPU SPI
// controller, driven the way a user process drives /dev/spinor*.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chipsim.h"
#include "cpuspi.h"
#include "gpiospi.h"
#include "pbspi.h"
#include "ksim.h"
#include "spinor_chip.h"

namespace spinor_test {

using chipsim::SpiNor;
using ksim::uaddr;

// The device's requests, as user space numbers them.
enum : unsigned {
  kInit = 0x20005200,
  kEraseSector = 0x20005201,
  kEraseBlock = 0x20005202,
  kEraseAll = 0x20005203,
  kRead = 0x20005204,
  kWrite = 0x20005205,
  kReadDual = 0x20005206,
  kReadQuad = 0x20005207,
};

constexpr int kEIO = 5, kEFAULT = 14, kENOMEM = 12, kEPERM = 1, kEAGAIN = 11, kEINVAL = 22;

// Datasheet times divided by this, so that erases take milliseconds.
constexpr unsigned kFastChips = 10000;

// The system clock word the GPIO back end converts clock cycles with.
constexpr std::uint32_t kClockWord = 0x61f7c;
constexpr std::uint32_t kSysclkHz = 200000000;  // 5 ns a cycle
constexpr unsigned kGpioMinor = 8;
constexpr std::uint32_t kGpioDev = 0x80000008;

class Box : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
    chipsim::set_watchdog(200 * chipsim::kMs);
    spi = &chipsim::cpuspi_install();
    pb = &chipsim::pbspi_install();
    pb->pb_config = 1 << 4;  // 0x100-byte windows: room for five chip selects
    gpio = &chipsim::gpiospi_install();
    chipsim::poke(kClockWord, kSysclkHz);
  }

  void TearDown() override {
    for (file* f : files) ksim::close(f);
    files.clear();
    if (mod.handle) ksim::unload(mod, true);
    if (!ksim::hung()) {
      EXPECT_EQ(ksim::pages_in_use(), 0u);
    }
  }

  // A chip on the minor's chip select (CPU controller, PB host, GPIO pins).
  SpiNor& attach_minor(unsigned minor, std::uint32_t jedec) {
    if (minor < 3) return attach(int(minor), jedec);
    const chipsim::SpiNorType* t = chipsim::spinor_type(jedec);
    if (minor == kGpioMinor) {
      gpio_chip = std::make_unique<SpiNor>(*t);
      gpio_chip->time_div = kFastChips;
      gpio->link.dev = gpio_chip.get();
      return *gpio_chip;
    }
    pb_chips[minor - 3] = std::make_unique<SpiNor>(*t);
    pb_chips[minor - 3]->time_div = kFastChips;
    pb->cs[minor - 3].dev = pb_chips[minor - 3].get();
    return *pb_chips[minor - 3];
  }

  SpiNor& attach(int cs, std::uint32_t jedec, unsigned div = kFastChips) {
    const chipsim::SpiNorType* t = chipsim::spinor_type(jedec);
    if (!t) throw std::runtime_error("no such chip model");
    chips[cs] = std::make_unique<SpiNor>(*t);
    chips[cs]->time_div = div;
    spi->cs[cs].dev = chips[cs].get();
    return *chips[cs];
  }

  long load(const std::vector<std::string>& params = {}) {
    long r = ksim::load(SPINOR_MODULE, params, mod);
    if (r == 0) major = major_from_log();
    return r;
  }

  // The major the load line announced, as an administrator reads it.
  static unsigned major_from_log() {
    std::size_t at = ksim::log().rfind("PELMOX spinor (");
    unsigned m = 0;
    if (at != std::string::npos) std::sscanf(ksim::log().c_str() + at, "PELMOX spinor (%u", &m);
    return m;
  }

  file* open(unsigned minor) {
    file* f = nullptr;
    long r = ksim::open(major, minor, &f);
    if (r != 0) throw std::runtime_error("open failed: " + std::to_string(r));
    files.push_back(f);
    return f;
  }

  void close(file* f) {
    std::erase(files, f);
    ksim::close(f);
  }

  long probe(file* f, std::uint32_t half = 2, std::uint32_t* jedec = nullptr) {
    uaddr p = ksim::user_alloc(8);
    std::uint32_t rec[2] = {half, 0xdeadbeef};
    std::memcpy(ksim::user_mem(p, 8), rec, 8);
    long r = ksim::ioctl(f, kInit, p);
    std::memcpy(rec, ksim::user_mem(p, 8), 8);
    if (jedec) *jedec = rec[1];
    return r;
  }

  // A spinor_rw_param record for a user buffer.
  uaddr rw_param(std::uint32_t addr, std::uint32_t size, uaddr buf) {
    uaddr p = ksim::user_alloc(12);
    std::uint32_t rec[3] = {addr, size, buf};
    std::memcpy(ksim::user_mem(p, 12), rec, 12);
    return p;
  }

  long read(file* f, unsigned req, std::uint32_t addr, std::uint32_t size, uaddr buf) {
    return ksim::ioctl(f, req, rw_param(addr, size, buf));
  }

  std::vector<std::uint8_t> read_back(file* f, unsigned req, std::uint32_t addr, std::uint32_t size, long* r) {
    uaddr buf = ksim::user_alloc(size);
    *r = read(f, req, addr, size, buf);
    std::uint8_t* p = ksim::user_mem(buf, size);
    return {p, p + size};
  }

  long write(file* f, std::uint32_t addr, const std::vector<std::uint8_t>& data) {
    uaddr buf = ksim::user_alloc(data.size());
    if (!data.empty()) std::memcpy(ksim::user_mem(buf, data.size()), data.data(), data.size());
    return ksim::ioctl(f, kWrite, rw_param(addr, std::uint32_t(data.size()), buf));
  }

  // Hardware accesses made with interrupts enabled (there must be none).
  static std::size_t accesses_with_irqs_on() {
    std::size_t n = 0;
    for (const chipsim::Access& a : chipsim::log())
      if (!a.irqs_off && a.kind != chipsim::Access::Sync) ++n;
    return n;
  }

  chipsim::CpuSpi* spi = nullptr;
  std::unique_ptr<SpiNor> chips[3];
  chipsim::PbSpi* pb = nullptr;
  std::unique_ptr<SpiNor> pb_chips[5];
  chipsim::GpioSpi* gpio = nullptr;
  std::unique_ptr<SpiNor> gpio_chip;
  ksim::Loaded mod;
  unsigned major = 0;
  std::vector<file*> files;
};

inline std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = std::uint8_t(x >> 16);
  }
  return v;
}

}  // namespace spinor_test
