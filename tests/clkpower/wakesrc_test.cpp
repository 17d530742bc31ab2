// Each wake source's open and close: the exact register sequence, what it
// saves and restores, and the settling wait, against the chip's blocks as
// the kernel's drivers left them.
#include <algorithm>

#include "clkpower_chip.h"

using namespace clkpower_test;
using chipsim::kMs;
using chipsim::kUs;
using chipsim::now;
using chipsim::peek;
using chipsim::poke;
using Ops = std::vector<std::string>;

namespace {

using Wake = Chip;

// The close's 1 ms settling wait: it ends once 27,000 ticks have passed.
void expect_settled(chipsim::ps_t start) {
  // 27,000 ticks are 1 ms at 27 MHz. The start is taken before the call under test, so its
  // register accesses have to fit into the 5 us of slack too, and a call that settled twice would
  // break the upper bound.
  chipsim::ps_t took = now() - start;
  EXPECT_GE(took, 1 * kMs);
  EXPECT_LT(took, 1 * kMs + 5 * kUs);
}

TEST_F(Wake, IrOpenArmsTheReceiversAndCloseRestoresThem) {
  EXPECT_EQ(ir_poll_open(), 0);
  // Each register is stopped only after its old value has been read, because the close has no
  // other source for it. The two enables, 10520 and 105e0, are written after the set-up in 10518
  // and 10524.
  EXPECT_EQ(ops(), (Ops{"R 10518 2a11", "W 10518 0", "R 10520 365", "W 10520 0", "R 105e0 81", "W 105e0 c0000000",
                        "R 10500 0", "W 10500 10000000", "W 10518 1f0c3b10", "R 10524 b000", "W 10524 bb86",
                        "W 10520 2e9", "W 105e0 c1", "R 105e4 1f401f40", "W 105e4 2ee02ee0"}));
  EXPECT_EQ(stores_without_sync(), 0);

  // Marks the end of the open's accesses, so that ops(from) holds the close alone.
  std::size_t from = chipsim::log().size();
  chipsim::ps_t t0 = now();
  EXPECT_EQ(ir_poll_close(), 0);
  // The close first stops all three registers with the open's own stop values, then puts the saved
  // ones back. 10500, where the open set bit 28, is not among the registers restored.
  EXPECT_EQ(ops(from), (Ops{"W 10518 0", "W 10520 0", "W 105e0 c0000000", "W 10518 2a11", "W 10524 b000", "W 10520 365",
                            "W 105e0 81", "W 105e4 1f401f40"}));
  EXPECT_EQ(stores_without_sync(from), 0);
  expect_settled(t0);
}

TEST_F(Wake, UirOpenCapturesAtTheStandbyClockAndCloseRestores) {
  // Both receivers get the same sequence, 0x80 apart. Their starting values differ by one (345 and
  // 346, 64 and 65), so a close that mixed up the two saved sets would show.
  EXPECT_EQ(uir_poll_open(27000000), 0);
  // 27 MHz: a 5 ms time-out is 135000 cycles (0x20f58).
  EXPECT_EQ(ops(),
            (Ops{"R 10800 345",      "W 10800 800007c9", "R 10804 12002031", "R 1080c 61a80", "R 10808 64",
                 "W 10804 ff000034", "W 1080c 20f58",    "W 10808 1",        "R 10804 34",    "W 10804 ff00e035",
                 "R 10880 346",      "W 10880 800007c9", "R 10884 34002031", "R 1088c 61a81", "R 10888 65",
                 "W 10884 ff000034", "W 1088c 20f58",    "W 10888 1",        "R 10884 34",    "W 10884 ff00e035"}));
  std::size_t from = chipsim::log().size();
  chipsim::ps_t t0 = now();
  // Per receiver, bit 0 of the configuration is cleared first (e035 to e034) and the configuration
  // is restored last, once the other three registers hold their old values. 12002031 and 34002031
  // both come back as ff002031.
  EXPECT_EQ(uir_poll_close(), 0);
  // The configuration gets back its low 24 bits; the ones written to its
  // top byte clear the flags there.
  EXPECT_EQ(ops(from), (Ops{"R 10804 e035", "W 10804 ff00e034", "W 10800 345", "W 1080c 61a80", "W 10808 64",
                            "W 10804 ff002031", "R 10884 e035", "W 10884 ff00e034", "W 10880 346", "W 1088c 61a81",
                            "W 10888 65", "W 10884 ff002031"}));
  EXPECT_EQ(stores_without_sync(), 0);
  expect_settled(t0);
}

TEST_F(Wake, UirTimeoutIsFiveMillisecondsOfTheGivenClock) {
  uir_poll_open(18000000);
  // 18,000,000 cycles a second times 5 ms is 90,000; a time-out fixed for 27 MHz would leave
  // 135,000 here.
  EXPECT_EQ(peek(0x1080c), 90000u);
  EXPECT_EQ(peek(0x1088c), 90000u);
}

// The seven positions' pattern bytes of "STANDBY".
constexpr std::uint8_t kStandby[7][2] = {{0x21, 0xc5}, {0x08, 0x14}, {0x22, 0xc7}, {0x32, 0x23},
                                         {0x29, 0x16}, {0x29, 0x56}, {0x08, 0x28}};

TEST_F(Wake, PanelOpenShowsStandbyAndDrainsTheKeypad) {
  chipsim::Fip& fip = chipsim::fip();
  // Two waiting keys take three key reads: the drain stops only at a read that finds no key.
  fip.pressed = {0x21, 0x05};
  EXPECT_EQ(fip_poll_open(), 0);
  // The open adds 0x500 to the configuration: the close writes 1b back, and either of these two
  // bits found set beforehand makes the open refuse.
  EXPECT_EQ(fip.config, 0x51bu);

  for (int p = 1; p <= 7; ++p) {
    EXPECT_EQ(fip.segments(p)[0], kStandby[p - 1][0]) << p;
    EXPECT_EQ(fip.segments(p)[1], kStandby[p - 1][1]) << p;
  }
  EXPECT_TRUE(fip.pressed.empty()) << "keys pressed before the standby are drained";
  EXPECT_EQ(fip.stores_while_busy, 0);
  EXPECT_EQ(fip.control, 3u);

  // Commands: set-up, 23 clears, then one address command per changed byte
  // (14: every byte of STANDBY differs from the cleared memory), three
  // key reads that drain two keys.
  std::vector<std::uint8_t> want = {0x0a, 0x8f, 0x44};
  // Addresses 0 to 22 give the commands 0xc0 to 0xd6.
  for (std::uint8_t a = 0; a < 23; ++a) want.push_back(0xc0 | a);
  for (int p = 1; p <= 7; ++p) {
    // Positions run backwards through the display memory, three addresses apart: position 1 is at
    // 21 and 22 (0xd5, 0xd6), position 7 at 3 and 4 (0xc3, 0xc4). The third address of each step
    // is touched by the clear alone.
    want.push_back(std::uint8_t(0xc0 | (24 - 3 * p)));
    want.push_back(std::uint8_t(0xc0 | (25 - 3 * p)));
  }
  want.insert(want.end(), {0x42, 0x42, 0x42});
  EXPECT_EQ(fip.commands, want);

  // Pattern bytes reach the data register widened as signed chars.
  auto data = chipsim::writes(chipsim::Fip::kData, chipsim::Fip::kData + 4);
  ASSERT_EQ(data.size(), 23u + 14u);
  for (int a = 0; a < 23; ++a) EXPECT_EQ(data[a].value, 0u) << "cleared address " << a;
  // After the 23 clears, position p's bytes are writes 23 + 2(p - 1) and the next one. 0xc5 and
  // 0xc7 have bit 7 set and widen to 0xffffffc5 and 0xffffffc7, while 0x21 and 0x14 stay as they
  // are.
  EXPECT_EQ(data[23].value, 0x21u);
  EXPECT_EQ(data[24].value, 0xffffffc5u);
  EXPECT_EQ(data[26].value, 0x14u);
  EXPECT_EQ(data[28].value, 0xffffffc7u);
}

TEST_F(Wake, PanelIsAskedOnlyAfterTenMicrosecondsAndWhileBusy) {
  // 25 us lies between two multiples of the 10 us step, so the polls at 20 and 30 us fall clearly
  // on either side of the end.
  chipsim::fip().busy_time = 25 * kUs;
  EXPECT_EQ(fip_wait_ready(), 0);
  // Taken after the first wait, so its polls are not counted below.
  std::size_t from = chipsim::log().size();
  gbus_write_uint32(0, chipsim::Fip::kCmd, 0x8f);
  chipsim::ps_t t0 = now();
  fip_wait_ready();
  std::vector<chipsim::ps_t> polls;
  for (std::size_t i = from; i < chipsim::log().size(); ++i)
    if (chipsim::log()[i].addr == chipsim::Fip::kConfig) polls.push_back(chipsim::log()[i].t - t0);
  ASSERT_EQ(polls.size(), 3u) << "busy at 10 and 20 us, ready at 30";
  EXPECT_GE(polls[0], 10 * kUs);
  EXPECT_LT(polls[0], 12 * kUs);
}

TEST_F(Wake, PanelInUseElsewhereIsLeftAlone) {
  for (std::uint32_t cfg : {0x100u, 0x400u}) {
    chipsim::reset();
    chipsim::fip().config = cfg;
    EXPECT_EQ(fip_poll_open(), 0);
    EXPECT_EQ(ops(), (Ops{cfg == 0x100 ? "R 10558 100" : "R 10558 400"}));
    EXPECT_TRUE(chipsim::fip().commands.empty());
    // The refused open has taken nothing over, so the close must not write a configuration back
    // either.
    fip_poll_close();
    EXPECT_EQ(chipsim::fip().config, cfg);
  }
}

TEST_F(Wake, HeldPanelKeyKeepsTheDrainGoingUntilReleased) {
  chipsim::fip().held = 0x30;
  chipsim::fip().held_until = now() + 2 * kMs;
  fip_poll_open();
  EXPECT_GE(now(), chipsim::fip().held_until);
  // The count shows that the open went on reading keys for the whole 2 ms instead of sleeping
  // through them.
  EXPECT_GT(std::count(chipsim::fip().commands.begin(), chipsim::fip().commands.end(), 0x42), 50);
}

TEST_F(Wake, PanelCloseRestoresTheConfigurationAndKeepsTheText) {
  fip_poll_open();
  std::size_t from = chipsim::log().size();
  chipsim::ps_t t0 = now();
  EXPECT_EQ(fip_poll_close(), 0);
  EXPECT_EQ(ops(from), (Ops{"W 10558 1b"}));
  expect_settled(t0);
  // Position 4 still holds the N: the close sends the panel no clear.
  EXPECT_EQ(chipsim::fip().segments(4)[0], kStandby[3][0]);
}

struct CharCase {
  std::uint32_t position;
  signed char c;
  // The expected return value: 1 for a character shown, 0 for one refused.
  int shown;
};

TEST_F(Wake, DisplayCharacterRefusesUnknownPositionsAndCharacters) {
  // 0 and 8 lie just outside the positions 1 to 7. '\0' is tried because a string search such as
  // strchr would find the terminator and take it for a character.
  constexpr CharCase kCases[] = {{0, 'A', 0}, {8, 'A', 0}, {3, '#', 0}, {2, '\0', 0},
                                 {1, '-', 1}, {7, '_', 1}, {4, 'z', 1}, {5, ' ', 1}};
  for (const CharCase& c : kCases) {
    chipsim::clear_log();
    EXPECT_EQ(fip_display_character(c.position, c.c), c.shown) << c.position << " " << c.c;
    if (!c.shown) {
      // A refusal has to come before any access, even the ready poll.
      EXPECT_TRUE(ops().empty());
    }
  }
  // '-' is looked up by its first occurrence; '_' fills only the first byte.
  EXPECT_EQ(chipsim::fip().segments(1), (std::array<std::uint8_t, 2>{0x00, 0xc0}));
  EXPECT_EQ(chipsim::fip().segments(7), (std::array<std::uint8_t, 2>{0x01, 0x00}));
  chipsim::clear_log();
  EXPECT_EQ(fip_display_character(7, '_'), 1);
  EXPECT_TRUE(ops().empty()) << "the character already shown sends nothing";
  // '_' is 01 00 and 'I' is 09 14, so both bytes change and each costs three accesses.
  EXPECT_EQ(fip_display_character(7, 'I'), 1);
  EXPECT_EQ(ops().size(), 3u * 2u) << "two changed bytes: ready poll, data, address each";
}

// Every character the panel can show and its two pattern bytes, by index.
struct PanelChar {
  char c;
  std::uint8_t first, second;
};
// '-' stands at index 2 and again at 43 with the same bytes, so a first-match lookup satisfies
// both rows.
constexpr PanelChar kPanelChars[72] = {
    {' ', 0x00, 0x00},  {'+', 0x08, 0xd0}, {'-', 0x00, 0xc0}, {'/', 0x08, 0x08}, {'0', 0x23, 0x07}, {'1', 0x08, 0x10},
    {'2', 0x03, 0xc6},  {'3', 0x21, 0xc6}, {'4', 0x20, 0xc3}, {'5', 0x21, 0xc5}, {'6', 0x23, 0xc5}, {'7', 0x20, 0x06},
    {'8', 0x23, 0xc7},  {'9', 0x21, 0xc7}, {'<', 0x10, 0x08}, {'>', 0x04, 0x10}, {'A', 0x22, 0xc7}, {'B', 0x29, 0x56},
    {'C', 0x03, 0x05},  {'D', 0x29, 0x16}, {'E', 0x03, 0xc5}, {'F', 0x02, 0xc5}, {'G', 0x23, 0xc5}, {'H', 0x22, 0xc3},
    {'I', 0x09, 0x14},  {'J', 0x21, 0x02}, {'K', 0x12, 0x89}, {'L', 0x03, 0x01}, {'M', 0x22, 0x2b}, {'N', 0x32, 0x23},
    {'O', 0x23, 0x07},  {'P', 0x02, 0xc7}, {'Q', 0x33, 0x07}, {'R', 0x12, 0xc7}, {'S', 0x21, 0xc5}, {'T', 0x08, 0x14},
    {'U', 0x23, 0x03},  {'V', 0x30, 0x22}, {'W', 0x36, 0x03}, {'X', 0x14, 0x28}, {'Y', 0x08, 0x28}, {'Z', 0x05, 0x0c},
    {'\\', 0x10, 0x20}, {'-', 0x00, 0xc0}, {'a', 0x23, 0xc0}, {'b', 0x23, 0xc1}, {'c', 0x03, 0xc0}, {'d', 0x23, 0xc2},
    {'e', 0x03, 0xc7},  {'f', 0x02, 0x85}, {'g', 0x21, 0xc7}, {'h', 0x22, 0xc1}, {'i', 0x08, 0x00}, {'j', 0x21, 0x00},
    {'k', 0x18, 0x50},  {'l', 0x03, 0x01}, {'m', 0x2a, 0xc0}, {'n', 0x22, 0xc0}, {'o', 0x23, 0xc0}, {'p', 0x02, 0xc7},
    {'q', 0x20, 0xc7},  {'r', 0x02, 0x80}, {'s', 0x21, 0xc5}, {'t', 0x03, 0x81}, {'u', 0x23, 0x00}, {'v', 0x30, 0x00},
    {'w', 0x36, 0x00},  {'x', 0x18, 0xc0}, {'y', 0x08, 0x18}, {'z', 0x09, 0xc0}, {'|', 0x08, 0x10}, {'_', 0x01, 0x00},
};

TEST_F(Wake, EveryPanelCharacterShowsItsPatternAtEveryPosition) {
  fip_poll_open();  // the module's copy of the display memory and the panel's agree from here
  for (int i = 0; i < 72; ++i) {
    const PanelChar& pc = kPanelChars[i];
    for (int pos = 1; pos <= 7; ++pos) {
      ASSERT_EQ(fip_display_character(std::uint32_t(pos), pc.c), 1) << i;
      EXPECT_EQ(chipsim::fip().segments(pos), (std::array<std::uint8_t, 2>{pc.first, pc.second}))
          << "index " << i << " '" << pc.c << "' at " << pos;
    }
  }
}

TEST_F(Wake, EthernetArmsAndReleasesOnlyTheSelectedMacs) {
  chipsim::ps_t t0 = now();
  EXPECT_EQ(eth_poll_open(2), 0);
  EXPECT_EQ(ops(), (Ops{"w 2687e 1"}));
  expect_settled(t0);

  // The frame takes a MAC's index, while the open and close take a bit mask: index 1 is mask 2.
  chipsim::eth_wake_frame(1);
  std::size_t from = chipsim::log().size();
  t0 = now();
  EXPECT_EQ(eth_poll_close(2), 0);
  // The wake flag is written back to 0 only because it read 1; in the resume below both flags read
  // 0 and no such write follows.
  EXPECT_EQ(ops(from), (Ops{"w 2687e 0", "r 2687f 1", "w 2687f 0"}));
  expect_settled(t0);
  EXPECT_EQ(stores_without_sync(), 0);

  chipsim::clear_log();
  EXPECT_EQ(eth_resume(3), 0);
  EXPECT_EQ(ops(), (Ops{"w 2607e 0", "r 2607f 0", "w 2687e 0", "r 2687f 0"}));
  chipsim::clear_log();
  t0 = now();
  // With no MAC selected no register is touched, yet the settling wait still runs.
  EXPECT_EQ(eth_suspend(0), 0);
  EXPECT_TRUE(ops().empty());
  expect_settled(t0);
  // Only the low two bits select a MAC.
  for (std::uint32_t macs : {0xfcu, 0xffffff00u}) {
    EXPECT_EQ(eth_poll_open(macs), 0);
    EXPECT_EQ(eth_poll_close(macs), 0);
  }
  EXPECT_TRUE(ops().empty());
}

struct CecCase {
  std::uint32_t sysclk;
  // Words for 0x11810 to 0x11838, scaled with the clock: 194400 at 27 MHz and 129600 at 18 MHz are
  // both 7.2 ms. The last word packs two counts, 2025 and 2700 at 27 MHz, 1350 and 1800 at 18 MHz.
  std::uint32_t timing[11];
  // Bits 8 to 23 scale as well: 0x0d2f is 3375 and 0x08ca is 2250, 125 us at either clock.
  std::uint32_t ctrl;
};

TEST_F(Wake, CecOpenProgramsTheStandbyTimingAndCloseRestoresTheAddresses) {
  constexpr CecCase kCases[] = {
      {27000000, {194400, 49950, 10800, 20250, 12150, 8100, 24300, 9450, 14850, 6075, 0x07e90a8c}, 0xe70d2fef},
      {18000000, {129600, 33300, 7200, 13500, 8100, 5400, 16200, 6300, 9900, 4050, 1350u << 16 | 1800}, 0xe708caef},
  };
  for (const CecCase& c : kCases) {
    chipsim::reset();
    poke(0x11808, 0x0000abc5);  // a prescaler the open's own differs from
    chipsim::ps_t t0 = now();
    EXPECT_EQ(cec_poll_open(c.sysclk), 0);
    expect_settled(t0);
    // Bit 0 is cleared before anything is saved or reprogrammed, and the control word that sets it
    // again comes last, so the receiver never runs on half-written timing.
    Ops want = {"R 1180c 4", "R 11800 7000081", "W 11800 7000080"};
    // what the close will need back: prescaler and timing words
    want.push_back("R 11808 abc5");
    // The expected reads follow the table's order, so the table must list these registers in the
    // order the open saves them.
    for (const chipsim::WakeResetValue& r : chipsim::wake_reset_values()) {
      char buf[32];
      if (r.reg >= 0x11810 && r.reg <= 0x11838) {
        std::snprintf(buf, sizeof buf, "R %x %x", r.reg, r.value);
        want.push_back(buf);
      }
    }
    want.insert(want.end(), {"W 1180c 1", "W 11808 fff4"});
    for (int i = 0; i < 11; ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "W %x %x", 0x11810 + 4 * i, c.timing[i]);
      want.push_back(buf);
    }
    char ctrl[32];
    std::snprintf(ctrl, sizeof ctrl, "W 11800 %x", c.ctrl);
    want.push_back(ctrl);
    EXPECT_EQ(ops(), want) << c.sysclk;

    t0 = now();
    EXPECT_EQ(cec_poll_close(), 0);
    expect_settled(t0);
    // The control register keeps the standby word without bit 0, e70d2fee at 27 MHz, instead of
    // the 7000081 it held before.
    EXPECT_EQ(peek(0x11800), c.ctrl & ~1u) << "the receiver is off";
    // The box's addresses are back for the next standby's reload.
    for (const chipsim::WakeResetValue& r : chipsim::wake_reset_values()) {
      // The control register is left out because the close does not restore it; 0x11808 is
      // compared with the value poked above, not the reset value.
      if (r.reg > 0x11800 && r.reg <= 0x11838) {
        EXPECT_EQ(peek(r.reg), r.reg == 0x11808 ? 0xabc5u : r.value) << std::hex << r.reg;
      }
    }
    EXPECT_EQ(peek(0x11810) & 0xffff, 0x1000u);
    EXPECT_EQ(stores_without_sync(), 0);
  }
}

}  // namespace
