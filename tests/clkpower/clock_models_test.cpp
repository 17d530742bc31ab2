// The chip's clock, memory and power models on their own, driven through
// the bus as the kernel and the standby program reach them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "chipsim.h"
#include "clkchip.h"
#include "ksim.h"

#include <pelmox/ocm.h>
#include <pelmox/port.h>

extern "C" {
u32 __mmio_read32(unsigned long addr);
void __mmio_write32(unsigned long addr, u32 v);
void __local_irq_disable(void);
void __local_irq_enable(void);
}

namespace {

using namespace chipsim;

// Both helpers go through the kernel's bus accessors, so what a test does with them also shows up
// in the access log. Tests that count or index log entries depend on that.
std::uint32_t rd(std::uint32_t reg) { return gbus_read_uint32(0, reg); }
void wr(std::uint32_t reg, std::uint32_t v) { gbus_write_uint32(0, reg, v); }

// Kernel and chip are both reset before each test, so interrupt state, registers and the log start
// fresh. The program model is not assigned here; a test that sets its fields assigns a fresh
// ProgramModel first.
class Chip : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
  }
};

// ---- clock generator

TEST_F(Chip, ClockGettersFollowTheRegisters) {
  // Reset: PLL 1 feeds the tree at 594 MHz, ratio 2 divides by 3, 2, 3.
  EXPECT_EQ(pelmox_get_pllclock(0), 1188000000ul);
  // PLL 1 and PLL 2 share one formula, 27 MHz * (N + 1) >> shift. The reset words 0x01000015 and
  // 0x01000013 give 27 * 22 = 594 MHz and 27 * 20 = 540 MHz.
  EXPECT_EQ(pelmox_get_pllclock(1), 594000000ul);
  EXPECT_EQ(pelmox_get_pllclock(2), 540000000ul);
  EXPECT_EQ(pelmox_get_pllclock(3), 0ul);
  EXPECT_EQ(pelmox_get_sysclock(), 198000000ul);
  EXPECT_EQ(pelmox_get_cpuclock(), 297000000ul);
  EXPECT_EQ(pelmox_get_dspclock(), 198000000ul);

  wr(ClockGen::kSysPll, 0x0100801f);  // 27 MHz * 32 >> 4
  // 27 * 32 = 864 MHz, and the shift field 0x8000 >> 13 = 4 leaves 54 MHz. Ratio 3 divides both
  // the system and the processor clock by 3, hence 18 MHz twice.
  wr(ClockGen::kMux, 0x301);
  EXPECT_EQ(pelmox_get_pllclock(1), 54000000ul);
  EXPECT_EQ(pelmox_get_sysclock(), 18000000ul);
  EXPECT_EQ(pelmox_get_cpuclock(), 18000000ul);

  wr(ClockGen::kMux, 0x300);  // bit 0 clear: the 27 MHz reference
  EXPECT_EQ(pelmox_get_sysclock(), 9000000ul);
  // The ratio index sits in bits 8 to 11 and the ratio table has rows 0 to 11. Index 12 has to
  // yield 0, not a divisor read from behind the table.
  wr(ClockGen::kMux, 0xc01);  // no ratio 12
  EXPECT_EQ(pelmox_get_sysclock(), 0ul);

  wr(ClockGen::kMux, 0x001);
  wr(ClockGen::kPllSelect, 0);  // PLL 0 feeds the tree: N 88 / M 2 halved
  EXPECT_EQ(pelmox_get_sysclock(), 594000000ul);
  // PLL 0 has a layout of its own: N is 0x56 + 2 = 88, M is the field at bit 16 plus 2, here 3,
  // and bit 14 halves the output. The result is 396 MHz.
  wr(ClockGen::kPll0, 0x01010056 | 1u << 14);  // M 3, output halved
  EXPECT_EQ(pelmox_get_pllclock(0), 27000000ul / 3 * 88 >> 1);
  // The PLL words lie 8 bytes apart, so PLL 3 is at offset 24. The low bits equal those of the
  // running PLL 2; the top byte, 02 instead of 01, is what makes the getter return 0.
  wr(ClockGen::kPll0 + 24, 0x02000013);  // PLL 3 not running
  EXPECT_EQ(pelmox_get_pllclock(3), 0ul);

  // The model keeps clock register stores in order. The size is asserted first because the next
  // lines index the list.
  ASSERT_GE(clockgen().changes.size(), 6u);
  EXPECT_EQ(clockgen().changes[0].reg, ClockGen::kSysPll);
  EXPECT_EQ(clockgen().changes[0].value, 0x0100801fu);
}

