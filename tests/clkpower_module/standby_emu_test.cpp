// The standby command end to end: written to /proc/pelmoxfreq/standby, the
// module's own engine copies the real standby image into on-chip memory
// and calls it through the platform hook, where it runs in the emulated
// core against the simulated chip until a wake source fires; the module
// then reports the key and the time. Skipped where the build machine has
// no emulator.
#include <cstdio>

#include "clkpower_module.h"
#include "standby_chip.h"

using namespace clkpower_module;
using chipsim::BinoutRun;
using chipsim::board;
using chipsim::kMs;
using chipsim::ps_t;

namespace {

constexpr std::uint32_t kIrKey = 0xf708fb04;

struct WakeCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> settings;  // entry, text
  std::function<void()> event;                                // 20 ms into the program
  std::uint32_t key;
};

std::vector<WakeCase> wake_cases() {
  return {
      {"IR key",
       {{"ir_table", "0xf708fb04"}},
       [] {
         chipsim::poke(0x1051c, kIrKey);  // the NEC receiver's code and its ready bit
         chipsim::poke(0x1052c, 0x2);
       },
       kIrKey},
      {"panel key", {{"fip_table", "0x21"}}, [] { chipsim::fip().held = 0x21; }, 0x21},
      {"any panel key", {{"fip_table", "0"}}, [] { chipsim::fip().held = 0x07; }, 0x07},
      {"MAC 0", {}, [] { chipsim::eth_wake_frame(0); }, WAKE_ETH0},
      {"MAC 1", {}, [] { chipsim::eth_wake_frame(1); }, WAKE_ETH1},
      {"CEC",
       {},
       [] {
         // User Control Pressed [Power] from the TV to logical address 4
         chipsim::poke(0x11860, 0x04);
         chipsim::poke(0x11864, 0x01400044);
         chipsim::poke(0x11804, 0x10000000);
       },
       WAKE_CEC},
      {"GPIO",
       {{"gpio_pins", "0x20"}},
       [] { chipsim::gpio_set_input_source([](int pin) { return pin == 5 ? 0 : -1; }); },
       WAKE_GPIO},
      {"timer", {{"timer", "1"}}, nullptr, WAKE_TIMER},
  };
}

class EmulatedStandby : public Module {
 protected:
  void fresh_box() override {
    Module::fresh_box();  // the platform hook: the real image
    if (!chipsim::binout_emulated()) GTEST_SKIP() << "no CPU emulator on this build machine";
    for (int i = 0; i < 2; ++i) chipsim::eth(i).reg[chipsim::EthMac::kWakeCfg] = 1;
    board().eth[1] = 1;
  }

  void at(ps_t t, std::function<void()> fn) { chipsim::binout_emu().events.push_back({t, std::move(fn)}); }
  static const BinoutRun& run() { return chipsim::binout_emu().runs.back(); }
};

TEST_F(EmulatedStandby, WakesOnEachSourceAndReportsTheKeyAndTheTime) {
  // A VX4255 goes into standby as it is; a VX4274 has DDR3, whose
  // controllers the program leaves in automatic self-refresh, to wake at
  // the first DRAM access after it (without the reboot it loads with).
  for (std::uint32_t model : {0x4255u, 0x4274u})
    for (const WakeCase& c : wake_cases()) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(model);
      fresh_box();
      board().model = model;
      load_ok();
      if (model == 0x4274) ASSERT_EQ(echo("reboot", "0"), 1);
      for (auto [entry, text] : c.settings) ASSERT_EQ(echo(entry, text), long(std::strlen(text)));
      if (c.event) at(20 * kMs, c.event);
      unsigned long jiffies = board().timer_ticks;
      std::uint64_t cycles = chipsim::kernel_cycles();
      ksim::clear_log();

      ASSERT_EQ(echo("standby", "standby\n"), 8) << ksim::hang_reason();
      ASSERT_EQ(chipsim::binout_emu().runs.size(), 1u);
      EXPECT_EQ(run().outcome, BinoutRun::Returned) << run().error;
      EXPECT_TRUE(run().violations.empty()) << run().violations.front();

      unsigned long ticks = board().timer_ticks - jiffies;
      char line[128];
      std::snprintf(line, sizeof line, "Returned key 0x%08x, time elapse %lu jiffies (%lu.%03lu sec).\n", c.key, ticks,
                    ticks / 1000, ticks % 1000);
      EXPECT_EQ(ksim::log(), std::string("Entering standby mode ...\n") + line);
      const double in_program = double(run().end - run().start) / kMs;
      EXPECT_GE(ticks, unsigned(in_program)) << "the jiffies count the time spent";
      EXPECT_LT(ticks, unsigned(in_program) + 100) << "the engine's own share is short";
      if (c.event) {
        EXPECT_NEAR(in_program, 20.0, 2.5);
      }
      // The jiffies count up to the program's return; the kernel's clock also
      // the wake sources' release after it.
      std::uint64_t ran_ms = (chipsim::kernel_cycles() - cycles) / 27000;
      EXPECT_GE(ran_ms, ticks) << "the kernel's clock ran on";
      EXPECT_LT(ran_ms, ticks + 10);

      EXPECT_EQ(pelmox_get_sysclock(), 198000000ul) << "the old clocks are back";
      EXPECT_FALSE(ksim::irqs_disabled());
      EXPECT_EQ(cat("timer"), "No timer defined.\n");
      EXPECT_EQ(cat("reboot"), "resume after wakeup\n");
      EXPECT_TRUE(chipsim::watchdog_block().resets.empty());
      ASSERT_EQ(ksim::unload(mod), 0);
    }
}

TEST_F(EmulatedStandby, RebootAfterWakeupResetsTheBoxThroughTheWatchdog) {
  load_ok();
  ASSERT_EQ(cat("reboot"), "reboot after wakeup\n") << "as a DDR3 box loads";
  ASSERT_EQ(echo("fip_table", "0x21"), 4);
  at(20 * kMs, [] { chipsim::fip().held = 0x21; });
  ksim::clear_log();
  EXPECT_EQ(echo("standby", "standby"), ksim::kHung) << "the write never returns";
  EXPECT_EQ(run().outcome, BinoutRun::Reset) << run().error;
  EXPECT_EQ(chipsim::watchdog_block().resets.size(), 1u);
  EXPECT_EQ(ksim::log().substr(0, 26), "Entering standby mode ...\n");
  EXPECT_EQ(ksim::log().find("Returned key"), std::string::npos);
}

TEST_F(EmulatedStandby, ProfileAndRatioSwitchesRunTheImageToo) {
  board().ps[2] = 0x01000011;
  load_ok();
  ASSERT_EQ(echo("mux", "1"), 1);
  EXPECT_EQ(run().outcome, BinoutRun::Returned) << run().error;
  EXPECT_EQ(pelmox_get_sysclock(), 148500000ul);
  ASSERT_EQ(echo("profile", "0"), 1);
  EXPECT_EQ(pelmox_get_sysclock(), 198000000ul);
  EXPECT_EQ(chipsim::binout_emu().runs.size(), 2u);
  for (const BinoutRun& r : chipsim::binout_emu().runs) EXPECT_TRUE(r.violations.empty()) << r.violations.front();
}

}  // namespace
