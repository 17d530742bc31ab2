// The real image in the emulated core, called by the switching engine: an
// ordinary switch, a standby per wake source and the reboot action, each
// checked in its result, the registers it leaves and the parameter block
// it returns; faults put into the image on purpose are caught.
#include <algorithm>
#include <string>

#include "ir_encode.h"

#include "emu_fixture.hpp"

namespace standby_emu {
namespace {

using chipsim::BinoutRun;
using chipsim::DramCtl;
using chipsim::OtherCpu;

constexpr int kLines = (0x30a0 - 0x440) / 32;  // locked in each cache

std::vector<std::uint32_t> refresh_controls(int k) {
  std::vector<std::uint32_t> v;
  for (const DramCtl::Event& e : chipsim::dram(k).writes)
    if (e.off == DramCtl::kSelfRefresh) v.push_back(e.value);
  return v;
}

void expect_clean(const BinoutRun& r) {
  EXPECT_EQ(r.outcome, BinoutRun::Returned) << r.error;
  EXPECT_TRUE(r.violations.empty()) << r.violations.front();
  EXPECT_EQ(r.v0, 0u);
  EXPECT_EQ(r.locked_lines[0], kLines);
  EXPECT_EQ(r.locked_lines[1], kLines);
  EXPECT_GT(r.stack_depth, 0u);
  EXPECT_LE(r.stack_depth, 0x600u);
}

TEST_F(Emulated, OrdinarySwitchReloadsTheDramTimingAtTheNewClocks) {
  chipsim::poke(DramCtl::kBase[0], 0xa0000000);
  chipsim::poke(DramCtl::kBase[1] + 0x40, 0x777);
  ASSERT_EQ(ordinary(switch_profile()), 0);

  ASSERT_EQ(chipsim::binout_emu().runs.size(), 1u);
  expect_clean(run());
  EXPECT_EQ(word(0x1a4), 0u);
  EXPECT_EQ(word(0x1fc), 1u) << "controller 0 alone is in use";
  EXPECT_EQ(word(0x1f0), kBootPll);
  EXPECT_EQ(word(0x1f4), kBootMux);
  EXPECT_EQ(word(0x1f8), 0x8fffe000u - 48) << "the caller's sp after the entry's pushes";

  const auto& req = chipsim::other_cpu().requests;
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].code, OtherCpu::kClockRequest);
  EXPECT_EQ(req[0].pll, kStandbyPll);
  EXPECT_EQ(req[0].mux, kStandbyMux);
  EXPECT_EQ(chipsim::other_cpu().doorbells, std::vector<int>{2});
  EXPECT_EQ(chipsim::peek(OtherCpu::kRequestQueue + OtherCpu::kWrite), 16u) << "one slot";
  EXPECT_EQ(chipsim::peek(OtherCpu::kReplyQueue + OtherCpu::kRead), 16u) << "the reply taken";
  EXPECT_EQ(pelmox_get_sysclock(), 18000000ul);

  EXPECT_EQ(chipsim::dram(0).timing[0], 0xa2345678u) << "top four bits kept";
  EXPECT_EQ(chipsim::dram(0).timing[1], 0x111u);
  EXPECT_EQ(chipsim::dram(0).timing[0x40 / 4 + 7], 0x407u);
  EXPECT_EQ(chipsim::dram(0).timing[0x70 / 4], 0x604u);
  EXPECT_EQ(chipsim::dram(1).timing[0x40 / 4], 0x777u) << "the unused controller is untouched";
  EXPECT_EQ(refresh_controls(0), (std::vector<std::uint32_t>{1, 2, 0}));
  EXPECT_TRUE(refresh_controls(1).empty());
  EXPECT_FALSE(chipsim::dram(0).in_self_refresh());
}

// One standby per wake source: the event comes 20 ms into the program.
struct WakeCase {
  const char* name;
  std::function<void(Standby&)> setup;
  std::function<void()> event;
  std::uint32_t key;
};

