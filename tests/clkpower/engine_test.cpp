// The switching engine end to end against the simulated chip: the media
// engines' handshake, the borrowed memories, the parameter block as the
// program reads it, the wake sources of a standby, the interrupt windows
// and what every kind of switch leaves in the registers.
#include <algorithm>
#include <cstring>

#include "clkpower_chip.h"

using namespace clkpower_test;
using chipsim::Access;
using chipsim::EngineMode;
using chipsim::kMs;
using chipsim::kUs;
using chipsim::now;
using chipsim::peek;
using chipsim::poke;

namespace {

constexpr std::uint32_t kBlock = 0x60600;
constexpr std::uint32_t kStandbyPll = 0x0100801f, kStandbyMux = 0x301;  // 18 MHz

freq_profile profile(std::uint32_t pll, std::uint32_t mux) {
  freq_profile p{};
  p.sys_pll = pll;
  p.mux = mux;
  return p;
}

freq_profile standby_profile() {
  freq_profile p = profile(kStandbyPll, kStandbyMux);
  p.pll_select = 0x401;
  p.standby = 1;
  return p;
}

// The parameter block and the program image as the program found them.
struct Seen {
  std::vector<std::uint32_t> block;
  int mutexes = -1;
  std::uint32_t sysclk_before = 0;
};

class Engine : public Chip {
 protected:
  void SetUp() override {
    Chip::SetUp();
    chipsim::set_watchdog(1000 * kMs);
    chipsim::set_ocm_program([this](std::uint32_t entry) {
      seen.block.clear();
      for (std::uint32_t off = 0; off < 0x200; off += 4) seen.block.push_back(peek(kBlock + off));
      seen.mutexes = ksim::mutexes_held();
      seen.sysclk_before = std::uint32_t(pelmox_get_sysclock());
      chipsim::program_model_run(entry);
    });
  }

  int ordinary(const freq_profile& p) {
    return set_freq_profile(&p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr);
  }

  std::uint32_t word(std::uint32_t off) const { return seen.block.at(off / 4); }

  Seen seen;
};

TEST_F(Engine, OrdinarySwitchAppliesTheProfileAndGivesEverythingBack) {
  for (std::uint32_t i = 0; i < 0x900; i += 4) poke(0x60000 + i, 0x5a000000 | i);
  for (std::uint32_t i = 0x410; i < 0x30a0; ++i) chipsim::ocm_memory()[i] = std::uint8_t(i * 7);
  std::vector<std::uint8_t> ocm_before(chipsim::ocm_memory().begin(), chipsim::ocm_memory().end());

  freq_profile p = profile(kStandbyPll, kStandbyMux);
  EXPECT_EQ(ordinary(p), 0);

  EXPECT_EQ(pelmox_get_sysclock(), 18000000ul) << "the switch shows in the clocks";
  ASSERT_EQ(chipsim::program_runs().size(), 1u);
  const chipsim::ProgramRun& run = chipsim::program_runs()[0];
  EXPECT_EQ(run.entry, 0xa4000440u);
  EXPECT_TRUE(run.irqs_off);
  EXPECT_TRUE(std::equal(run.image.begin(), run.image.end(), binout)) << "the program ran from a fresh copy";
  EXPECT_EQ(seen.mutexes, 1) << "one switch at a time";
  EXPECT_EQ(ksim::mutexes_held(), 0);
  EXPECT_FALSE(ksim::irqs_disabled());

  for (std::uint32_t i = 0; i < 0x900; i += 4) ASSERT_EQ(peek(0x60000 + i), 0x5a000000u | i) << std::hex << i;
  EXPECT_TRUE(std::equal(ocm_before.begin(), ocm_before.end(), chipsim::ocm_memory().begin()));
  EXPECT_EQ(ksim::log(), "");
}

TEST_F(Engine, StandbyArmsTheSourcesAndReturnsTheKey) {
  chipsim::program_model().wake_key = 0xf708fb04;
  freq_profile p = standby_profile();
  std::uint32_t key = 1, cec = 0x1000, logical = 4, gpio = 0, mask = WAKE_IR | WAKE_FIP | WAKE_CEC;
  std::uint32_t lo, hi, last, exp_lo = 0, exp_hi = 0, actions = 0;
  pelmox_get_cycles(&lo, &hi, &last);
  std::uint32_t ir_keys[32] = {0xf708fb04}, fip_keys[32] = {0x21};
  EXPECT_EQ(set_freq_profile(&p, &key, ir_keys, fip_keys, &cec, &logical, &gpio, mask, &lo, &hi, &last, &exp_lo,
                             &exp_hi, &actions),
            0);
  EXPECT_EQ(key, 0xf708fb04u);
  EXPECT_EQ(seen.sysclk_before, 198000000u) << "the program switches, not the engine";
  EXPECT_EQ(pelmox_get_sysclock(), 198000000ul) << "the old clocks are back";
  EXPECT_EQ(word(0xa4), 0xf708fb04u);
  EXPECT_EQ(word(0x124), 0x21u);
  EXPECT_EQ(word(0x1a8), mask);
  EXPECT_NEAR(double(std::uint64_t(hi) << 32 | lo) / 27e6, 1.1, 0.2) << "the count ran on through the standby";
}

}  // namespace