// Twelve domain registers, 8 bytes apart, each get a different value, so an address decoded to the
// wrong slot would show on the read back.
TEST_F(Chip, ClockDomainAndMacDividerRegistersHoldTheirWords) {
  for (int i = 0; i < 12; ++i) wr(ClockGen::kDomains + 8 * i, 0x100 + i);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(rd(ClockGen::kDomains + 8 * i), 0x100u + i);
  EXPECT_EQ(clockgen().domain[11], 0x10bu);
  EXPECT_EQ(rd(ClockGen::kMacDiv + 4), 0x1515u);
  wr(ClockGen::kMacDiv + 12, 0xabcd7f7f);
  EXPECT_EQ(clockgen().macdiv[3], 0xabcd7f7fu);
  // A byte read at offset 13 takes bits 8 to 15 of the word at offset 12, as the bus is
  // little-endian.
  EXPECT_EQ(gbus_read_uint8(0, ClockGen::kMacDiv + 13), 0x7fu);
}

// ---- the 27 MHz counter and the kernel's count

TEST_F(Chip, CounterRunsAt27MHzAndIsReadOnly) {
  std::uint32_t a = rd(kXtalCounter);
  pelmox_udelay(1000);
  std::uint32_t b = rd(kXtalCounter);
  // 1000 us at 27 ticks per us are 27000 ticks; the tolerance of 2 covers the time of the accesses
  // themselves.
  EXPECT_NEAR(double(b - a), 27000.0, 2.0);
  // Had the store taken effect, the next read would be close to 5 and so below b.
  wr(kXtalCounter, 5);
  EXPECT_GE(rd(kXtalCounter), b);
}

TEST_F(Chip, CounterSetNearAWrapAndTheKernelCountFollowIt) {
  // Counter and kernel count start with the same low word, 16 ticks before the wrap. The first
  // pelmox_get_cycles must come within those 16 ticks, about 0.6 us, or the high word would
  // already be 8.
  xtal_set(0xfffffff0);
  kernel_cycles_set(0x00000007fffffff0ull);
  u32 lo, hi, last;
  pelmox_get_cycles(&lo, &hi, &last);
  EXPECT_EQ(lo, last) << "the count's low word is the counter";
  EXPECT_EQ(hi, 7u);

  pelmox_udelay(10);  // 270 ticks: the counter wraps
  std::uint32_t raw = rd(kXtalCounter);
  // 270 ticks less the 16 before the wrap leave about 254, plus a few for the accesses, well under
  // 0x200.
  EXPECT_LT(raw, 0x200u);
  pelmox_get_cycles(&lo, &hi, &last);
  EXPECT_EQ(hi, 8u) << "the wrap carries into the high word";
  EXPECT_EQ(lo, last);

  // Handed back after a standby: the kernel continues from the count at
  // the counter value it was taken at.
  pelmox_set_cycles(0x100, 9, raw);
  pelmox_get_cycles(&lo, &hi, &last);
  EXPECT_EQ(hi, 9u);
  // The kernel adds the ticks since the handed-over counter value to the handed-over count. Both
  // differences are the same elapsed time, whatever it is.
  EXPECT_EQ(lo - 0x100, last - raw);
}

// ---- DRAM controllers

