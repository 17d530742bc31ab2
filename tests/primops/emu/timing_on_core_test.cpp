// The timing kernels of the box's builds on the emulated core, where the
// host cannot look: each returns to its caller after exactly its own
// instruction stream (not, say, by running on into the next kernel), and
// sumit's three chains load exactly the words their masked links name.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "builds.h"
#include "mipsemu.h"

using mipsemu::kDataBase;
using mipsemu::kDataSize;
using mipsemu::kStackTop;

namespace {

// Each kernel's group instructions per call. A call adds its set-up and the
// return (jr and its delay slot) to them, at most kMaxFrame instructions.
struct Stream {
  const char* kernel;
  uint64_t group;
};

constexpr Stream kStreams[] = {
    {"hs", 1000},       {"sumit", 999},    {"ttxor", 1000},    {"ttaddt", 1000},   {"ttaddt2", 1000},
    {"ttsll3", 1000},   {"ttsll13", 1000}, {"ttslt", 1000},    {"ttrot13", 1000},  {"ttrotv", 1000},
    {"ttclz", 1000},    {"ttadd", 1000},   {"ttmovn", 1000},   {"ttmovn1", 2000},  {"ttmovn2", 3000},
    {"ttmovn3", 4000},  {"ttlw", 1000},    {"ttlw1", 2000},    {"ttlw2", 3000},    {"ttlw3", 4000},
    {"ttlw4", 5000},    {"ttlw5", 6000},   {"ttlwd8o8", 1000}, {"ttswd8o8", 1000}, {"ttswdr", 994},
    {"ttslcost", 2002}, {"ttmul", 1000},   {"ttmul1", 2000},   {"ttmul2", 3000},   {"ttsaturate", 1000},
};
constexpr uint64_t kMaxFrame = 12;

class TimingKernels : public testing::TestWithParam<primops_emu::Build> {
 protected:
  void SetUp() override {
    core_ = primops_emu::load_build(GetParam());
    ASSERT_NE(core_, nullptr);
  }

  // The loads of one sumit call into the caller's data, in order.
  std::vector<uint32_t> sumit_loads(uint32_t base, uint32_t mask) {
    core_->clear_logs();
    core_->log_reads(true);
    const uint32_t v0 = core_->call("sumit", {base, mask}).v0;
    core_->log_reads(false);
    EXPECT_EQ(v0, 1000u);
    std::vector<uint32_t> loads;
    for (const auto& r : core_->reads()) {
      if (r.addr < kDataBase || r.addr >= kDataBase + kDataSize) continue;
      EXPECT_EQ(r.size, 4u) << std::hex << r.addr;
      loads.push_back(r.addr);
    }
    return loads;
  }

  std::unique_ptr<mipsemu::Machine> core_;
};

TEST_P(TimingKernels, EveryKernelReturnsToItsCaller) {
  // sumit's table: every word links back to base.
  const std::vector<uint32_t> table(0x1004 / 4, 0);
  core_->write(kDataBase, table.data(), table.size() * 4);
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.kernel);
    const bool sumit = std::string(s.kernel) == "sumit";
    mipsemu::CallResult r;
    // The call ends only when the kernel jumps to its return address; a
    // fault or a kernel that never gets there throws.
    ASSERT_NO_THROW(r = core_->call(s.kernel, {sumit ? kDataBase : 1, sumit ? 0x1000u : 2, 3, 4}, 100000));
    EXPECT_GE(r.instructions, s.group + 2);
    EXPECT_LE(r.instructions, s.group + kMaxFrame);
    EXPECT_EQ(core_->reg(UC_MIPS_REG_SP), kStackTop);
    if (sumit || std::string(s.kernel) == "hs") {
      EXPECT_EQ(r.v0, 1000u);
    }
  }
}

// Each group loads chain 0, 1 and 2 in turn, then links every chain to
// base + (its word & mask); the chains start at base, base + 4, base + 8.
std::vector<uint32_t> model_loads(const std::vector<uint32_t>& table, uint32_t base, uint32_t mask) {
  uint32_t at[3] = {base, base + 4, base + 8};
  std::vector<uint32_t> loads;
  for (int group = 0; group < 111; ++group) {
    for (uint32_t a : at) loads.push_back(a);
    for (uint32_t& a : at) a = base + (table[(a - base) / 4] & mask);
  }
  return loads;
}

TEST_P(TimingKernels, SumitFollowsTheMaskedChains) {
  std::mt19937 random(7);
  for (uint32_t mask : {0u, 0x1000u, 0xFFCu, 0x3FF0u}) {
    SCOPED_TRACE(mask);
    // Words with bits outside the mask set too: only the mask's may count.
    std::vector<uint32_t> table((mask + 16) / 4);
    for (uint32_t& w : table) w = static_cast<uint32_t>(random());
    const uint32_t base = kDataBase + 0x10000;
    core_->write(base, table.data(), table.size() * 4);
    const std::vector<uint32_t> loads = sumit_loads(base, mask);
    EXPECT_EQ(loads.size(), 333u);
    EXPECT_TRUE(loads == model_loads(table, base, mask)) << "the chains' loads differ from base + (word & mask)";
    const std::set<uint32_t> visited(loads.begin(), loads.end());
    for (uint32_t a : visited) EXPECT_EQ((a - base) & ~(mask | 0xCu), 0u) << std::hex << a;
    if (mask == 0) {
      EXPECT_EQ(visited, (std::set<uint32_t>{base, base + 4, base + 8}));
    }
    if (mask == 0x1000) {
      EXPECT_TRUE(visited.count(base + 0x1000)) << "no chain took its 0x1000 link";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, TimingKernels, testing::ValuesIn(primops_emu::kBuilds), primops_emu::build_name);

}  // namespace
