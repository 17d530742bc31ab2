// Two writers of /proc/pelmoxfreq at once, two callers of one kernel with
// the clkpower module loaded: the kernel is preemptible and a switch
// prepares with interrupts on, so the second writer comes while the first
// is inside its 50 ms heartbeat sample (woken there from a sleep of the
// blocking test module). It must wait on the module's lock until the first
// has given everything back, and each switch must find local RAM, on-chip
// memory and the media engines as a lone switch does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "asm/ioctl.h"
#include "chipsim.h"
#include "clkchip.h"
#include "kblock.h"
#include "ksim.h"

namespace {

using chipsim::kMs;
using chipsim::peek;
using chipsim::poke;

constexpr std::uint32_t kLocalRam = 0x60000, kLocalRamSize = 0x900;
constexpr std::uint32_t kImageOff = 0x410, kImageSize = 0x2c90;
constexpr std::uint32_t kBlock = 0x60600;
constexpr std::uint32_t kPsPll = 0x0100801f;        // the power-saving row: 54 MHz
constexpr std::uint32_t kOriginalPll = 0x01000015;  // the row the module found at load
constexpr std::uint32_t kStandbyPll = 0x0100801f;

// What the program found on each call.
struct ProgramCall {
  std::uint32_t sys_pll, standby;
  bool other_waiting;  // the other writer asleep in the kernel
  int mutexes;
};

struct Write {
  const char* entry;
  const char* text;
};

class Writers : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  void TearDown() override { unload(); }

  void fresh() {
    ksim::reset();
    chipsim::reset();
    chipsim::set_watchdog(2000 * kMs);
    chipsim::program_model() = chipsim::ProgramModel{};
    chipsim::program_model().standby_time = 100 * kMs;
    chipsim::board().ps[0] = chipsim::clockgen().pll[2];
    chipsim::board().ps[1] = chipsim::clockgen().pll[0];
    chipsim::board().ps[2] = kPsPll;
    chipsim::engines().set_all(chipsim::EngineMode::Alive);
    runs.clear();
    other = nullptr;
    chipsim::set_ocm_program([this](std::uint32_t entry) {
      const ksim::Caller* o = other.load();
      runs.push_back({peek(kBlock + 0x08), peek(kBlock + 0x94), o && o->asleep(), ksim::mutexes_held()});
      chipsim::program_model_run(entry);
    });
    ASSERT_EQ(ksim::load(CLKPOWER_MODULE, {}, mod), 0) << ksim::log();
    ASSERT_EQ(ksim::load(KBLOCK_MODULE, {"major_num=240"}, kblock), 0) << ksim::log();
    ASSERT_EQ(ksim::open(240, 0, &kblock_file), 0);
    ksim::clear_log();
  }

  void unload() {
    if (kblock_file) ksim::close(kblock_file);
    kblock_file = nullptr;
    for (ksim::Loaded* m : {&kblock, &mod}) {
      if (m->handle) {
        EXPECT_EQ(ksim::unload(*m, ksim::hung()), 0);
      }
      *m = {};
    }
  }

  // The text of a write(2), placed in the process's memory beforehand.
  ksim::uaddr text(const char* s) {
    ksim::uaddr buf = ksim::user_alloc(std::strlen(s) + 1);
    std::memcpy(ksim::user_mem(buf, std::strlen(s)), s, std::strlen(s));
    return buf;
  }

  ksim::Loaded mod, kblock;
  file* kblock_file = nullptr;
  std::vector<ProgramCall> runs;
  std::atomic<const ksim::Caller*> other{nullptr};
};

struct WritersCase {
  const char* what;
  Write second;
  std::uint32_t second_pll, second_standby;
};

TEST_F(Writers, TheSecondWaitsOnTheModuleLockWhileTheFirstPrepares) {
  const WritersCase kCases[] = {
      {"profile, then profile", {"profile", "0"}, kOriginalPll, 0},
      {"profile, then standby", {"standby", "standby"}, kStandbyPll, 1},
  };
  for (const WritersCase& c : kCases) {
    SCOPED_TRACE(c.what);
    unload();
    fresh();
    for (std::uint32_t off = 0; off < kLocalRamSize; off += 4) poke(kLocalRam + off, 0x3c000000 | off);
    auto ocm = chipsim::ocm_memory();
    for (std::uint32_t i = 0; i < ocm.size(); ++i) ocm[i] = std::uint8_t(i * 29 + 3);
    std::vector<std::uint8_t> ocm_before(ocm.begin(), ocm.end());
    std::string path2 = std::string("/proc/pelmoxfreq/") + c.second.entry;
    ksim::uaddr first_text = text("1"), second_text = text(c.second.text);
    std::size_t second_len = std::strlen(c.second.text);

    // The second writer sleeps 10 ms in the kernel first, the first writer
    // switches meanwhile: the second writes while the first samples the
    // media engines' heartbeats with interrupts on.
    long slept = -1;
    ksim::Caller second(
        [&] {
          slept = ksim::ioctl(kblock_file, KB_MSLEEP, 10);
          return ksim::proc::write(path2, second_text, second_len);
        },
        "second");
    other = &second;
    ksim::settle();
    ksim::Caller first([&] { return ksim::proc::write("/proc/pelmoxfreq/profile", first_text, 1); }, "first");
    EXPECT_EQ(first.join(), 1);
    EXPECT_EQ(second.join(), long(second_len));
    other = nullptr;
    EXPECT_GE(slept, 10);
    EXPECT_LT(slept, 50) << "woken inside the first writer's heartbeat sample";

    ASSERT_EQ(runs.size(), 2u) << ksim::log();
    EXPECT_EQ(runs[0].sys_pll, kPsPll) << "the first writer's record";
    EXPECT_TRUE(runs[0].other_waiting) << "the second writer waits in the kernel meanwhile";
    EXPECT_EQ(runs[1].sys_pll, c.second_pll) << "the second writer's record";
    EXPECT_EQ(runs[1].standby, c.second_standby);
    for (const ProgramCall& r : runs) EXPECT_EQ(r.mutexes, 1);

    // One switch after the other: the program's runs and the media
    // engines' pauses do not overlap.
    const auto& pr = chipsim::program_runs();
    ASSERT_EQ(pr.size(), 2u);
    EXPECT_LT(pr[0].end, pr[1].start);
    const auto& pauses = chipsim::engines().pauses;
    ASSERT_EQ(pauses.size(), 2u);
    EXPECT_LT(pauses[0].requested, pr[0].start);
    EXPECT_LT(pauses[0].resumed, pauses[1].requested) << "the second pauses the engines only after the first resumed";
    EXPECT_EQ(ksim::log().find("timeout"), std::string::npos) << ksim::log();

    // Both borrowed the memories and gave them back.
    for (std::uint32_t off = 0; off < kLocalRamSize; off += 4)
      ASSERT_EQ(peek(kLocalRam + off), 0x3c000000u | off) << "local RAM 0x" << std::hex << kLocalRam + off;
    for (std::uint32_t i = kImageOff; i < kImageOff + kImageSize; ++i)
      ASSERT_EQ(ocm[i], ocm_before[i]) << "on-chip memory 0x" << std::hex << i;
    EXPECT_EQ(chipsim::clockgen().pll[1], c.second_standby ? kPsPll : kOriginalPll)
        << "the clocks the last switch left";
    EXPECT_FALSE(ksim::irqs_disabled());
    EXPECT_EQ(ksim::mutexes_held(), 0);
  }
}

}  // namespace