TEST_F(Chip, DramSelfRefreshFollowsTheControlAfterItsLatency) {
  for (int k = 0; k < 2; ++k) {
    std::uint32_t b = DramCtl::kBase[k];
    // All ones show which bits are storage: the word reads back without bit 31, which the
    // controller itself drives.
    wr(b + 0x04, 0xffffffff);
    EXPECT_EQ(rd(b + 0x04), 0x7fffffffu) << "bit 31 is the status, not a timing bit";
    wr(b + DramCtl::kSelfRefresh, DramCtl::kEnter);
    EXPECT_FALSE(rd(b + 0x04) & DramCtl::kInSelfRefresh);
    // The status bit follows the control with a delay. It is still clear right after the request
    // and set within 3 us, so code that stops the DRAM has to poll and not assume.
    pelmox_udelay(3);
    EXPECT_TRUE(rd(b + 0x04) & DramCtl::kInSelfRefresh);
    EXPECT_TRUE(dram(k).in_self_refresh());
    wr(b + DramCtl::kSelfRefresh, DramCtl::kReload);  // stays in self-refresh
    EXPECT_TRUE(rd(b + 0x04) & DramCtl::kInSelfRefresh);
    wr(b + DramCtl::kSelfRefresh, DramCtl::kRun);
    pelmox_udelay(3);
    EXPECT_FALSE(rd(b + 0x04) & DramCtl::kInSelfRefresh);
    EXPECT_EQ(rd(b + DramCtl::kConfig), k == 0 ? 1u : 0u) << "one controller in use after reset";
  }
  // Four stores went to controller 0: the timing word, enter, reload and run. Reads are not
  // recorded in this list.
  EXPECT_EQ(dram(0).writes.size(), 4u);
}

TEST_F(Chip, DramAutomaticSelfRefreshEndsAtTheNextDramAccess) {
  wr(DramCtl::kBase[1] + DramCtl::kSelfRefresh, DramCtl::kAuto);
  pelmox_udelay(3);
  EXPECT_TRUE(dram(1).in_self_refresh());
  // touch() stands for a DRAM access. Leaving self-refresh has a latency as well, hence the second
  // wait before the check.
  dram(1).touch();
  pelmox_udelay(3);
  EXPECT_FALSE(dram(1).in_self_refresh());
}

TEST_F(Chip, DramTimingWordsAreStoredInAddressOrder) {
  wr(DramCtl::kBase[1] + 0x40, 0x11);
  wr(DramCtl::kBase[1] + 0x70, 0x22);
  EXPECT_EQ(dram(1).timing[0x40 / 4], 0x11u);
  EXPECT_EQ(dram(1).timing[0x70 / 4], 0x22u);
  EXPECT_EQ(dram(0).timing[0x40 / 4], 0u);
}

// ---- GPIO banks

TEST_F(Chip, GpioBanksTakeMaskedWritesAndTheLogKeepsTheInterruptState) {
  // Undriven inputs read the float level. With 0 the data register shows just the driven pins, so
  // the expected values below need no extra bits.
  gpio_set_float_level(0);
  // The upper half of a store selects pins and the lower half gives their values. 0x00050005 sets
  // pins 0 and 2; pins whose select bit is 0 keep their state.
  wr(0x10504, 0x00050005);  // pins 0 and 2 high, data before direction
  wr(0x10500, 0x00070007);  // pins 0, 1 and 2 outputs
  EXPECT_EQ(rd(0x10500), 0x7u);
  EXPECT_EQ(rd(0x10504), 0x5u);
  wr(0x10500, 0x00020000);  // only pin 1 selected: an input again
  EXPECT_EQ(rd(0x10500), 0x5u);
  EXPECT_EQ(gpio_output_level(0), 1);
  EXPECT_EQ(gpio_output_level(1), -1);

  wr(0x27110, 0x80008000);  // bank 1 holds pins 16 to 31
  wr(0x2710c, 0x80008000);
  EXPECT_EQ(gpio_output_level(31), 1);
  EXPECT_FALSE(gpio_is_output(15));
  EXPECT_EQ(rd(0x2710c), 0x8000u);
  gpio_set_input_source([](int pin) { return pin == 20 ? 1 : -1; });
  // Pin 31 is an output driven high, bit 15. Pin 20 is bit 4 of this bank and takes its level from
  // the source; for the other pins the source returns -1 and the float level 0 applies. Together
  // 0x8010.
  EXPECT_EQ(rd(0x27110), 0x8010u) << "outputs read their level, inputs the pin";
  EXPECT_EQ(rd(0x10504), 0x5u) << "bank 0 unchanged";

  __local_irq_disable();
  wr(0x10504, 0x00010000);
  __local_irq_enable();
  EXPECT_EQ(gpio_output_level(0), 0);
  ASSERT_GE(log().size(), 2u);
  // The last entry is the store made with interrupts off, and the one before it is the read from
  // the check above, made with them on. Each entry carries the state at its own access.
  EXPECT_TRUE(log().back().irqs_off);
  EXPECT_FALSE(log()[log().size() - 2].irqs_off);
  EXPECT_EQ(log().back().addr, 0x10504u);
}

