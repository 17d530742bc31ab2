// The universal IR poll on the simulated receiver blocks: the bank order
// and readers that the status word selects, frames thrown away, the zero
// key that ends the poll, and the key table's groups.
#include "standby_chip.h"
#include "standby_fixture.hpp"

namespace standby_test {
namespace {

using chipsim::UirBlock;

// poll() passes no clock, so frames must be built at the rate the chip itself runs at.
constexpr uint32_t kSysclk = 198000000;  // the chip's clocks after reset
constexpr uint32_t kTable = 0x60600 + 0x0A4;
constexpr uint32_t kEnabled = 0x1, kFrame = 0x80000000, kThrowAway = 0x40000000;
constexpr uint32_t kBank1First = 1u << 20, kBank0First = 1u << 21, kBank0Full = 1u << 22, kBank1Full = 1u << 23;
constexpr uint32_t kOnly0 = 1u << 24, kOnly1 = 1u << 25;
const uint32_t kNecKey = 0xF708FB04;

class UirPoll : public Standby {
 protected:
  // TearDown() destroys the old program first; SetUp() alone would reset the simulators while it
  // was still alive.
  void fresh() {
    TearDown();
    SetUp();
  }
  // Only the counted words are returned, without the zero padding of the Pulses array.
  std::vector<uint32_t> nec(uint32_t code = kNecKey) {
    Pulses p = to_pulses(irenc::nec_frame(code), kSysclk);
    return {p.words.begin(), p.words.begin() + p.count};
  }
  // A frame as the receiver leaves it: its banks, and the status word's
  // bits; the block is enabled.
  void frame(int b, uint32_t status, const std::vector<uint32_t>& bank0, const std::vector<uint32_t>& bank1 = {}) {
    // The status word is assigned after the banks are recorded, replacing what was there, and the
    // log is cleared last so that writes() shows what the poll does.
    chipsim::uir_record(b, bank0, bank1);
    UirBlock& u = chipsim::uir_block(b);
    u.reg[UirBlock::kStatus / 4] = status | kEnabled;
    u.status_writes.clear();
  }
  uint32_t poll(uint32_t table = kTable) { return program->fn<PollFn>("binout_uir_poll")(table, 32); }
  static const std::vector<uint32_t>& writes(int b) { return chipsim::uir_block(b).status_writes; }
};

TEST_F(UirPoll, BanksAreReadInTheOrderTheStatusGives) {
  const std::vector<uint32_t> whole = nec();
  // Neither part is a whole NEC frame, so the key appears only if both banks are joined in the
  // right order.
  const std::vector<uint32_t> head(whole.begin(), whole.begin() + 30), tail(whole.begin() + 30, whole.end());
  struct Case {
    const char* name;
    uint32_t status;
    std::vector<uint32_t> bank0, bank1;
    uint32_t fill0, fill1;
    bool key;
    uint32_t first_shown;  // the status word that shows the first bank (bit 7: bank 1)
  };
  // With both banks full and no order bit, the lower fill value picks the bank and a tie goes to
  // bank 1. The chosen bank also needs its own kOnly bit: fills 2 and 1 point to bank 1, but with
  // just kOnly0 set nothing is read.
  const Case cases[] = {
      {"bank 0 alone", kFrame | kBank0Full, whole, {}, 0, 0, true, 0},
      {"bank 1 alone", kFrame | kBank1Full, {}, whole, 0, 0, true, 0x80},
      {"bank 1 then 0", kFrame | kBank0Full | kBank1Full | kBank1First, tail, head, 0, 0, true, 0x80},
      {"bank 0 then 1", kFrame | kBank0Full | kBank1Full | kBank0First, head, tail, 0, 0, true, 0},
      {"both full, 0 filled first", kFrame | kBank0Full | kBank1Full | kOnly0, whole, tail, 1, 2, true, 0},
      {"both full, 1 alone", kFrame | kBank0Full | kBank1Full | kOnly0 | kOnly1, tail, whole, 2, 1, true, 0x80},
      {"both full, equal fills", kFrame | kBank0Full | kBank1Full | kOnly0 | kOnly1, tail, whole, 1, 1, true, 0x80},
      {"both full, no bank ready", kFrame | kBank0Full | kBank1Full | kOnly0, whole, whole, 2, 1, false, 0},
      {"neither full", kFrame, whole, whole, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    frame(0, c.status, c.bank0, c.bank1);
    chipsim::uir_block(0).reg[UirBlock::kFill0 / 4] = c.fill0;
    chipsim::uir_block(0).reg[UirBlock::kFill1 / 4] = c.fill1;
    // A zero first word makes the table empty, and the poll then returns the key without looking
    // for a match.
    chipsim::poke(kTable, 0);
    EXPECT_EQ(poll(), c.key ? kNecKey : 0u);
    // m drops the top byte and the bank select in bit 7. For "bank 1 then 0", s is 0x80D00001 and
    // the four writes are 0xE0D00001, 0x00D00081, 0x00D00001 and 0x03D00001.
    const uint32_t s = c.status | kEnabled, m = s & 0x00FFFF7F;
    // This refers to the live log, so the sizes have to be checked before the second poll() below.
    const std::vector<uint32_t>& w = writes(0);
    ASSERT_GE(w.size(), 1u);
    EXPECT_EQ(w[0], (s & 0x1CFFFFFF) | 0xE0000000) << "the frame acknowledged first";
    if (!c.key) {
      EXPECT_EQ(w.size(), 1u) << "nothing read";
      continue;
    }
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[1], m | c.first_shown);
    const bool both = c.status & (kBank1First | kBank0First);
    if (both) {
      ASSERT_EQ(w.size(), 4u);
      EXPECT_EQ(w[2], m | (c.first_shown ^ 0x80));
      EXPECT_EQ(w[3], (s & 0x00FFFFFF) | 0x03000000);
    } else {
      ASSERT_EQ(w.size(), 3u);
      // The last write keeps the kOnly bit of the bank just read and drops the other's: for bank
      // 1, 0x83C00001 ends as 0x02C00001.
      EXPECT_EQ(w[2], s & (c.first_shown ? 0x02FFFFFF : 0x01FFFFFF));
    }
    EXPECT_EQ(poll(), 0u) << "the frame is taken once";
  }
}

TEST_F(UirPoll, AFrameToThrowAwayIsAcknowledgedAndSkipped) {
  // Either bit alone discards the frame. Block 0 gets two status writes and no bank select, and
  // the blocks hold different keys so that the result shows which one was read.
  for (uint32_t bit : {kThrowAway, 0x20000000u}) {
    fresh();
    frame(0, kFrame | kBank0Full | bit, nec());
    frame(1, kFrame | kBank0Full, nec(0x12345678));
    chipsim::poke(kTable, 0);
    const uint32_t s = kFrame | kBank0Full | bit | kEnabled;
    EXPECT_EQ(poll(), 0x12345678u) << "block 1 is polled after the thrown-away frame";
    EXPECT_EQ(writes(0), (std::vector<uint32_t>{(s & 0x1CFFFFFF) | 0xE0000000, s & 0xE3FFFFFF}));
  }
}

// Both blocks hold a good frame. Block 0 lacks the enable bit and block 1 the frame bit, and
// either is enough to keep the poll from writing to the block.
TEST_F(UirPoll, ADisabledOrIdleBlockIsNotTouched) {
  frame(0, kFrame | kBank0Full, nec());
  chipsim::uir_block(0).reg[UirBlock::kStatus / 4] &= ~kEnabled;
  frame(1, kBank0Full, nec());
  EXPECT_EQ(poll(), 0u);
  EXPECT_TRUE(writes(0).empty());
  EXPECT_TRUE(writes(1).empty());
}

// NEC's 32 zero bits are key 0: the poll ends there, block 1 unread.
TEST_F(UirPoll, AZeroKeyEndsThePoll) {
  frame(0, kFrame | kBank0Full, nec(0));
  frame(1, kFrame | kBank0Full, nec());
  chipsim::poke(kTable, 0);
  EXPECT_EQ(poll(), 0u);
  EXPECT_FALSE(writes(0).empty());
  EXPECT_TRUE(writes(1).empty());
}

TEST_F(UirPoll, KeysMatchTheTableInGroupsOfTheRecordsLength) {
  // RC6 mode 6, 32 data bits 0x800F040C: record words 0x800F001C, 0x00000C04.
  const uint8_t data[] = {0x80, 0x0F, 0x04, 0x0C};
  Pulses p = to_pulses(irenc::rc6_frame(6, 0, data), kSysclk);
  const std::vector<uint32_t> rc6(p.words.begin(), p.words.begin() + p.count);
  const uint32_t rec[5] = {0x800F001C, 0x00000C04, 0, 0, 0};
  struct Case {
    uint32_t at;  // table word of the record's first word
    bool match;
  };
  // An RC6 record is 20 bytes, so the table is compared in groups of five words starting at 0, 5,
  // 10 and so on. A copy at word 1 straddles two groups. At word 28 just four words fit, and the
  // loop's bound keeps the rest from being written past the table.
  for (Case c : {Case{0, true}, Case{5, true}, Case{1, false}, Case{28, false}}) {
    fresh();
    chipsim::poke(kTable, 0x11111111);  // a table, not empty
    for (uint32_t i = 0; i < 5 && c.at + i < 32; ++i) chipsim::poke(kTable + 4 * (c.at + i), rec[i]);
    frame(0, kFrame | kBank0Full, rc6);
    EXPECT_EQ(poll(), c.match ? 0x800F001Cu : 0u) << c.at;
  }
  fresh();
  chipsim::poke(kTable, 0x11111111);
  // A NEC record is 4 bytes, so its groups are single words and word 7 is a valid start.
  chipsim::poke(kTable + 4 * 7, kNecKey);  // one-word NEC keys match anywhere
  frame(0, kFrame | kBank0Full, nec());
  EXPECT_EQ(poll(), kNecKey);
}

}  // namespace
}  // namespace standby_test