std::vector<WakeCase> wake_cases() {
  constexpr std::uint64_t kTimerMs = 120;  // the engine's own handshake takes about 50 ms first
  return {
      {"IR key", [](Standby& s) { s.mask = WAKE_IR, s.ir_keys[0] = 0xf708fb04; },
       [] {
         chipsim::poke(0x1051c, 0xf708fb04);
         chipsim::poke(0x1052c, 0x2);
       },
       0xf708fb04},
      {"universal IR key", [](Standby& s) { s.mask = WAKE_IR, s.ir_keys[0] = 0xf708fb04; },
       [] {
         // Block 1 records the frame without its final mark, in counts of
         // half the 18 MHz standby clock.
         irenc::burst b = irenc::nec_frame(irenc::nec_code(0x04, 0x08));
         std::vector<std::uint32_t> counts;
         for (std::size_t i = 0; i + 1 < b.size(); ++i) counts.push_back(b[i] * 9);
         chipsim::uir_record(1, counts);
       },
       0xf708fb04},
      {"panel key", [](Standby& s) { s.mask = WAKE_FIP, s.fip_keys[0] = 0x21; }, [] { chipsim::fip().held = 0x21; },
       0x21},
      {"MAC 0", [](Standby& s) { s.mask = WAKE_ETH0; }, [] { chipsim::eth_wake_frame(0); }, 0x04},
      {"MAC 1", [](Standby& s) { s.mask = WAKE_ETH0 | WAKE_ETH1; }, [] { chipsim::eth_wake_frame(1); }, 0x08},
      {"CEC", [](Standby& s) { s.mask = WAKE_CEC, s.cec_addr = 0x00000001, s.cec_logical = 4; },
       [] {
         // User Control Pressed [Power] from the TV to logical address 4
         chipsim::poke(0x11860, 0x04);
         chipsim::poke(0x11864, 0x01400044);
         chipsim::poke(0x11804, 0x10000000);
       },
       0x10},
      {"GPIO", [](Standby& s) { s.mask = WAKE_GPIO, s.gpio = 1u << 5; },
       [] { chipsim::gpio_set_input_source([](int pin) { return pin == 5 ? 0 : -1; }); }, 0x20},
      {"timer",
       [](Standby& s) {
         s.mask = WAKE_TIMER;
         s.expiry = chipsim::kernel_cycles() + kTimerMs * 27000;
       },
       nullptr, 0x40},
  };
}

TEST_F(Emulated, StandbyWakesOnEachSourceWithTheOldClocksBack) {
  for (const WakeCase& c : wake_cases()) {
    SCOPED_TRACE(c.name);
    SetUp();
    Standby s;
    c.setup(s);
    if (c.event) at(20 * kMs, c.event);
    standby(s);
    ASSERT_EQ(s.result, 0) << ksim::hang_reason();
    ASSERT_EQ(chipsim::binout_emu().runs.size(), 1u);
    expect_clean(run());
    EXPECT_EQ(s.key, c.key);
    EXPECT_EQ(word(0x1a4), c.key);
    EXPECT_EQ(word(0x1a8), s.mask);
    EXPECT_EQ(word(0x1fc), 1u);
    EXPECT_EQ(word(0x1f0), kBootPll);
    EXPECT_EQ(word(0x1f4), kBootMux);
    EXPECT_EQ(word(0x1ac), word(0x1b4)) << "the count's low word is the counter's last value";
    const ps_t took = run().end - run().start;
    if (c.event) EXPECT_NEAR(double(took) / kMs, 20.0, 2.5);
    const auto& req = chipsim::other_cpu().requests;
    ASSERT_EQ(req.size(), 2u);
    EXPECT_EQ(req[0].pll, kStandbyPll);
    EXPECT_EQ(req[1].pll, kBootPll);
    EXPECT_EQ(req[1].mux, kBootMux);
    EXPECT_EQ(pelmox_get_sysclock(), 198000000ul);
    EXPECT_EQ(refresh_controls(0), (std::vector<std::uint32_t>{1, 0}));
    EXPECT_FALSE(chipsim::dram(0).in_self_refresh());
    EXPECT_TRUE(chipsim::watchdog_block().resets.empty());
  }
}

// In standby the responder answers the TV's power-status query from the
// real image, then the TV's Power key wakes the box.
TEST_F(Emulated, CecResponderAnswersInStandbyThenWakes) {
  Standby s;
  s.mask = WAKE_CEC, s.cec_addr = 0x00000001, s.cec_logical = 4;
  at(10 * kMs, [] {  // Give Device Power Status from the TV (0) to 4
    chipsim::poke(0x11860, 0x04);
    chipsim::poke(0x11864, 0x0000018f);
    chipsim::poke(0x11804, 0x10000000);
  });
  at(20 * kMs, [] {  // User Control Pressed [Power]
    chipsim::poke(0x11860, 0x04);
    chipsim::poke(0x11864, 0x01400044);
    chipsim::poke(0x11804, 0x10000000);
  });
  standby(s);
  ASSERT_EQ(s.result, 0) << ksim::hang_reason();
  expect_clean(run());
  EXPECT_EQ(s.key, 0x10u);
  auto values = [](std::uint32_t reg) {
    std::vector<std::uint32_t> v;
    for (const chipsim::Access& a : chipsim::writes(reg, reg + 4)) v.push_back(a.value);
    return v;
  };
  EXPECT_EQ(values(0x1183c), std::vector<std::uint32_t>{0x40}) << "from 4 to the TV";
  EXPECT_EQ(values(0x11840), std::vector<std::uint32_t>{0x01010090}) << "Report Power Status [standby]";
  const std::vector<std::uint32_t> cmd = values(0x11804);
  EXPECT_NE(std::find(cmd.begin(), cmd.end(), 0x1e01u), cmd.end()) << "two data bytes sent";
}