// ---- front panel

TEST_F(Chip, PanelIsBusyAfterEveryStoreAndBusyIsReadOnly) {
  EXPECT_FALSE(rd(Fip::kConfig) & Fip::kBusy);
  // The busy bit in the stored value is not kept. It reads as 1 here because the store itself
  // starts the busy time, and 5 us later the register reads 0x51b without it.
  wr(Fip::kConfig, 0x51b | Fip::kBusy);
  EXPECT_EQ(rd(Fip::kConfig), 0x51bu | Fip::kBusy);
  pelmox_udelay(5);
  EXPECT_EQ(rd(Fip::kConfig), 0x51bu);
  wr(Fip::kData, 1);  // the data register only latches
  wr(Fip::kCmd, 0xc0);
  // The first command starts a busy period and the second follows with no wait, so it counts as
  // one store while busy. The data store before them does not add to the count.
  wr(Fip::kCmd, 0xc1);  // before the controller was ready
  EXPECT_EQ(fip().stores_while_busy, 1);
  fip().stuck = true;
  pelmox_udelay(100);
  EXPECT_TRUE(rd(Fip::kConfig) & Fip::kBusy);
}

TEST_F(Chip, PanelWritesDisplayMemoryAndReportsKeys) {
  // The data register latches a byte and the command 0xc0 | address moves it to display memory.
  // Just the low byte of the sign-extended word, 0xc5, may arrive.
  wr(Fip::kData, 0xffffffc5);  // a sign-extended byte
  wr(Fip::kCmd, 0xc0 | 22);
  EXPECT_EQ(fip().display[22], 0xc5);
  EXPECT_EQ(fip().segments(1)[1], 0xc5);

  fip().pressed = {0x21, 0x22};
  // Each 0x42 command takes one key from the queue into the key register. The third finds the
  // queue empty and reports 0.
  for (std::uint32_t want : {0x21u, 0x22u, 0u}) {
    wr(Fip::kCmd, 0x42);
    EXPECT_EQ(rd(Fip::kKey), want);
  }
  fip().held = 0x30;
  for (int i = 0; i < 3; ++i) {
    wr(Fip::kCmd, 0x42);
    EXPECT_EQ(rd(Fip::kKey), 0x30u) << "a held key reads on every command";
  }
  // One display command and two rounds of three key reads make seven.
  EXPECT_EQ(fip().commands.size(), 7u);
  EXPECT_EQ(fip().commands[0], 0xc0 | 22);
}

// ---- Ethernet wake bytes

TEST_F(Chip, EthernetRecordsAWakeFrameOnlyWhileArmed) {
  eth_wake_frame(0);
  EXPECT_EQ(gbus_read_uint8(0, EthMac::kBase[0] + EthMac::kEvent), 0);
  gbus_write_uint8(0, EthMac::kBase[1] + EthMac::kArm, 1);
  eth_wake_frame(1);
  EXPECT_EQ(gbus_read_uint8(0, EthMac::kBase[1] + EthMac::kEvent), 1);
  EXPECT_EQ(gbus_read_uint8(0, EthMac::kBase[0] + EthMac::kEvent), 0);
  // The arm byte 0x7e and the event byte 0x7f form the upper half of this word. Both are 1, so the
  // byte read before did not clear the event.
  EXPECT_EQ(rd(EthMac::kBase[1] + 0x7c), 0x01010000u);
}

