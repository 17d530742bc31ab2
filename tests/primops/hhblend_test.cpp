// The byte-wise truncating average: hhblend (any length and alignment) and
// the DSP build's block kernel.
#include <vector>

#include "guarded.h"
#include "primops.h"

using primops_test::Arena;
using primops_test::first_difference;

namespace {

void blend_reference(const uint8_t* a, const uint8_t* b, uint8_t* d, int n) {
  for (int i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
}

}  // namespace

#ifdef PRIMOPS_TEST_HHBLEND
TEST(Hhblend, AveragesTruncatingAtEveryAlignment) {
  const uint8_t a[] = {0xFF, 0xFF, 0x00, 0x01, 0x80};
  const uint8_t b[] = {0x01, 0xFE, 0x00, 0x00, 0x7F};
  uint8_t d[6] = {0, 0, 0, 0, 0, 0x77};
  hhblend(a, b, d, 5);
  EXPECT_EQ(d[0], 0x80);
  EXPECT_EQ(d[1], 0xFE);
  EXPECT_EQ(d[2], 0x00);
  EXPECT_EQ(d[3], 0x00);
  EXPECT_EQ(d[4], 0x7F);
  EXPECT_EQ(d[5], 0x77);
  for (int n : {0, 1, 31, 32, 33, 100})
    for (int da = 0; da < 4; ++da) {
      Arena ours(512), ref(512);
      ours.fill_pattern(static_cast<uint32_t>(n));
      ref.fill_pattern(static_cast<uint32_t>(n));
      hhblend(ours.at(200 + 1), ours.at(350 + 3), ours.at(32 + da), n);
      blend_reference(ref.at(200 + 1), ref.at(350 + 3), ref.at(32 + da), n);
      ASSERT_EQ(first_difference(ours.raw(), ref.raw()), -1) << n << " " << da;
    }
}
#endif

#ifdef PRIMOPS_TEST_HHBLEND_KERNEL
TEST(HhblendKernel, BlendsNPlusTwoBlocks) {
  for (int n : {0, 2}) {
    Arena ours(512), ref(512);
    ours.fill_pattern(static_cast<uint32_t>(n));
    ref.fill_pattern(static_cast<uint32_t>(n));
    mips_hhblend(ours.at(200), ours.at(364), ours.at(32), n);
    blend_reference(ref.at(200), ref.at(364), ref.at(32), 32 * (n + 2));
    ASSERT_EQ(first_difference(ours.raw(), ref.raw()), -1) << n;
  }
}
#endif
