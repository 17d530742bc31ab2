// The real image, called by the switching engine through the platform
// hook and executed in the emulated core against the simulated chip: a
// fresh chip per test, the profiles of an ordinary switch and a standby,
// and the engine's call with every standby argument.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "chipsim.h"
#include "clkchip.h"
#include "clkpower_units.h"
#include "ksim.h"
#include "ksim_syscall.h"
#include "standby_chip.h"

#include <pelmox/port.h>

// The engine's mutex: a standby that never returns (a reset, a bounded
// endless wait) leaves it held, as a hung box would.
extern "C" {
struct mutex;
extern struct mutex freq_mutex;
void mutex_init(struct mutex* lock);
}

namespace standby_emu {

using chipsim::kMs;
using chipsim::kUs;
using chipsim::ps_t;

inline constexpr std::uint32_t kStandbyPll = 0x0100801f, kStandbyMux = 0x301;  // 18 MHz
inline constexpr std::uint32_t kBootPll = 0x01000015, kBootMux = 0x201;        // 198 MHz

inline freq_profile switch_profile() {
  freq_profile p{};
  p.sys_pll = kStandbyPll;
  p.mux = kStandbyMux;
  p.dram_cfg[0][0] = 0x12345678;
  p.dram_cfg[0][1] = 0x00000111;
  p.dram_cfg[0][2] = 0x00000222;
  for (int i = 0; i < 8; ++i) p.dram_t1[0][i] = 0x400 + i;
  for (int i = 0; i < 5; ++i) p.dram_t2[0][i] = 0x600 + i;
  return p;
}

inline freq_profile standby_profile() {
  freq_profile p{};
  p.sys_pll = kStandbyPll;
  p.mux = kStandbyMux;
  p.pll_select = 0x401;
  p.standby = 1;
  return p;
}

// A standby as the standby writer asks for it.
struct Standby {
  std::uint32_t mask = 0;
  std::uint32_t ir_keys[32] = {};
  std::uint32_t fip_keys[32] = {};
  std::uint32_t cec_addr = 0, cec_logical = 4, gpio = 0, actions = 0;
  std::uint64_t expiry = 0;  // in the kernel's 27 MHz count; 0 none
  std::uint32_t key = 0;
  long result = 0;  // set_freq_profile's, or ksim::kHung
};

class Emulated : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!chipsim::binout_emulated()) GTEST_SKIP() << "no CPU emulator on this build machine";
    ksim::reset();
    chipsim::reset();
    mutex_init(&freq_mutex);       // a fresh boot after a test that hung the box
    chipsim::set_ocm_program({});  // the platform hook
    for (int i = 0; i < 2; ++i) chipsim::eth(i).reg[chipsim::EthMac::kWakeCfg] = 1;
    chipsim::board().eth[1] = 1;
  }

  // Something happens ms after the program starts.
  void at(ps_t t, std::function<void()> fn) { chipsim::binout_emu().events.push_back({t, std::move(fn)}); }

  int ordinary(const freq_profile& p) {
    return set_freq_profile(&p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
  }

  void standby(Standby& s) {
    freq_profile p = standby_profile();
    std::uint32_t lo, hi, last;
    pelmox_get_cycles(&lo, &hi, &last);
    std::uint32_t exp_lo = std::uint32_t(s.expiry), exp_hi = std::uint32_t(s.expiry >> 32);
    s.result = ksim::detail::in_syscall([&] {
      return long(set_freq_profile(&p, &s.key, s.ir_keys, s.fip_keys, &s.cec_addr, &s.cec_logical, &s.gpio, s.mask, &lo,
                                   &hi, &last, &exp_lo, &exp_hi, &s.actions));
    });
  }

  static const chipsim::BinoutRun& run() { return chipsim::binout_emu().runs.back(); }
  static std::uint32_t word(std::uint32_t off) { return run().block.at(off / 4); }

  // The program's image as the engine copies it, for patching faults in.
  static std::uint32_t find(std::span<const std::uint8_t> image, std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint32_t> w(words);
    for (std::uint32_t off = 0x30; off + 4 * w.size() <= 0x470; off += 4)
      if (std::memcmp(&image[off], w.data(), 4 * w.size()) == 0) return off;
    return 0;
  }
};

}  // namespace standby_emu