TEST_F(Emulated, StandbyFeedsARunningWatchdogAndGivesItFiveSecondsMore) {
  chipsim::poke(chipsim::Watchdog::kCounter, 27000000 / 2);  // 0.5 s left
  chipsim::poke(chipsim::Watchdog::kControl, 1);
  Standby s;
  s.mask = WAKE_FIP;
  at(800 * kMs, [] { chipsim::fip().held = 0x21; });  // after the watchdog would have run out
  standby(s);
  ASSERT_EQ(s.result, 0) << ksim::hang_reason();
  expect_clean(run());
  EXPECT_EQ(s.key, 0x21u);
  EXPECT_TRUE(chipsim::watchdog_block().resets.empty());
  EXPECT_GT(chipsim::watchdog_block().loaded, 135000000u) << "the old count plus 5 s";
  EXPECT_LT(chipsim::watchdog_block().loaded, 135000000u + 27000000u / 2);
}

TEST_F(Emulated, RebootActionResetsTheChipThroughTheWatchdog) {
  Standby s;
  s.mask = WAKE_FIP;
  s.actions = ACTION_REBOOT;
  at(20 * kMs, [] { chipsim::fip().held = 0x21; });
  standby(s);
  EXPECT_EQ(s.result, ksim::kHung) << "the engine never returns";
  ASSERT_EQ(run().outcome, BinoutRun::Reset) << run().error;
  EXPECT_TRUE(run().violations.empty()) << run().violations.front();
  ASSERT_EQ(chipsim::watchdog_block().resets.size(), 1u);
  EXPECT_NEAR(double(run().end - run().start) / kMs, 1020.0, 3.0) << "1 s after the key";
  EXPECT_EQ(chipsim::watchdog_block().control, 1u);
  EXPECT_EQ(refresh_controls(0), std::vector<std::uint32_t>{3}) << "self-refresh by itself, no marks";
  EXPECT_EQ(word(0x1fc), 0u);
  EXPECT_NE(ksim::hang_reason().find("watchdog"), std::string::npos);
}

TEST_F(Emulated, AnEndlessWaitIsBoundedInTheSimulation) {
  chipsim::other_cpu().answers = false;
  chipsim::binout_emu().limit = 50 * kMs;
  Standby s;
  s.mask = WAKE_TIMER;
  standby(s);
  EXPECT_EQ(s.result, ksim::kHung);
  EXPECT_EQ(run().outcome, BinoutRun::Bounded);
  EXPECT_NE(ksim::hang_reason().find("endless wait"), std::string::npos) << ksim::hang_reason();
  EXPECT_EQ(chipsim::other_cpu().requests.size(), 1u);
}

// ---- faults put into the image on purpose

TEST_F(Emulated, ADramAccessDuringSelfRefreshIsCaught) {
  // The sync routine loads from the kernel's DRAM as well: lui at, 0x8ff0;
  // jr ra; lw zero, 0(at).
  chipsim::binout_emu().patch = [this](std::span<std::uint8_t> image) {
    std::uint32_t off = find(image, {0x0000000f, 0x03e00008, 0x00000000});
    ASSERT_NE(off, 0u);
    const std::uint32_t bad[3] = {0x3c018ff0, 0x03e00008, 0x8c200000};
    std::memcpy(&image[off], bad, sizeof bad);
  };
  ASSERT_EQ(ordinary(switch_profile()), 0);
  ASSERT_FALSE(run().violations.empty());
  EXPECT_EQ(run().violations.front(), "DRAM access at 0x8ff00000 while controller 0 is in self-refresh");
}

TEST_F(Emulated, AClobberedRegisterIsCaught) {
  // The exit restores s0 with a constant instead: addiu s0, zero, 0x1234.
  chipsim::binout_emu().patch = [this](std::span<std::uint8_t> image) {
    std::uint32_t off = find(image, {0x8fb00004});
    ASSERT_NE(off, 0u);
    const std::uint32_t bad = 0x24101234;
    std::memcpy(&image[off], &bad, 4);
  };
  ASSERT_EQ(ordinary(switch_profile()), 0);
  ASSERT_EQ(run().violations.size(), 1u);
  EXPECT_EQ(run().violations[0], "s0 is 0x00001234 after the call, not the caller's 0x5e000010");
}

TEST_F(Emulated, AFetchOutsideTheImageIsCaught) {
  // The entry's jump to its cached lines goes to the kernel's DRAM:
  // lui t9, 0x8ff0 in place of the la's upper half.
  chipsim::binout_emu().patch = [this](std::span<std::uint8_t> image) {
    for (std::uint32_t off = 0x30; off < 0x470; off += 4) {
      std::uint32_t w;
      std::memcpy(&w, &image[off], 4);
      if ((w & 0xffff0000u) == 0x3c190000u) {  // lui t9
        const std::uint32_t bad = 0x3c198ff0;
        std::memcpy(&image[off], &bad, 4);
        return;
      }
    }
    FAIL() << "no lui t9 in the entry";
  };
  Standby s;
  s.mask = WAKE_TIMER;
  standby(s);
  EXPECT_EQ(s.result, ksim::kHung);
  EXPECT_EQ(run().outcome, BinoutRun::Faulted);
  ASSERT_FALSE(run().violations.empty());
  EXPECT_NE(run().violations.front().find("outside the image"), std::string::npos) << run().violations.front();
}

}  // namespace
}  // namespace standby_emu
