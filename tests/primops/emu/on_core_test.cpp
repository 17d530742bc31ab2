// The box's builds of the library on an emulated 24K/74K core, where a line
// prepared for store (pref 30) really loses its old contents: any byte a
// kernel prepares but does not overwrite, or reads after preparing it, shows
// up as garbage in the result. qemu-user treats the hint as a no-op, so the
// suite under qemu cannot see this. Also checked here: every routine keeps
// sp and the callee-saved registers, and the timing kernels write nothing
// outside their own frame.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builds.h"
#include "mipsemu.h"
#include "primops.h"

using mipsemu::kDataBase;
using mipsemu::kStackTop;

namespace {

constexpr uint8_t kGarbage = 0xDB;

using primops_emu::Build;
using primops_emu::kBuilds;

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 167 + seed * 13 + (i >> 7)) ^ (seed >> 3));
  return v;
}

class OnCore : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    core_ = primops_emu::load_build(GetParam());
    ASSERT_NE(core_, nullptr);
    core_->discard_prepared_lines(kGarbage);
  }

  // The plain build carries no block kernels or copy and fill wrappers.
  bool lacks(const char* fn) { return !core_->has_symbol(fn); }

  mipsemu::CallResult call(const char* fn, std::initializer_list<uint32_t> args) { return core_->call(fn, args); }

  // Runs one copy on the core and the same copy with memmove on the host
  // over an identical window; returns the first differing offset or -1.
  long copy_against_memmove(const char* fn, uint32_t dst_off, uint32_t src_off, uint32_t len, size_t window) {
    auto host = pattern(window, len + dst_off);
    core_->write(kDataBase, host.data(), host.size());
    const uint32_t ret = call(fn, {kDataBase + dst_off, kDataBase + src_off, len}).v0;
    EXPECT_EQ(ret, kDataBase + dst_off);
    std::memmove(host.data() + dst_off, host.data() + src_off, len);
    const auto got = core_->read(kDataBase, window);
    for (size_t i = 0; i < window; ++i)
      if (got[i] != host[i]) return static_cast<long>(i);
    return -1;
  }

  std::unique_ptr<mipsemu::Machine> core_;
};

TEST_P(OnCore, CopiesMatchMemmoveAtEveryOverlapWhilePreparedLinesLoseTheirContents) {
  if (lacks("memcpy_")) GTEST_SKIP() << "not in this build";
  size_t prepared = 0;
  for (uint32_t len : {64u, 65u, 96u, 127u, 128u, 200u, 1000u, 4096u})
    for (int delta = -140; delta <= 140; delta += (std::abs(std::abs(delta) - 64) <= 4 || std::abs(delta) <= 4 ? 1 : 5))
      for (uint32_t da : {0u, 1u, 4u, 31u}) {
        const uint32_t dst = 4352 + da;
        const auto src = static_cast<uint32_t>(static_cast<int>(dst) + delta);
        core_->clear_logs();
        ASSERT_EQ(copy_against_memmove("memcpy_", dst, src, len, 4352 * 2 + 4096 + 256), -1)
            << "len " << len << " delta " << delta << " dst +" << da;
        prepared += core_->prepared_lines().size();
      }
  EXPECT_GT(prepared, 0u) << "no copy reached a kernel";
}

TEST_P(OnCore, DownwardCopiesAndDisjointCopiesKeepEveryByte) {
  if (lacks("memcpy_")) GTEST_SKIP() << "not in this build";
  for (uint32_t len : {64u, 100u, 4096u})
    for (int delta : {1, 3, 32, 63, 64, 65, 96, 4500})
      for (uint32_t sa : {0u, 2u, 31u}) {
        const uint32_t src = 64 + sa;
        ASSERT_EQ(copy_against_memmove("memcpy_decr", src + delta, src, len, 64 + 32 + 4500 + 4096 + 256), -1)
            << len << " " << delta << " " << sa;
      }
}

