// The chip models the standby program meets, on their own: the other
// processor's queues and clock switch, the watchdog, the universal IR
// receivers' banks and flags.
#include <gtest/gtest.h>

#include <vector>

#include "chipsim.h"
#include "clkchip.h"
#include "ksim.h"
#include "standby_chip.h"

namespace {

using chipsim::kMs;
using chipsim::kUs;
using chipsim::OtherCpu;
using chipsim::peek;
using chipsim::poke;

// Each test starts from a freshly reset simulated kernel and chip, then drives the models only
// through register reads and writes and by advancing simulated time. No test here starts the
// standby program, so a failure points at a model.
class Models : public ::testing::Test {
 protected:
  void SetUp() override {
    ksim::reset();
    chipsim::reset();
  }
  // Posts a message as the program does, without the program.
  static void post(std::uint32_t code, std::uint32_t pll, std::uint32_t mux) {
    // The write position is a byte offset into the ring, not a slot number, so the slot address is
    // simply base plus offset: 0x60b00 for the first message after a reset.
    const std::uint32_t q = OtherCpu::kRequestQueue, w = peek(q + OtherCpu::kWrite);
    const std::uint32_t at = peek(q + OtherCpu::kBase) + w;
    poke(at, code);
    poke(at + 4, pll);
    poke(at + 8, mux);
    // Moved only once the three words are in place. A slot is 16 bytes and the ring 0x100, so
    // offset 0xf0 wraps to 0. Posting rings no doorbell; the caller has to do that before the
    // message is taken.
    poke(q + OtherCpu::kWrite, (w + 16) % 0x100);
  }
  static std::uint32_t reply_desc(std::uint32_t off) { return peek(OtherCpu::kReplyQueue + off); }
};

TEST_F(Models, OtherCpuLaysItsQueuesAtReset) {
  // The first two words are the ring's base and its size in bytes, so the request ring ends at
  // 0x60c00, exactly where the reply ring begins.
  const std::uint32_t req[8] = {0x60b00, 0x100, 0, 0, 0, 0, 16, 2}, rep[8] = {0x60c00, 0x100, 0, 0, 0, 0, 16, 0};
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(peek(OtherCpu::kRequestQueue + 4 * i), req[i]) << i;
    EXPECT_EQ(peek(OtherCpu::kReplyQueue + 4 * i), rep[i]) << i;
  }
}

TEST_F(Models, OtherCpuSwitchesTheClockAndAnswersAfterItsSwitchTime) {
  // Bit 16 lies outside the switchable bits and must survive, while the request sets extra bits
  // that must be dropped: 0xfff301 & 0xf01 is 0x301, which with the kept 0x10000 gives 0x10301.
  chipsim::clockgen().mux = 0x10201;
  post(0x20, 0x0100801f, 0xfff301);
  poke(OtherCpu::kDoorbell[1], 0x1);  // not the doorbell's value: nothing
  EXPECT_TRUE(chipsim::other_cpu().doorbells.empty());
  poke(OtherCpu::kDoorbell[2], 0x10);
  chipsim::advance(chipsim::other_cpu().switch_time - kUs);
  EXPECT_EQ(reply_desc(OtherCpu::kWrite), 0u) << "not yet";
  EXPECT_EQ(chipsim::clockgen().pll[1], 0x01000015u);
  chipsim::advance(kUs);
  EXPECT_EQ(reply_desc(OtherCpu::kWrite), 16u);
  EXPECT_EQ(reply_desc(OtherCpu::kPosted), 1u);
  EXPECT_EQ(peek(0x60c00), 0x21u);
  EXPECT_EQ(peek(OtherCpu::kRequestQueue + OtherCpu::kRead), 16u) << "the request taken";
  EXPECT_EQ(chipsim::clockgen().pll[1], 0x0100801fu);
  EXPECT_EQ(chipsim::clockgen().mux, 0x10301u) << "only the mux bits 0xf01 change";
  ASSERT_EQ(chipsim::other_cpu().requests.size(), 1u);
  // The log keeps the mux word as it was posted, before masking.
  EXPECT_EQ(chipsim::other_cpu().requests[0].mux, 0xfff301u);
  EXPECT_EQ(chipsim::other_cpu().doorbells, std::vector<int>{2});
}