TEST_F(Chip, WakeBlocksStartWithTheDriversValues) {
  for (const WakeResetValue& r : wake_reset_values()) EXPECT_EQ(rd(r.reg), r.value) << std::hex << r.reg;
}

// ---- on-chip memory and the data cache

TEST_F(Chip, OnChipMemoryAliasesAndWriteBackCache) {
  // 0xa4000410 is the uncached and 0x84000410 the cached address of the same on-chip word. The
  // cached load that follows brings the line in, which the stale read further down depends on.
  __mmio_write32(0xa4000410, 0x11111111);
  EXPECT_EQ(cpu_load(0x84000410, 4), 0x11111111u);
  EXPECT_EQ(cpu_load(0xa4000410, 4), 0x11111111u);

  cpu_store(0x84000410, 0x22222222, 4);  // stays in its line
  EXPECT_EQ(dirty_lines(), 1u);
  EXPECT_EQ(__mmio_read32(0xa4000410), 0x11111111u);
  EXPECT_EQ(cpu_load(0x84000410, 4), 0x22222222u);

  // The uncached store goes past the cache, while the line still holds the 0 it was filled with.
  // Flushing then writes the whole dirty line back and wipes 0x33333333, the hazard the engine's
  // write-backs have to avoid.
  __mmio_write32(0xa4000414, 0x33333333);  // the line is stale for this word now
  EXPECT_EQ(cpu_load(0x84000414, 4), 0u);
  pelmox_flush_cache_all();
  EXPECT_EQ(dirty_lines(), 0u);
  EXPECT_EQ(__mmio_read32(0xa4000410), 0x22222222u);
  EXPECT_EQ(__mmio_read32(0xa4000414), 0u) << "the write-back carries the whole line";
  EXPECT_EQ(ocm_memory()[0x410], 0x22);
  EXPECT_EQ(std::count_if(log().begin(), log().end(), [](const Access& a) { return a.kind == Access::CacheFlush; }), 1);
}

// ---- media engines

struct EngineCase {
  EngineMode mode;
  // releases means that the acknowledge word is not 1 after the resume. It is therefore also true
  // for engines that never acknowledged the pause.
  bool acks_pause, releases;
};

TEST_F(Chip, EnginesAnswerThePauseHandshakeByMode) {
  constexpr EngineCase kCases[] = {
      {EngineMode::Stopped, false, true},
      {EngineMode::Alive, true, true},
      {EngineMode::NoPauseAck, false, true},
      {EngineMode::NoResumeAck, true, false},
  };
  for (const EngineCase& c : kCases) {
    chipsim::reset();
    MediaEngines& m = engines();
    m.engine[7].mode = c.mode;
    std::uint32_t hb = rd(m.engine[7].heartbeat);
    pelmox_udelay(3000);
    // Every mode but Stopped keeps its heartbeat moving, including the two that answer half of the
    // handshake. A moving heartbeat is thus no promise of an acknowledge.
    EXPECT_EQ(rd(m.engine[7].heartbeat) != hb, c.mode != EngineMode::Stopped);
    EXPECT_EQ(rd(m.engine[7].ack), 0u);

    wr(MediaEngines::kPause, 1);
    pelmox_udelay(300);
    EXPECT_EQ(rd(m.engine[7].ack) == 1, c.acks_pause) << int(c.mode);
    EXPECT_EQ(rd(m.engine[0].ack), 0u) << "stopped engines never answer";
    wr(MediaEngines::kResume, 0xf);  // ignored while the pause word is 1
    pelmox_udelay(300);
    EXPECT_EQ(rd(m.engine[7].ack) == 1, c.acks_pause);
    wr(MediaEngines::kPause, 0);
    wr(MediaEngines::kResume, 0xf);
    pelmox_udelay(300);
    EXPECT_EQ(rd(m.engine[7].ack) != 1, c.releases) << int(c.mode);
    // The resume sent while the pause word was still 1 must not have closed this record: one
    // request, one resume.
    ASSERT_EQ(m.pauses.size(), 1u);
    EXPECT_GT(m.pauses[0].resumed, m.pauses[0].requested);
  }
}

