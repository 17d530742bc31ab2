// The clock switch natively on the simulated chip: the request posted into
// the other processor's queue by the ring's free space, slot size and
// wrap, its doorbell, the reply taken, and the DRAM controllers around an
// ordinary switch.
#include "clkchip.h"
#include "standby_chip.h"
#include "standby_fixture.hpp"

namespace standby_test {
namespace {

using chipsim::DramCtl;
using chipsim::OtherCpu;

using SwitchFn = int(uint32_t, uint32_t);
constexpr uint32_t kPll = 0x0100801F, kMux = 0x301, kBootPll = 0x01000015;
constexpr uint32_t kReq = OtherCpu::kRequestQueue, kRep = OtherCpu::kReplyQueue;

class Switch : public Standby {
 protected:
  void fresh() {
    TearDown();
    SetUp();
  }
  int switch_clock(uint32_t pll = kPll, uint32_t mux = kMux) {
    return program->fn<SwitchFn>("binout_switch_clock")(pll, mux);
  }
  static std::vector<uint32_t> writes_to(uint32_t addr) {
    std::vector<uint32_t> v;
    for (const chipsim::Access& a : chipsim::writes(addr, addr + 4)) v.push_back(a.value);
    return v;
  }
  static uint32_t desc(uint32_t q, uint32_t off) { return chipsim::peek(q + off); }
  static void desc(uint32_t q, uint32_t off, uint32_t v) { chipsim::poke(q + off, v); }
};

// The ring of 256 bytes in 16-byte slots keeps one byte free. Slots
// between the read and the write offset hold requests the other processor
// has yet to take (it takes them all, ours last).
TEST_F(Switch, TheRequestIsPostedWhereTheRingHasASlot) {
  struct Case {
    uint32_t r, w;
    bool posted;
    uint32_t w_after;
  };
  const Case cases[] = {
      {0, 0, true, 16},           // empty
      {0, 0xF0, false, 0xF0},     // the last slot would fill the ring: full
      {0xF0, 0xF0, true, 0},      // the last slot, and the write offset wraps
      {32, 0, true, 16},          // behind the read offset, room for a slot
      {16, 0, false, 0},          // 15 bytes before the read offset
      {0x40, 0x3F, false, 0x3F},  // one byte behind the read offset: full
      {0xF8, 0xF8, false, 0xF8},  // 8 bytes to the ring's end: not a slot
  };
  for (const Case& c : cases) {
    fresh();
    desc(kReq, OtherCpu::kRead, c.r);
    desc(kReq, OtherCpu::kWrite, c.w);
    const uint32_t at = desc(kReq, OtherCpu::kBase) + c.w;
    chipsim::poke(at + 12, 0x5A5A5A5A);  // the slot's last word
    EXPECT_EQ(switch_clock(), c.posted ? 0 : -1) << c.r << " " << c.w;
    EXPECT_EQ(desc(kReq, OtherCpu::kWrite), c.w_after);
    const auto& req = chipsim::other_cpu().requests;
    if (!c.posted) {
      EXPECT_TRUE(req.empty());
      EXPECT_TRUE(chipsim::other_cpu().doorbells.empty());
      EXPECT_EQ(chipsim::peek(0x10008), kBootPll) << "no clock change";
      continue;
    }
    ASSERT_FALSE(req.empty());
    EXPECT_EQ(req.back().code, OtherCpu::kClockRequest);
    EXPECT_EQ(req.back().pll, kPll);
    EXPECT_EQ(req.back().mux, kMux);
    EXPECT_EQ(chipsim::other_cpu().doorbells.size(), 1u);
    EXPECT_EQ(chipsim::peek(at), 0x20u);
    EXPECT_EQ(chipsim::peek(at + 4), kPll);
    EXPECT_EQ(chipsim::peek(at + 8), kMux);
    EXPECT_EQ(chipsim::peek(at + 12), 0x5A5A5A5Au) << "three words, the slot's rest untouched";
    EXPECT_EQ(desc(kReq, OtherCpu::kPosted), 1u);
    EXPECT_EQ(chipsim::peek(0x10008), kPll);
  }
}

TEST_F(Switch, TheMuxWordIsSentUnderItsMask) {
  EXPECT_EQ(switch_clock(kPll, 0xFFFF1301), 0);
  ASSERT_EQ(chipsim::other_cpu().requests.size(), 1u);
  EXPECT_EQ(chipsim::other_cpu().requests[0].mux, 0x301u);
}

TEST_F(Switch, ASlotSmallerThanTheRequestIsRefused) {
  desc(kReq, OtherCpu::kSlot, 8);
  EXPECT_EQ(switch_clock(), -1);
  EXPECT_EQ(desc(kReq, OtherCpu::kWrite), 0u);
  EXPECT_TRUE(chipsim::other_cpu().doorbells.empty());
}

// Slots of exactly the request's 12 bytes and the reply's 4 carry them.
TEST_F(Switch, SlotsOfTheMessagesOwnSizeCarryThem) {
  auto& cpu = chipsim::other_cpu();
  cpu.slot = 12;
  cpu.ring_size = 0x60;
  cpu.lay_queues();
  desc(kRep, OtherCpu::kSlot, 4);
  EXPECT_EQ(switch_clock(), 0);
  EXPECT_EQ(desc(kReq, OtherCpu::kWrite), 12u);
  EXPECT_EQ(desc(kRep, OtherCpu::kRead), 4u);
}

TEST_F(Switch, TheDoorbellIsTheConsumers) {
  for (uint32_t consumer : {0u, 1u, 2u}) {
    fresh();
    desc(kReq, OtherCpu::kConsumer, consumer);
    EXPECT_EQ(switch_clock(), 0);
    EXPECT_EQ(chipsim::other_cpu().doorbells, std::vector<int>{int(consumer)});
    EXPECT_EQ(writes_to(OtherCpu::kDoorbell[consumer]), std::vector<uint32_t>{0x10});
  }
}

TEST_F(Switch, TheReplyIsTakenAcrossTheRingsEnd) {
  desc(kRep, OtherCpu::kRead, 0xF0);
  desc(kRep, OtherCpu::kWrite, 0xF0);
  EXPECT_EQ(switch_clock(), 0);
  EXPECT_EQ(desc(kRep, OtherCpu::kWrite), 0u) << "the other processor wrapped";
  EXPECT_EQ(desc(kRep, OtherCpu::kRead), 0u) << "and so did the program";
}

// An empty reply queue is waited on, wherever its offsets stand.
TEST_F(Switch, TheProgramWaitsForTheReply) {
  desc(kRep, OtherCpu::kRead, 0x20);
  desc(kRep, OtherCpu::kWrite, 0x20);
  const chipsim::ps_t t0 = chipsim::now();
  EXPECT_EQ(switch_clock(), 0);
  EXPECT_EQ(desc(kRep, OtherCpu::kRead), 0x30u);
  EXPECT_GE(chipsim::now() - t0, chipsim::other_cpu().switch_time);
}

TEST_F(Switch, AReplyOtherThanDoneFails) {
  chipsim::other_cpu().reply = 0x22;
  EXPECT_EQ(switch_clock(), -1);
  EXPECT_EQ(desc(kRep, OtherCpu::kRead), 16u) << "the reply was taken";
}

// An ordinary switch with both controllers in use: both go into
// self-refresh, only the one with timing words is reloaded.
TEST_F(Switch, ControllerWithoutTimingWordsKeepsItsTiming) {
  chipsim::dram(1).config = 1;
  chipsim::poke(DramCtl::kBase[1] + 0x40, 0x777);
  chipsim::poke(0x60600 + 0x08, kPll);
  chipsim::poke(0x60600 + 0x0C, kMux);
  chipsim::poke(0x60600 + 0x1C, 0x12345678);  // controller 0, base + 0x08 only
  chipsim::poke(0x60600 + 0x2C, 0xABC);       // controller 0, base + 0x40
  chipsim::poke(0x60600 + 0x1C0, 1);
  chipsim::poke(0x60600 + 0x1A4, 0xFFFF);  // left from before: the switch stores 0
  program->entry();
  EXPECT_EQ(chipsim::peek(0x60600 + 0x1A4), 0u);
  EXPECT_EQ(chipsim::peek(0x60600 + 0x1FC), 3u);
  EXPECT_EQ(chipsim::dram(0).timing[2], 0x12345678u);
  EXPECT_EQ(chipsim::dram(0).timing[0x40 / 4], 0xABCu);
  EXPECT_EQ(chipsim::dram(1).timing[0x40 / 4], 0x777u);
  for (int k = 0; k < 2; ++k) {
    std::vector<uint32_t> ctl;
    for (const DramCtl::Event& e : chipsim::dram(k).writes)
      if (e.off == DramCtl::kSelfRefresh) ctl.push_back(e.value);
    EXPECT_EQ(ctl, (std::vector<uint32_t>{1, 2, 0})) << k;
    EXPECT_FALSE(chipsim::dram(k).in_self_refresh());
  }
}

// Controller 1's timing words reach its registers in address order; the
// top four bits of base + 0x00 stay.
TEST_F(Switch, TheSecondControllersTimingIsReloadedWordByWord) {
  constexpr uint32_t kBlock = 0x60600, kBase = 0x40000;
  chipsim::dram(1).config = 1;
  chipsim::poke(kBase, 0xA0000001);
  chipsim::poke(kBase + 0x0C, 0x5555);
  chipsim::poke(kBlock + 0x08, kPll);
  chipsim::poke(kBlock + 0x0C, kMux);
  chipsim::poke(kBlock + 0x1C0, 1);
  for (uint32_t i = 0; i < 3; ++i) chipsim::poke(kBlock + 0x14 + 12 + 4 * i, 0x12345670 + i);
  for (uint32_t i = 0; i < 8; ++i) chipsim::poke(kBlock + 0x2C + 32 + 4 * i, 0x400 + i);
  for (uint32_t i = 0; i < 5; ++i) chipsim::poke(kBlock + 0x6C + 20 + 4 * i, 0x600 + i);
  chipsim::dram(1).writes.clear();
  program->entry();
  const auto& t = chipsim::dram(1).timing;
  EXPECT_EQ(t[0], 0xA2345670u);
  EXPECT_EQ(t[1], 0x12345671u);
  EXPECT_EQ(t[2], 0x12345672u);
  EXPECT_EQ(t[3], 0x5555u) << "base + 0x0c is not a timing register";
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(t[0x40 / 4 + i], 0x400 + i) << i;
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(t[0x60 / 4 + i], 0x600 + i) << i;
  EXPECT_EQ(t[0x74 / 4 - 1], 0x604u);
  EXPECT_EQ(chipsim::dram(0).timing[0], 0u) << "controller 0 had no words";
  int timing_writes = 0;
  for (const DramCtl::Event& e : chipsim::dram(1).writes) timing_writes += e.off != DramCtl::kSelfRefresh;
  EXPECT_EQ(timing_writes, 3 + 8 + 5);
  EXPECT_EQ(chipsim::peek(kBlock + 0x1A4), 0u);
  EXPECT_EQ(chipsim::peek(kBlock + 0x1F0), kBootPll);
  EXPECT_EQ(chipsim::peek(kBlock + 0x1F4), 0x201u);
}

// Without the DRAM flag a standby leaves the controllers alone.
TEST_F(Switch, WithoutTheDramFlagNoControllerIsTouched) {
  chipsim::poke(0x60600 + 0x08, kPll);
  chipsim::poke(0x60600 + 0x0C, kMux);
  chipsim::poke(0x60600 + 0x94, 1);
  chipsim::poke(0x60600 + 0x1A8, 0x40);  // the timer, due at once
  chipsim::poke(0x60600 + 0x1C8, 1);
  program->entry();
  EXPECT_EQ(chipsim::peek(0x60600 + 0x1A4), 0x40u);
  EXPECT_TRUE(chipsim::dram(0).writes.empty());
  EXPECT_EQ(chipsim::other_cpu().requests.size(), 2u);
}

// With the request queue full the switch goes on at the old clocks and
// still reloads the new profile's DRAM timing.
TEST_F(Switch, AFullQueueLeavesTheClocksAndStillReloadsTheTiming) {
  desc(kReq, OtherCpu::kRead, 0x40);
  desc(kReq, OtherCpu::kWrite, 0x3F);
  chipsim::poke(0x60600 + 0x08, kPll);
  chipsim::poke(0x60600 + 0x0C, kMux);
  chipsim::poke(0x60600 + 0x14, 0x111);
  chipsim::poke(0x60600 + 0x2C, 0xABC);
  chipsim::poke(0x60600 + 0x1C0, 1);
  program->entry();
  EXPECT_EQ(chipsim::peek(0x10008), kBootPll);
  EXPECT_EQ(chipsim::dram(0).timing[0x40 / 4], 0xABCu);
  EXPECT_FALSE(chipsim::dram(0).in_self_refresh());
}

}  // namespace
}  // namespace standby_test
