// Register and frame traces of the CPU SPI controller back end against
// golden values: count fields, frame splits, mode bytes, io_mode moves.
#include "spinor_box.h"

using namespace spinor_test;
using chipsim::CpuSpi;

extern "C" void __write_c0_count(unsigned int);

namespace {

class Trace : public Box {
 protected:
  void SetUp() override {
    Box::SetUp();
    attach(0, 0xef4015);
    ASSERT_EQ(load(), 0);
    f = open(0);
    ASSERT_EQ(probe(f), 0);
    chipsim::clear_log();
    chips[0]->frames.clear();
  }
  template <class Fn>
  Fn* fn(const char* name) {
    return reinterpret_cast<Fn*>(ksim::symbol(mod, name));
  }
  static std::vector<std::uint32_t> values(const std::vector<chipsim::Access>& v) {
    std::vector<std::uint32_t> out;
    for (auto& a : v) out.push_back(a.value);
    return out;
  }
  // Writes to the controller in order, as (register, value).
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> controller_writes() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (auto& a : chipsim::writes(CpuSpi::kBase, CpuSpi::kBase + CpuSpi::kSize)) out.emplace_back(a.addr, a.value);
    return out;
  }
  file* f = nullptr;
};

struct FrameShape {
  std::uint32_t addr;
  bool opcode;
  int mode;
};

std::vector<FrameShape> read_frames(const SpiNor& chip, std::uint8_t opcode) {
  std::vector<FrameShape> out;
  for (auto& fr : chip.frames)
    if (fr.opcode == opcode && fr.has_addr) out.push_back({fr.addr, !fr.continuous, fr.mode});
  return out;
}

bool operator==(const FrameShape& a, const FrameShape& b) {
  return a.addr == b.addr && a.opcode == b.opcode && a.mode == b.mode;
}

void PrintTo(const FrameShape& s, std::ostream* os) {
  *os << "{" << std::hex << s.addr << (s.opcode ? " op" : " cont") << " mode " << s.mode << "}";
}

TEST_F(Trace, SingleReadCountFieldsAndSplit) {
  struct {
    std::uint32_t len;
    std::vector<std::uint32_t> xfer;
  } cases[] = {
      {1020, {0x5a050000}},
      {1021, {0x5a050000, 0x5a050008}},
      {1, {0x5a050008}},
      {2040, {0x5a050000, 0x5a050000}},
  };
  for (auto& c : cases) {
    chipsim::clear_log();
    long r;
    read_back(f, kRead, 0x40, c.len, &r);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(values(chipsim::writes(CpuSpi::kXfer, CpuSpi::kXfer + 4)), c.xfer) << c.len;
  }
}

TEST_F(Trace, PageProgramRegisters) {
  const std::uint32_t cmd = 0xa0000000u | 1u << 16 | 0x2000 | 0x0800 | 8 << 3 | 6;
  ASSERT_EQ(write(f, 0x123456, {0xab}), 0);
  auto w = controller_writes();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> golden = {
      {CpuSpi::kOpcode, 0x06000000},    {CpuSpi::kTxBuf, 0x56341202}, {CpuSpi::kXfer, 0x5a050005},
      {CpuSpi::kTxBuf + 4, 0xffffffab}, {CpuSpi::kCmd, cmd},
  };
  ASSERT_GE(w.size(), golden.size());
  EXPECT_EQ(std::vector(w.begin(), w.begin() + 5), golden);

  chipsim::clear_log();
  ASSERT_EQ(write(f, 0x200, pattern(256, 1)), 0);
  auto xfer = values(chipsim::writes(CpuSpi::kXfer, CpuSpi::kXfer + 4));
  EXPECT_EQ(xfer.front(), 0x5a050104u);
  EXPECT_EQ(chipsim::writes(CpuSpi::kTxBuf + 4, CpuSpi::kTxBuf + 1024).size(), 64u);

  chips[0]->frames.clear();
  ASSERT_EQ(write(f, 0x10, pattern(300, 2)), 0);
  std::vector<std::pair<std::uint32_t, std::size_t>> pages;
  for (auto& fr : chips[0]->frames)
    if (fr.opcode == 0x02) pages.emplace_back(fr.addr, fr.in.size());
  EXPECT_EQ(pages, (std::vector<std::pair<std::uint32_t, std::size_t>>{{0x10, 240}, {0x100, 60}}));
}

