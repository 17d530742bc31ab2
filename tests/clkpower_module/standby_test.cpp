// The standby command against the switching program's model: the wake
// sources and settings handed to the program, the two messages, the time
// the kernel's clock and jiffies move on by, the interrupt state, and what
// the command clears.
#include <cstdio>

#include "clkpower_module.h"

// Declared by hand with C linkage so that the last test can start a standby with interrupts
// already off.
extern "C" void __local_irq_disable(void);
extern "C" void __local_irq_enable(void);

using namespace clkpower_module;
using chipsim::board;
using chipsim::kMs;
using chipsim::poke;

namespace {

constexpr std::uint32_t kModel = 0x4255;  // no DDR3: resumes after wake-up

// Block offsets the program reads (the parameter block's layout).
enum : std::uint32_t {
  kPll2Word = 0x00,
  kPll0Word = 0x04,
  kSysPll = 0x08,
  kMux = 0x0c,
  kPllSelect = 0x10,
  kStandbyFlag = 0x94,
  kGpioMask = 0x9c,
  kGpioValues = 0xa0,
  // The two key tables lie back to back, 0x80 bytes or 32 words each: 0xa4 up to 0x124, then 0x124
  // up to 0x1a4. The word at 0x1a4 belongs to neither, and the mask follows it.
  kIrKeys = 0xa4,
  kFipKeys = 0x124,
  kMask = 0x1a8,
  // 64-bit values are stored as two words, the low one first and the high one 4 bytes on. block64
  // relies on that order for this count and for the expiry.
  kCyclesLo = 0x1ac,
  kCyclesHi = 0x1b0,
  kCecAddr = 0x1b8,
  kGpioWake = 0x1bc,
  kCecLogical = 0x1c4,
  kExpiryLo = 0x1c8,
  kExpiryHi = 0x1cc,
  kActions = 0x1d0,
};

// The second message as the log must hold it, for a jiffy of 1 ms. The fraction is padded to three
// digits, so 1005 ticks read "1.005 sec", and key 0x40 reads "0x00000040".
std::string returned(std::uint32_t key, unsigned long ticks) {
  char line[128];
  std::snprintf(line, sizeof line, "Returned key 0x%08x, time elapse %lu jiffies (%lu.%03lu sec).\n", key, ticks,
                ticks / 1000, ticks % 1000);
  return line;
}

// Fixture for one standby at a time: it picks the model and hooks the moment the program is
// called, to note the interrupt and mutex state there. Both are set in fresh_box, so tests that
// rebuild the box for each case get them again.
class Standby : public Switching {
 protected:
  void fresh_box() override {
    Switching::fresh_box();
    board().model = kModel;
    // A test that assigns its own before_program replaces this hook, and the two recorded fields
    // then keep the values they had.
    before_program = [this] {
      irqs_off_in_program = ksim::irqs_disabled();
      mutexes_in_program = ksim::mutexes_held();
    };
  }

  // echo standby, expecting one standby: the jiffies it took.
  unsigned long standby(const std::string& text = "standby") {
    unsigned long ticks_before = board().timer_ticks;
    std::size_t runs = switches();
    // Cleared here so that after the call the log holds this command's messages alone, which lets
    // the tests compare it whole.
    ksim::clear_log();
    // The writer takes at most 15 bytes and returns the count it took: 7 for "standby", 15 for a
    // text of 40.
    EXPECT_EQ(echo("standby", text), long(std::min<std::size_t>(text.size(), 15)));
    EXPECT_EQ(switches(), runs + 1) << "one call of the program";
    return board().timer_ticks - ticks_before;
  }
  // Joins two words of the block, given the offset of the low one. The cast comes before the shift
  // because moving a 32-bit value by 32 places is undefined.
  std::uint64_t block64(std::uint32_t lo_off) const {
    return std::uint64_t(word(0, lo_off + 4)) << 32 | word(0, lo_off);
  }

