// The standby wake loop and its key matching, natively on the simulated
// chip's registers.
#include "standby_fixture.hpp"

namespace standby_test {
namespace {

constexpr uint32_t kBlock = 0x60600;
constexpr uint32_t kIrKeys = kBlock + 0x0A4, kFipKeys = kBlock + 0x124;
constexpr uint32_t kWakeIr = 0x01, kWakeFip = 0x02, kWakeEth0 = 0x04, kWakeEth1 = 0x08, kWakeCec = 0x10,
                   kWakeGpio = 0x20, kWakeTimer = 0x40;
constexpr uint32_t kIrStatus = 0x1052C, kNecCode = 0x1051C, kRc5Code = 0x10528, kRc6Status = 0x105E0,
                   kRc6Code = 0x105E8;
constexpr uint32_t kFipKey = 0x1054C;
constexpr uint32_t kWdtCounter = 0x1FD00, kWdtControl = 0x1FD04;
constexpr uint64_t kTicksPerMs = 27000;

class Loop : public Standby {
 protected:
  void SetUp() override {
    Standby::SetUp();
    // The default standby clocks: PLL 1 at 54 MHz, system and CPU 18 MHz.
    chipsim::poke(0x10008, 0x0100801F);
    chipsim::poke(0x1003C, 0x301);
    chipsim::poke(0x10034, 1);
    chipsim::timing().count_period = 1000 * chipsim::kUs / 9000;  // Count at half the CPU clock
    chipsim::timing().count_read = chipsim::kUs;                  // keeps the 1 ms waits short to run
  }
  void block(uint32_t off, uint32_t v) { chipsim::poke(kBlock + off, v); }
  uint32_t block(uint32_t off) { return chipsim::peek(kBlock + off); }
  void table(uint32_t at, std::initializer_list<uint32_t> words) {
    uint32_t i = 0;
    for (uint32_t w : words) chipsim::poke(at + 4 * i++, w);
  }
  // The timer fires ms after now in the block's 64-bit count.
  void timer_in(uint64_t ms) {
    const uint32_t raw = uint32_t(chipsim::now() * 27 / chipsim::kUs);  // the 27 MHz counter
    block(0x1AC, raw);
    block(0x1B4, raw);
    const uint64_t expiry = (uint64_t(block(0x1B0)) << 32 | raw) + ms * kTicksPerMs;
    block(0x1C8, uint32_t(expiry));
    block(0x1CC, uint32_t(expiry >> 32));
  }
  uint32_t loop(uint32_t mask) {
    block(0x1A8, mask);
    return program->fn<LoopFn>("binout_standby_loop")(kBlock);
  }
  uint32_t ir_poll(uint32_t tbl = kIrKeys) { return program->fn<PollFn>("binout_ir_poll")(tbl, 32); }
  uint32_t fip_poll(uint32_t tbl = kFipKeys) { return program->fn<PollFn>("binout_fip_poll")(tbl, 32); }
  std::vector<uint32_t> writes_to(uint32_t addr) {
    std::vector<uint32_t> v;
    for (const chipsim::Access& a : chipsim::writes(addr, addr + 4)) v.push_back(a.value);
    return v;
  }
};

TEST_F(Loop, EmptyIrTableTakesAnyCode) {
  table(kIrKeys, {0, 0x12345678});
  chipsim::poke(kIrStatus, 0x2);
  chipsim::poke(kNecCode, 0xF708FB04);
  EXPECT_EQ(ir_poll(), 0xF708FB04u);
  EXPECT_EQ(ir_poll(0), 0xF708FB04u);  // no table at all
  chipsim::poke(kIrStatus, 0x1);
  chipsim::poke(kRc5Code, 0x100C);
  EXPECT_EQ(ir_poll(), 0x100Cu);
  chipsim::poke(kRc5Code, 0x8000100C);  // invalid
  EXPECT_EQ(ir_poll(), 0u);
  chipsim::poke(kIrStatus, 0x3);
  chipsim::poke(kNecCode, 0);  // a zero NEC code gives way to the RC5 code
  chipsim::poke(kRc5Code, 0x100C);
  EXPECT_EQ(ir_poll(), 0x100Cu);
  chipsim::poke(kIrStatus, 0);
  chipsim::poke(kRc6Status, 0x80000000);
  table(kRc6Code, {0x800F001C, 0xC04, 0, 0, 0});
  EXPECT_EQ(ir_poll(), 0x800F001Cu);
  chipsim::poke(kRc6Status, 0xC0000000);  // bit 30 too: not an RC6 code
  EXPECT_EQ(ir_poll(), 0u);
}

TEST_F(Loop, StatusIsAcknowledgedAsRead) {
  chipsim::poke(kRc6Status, 0x80000000);
  chipsim::poke(kIrStatus, 0x2);
  table(kRc6Code, {0x800F001C, 0xC04, 0, 0, 0});
  chipsim::clear_log();
  ir_poll();
  EXPECT_EQ(writes_to(kRc6Status), (std::vector<uint32_t>{0x80000000}));
  EXPECT_EQ(writes_to(kIrStatus), (std::vector<uint32_t>{0x2}));
}

// An RC6 key in words 0 to 4 and NEC keys from word 5 on: the RC6 code
// is matched only as the group 0..4, an NEC code against every word.
TEST_F(Loop, TableGroupsFollowTheCodeLength) {
  table(kIrKeys, {0x800F001C, 0xC04, 0x55, 0, 0, 0xF708FB04, 0x11111111});
  struct Case {
    std::vector<uint32_t> rc6;  // empty: an NEC code
    uint32_t nec;
    uint32_t result;
  };
  const Case cases[] = {
      {{0x800F001C, 0xC04, 0x55, 0, 0}, 0, 0x800F001C},
      {{0x800F001C, 0xC04, 0x55, 0, 1}, 0, 0},
      {{0xC04, 0x55, 0, 0, 0xF708FB04}, 0, 0},  // words 1..5 are not a group
      {{}, 0xF708FB04, 0xF708FB04},
      {{}, 0x55, 0x55},  // inside the RC6 group, as a single word
      {{}, 0x11111111, 0x11111111},
      {{}, 0x22222222, 0},
  };
  for (const Case& c : cases) {
    if (c.rc6.empty()) {
      chipsim::poke(kRc6Status, 0);
      chipsim::poke(kIrStatus, 0x2);
      chipsim::poke(kNecCode, c.nec);
    } else {
      chipsim::poke(kRc6Status, 0x80000000);
      chipsim::poke(kIrStatus, 0);
      for (uint32_t i = 0; i < 5; ++i) chipsim::poke(kRc6Code + 4 * i, c.rc6[i]);
    }
    EXPECT_EQ(ir_poll(), c.result) << std::hex << c.nec;
  }
}

TEST_F(Loop, PanelListEndsAtItsFirstZero) {
  table(kFipKeys, {0x21, 0, 0x22});
  chipsim::poke(kFipKey, 0x21);
  EXPECT_EQ(fip_poll(), 0x21u);
  chipsim::poke(kFipKey, 0x22);
  EXPECT_EQ(fip_poll(), 0u);
  chipsim::poke(kFipKey, 0);
  EXPECT_EQ(fip_poll(), 0u);
  table(kFipKeys, {0});
  chipsim::poke(kFipKey, 0x22);
  EXPECT_EQ(fip_poll(), 0x22u);
  chipsim::clear_log();
  fip_poll();
  EXPECT_EQ(writes_to(0x10540), (std::vector<uint32_t>{0x42}));
}

TEST_F(Loop, EthernetWakeBytes) {
  struct Case {
    uint32_t macs, mac0, mac1, result;  // mac words hold the two wake bytes at +0x7E, +0x7F
  };
  const Case cases[] = {
      {3, 0x0101, 0, 0x04},   {3, 0, 0x0101, 0x08}, {3, 0x0101, 0x0101, 0x04}, {2, 0x0101, 0x0101, 0x08},
      {1, 0x0001, 0x0101, 0}, {3, 0x0100, 0, 0},    {0, 0x0101, 0x0101, 0},
  };
  for (const Case& c : cases) {
    chipsim::poke(0x2607C, c.mac0 << 16);
    chipsim::poke(0x2687C, c.mac1 << 16);
    EXPECT_EQ(program->fn<uint32_t(uint32_t)>("binout_eth_poll")(c.macs), c.result) << c.macs;
  }
}

TEST_F(Loop, GpioAnyChangeOfAMaskedPin) {
  int level3 = 0, level20 = 1;
  chipsim::gpio_set_input_source([&](int pin) { return pin == 3 ? level3 : pin == 20 ? level20 : 0; });
  const uint32_t mask = 1u << 3 | 1u << 20;
  auto state = program->fn<uint32_t(uint32_t)>("binout_gpio_state");
  auto changed = program->fn<uint32_t(uint32_t, uint32_t)>("binout_gpio_changed");
  const uint32_t start = state(mask);
  EXPECT_EQ(start, 1u << 20);
  EXPECT_EQ(changed(mask, start), 0u);
  level20 = 0;
  EXPECT_EQ(changed(mask, start), 0x20u);
  level20 = 1;
  level3 = 1;
  EXPECT_EQ(changed(mask, start), 0x20u);
  EXPECT_EQ(changed(1u << 4, 0), 0u);  // pins outside the mask
}

TEST_F(Loop, TimerBeatsAKeyInTheSamePass) {
  chipsim::poke(kIrStatus, 0x2);
  chipsim::poke(kNecCode, 0xF708FB04);
  chipsim::advance(chipsim::kMs);  // an expiry of 0 would mean no timer
  timer_in(0);
  EXPECT_EQ(loop(kWakeIr | kWakeTimer), 0x40u);
  EXPECT_EQ(loop(kWakeIr), 0xF708FB04u);
}

TEST_F(Loop, TimerAcrossTheCounterWrap) {
  chipsim::advance(chipsim::ps_t(0xFFFFFFF0ull * chipsim::kUs / 27));  // counter just below its wrap
  block(0x1B0, 7);
  timer_in(10000);
  const chipsim::ps_t start = chipsim::now();
  EXPECT_EQ(loop(kWakeTimer), 0x40u);
  EXPECT_EQ(block(0x1B0), 8u);
  const double seconds = double(chipsim::now() - start) / double(1000 * chipsim::kMs);
  EXPECT_NEAR(seconds, 10.0, 0.01);
  EXPECT_EQ(block(0x1AC), block(0x1B4));
}

TEST_F(Loop, WatchdogFedAndRestored) {
  struct Case {
    uint32_t counter;
    std::optional<uint32_t> restored;  // none: never written
  };
  const Case cases[] = {{0, {}}, {1, {}}, {2, 135000002}, {100, 135000100}, {4294000000u, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    chipsim::poke(kWdtCounter, c.counter);
    timer_in(3);
    chipsim::clear_log();
    EXPECT_EQ(loop(kWakeTimer), 0x40u);
    const std::vector<uint32_t> w = writes_to(kWdtCounter);
    if (!c.restored) {
      EXPECT_TRUE(w.empty()) << c.counter;
      continue;
    }
    ASSERT_GE(w.size(), 3u) << c.counter;
    EXPECT_EQ(w.back(), *c.restored) << c.counter;
    for (size_t i = 0; i + 1 < w.size(); ++i) EXPECT_EQ(w[i], 27000000u);
    EXPECT_TRUE(writes_to(kWdtControl).empty());
  }
}

TEST_F(Loop, Ddr3BitsHeldDuringTheLoop) {
  chipsim::poke(0x3FFE8, 0x1);  // controller 0 in use, controller 1 not
  chipsim::poke(0x30040, 0x12);
  chipsim::poke(0x40040, 0x34);
  block(0x1D0, 0x2);
  timer_in(2);
  chipsim::clear_log();
  EXPECT_EQ(loop(kWakeTimer), 0x40u);
  EXPECT_EQ(writes_to(0x30040), (std::vector<uint32_t>{0x01400012, 0x12}));
  EXPECT_TRUE(writes_to(0x40040).empty());
}

// Without a CEC physical address the responder is not polled at all.
TEST_F(Loop, CecNeedsAPhysicalAddress) {
  timer_in(3);
  chipsim::clear_log();
  EXPECT_EQ(loop(kWakeCec | kWakeTimer), 0x40u);
  EXPECT_TRUE(chipsim::writes(0x11800, 0x11900).empty());
  bool read_status = false;
  for (const chipsim::Access& a : chipsim::log()) read_status |= a.is_read() && a.addr == 0x11804;
  EXPECT_FALSE(read_status);
}

TEST_F(Loop, SourcesInTheirOrder) {
  chipsim::poke(kIrStatus, 0x2);
  chipsim::poke(kNecCode, 0xF708FB04);
  chipsim::poke(kFipKey, 0x21);
  chipsim::poke(0x2607C, 0x0101u << 16);
  block(0x1BC, 1u << 3);
  chipsim::gpio_set_input_source([](int) { return 1; });
  EXPECT_EQ(loop(kWakeIr | kWakeFip | kWakeEth0 | kWakeGpio), 0xF708FB04u);
  EXPECT_EQ(loop(kWakeFip | kWakeEth0 | kWakeGpio), 0x21u);
  EXPECT_EQ(loop(kWakeEth0 | kWakeEth1 | kWakeGpio), 0x04u);
  chipsim::poke(0x2607C, 0);
  timer_in(2);
  EXPECT_EQ(loop(kWakeEth0 | kWakeGpio | kWakeTimer), 0x40u);  // the pin did not change
}

}  // namespace
}  // namespace standby_test