TEST_F(Trace, QuadFrameSplitsAndModeBytes) {
  struct {
    std::uint32_t len;
    std::vector<FrameShape> frames;
  } cases[] = {
      {2048, {{0x3000, true, 0xa5}, {0x33f8, false, 0xa5}, {0x37f0, false, 0x00}}},
      {1016, {{0x3000, true, 0x00}}},
      {1017, {{0x3000, true, 0xa5}, {0x33f8, false, 0x00}}},
  };
  for (auto& c : cases) {
    auto data = pattern(c.len, c.len);
    std::copy(data.begin(), data.end(), chips[0]->mem.begin() + 0x3000);
    chips[0]->frames.clear();
    long r;
    EXPECT_EQ(read_back(f, kReadQuad, 0x3000, c.len, &r), data);
    EXPECT_EQ(read_frames(*chips[0], 0xeb), c.frames) << c.len;
  }
}

TEST_F(Trace, WakeUpCommandsOnEveryCallOfTheW25QSequences) {
  long r;
  for (int i = 0; i < 2; ++i) read_back(f, kReadQuad, 0, 8, &r);
  std::vector<std::uint8_t> ops;
  for (auto& fr : chips[0]->frames)
    if (fr.opcode == 0xab || fr.opcode == 0xa3) ops.push_back(fr.opcode);
  EXPECT_EQ(ops, (std::vector<std::uint8_t>{0xab, 0xa3, 0xab, 0xa3}));
}

TEST_F(Trace, IoModeTransitionsWriteStatusAndLineModeOnlyWhenTheyMust) {
  // (request, status writes, line-mode writes) per step
  struct {
    unsigned req;
    std::uint64_t status_writes;
    std::vector<std::uint32_t> linemode;
  } steps[] = {
      {kReadQuad, 1, {3}},  // 0 -> 2: QE set, four lines
      {kReadQuad, 0, {}},   // 2 -> 2
      {kReadDual, 1, {}},   // 2 -> 1: QE cleared, lines stay
      {kReadDual, 0, {}},   // 1 -> 1
      {kRead, 0, {2}},      // 1 -> 0
      {kRead, 0, {}},       // 0 -> 0
      {kReadDual, 0, {3}},  // 0 -> 1
      {kReadQuad, 1, {3}},  // 1 -> 2
      {kRead, 1, {2}},      // 2 -> 0: QE cleared, one line
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    std::uint64_t before = chips[0]->status_writes;
    chipsim::clear_log();
    long r;
    read_back(f, steps[i].req, 0, 32, &r);
    EXPECT_EQ(r, 0) << i;
    EXPECT_EQ(chips[0]->status_writes - before, steps[i].status_writes) << "step " << i;
    EXPECT_EQ(values(chipsim::writes(CpuSpi::kLineMode, CpuSpi::kLineMode + 4)), steps[i].linemode) << "step " << i;
  }
}

TEST_F(Trace, DualOutputFrameForTheChipWithOpcode3B) {
  attach(1, 0xc22016);
  file* g = open(1);
  ASSERT_EQ(probe(g), 0);
  auto data = pattern(2040, 5);
  std::copy(data.begin(), data.end(), chips[1]->mem.begin() + 0x800);
  chipsim::clear_log();
  long r;
  EXPECT_EQ(read_back(g, kReadDual, 0x800, 2040, &r), data);
  auto w = controller_writes();
  const std::uint32_t cmd = 0xa0000000u | 1u << 16 | 40 << 3 | 5;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> golden = {
      {CpuSpi::kLineMode, 3},      {CpuSpi::kOpcode, 0x3b000800}, {CpuSpi::kOpcode2, 0},
      {CpuSpi::kXfer, 0x5a050c00}, {CpuSpi::kCmd, cmd},           {CpuSpi::kOpcode, 0x3b000bfc},
      {CpuSpi::kOpcode2, 0},       {CpuSpi::kXfer, 0x5a050c00},   {CpuSpi::kCmd, cmd},
  };
  EXPECT_EQ(w, golden);
}

TEST_F(Trace, MxDualSequenceNeverUsesContinuousMode) {
  attach(1, 0xc22415);
  file* g = open(1);
  ASSERT_EQ(probe(g), 0);
  long r;
  read_back(g, kReadDual, 0, 2040, &r);
  EXPECT_EQ(read_frames(*chips[1], 0xbb), (std::vector<FrameShape>{{0, true, 0}, {1020, true, 0}}));
}