TEST_P(OnCore, FillsKeepEveryByteOutsideTheRange) {
  if (lacks("memcpy_")) GTEST_SKIP() << "not in this build";
  for (uint32_t len : {63u, 64u, 65u, 200u, 4097u})
    for (uint32_t da : {0u, 1u, 8u, 31u}) {
      auto host = pattern(8192, len);
      core_->write(kDataBase, host.data(), host.size());
      call("memset_", {kDataBase + 64 + da, 0x1C3, len});
      std::memset(host.data() + 64 + da, 0xC3, len);
      ASSERT_EQ(core_->read(kDataBase, host.size()), host) << len << " " << da;
    }
  // The floating-point fill kernels, called directly as their users do.
  for (const char* fn : {"mips_memset_fpu", "mips_memset_ufpu", "mips_memset"}) {
    auto host = pattern(512, 7);
    core_->write(kDataBase, host.data(), host.size());
    call(fn, {0xA1B2C3D4u, kDataBase + 64, 3});
    for (uint32_t i = 0; i < 5 * 32; i += 4) std::memcpy(host.data() + 64 + i, "\xD4\xC3\xB2\xA1", 4);
    EXPECT_EQ(core_->read(kDataBase, host.size()), host) << fn;
  }
}

TEST_P(OnCore, CompareAndScanClaimNoLines) {
  if (lacks("memcpy_")) GTEST_SKIP() << "not in this build";
  auto bytes = pattern(2048, 3);
  core_->write(kDataBase, bytes.data(), bytes.size());
  core_->write(kDataBase + 4096 + 1, bytes.data(), bytes.size());
  core_->clear_logs();
  EXPECT_EQ(call("memcmp_", {kDataBase, kDataBase + 4096 + 1, 2048}).v0, 0u);
  const auto* hit = static_cast<const uint8_t*>(std::memchr(bytes.data() + 3, bytes[1000], 2000));
  EXPECT_EQ(call("strnlen_c", {kDataBase + 3, bytes[1000], 2000}).v0, static_cast<uint32_t>(hit - (bytes.data() + 3)));
  EXPECT_TRUE(core_->prepared_lines().empty());
}

TEST_P(OnCore, TheCheckCatchesALineClaimedOverUnreadSource) {
  if (lacks("memcpy_")) GTEST_SKIP() << "not in this build";
  // The copy kernel with its source one line above the destination breaks
  // the hint rule: the kernel claims the next destination line, which
  // still holds source it has not read. qemu would copy it correctly.
  auto host = pattern(1024, 9);
  core_->write(kDataBase, host.data(), host.size());
  call("mips_memcopy_std", {kDataBase + 32, kDataBase, 2});
  const auto got = core_->read(kDataBase, 4 * 32);
  std::memmove(host.data(), host.data() + 32, 4 * 32);
  EXPECT_NE(std::vector<uint8_t>(host.begin(), host.begin() + 4 * 32), got);
  EXPECT_NE(std::find(got.begin(), got.end(), kGarbage), got.end());
}

TEST_P(OnCore, HalvingBlendKernelWithSeparateRanges) {
  if (lacks("mips_hhblend")) GTEST_SKIP() << "mips_hhblend is in the DSP build only";
  auto host = pattern(1024, 5);
  core_->write(kDataBase, host.data(), host.size());
  call("mips_hhblend", {kDataBase + 512, kDataBase + 700, kDataBase + 64, 3});
  for (int i = 0; i < 5 * 32; ++i) host[64 + i] = static_cast<uint8_t>((host[512 + i] + host[700 + i]) >> 1);
  EXPECT_EQ(core_->read(kDataBase, host.size()), host);
}

// What each routine is called with: valid arguments over the data area.
// Routines a build does not carry are passed over (the export checks see
// that each build carries its own).
struct Routine {
  const char* name;
  std::vector<uint32_t> args;
};