// ---- the call into on-chip memory

TEST_F(Chip, CallRunsTheInstalledProgramOutsideTheKernelWatchdog) {
  // The program runs for 50 ms against a limit of 10 ms. If its time counted as kernel time with
  // interrupts off, ksim::hung() would report it.
  set_watchdog(10 * kMs);
  std::vector<std::uint32_t> entries;
  set_ocm_program([&](std::uint32_t entry) {
    entries.push_back(entry);
    advance(50 * kMs);  // longer than the kernel may keep interrupts off
  });
  cpu_store(0x84000440, 0xdeadbeef, 4);  // the processor fetches through the line
  __local_irq_disable();
  EXPECT_EQ(__pelmox_ocm_call(0xa4000440), 0);
  __local_irq_enable();
  ASSERT_EQ(entries, std::vector<std::uint32_t>{0xa4000440});
  ASSERT_EQ(program_runs().size(), 1u);
  const ProgramRun& r = program_runs()[0];
  EXPECT_TRUE(r.irqs_off);
  EXPECT_EQ(r.end - r.start, 50 * kMs);
  std::uint32_t fetched;
  // The image starts at offset 0x410, so the word stored at 0x440 is at 0x30. Finding it shows
  // that the recorded image includes dirty cache lines.
  std::memcpy(&fetched, &r.image[0x30], 4);
  EXPECT_EQ(fetched, 0xdeadbeefu);
  EXPECT_FALSE(ksim::hung());
  bool logged = false;
  for (const Access& a : log()) logged |= a.kind == Access::Call && a.addr == 0xa4000440;
  EXPECT_TRUE(logged);
}

// The model of the program: an ordinary switch with DRAM in self-refresh.
TEST_F(Chip, ProgramModelAppliesTheBlocksClocksAndDramTiming) {
  constexpr std::uint32_t kBlock = 0x60600;
  set_ocm_program(program_model_run);  // the model, not the image in the emulated core
  wr(kBlock + 0x08, 0x0100801f);
  wr(kBlock + 0x0c, 0x301);
  wr(kBlock + 0x1c0, 1);
  wr(kBlock + 0x14, 0x12345678);        // controller 0, base + 0x00
  wr(kBlock + 0x2c, 0xabc);             // controller 0, base + 0x40
  wr(DramCtl::kBase[0], 0xa0000000);    // keeps its top four bits
  wr(DramCtl::kBase[1] + 0x40, 0x777);  // controller 1 has no words: untouched
  // The model replaces the bits under 0xf01 and keeps the rest: 0x10201 becomes 0x10301. The saved
  // old value is masked the same way, so the block holds 0x201.
  wr(ClockGen::kMux, 0x10201);          // bits outside 0xf01 stay
  dram(1).config = 1;                   // a board with both controllers
  __local_irq_disable();
  __pelmox_ocm_call(0xa4000440);
  __local_irq_enable();
  EXPECT_EQ(clockgen().pll[1], 0x0100801fu);
  EXPECT_EQ(clockgen().mux, 0x10301u);
  EXPECT_EQ(pelmox_get_sysclock(), 18000000ul);
  EXPECT_EQ(rd(kBlock + 0x1a4), 0u);
  EXPECT_EQ(rd(kBlock + 0x1fc), 3u) << "both controllers in use were marked";
  EXPECT_EQ(rd(kBlock + 0x1f0), 0x01000015u);
  EXPECT_EQ(rd(kBlock + 0x1f4), 0x201u);
  // The top four bits come from the register, 0xa, and the other 28 from the block's word
  // 0x12345678.
  EXPECT_EQ(dram(0).timing[0], 0xa2345678u);
  EXPECT_EQ(dram(0).timing[0x40 / 4], 0xabcu);
  EXPECT_EQ(dram(1).timing[0x40 / 4], 0x777u);
  EXPECT_FALSE(dram(0).in_self_refresh());
  EXPECT_FALSE(dram(1).in_self_refresh());
  std::vector<std::uint32_t> ctl;
  // Timing stores share this event list, so the control stores are picked out before their order
  // is compared.
  for (const DramCtl::Event& e : dram(0).writes)
    if (e.off == DramCtl::kSelfRefresh) ctl.push_back(e.value);
  EXPECT_EQ(ctl, (std::vector<std::uint32_t>{1, 2, 0}));
}

