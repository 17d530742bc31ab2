// bex: fields of given widths from a most-significant-first bit stream.
#include <vector>

#include <gtest/gtest.h>

#include "primops.h"

namespace {

constexpr uint32_t kUntouched = 0xFFFFFFFFu;

std::vector<uint32_t> run_bex(std::vector<uint8_t> widths, const std::vector<uint32_t>& in, size_t out_words = 20) {
  widths.resize(widths.size() + 16, 8);  // spare widths past the end
  std::vector<uint32_t> out(out_words, kUntouched);
  bex(widths.data(), out.data(), in.data(), in.data() + in.size());
  return out;
}

}  // namespace

TEST(Bex, WorkedExampleWritesElevenWords) {
  const std::vector<uint32_t> in = {0xF4F3F2F1u, 0xAABBCCDDu, 0x01020304u, 0xAEABFD61u, 0x806FB796u, 0x96620B73u, 0, 0};
  const std::vector<uint32_t> out = run_bex({16, 8, 32, 15, 17, 8, 8, 24, 16, 32, 32, 32, 32, 32}, in);
  const std::vector<uint32_t> want = {0xF4F3u, 0xF2u,     0xF1AABBCCu, 0x6E80u,     0x10203u,   0x4u,
                                      0xAEu,   0xABFD61u, 0x806Fu,     0xB7969662u, 0x0B730000u};
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < want.size() ? want[i] : kUntouched) << "word " << i;
}

TEST(Bex, TwoInputWordsGiveOneField) {
  const std::vector<uint32_t> out = run_bex({4, 4, 4}, {0xA1234567u, 0x89ABCDEFu});
  EXPECT_EQ(out[0], 0xAu);
  EXPECT_EQ(out[1], kUntouched);
}

TEST(Bex, WidthsCountModuloThirtyTwoAndFieldsStraddleWords) {
  // 0 and 32 both ask for 32 bits; 33 asks for 1. The stream is
  // 0x12345678 0x9ABCDEF0 0x0F0F0F0F 0 0.
  const std::vector<uint32_t> in = {0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0, 0};
  const std::vector<uint32_t> out = run_bex({12, 0, 33, 32, 7}, in);
  EXPECT_EQ(out[0], 0x123u);
  EXPECT_EQ(out[1], 0x456789ABu);
  EXPECT_EQ(out[2], 0x1u);         // top bit of 0xCDEF0...
  EXPECT_EQ(out[3], 0x9BDE01E1u);  // bits 1..32 after it
  EXPECT_EQ(out[4], 0x70u);
}