TEST_F(Trace, QuadDisableWritesEvenWhenQeIsClearAndOneByteChipsReadOnlySr1) {
  attach(1, 0xc22415);
  file* g = open(1);
  ASSERT_EQ(probe(g), 0);
  using QuadFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t*);
  std::uint32_t word = 0xdead;
  chips[1]->frames.clear();
  EXPECT_EQ(fn<QuadFn>("spinor_cpu_quad_disable")(1, 1, &word), 6u);
  EXPECT_EQ(word, 0u);
  ASSERT_FALSE(chips[1]->frames.empty());
  std::vector<std::uint8_t> ops;
  for (auto& fr : chips[1]->frames) ops.push_back(fr.opcode);
  EXPECT_EQ(std::vector(ops.begin(), ops.begin() + 3), (std::vector<std::uint8_t>{0x05, 0x06, 0x01}));
  chips[1]->frames.clear();
  EXPECT_EQ(fn<QuadFn>("spinor_cpu_quad_enable")(1, 1, &word), 6u);
  EXPECT_EQ(word, 0x40u) << "QE is bit 6 of SR1";
  EXPECT_EQ(chips[1]->frames[0].opcode, 0x05);
  EXPECT_EQ(chips[1]->frames[1].opcode, 0x06) << "no SR2 read";
  EXPECT_EQ(chips[1]->frames[2].in, (std::vector<std::uint8_t>{0x40}));
}

TEST_F(Trace, ChunkAndEraseLimits) {
  using ChunkFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t, std::uint8_t,
                                std::uint8_t);
  using EraseFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  std::vector<std::uint8_t> buf(1100);
  auto* quad = fn<ChunkFn>("spinor_cpu_4read_data");
  auto* dual = fn<ChunkFn>("spinor_cpu_2read_data");
  EXPECT_EQ(quad(1, 0, 0, buf.data(), 1018, 0, 0), 6u);
  EXPECT_EQ(chipsim::writes(CpuSpi::kXfer, CpuSpi::kXfer + 4).back().value, 0x5a053400u);
  EXPECT_EQ(quad(1, 0, 0, buf.data(), 1019, 0, 0), 14u);
  EXPECT_EQ(dual(1, 0, 0, buf.data(), 1020, 0, 0), 6u);
  EXPECT_EQ(dual(1, 0, 0, buf.data(), 1021, 0, 0), 14u);

  chipsim::clear_log();
  auto* block = fn<EraseFn>("spinor_cpu_block_erase");
  auto* sector = fn<EraseFn>("spinor_cpu_sector_erase");
  EXPECT_EQ(block(1, 0, 0x18000, 0x10000), 15u);
  EXPECT_EQ(block(1, 0, 0x10000, 0x8000), 15u);
  EXPECT_EQ(sector(1, 0, 0x800, 0x1000), 15u);
  EXPECT_EQ(sector(1, 0, 0x1000, 0), 6u);
  EXPECT_TRUE(chipsim::log().empty());
}

TEST_F(Trace, CoreEdges) {
  using TriggerFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
  ASSERT_EQ(fn<TriggerFn>("spinor_asyncread_trigger")(1, 0, 0x1234, 16), 6u);
  EXPECT_EQ(chipsim::writes(CpuSpi::kTxBuf, CpuSpi::kTxBuf + 4).back().value, 0x34000003u) << "8-bit address";

  using ElapsedFn = std::uint32_t(std::uint32_t);
  chipsim::timing().count_read = 0;
  __write_c0_count(0x10);
  EXPECT_EQ(fn<ElapsedFn>("ns_elapsed_since")(0xfffffff0u), 128u);
  chipsim::timing().count_read = 8 * chipsim::kNs;

  using HalfFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*);
  std::uint32_t s, d, q;
  EXPECT_EQ(fn<HalfFn>("spinor_get_half_sclk_pers")(1, 1, &s, &d, &q), 9u) << "row never probed";
  EXPECT_EQ(fn<HalfFn>("spinor_get_half_sclk_pers")(1, 0, &s, &d, &q), 6u);
  EXPECT_EQ(s, 2u);

  using ReadFn = std::uint32_t(std::uint32_t, std::uint32_t, std::uint8_t*, std::uint32_t, std::uint32_t);
  chips[0]->frames.clear();
  EXPECT_EQ(fn<ReadFn>("spinor_read_quad")(1, 0, nullptr, 0, 0), 0u);
  EXPECT_TRUE(chips[0]->qe()) << "a quad read of 0 bytes still switches the chip";
}

TEST_F(Trace, ReprobeThatFailsKeepsEraseAndWriteSlots) {
  attach(1, 0xef4015);
  file* g = open(1);
  ASSERT_EQ(probe(g), 0);
  spi->cs[1].dev = nullptr;
  spi->cs[1].float_level = 0;
  EXPECT_EQ(probe(g), -kEIO);
  spi->cs[1].dev = chips[1].get();
  long r;
  read_back(g, kReadDual, 0, 16, &r);
  EXPECT_EQ(r, -kEIO) << "dual slot emptied";
  EXPECT_EQ(ksim::ioctl(g, kEraseSector, 2), 0) << "erase slot kept";
}

}  // namespace