std::vector<Routine> routines() {
  const uint32_t d = kDataBase;
  std::vector<Routine> r = {
      {"mips_memcopy_std", {d + 0x1000, d, 2}},
      {"mips_memcopy_std_ua", {d + 0x1001, d, 2}},
      {"mips_memcopy_std_ua_decr", {d + 0x1201, d + 0x3000, 2}},
      {"mips_memset", {0x01010101, d, 2}},
      {"mips_memset_fpu", {0x01010101, d, 2}},
      {"mips_memset_ufpu", {0x01010101, d + 8, 2}},
      {"mips_memcmp", {d + 0x1000, d, 2}},
      {"mips_memcmp_ua", {d + 0x1001, d, 2}},
      {"mips_strnlen_c", {d, 0x7F7F7F7F, 2}},
      {"mips_hhblend", {d + 0x1000, d + 0x2000, d, 2}},
      {"memcpy_", {d + 3, d + 0x1001, 700}},
      {"memcpy_decr", {d + 0x1003, d + 1, 700}},
      {"s_a_memcpy", {d, d + 0x1001, 64}},
      {"s_a_memcpy_decr", {d, d + 0x1001, 64}},
      {"memset_", {d + 1, 5, 700}},
      {"memcmp_", {d + 1, d + 0x1003, 700}},
      {"strnlen_c", {d + 1, 0x7F, 700}},
      {"strnlen", {d + 1, 700}},
      {"swapbits", {0x10111213}},
      {"mips32_QXswapBytesUint32", {0x10111213}},
      {"mips32_QXlog2", {0x1000}},
      {"mips32_QXmovn", {1, 2, 3}},
      {"getbit", {d, 37}},
      {"setbit", {d, 37, 1}},
      {"QXu64divu32", {0x9ABCDEF0, 0x12345678, d + 0x800, 0x10001}},
      {"bex", {d + 0x100, d + 0x200, d + 0x300, d + 0x320}},
      {"crc32a", {d, 100, 0 /* crc32_tab */}},
      {"sha256_init", {d + 0x400}},
      {"sha256_run", {d + 0x400, 0 /* sha256_round_constants */}},
      {"hhblend", {d + 0x1001, d + 0x2003, d + 5, 300}},
      {"hs", {}},
      {"sumit", {d, 0x1000}},
  };
#define TT_ROUTINE(name) r.push_back({#name, {1, 2, 3, 4}});
  PRIMOPS_TT_KERNELS(TT_ROUTINE)
#undef TT_ROUTINE
  return r;
}

constexpr int kSaved[] = {UC_MIPS_REG_S0, UC_MIPS_REG_S1, UC_MIPS_REG_S2, UC_MIPS_REG_S3, UC_MIPS_REG_S4,
                          UC_MIPS_REG_S5, UC_MIPS_REG_S6, UC_MIPS_REG_S7, UC_MIPS_REG_S8};

TEST_P(OnCore, EveryRoutineKeepsSpAndTheCalleeSavedRegisters) {
  auto bytes = pattern(0x4000, 1);
  for (uint32_t i = 0; i < 0x1004; i += 4)  // sumit's table: offsets 0 and 0x1000 only
    std::memcpy(bytes.data() + i, "\x00\x10\x00\x00", 4);
  core_->write(kDataBase, bytes.data(), bytes.size());
  for (auto routine : routines()) {
    if (lacks(routine.name)) continue;
    SCOPED_TRACE(routine.name);
    if (std::string(routine.name) == "crc32a") routine.args[2] = core_->symbol("crc32_tab");
    if (std::string(routine.name) == "sha256_run" && core_->has_symbol("sha256_round_constants"))
      routine.args[1] = core_->symbol("sha256_round_constants");
    for (size_t i = 0; i < std::size(kSaved); ++i) core_->set_reg(kSaved[i], 0x5A5A0000u + static_cast<uint32_t>(i));
    core_->clear_logs();
    core_->log_writes(true);
    std::vector<uint32_t> a = routine.args;
    a.resize(4, 0);
    ASSERT_NO_THROW(core_->call(routine.name, {a[0], a[1], a[2], a[3]}));
    core_->log_writes(false);
    EXPECT_EQ(core_->reg(UC_MIPS_REG_SP), kStackTop);
    for (size_t i = 0; i < std::size(kSaved); ++i) EXPECT_EQ(core_->reg(kSaved[i]), 0x5A5A0000u + i) << "s" << i;
    const bool timing =
        routine.name[0] == 't' || std::string(routine.name) == "hs" || std::string(routine.name) == "sumit";
    if (timing) {
      for (const auto& w : core_->writes())
        EXPECT_TRUE(w.addr >= kStackTop - 32 && w.addr + w.size <= kStackTop) << "store at " << std::hex << w.addr;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, OnCore, testing::ValuesIn(kBuilds), primops_emu::build_name);

}  // namespace