TEST_F(Models, OtherCpuTakesEveryRequestAndAnswersOnlyClockRequests) {
  // Not a clock request: it is consumed without an answer. One doorbell covers both messages, so
  // the read offset ends at two slots, 32.
  post(0x33, 1, 2);
  post(0x20, 0x0100801f, 0x301);
  chipsim::other_cpu().reply = 0x99;
  poke(OtherCpu::kDoorbell[0], 0x10);
  chipsim::advance(chipsim::other_cpu().switch_time);
  EXPECT_EQ(reply_desc(OtherCpu::kWrite), 16u) << "one answer";
  EXPECT_EQ(peek(0x60c00), 0x99u);
  EXPECT_EQ(chipsim::other_cpu().requests.size(), 2u);
  EXPECT_EQ(peek(OtherCpu::kRequestQueue + OtherCpu::kRead), 32u);

  // Puts the queue offsets back to 0; otherwise the reply offset of 16 from the first half would
  // fail the check for no answer.
  chipsim::reset();
  chipsim::other_cpu().answers = false;
  post(0x20, 0x0100801f, 0x301);
  poke(OtherCpu::kDoorbell[0], 0x10);
  chipsim::advance(chipsim::other_cpu().switch_time);
  EXPECT_EQ(reply_desc(OtherCpu::kWrite), 0u);
  EXPECT_EQ(chipsim::other_cpu().requests.size(), 1u);
  EXPECT_EQ(chipsim::clockgen().pll[1], 0x01000015u) << "a silent processor switches nothing";
}

TEST_F(Models, WatchdogCountsOnlyWhileEnabledAndResetsWhenItRunsOut) {
  chipsim::Watchdog& w = chipsim::watchdog_block();
  // 27000 counts at 27 MHz are exactly 1 ms.
  poke(chipsim::Watchdog::kCounter, 27000);
  chipsim::advance(1 * kMs);
  EXPECT_EQ(peek(chipsim::Watchdog::kCounter), 27000u) << "control bit 0 clear: it holds";
  EXPECT_EQ(w.fires_at(), ~chipsim::ps_t(0));
  poke(chipsim::Watchdog::kControl, 1);
  const chipsim::ps_t t0 = chipsim::now();
  chipsim::advance(kMs / 2);
  EXPECT_EQ(peek(chipsim::Watchdog::kCounter), 13500u) << "27 MHz";
  // The expiry is an absolute time, so it stays put as the counter falls: 13500 counts left are
  // the remaining half millisecond.
  EXPECT_EQ(w.fires_at(), t0 + 1 * kMs);
  chipsim::advance(kMs);
  EXPECT_EQ(peek(chipsim::Watchdog::kCounter), 0u) << "it stops at 0";
  // The control bit is still set here, yet 0 and 1 both hold still and have no expiry, which makes
  // 2 the smallest count that runs.
  for (std::uint32_t stopped : {0u, 1u}) {
    poke(chipsim::Watchdog::kCounter, stopped);
    chipsim::advance(kMs);
    EXPECT_EQ(peek(chipsim::Watchdog::kCounter), stopped);
    EXPECT_EQ(w.fires_at(), ~chipsim::ps_t(0));
  }
  poke(chipsim::Watchdog::kCounter, 2);
  EXPECT_NE(w.fires_at(), ~chipsim::ps_t(0)) << "2 runs";
  EXPECT_EQ(peek(chipsim::Watchdog::kControl), 1u);
}

TEST_F(Models, UirBlockShowsTheSelectedBankAndClearsFlagsOnOnes) {
  using chipsim::UirBlock;
  EXPECT_EQ(peek(0x10804), 0x12002031u) << "the kernel driver's values stay";
  const std::vector<std::uint32_t> b0 = {10, 11, 12}, b1 = {20, 21};
  chipsim::uir_record(1, b0, b1, true);
  const std::uint32_t st = peek(0x10884);
  // Works out to 0xb4d00000: the configured top byte 0x34 shows through beneath the raised flags.
  EXPECT_EQ(st & 0xfff00000u, 0x80000000u | 1u << 23 | 1u << 22 | 1u << 20 | (0x34002031u & 0x7f000000u));
  EXPECT_EQ(peek(0x10894), 3u | 2u << 16);
  // Bit 7 clear selects bank 0. The mask also zeroes the top byte, so choosing a bank acknowledges
  // no flag.
  poke(0x10884, st & 0x00ffff7fu);
  EXPECT_EQ(peek(0x11400), 10u);
  EXPECT_EQ(peek(0x11408), 12u);
  EXPECT_EQ(peek(0x1140c), 0u) << "past the count";
  poke(0x10884, (st & 0x00ffff7fu) | 0x80);
  EXPECT_EQ(peek(0x11400), 20u);
  EXPECT_EQ(peek(0x11404), 21u);
  // Only bit 31 is written as 1, so the top byte goes from 0xb4 to 0x34.
  poke(0x10884, 0x80000000u | (st & 0x00ffffffu));
  EXPECT_EQ(peek(0x10884) & 0xff000000u, st & 0x7f000000u) << "a 1 clears its flag, a 0 keeps the others";
  EXPECT_EQ(chipsim::uir_block(1).status_writes.size(), 3u);
}

}  // namespace