TEST_F(Chip, ProgramModelStandbyWakesOnTheTimerOrTheKey) {
  constexpr std::uint32_t kBlock = 0x60600;
  for (bool timer_first : {true, false}) {
    chipsim::reset();
    program_model() = ProgramModel{};
    set_ocm_program(program_model_run);
    program_model().standby_time = 20000 * kMs;
    program_model().wake_key = 0xf708fb04;
    xtal_set(0xfffffff0);
    wr(kBlock + 0x08, 0x0100801f);
    wr(kBlock + 0x0c, 0x301);
    wr(kBlock + 0x94, 1);
    wr(kBlock + 0x1c0, 1);
    wr(kBlock + 0x1d0, 2);  // DDR3: self-refresh without marks
    // Bit 0x40 arms the timer, which also reports itself as key 0x40. Without it the expiry stays
    // in the block but does not wake, and the key arrives after the model's 20 s.
    wr(kBlock + 0x1a8, timer_first ? 0x50 : 0x10);
    wr(kBlock + 0x1ac, 0xfffffff0);
    wr(kBlock + 0x1b0, 3);
    wr(kBlock + 0x1b4, 0xfffffff0);
    // The count starts at 0x3fffffff0, 16 ticks before its low word wraps, and the expiry is
    // 270000000 ticks later. Both 10 s and 20 s are shorter than one counter period of about 159
    // s, so exactly one wrap is counted.
    std::uint64_t expiry = 0x3fffffff0ull + 10ull * 27000000;  // 10 s
    wr(kBlock + 0x1c8, std::uint32_t(expiry));
    wr(kBlock + 0x1cc, std::uint32_t(expiry >> 32));
    ps_t t0 = now();
    __local_irq_disable();
    __pelmox_ocm_call(0xa4000440);
    __local_irq_enable();
    std::uint64_t count = std::uint64_t(rd(kBlock + 0x1b0)) << 32 | rd(kBlock + 0x1ac);
    EXPECT_EQ(rd(kBlock + 0x1ac), rd(kBlock + 0x1b4));
    if (timer_first) {
      EXPECT_EQ(rd(kBlock + 0x1a4), 0x40u);
      EXPECT_GE(count, expiry);
      EXPECT_NEAR(double(now() - t0) / kMs, 10000.0, 2.0);
    } else {
      EXPECT_EQ(rd(kBlock + 0x1a4), 0xf708fb04u);
      EXPECT_NEAR(double(count - 0x3fffffff0ull) / 27000, 20000.0, 2.0);
    }
    EXPECT_EQ(rd(kBlock + 0x1b0), 4u) << "the wrap was counted";
    // An ordinary switch leaves the new clocks running; a standby ends with the ones it started
    // from.
    EXPECT_EQ(clockgen().pll[1], 0x01000015u) << "the old clocks are back";
    EXPECT_EQ(rd(DramCtl::kBase[0] + DramCtl::kSelfRefresh), DramCtl::kAuto);
    EXPECT_EQ(rd(kBlock + 0x1fc), 0u);
  }
}

}  // namespace