  // Both start at values the first test rejects, false here and -1 below, so a hook that did not
  // run cannot pass for a good state.
  bool irqs_off_in_program = false;
  int mutexes_in_program = -1;
};

TEST_F(Standby, EntersWithCecAloneAndReportsTheKeyAndTheTime) {
  load_ok();
  std::uint64_t cycles_before = chipsim::kernel_cycles();
  unsigned long ticks = standby();
  // The lower bound shows that the time asleep is counted, the upper one that the work around the
  // program adds less than 100 ms.
  EXPECT_GE(ticks, 1000u) << "the program model sleeps 1 s";
  EXPECT_LT(ticks, 1100u);
  EXPECT_EQ(ksim::log(), std::string("Entering standby mode ...\n") + returned(0x40, ticks));

  EXPECT_EQ(word(0, kMask), unsigned(WAKE_CEC));
  EXPECT_EQ(word(0, kStandbyFlag), 1u);
  EXPECT_EQ(word(0, kSysPll), 0x0100801fu) << "the standby profile's defaults";
  EXPECT_EQ(word(0, kMux), 0x301u);
  EXPECT_EQ(word(0, kPllSelect), 0x401u);
  EXPECT_EQ(word(0, kActions), 0u);
  // Walks both key tables, 64 words from 0xa4 to 0x1a0. Without written keys each must be zero, or
  // the program would be handed a key nobody set.
  for (std::uint32_t off = kIrKeys; off < kMask - 4; off += 4) EXPECT_EQ(word(0, off), 0u) << std::hex << off;
  EXPECT_TRUE(irqs_off_in_program);
  EXPECT_EQ(mutexes_in_program, 1) << "no other switch meanwhile";
  EXPECT_FALSE(ksim::irqs_disabled());
  EXPECT_EQ(ksim::mutexes_held(), 0);

  // The kernel's clock went on from the moment of wake-up.
  std::uint64_t ran = chipsim::kernel_cycles() - cycles_before;
  // The clock runs at 27 MHz, so 27000 cycles make one jiffy. It may be up to 5 ms ahead, but
  // never behind.
  EXPECT_GE(ran / 27000, ticks);
  EXPECT_LT(ran / 27000, ticks + 5);
}

// The kernel's count may have lost the counter's wraps while interrupts
// were off: it continues from the program's count, whatever it was. (Its
// low word is the 27 MHz counter while the kernel keeps time.)
TEST_F(Standby, TheKernelsClockContinuesFromTheProgramsCount) {
  load_ok();
  const std::uint64_t wraps = 0x1234ull << 32;
  // Adding only to the upper half leaves the low word in step with the 27 MHz counter.
  const std::uint64_t start = chipsim::kernel_cycles() + wraps;
  chipsim::kernel_cycles_set(start);
  // Drops the upper half just before the program runs, as if the wraps had been lost. A command
  // that went on from the kernel's own count afterwards would end far below start.
  before_program = [] { chipsim::kernel_cycles_set(chipsim::kernel_cycles() & 0xffffffffu); };
  unsigned long ticks = standby();
  EXPECT_GE(block64(kCyclesLo), start) << "the program starts from the kernel's count";
  // The block must be filled within 1 ms, 27000 cycles, of the reading above.
  EXPECT_LT(block64(kCyclesLo), start + 27000);
  std::uint64_t now = chipsim::kernel_cycles();
  EXPECT_GE(now, start + std::uint64_t(ticks) * 27000);
  EXPECT_LT(now, start + std::uint64_t(ticks + 5) * 27000);
  EXPECT_GE(ticks, 1000u);
  EXPECT_LT(ticks, 1100u);
}

// Each row changes one thing on a fresh box and gives the whole mask expected. CEC is in every
// row, since it needs no setting; the key, GPIO and timer sources join once their entry holds
// something, and the Ethernet ones need a MAC as well as its wake bit.
TEST_F(Standby, TheWakeMaskFollowsTheSettingsAndTheBoard) {
  struct Case {
    const char* entry;
    const char* text;
    int eth0, eth1;            // MACs the port reports
    std::uint32_t reg0, reg1;  // wake bytes at 0x26004, 0x26804
    std::uint32_t mask;
  } cases[] = {
      {"ir_table", "0x10", 1, 0, 0, 0, WAKE_IR | WAKE_CEC},
      {"ir_table", "   ", 1, 0, 0, 0, WAKE_CEC},
      {"fip_table", "0", 1, 0, 0, 0, WAKE_FIP | WAKE_CEC},  // any key
      {"gpio_pins", "0x4", 1, 0, 0, 0, WAKE_GPIO | WAKE_CEC},
      {"timer", "1", 1, 0, 0, 0, WAKE_TIMER | WAKE_CEC},
      {nullptr, nullptr, 1, 0, 1, 0, WAKE_ETH0 | WAKE_CEC},
      {nullptr, nullptr, 1, 0, 0, 1, WAKE_ETH1 | WAKE_CEC},  // both wake bytes count
      {nullptr, nullptr, 0, 1, 1, 1, WAKE_ETH0 | WAKE_ETH1 | WAKE_CEC},
      {nullptr, nullptr, 0, 0, 1, 1, WAKE_CEC},      // no MAC present
      {nullptr, nullptr, 1, 0, 0x100, 0, WAKE_CEC},  // bit 0 only
  };
  for (const Case& c : cases) {
    // Rebuilt and reloaded for each row, so that a setting from an earlier row cannot add its bit
    // to this mask.
    fresh_box();
    board().eth[0] = c.eth0;
    board().eth[1] = c.eth1;
    poke(0x26004, c.reg0);
    poke(0x26804, c.reg1);
    load_ok();
    // The Ethernet rows have no entry to write; the board and the wake bytes alone decide them.
    if (c.entry) {
      ASSERT_EQ(echo(c.entry, c.text), long(std::strlen(c.text)));
    }
    standby();
    EXPECT_EQ(word(0, kMask), c.mask) << (c.entry ? c.entry : "eth") << " " << c.eth0 << c.eth1 << " " << c.reg0
                                      << c.reg1;
    ASSERT_EQ(ksim::unload(mod), 0);
  }
}

TEST_F(Standby, TheKeyTablesGpioMaskAndCecAddressesReachTheProgram) {
  poke(0x11810, 0xabcd2000);  // the physical address in the low half
  poke(0x1180c, 0x00000003);
  load_ok();
  ASSERT_EQ(echo("ir_table", "0xf708fb04 0x1"), 14);
  ASSERT_EQ(echo("gpio_pins", "0x30001"), 7);
  // These two written addresses differ from the registers on purpose. The standby write reloads
  // both from the registers, so 0x1000 and 9 must be gone from the block and from the entries
  // afterwards.
  ASSERT_EQ(echo("cec_addr", "0x1000"), 6);
  ASSERT_EQ(echo("cec_logical_addr", "9"), 1);
  standby();
  EXPECT_EQ(word(0, kIrKeys), 0xf708fb04u);
  EXPECT_EQ(word(0, kIrKeys + 4), 1u);
  EXPECT_EQ(word(0, kFipKeys), 0u) << "no panel keys written";
  EXPECT_EQ(word(0, kGpioWake), 0x30001u);
  // Only the low 16 bits of 0xabcd2000 are the address, hence 0x2000.
  EXPECT_EQ(word(0, kCecAddr), 0x2000u) << "the registers' addresses, not the written ones";
  EXPECT_EQ(word(0, kCecLogical), 3u);
  EXPECT_EQ(cat("cec_addr"), "0x2000\n");
  EXPECT_EQ(cat("cec_logical_addr"), "0x3\n");
  EXPECT_EQ(cat("ir_table"), "0xf708fb04 0x1 \n") << "the tables and the mask stay";
  EXPECT_EQ(cat("gpio_pins"), "0x30001\n");
}

TEST_F(Standby, ThePanelShowsStandbyWhenItIsAWakeSource) {
  load_ok();
  EXPECT_EQ(chipsim::fip().text(), "       ");
  standby();
  EXPECT_EQ(chipsim::fip().text(), "       ") << "not armed without keys";
  ASSERT_EQ(echo("fip_table", "0x21"), 4);
  standby();
  EXPECT_EQ(chipsim::fip().text(), "STANDBY") << "the display keeps the text";
}

TEST_F(Standby, TheStandbyProfileComesFromThePort) {
  board().standby_set = true;
  // In the order the checks below read them: the PLL2, PLL0 and system PLL words, then the GPIO
  // mask and the GPIO values.
  std::uint32_t port[5] = {0x01000011, 0x01000050, 0x0100401f, 0x00030005, 0x00010002};
  std::copy(port, port + 5, board().standby);
  load_ok();
  standby();
  EXPECT_EQ(word(0, kPll2Word), port[0]);
  EXPECT_EQ(word(0, kPll0Word), port[1]);
  EXPECT_EQ(word(0, kSysPll), port[2]);
  EXPECT_EQ(word(0, kGpioMask), port[3]);
  EXPECT_EQ(word(0, kGpioValues), port[4]) << "bank 0 in the low half, bank 1 above";
  EXPECT_EQ(word(0, kMux), 0x301u) << "the static defaults the port left";
  EXPECT_EQ(word(0, kPllSelect), 0x401u);
}

TEST_F(Standby, WithoutAStandbyProfileEveryWriteIsRefused) {
  board().standby_set = true;  // the port hands back a PLL word of 0
  load_ok();
  // Gives the registers an address that a reload would bring in, so the "No CEC address defined."
  // below proves that the refusal comes before it.
  poke(0x11810, 0x2000);
  // The refusal does not depend on the text: "hello" and an empty write, which otherwise return
  // their length, fail here as well.
  for (const char* text : {"standby", "hello", ""}) {
    ksim::clear_log();
    EXPECT_EQ(echo("standby", text), -EINVAL) << text;
    EXPECT_EQ(ksim::log(), "standby mode parameters not set up yet.\n");
  }
  EXPECT_EQ(switches(), 0u);
  EXPECT_EQ(cat("cec_addr"), "No CEC address defined.\n") << "not reloaded";
  EXPECT_EQ(echo("timer", "5"), 1) << "the other entries work";
  EXPECT_EQ(cat("timer"), "5 seconds\n");
}

TEST_F(Standby, OnlyTextBeginningWithStandbyEntersYetEveryWriteReloadsTheCecAddresses) {
  struct Case {
    std::string text;
    bool enters;
  } cases[] = {
      {"standby", true},     {"standby\n", true},
      {"standby now", true}, {"standbyXYZ", true},
      {"standb", false},     {"Standby", false},
      {"stand", false},      {" standby", false},
      {"hello", false},      {"standby" + std::string(33, 'x'), true},
  };
  // Counts up so that each case has an address of its own, 0x1101 to 0x110a. The low digit doubles
  // as the logical address and stays below 15, which would read back as undefined.
  std::uint32_t phys = 0x1100;
  for (const Case& c : cases) {
    ++phys;
    poke(0x11810, 0xffff0000 | phys);
    poke(0x1180c, phys & 0xf);
    // Loaded on the first pass only. From the second case on, a changed address can have come only
    // from the standby write itself.
    if (!mod.handle) load_ok();
    std::size_t runs = switches();
    ksim::clear_log();
    EXPECT_EQ(echo("standby", c.text), long(std::min<std::size_t>(c.text.size(), 15))) << c.text;
    EXPECT_EQ(switches(), runs + (c.enters ? 1 : 0)) << c.text;
    // The log stays empty exactly when the text does not enter standby: such a write is accepted
    // without a message.
    EXPECT_EQ(ksim::log().empty(), !c.enters) << c.text;
    char want[16];
    std::snprintf(want, sizeof want, "0x%x\n", phys);
    EXPECT_EQ(cat("cec_addr"), want) << c.text;
    std::snprintf(want, sizeof want, "0x%x\n", phys & 0xf);
    EXPECT_EQ(cat("cec_logical_addr"), want) << c.text;
  }
}

TEST_F(Standby, TheTimerWakesAfterItsSecondsCountedIn64BitsAndHoldsOnce) {
  chipsim::set_watchdog(5000 * kMs);
  // 10 s are 270000000 cycles and fit in 32 bits; 200 s are 5400000000 and do not, so a 32-bit
  // expiry would wake far too early.
  for (std::uint32_t seconds : {10u, 200u}) {
    fresh_box();
    // 1000 s, longer than both timers, so that the timer is what ends each standby.
    chipsim::program_model().standby_time = 1000000 * kMs;
    load_ok();
    ASSERT_EQ(echo("timer", std::to_string(seconds)), long(std::to_string(seconds).size()));
    unsigned long ticks = standby();
    EXPECT_EQ(block64(kExpiryLo) - block64(kCyclesLo), std::uint64_t(seconds) * 27000000) << seconds;
    EXPECT_GE(ticks, seconds * 1000ul) << seconds;
    EXPECT_LT(ticks, seconds * 1000ul + 100) << seconds;
    EXPECT_EQ(ksim::log(), std::string("Entering standby mode ...\n") + returned(0x40, ticks));
    EXPECT_EQ(cat("timer"), "No timer defined.\n");
    ASSERT_EQ(ksim::unload(mod), 0);
  }
}

TEST_F(Standby, NinetyMinutesAdvanceTheJiffiesByThatMuch) {
  // 90 minutes in ms. The 27 MHz counter wraps more than 33 times in that span, so the time cannot
  // come from the difference of two 32-bit readings.
  chipsim::program_model().standby_time = 5400000 * kMs;
  chipsim::program_model().wake_key = 0xf708fb04;
  load_ok();
  unsigned long ticks = standby();
  EXPECT_GE(ticks, 5400000u);
  EXPECT_LT(ticks, 5400100u);
  EXPECT_EQ(ksim::log(), std::string("Entering standby mode ...\n") + returned(0xf708fb04, ticks));
  // "jiffies (" is 9 characters long, so the seconds must begin right behind the bracket, as in
  // "5400.003".
  EXPECT_EQ(ksim::log().find("5400.0"), ksim::log().find("jiffies (") + 9);
}

TEST_F(Standby, TheRebootRequestReachesTheProgramAndHoldsOnce) {
  struct Case {
    std::uint16_t model;
    const char* reboot;  // written before, nullptr: as loaded
    std::uint32_t actions;
  } cases[] = {
      {0x4274, nullptr, ACTION_REBOOT | ACTION_DDR3},
      {0x4274, "0", ACTION_DDR3},
      {0x4255, nullptr, 0},
      {0x4255, "1", ACTION_REBOOT},
  };
  for (const Case& c : cases) {
    fresh_box();
    // Must follow fresh_box, which puts kModel back.
    board().model = c.model;
    load_ok();
    if (c.reboot) {
      ASSERT_EQ(echo("reboot", c.reboot), 1);
    }
    standby();
    EXPECT_EQ(word(0, kActions), c.actions) << std::hex << c.model;
    EXPECT_EQ(cat("reboot"), "resume after wakeup\n") << "the model returns; the request is spent";
    ASSERT_EQ(ksim::unload(mod), 0);
  }
}

TEST_F(Standby, InterruptsComeBackAsTheyWere) {
  load_ok();
  standby();
  EXPECT_FALSE(ksim::irqs_disabled());
  // The second round starts with interrupts off. A command that simply enabled them at the end
  // would pass the first round and fail this one.
  __local_irq_disable();
  standby();
  EXPECT_TRUE(irqs_off_in_program);
  EXPECT_TRUE(ksim::irqs_disabled()) << "off before, off after";
  // Undoes the disable above, so that the test does not end with interrupts off.
  __local_irq_enable();
}

}  // namespace
