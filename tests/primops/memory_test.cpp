// Copy, fill and compare wrappers and the block kernels beneath them,
// against the C library over every alignment, with guard bytes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "guarded.h"
#include "primops.h"

using primops_test::Arena;
using primops_test::first_difference;

namespace {

const std::vector<int> kLengths = [] {
  std::vector<int> v;
  for (int n = 0; n <= 200; ++n) v.push_back(n);
  for (int n : {255, 256, 257, 319, 320, 1000, 4095, 4096, 4097}) v.push_back(n);
  return v;
}();

// memcpy_ against memmove on twin arenas, for one source/destination pair.
void expect_copy_like_memmove(int src_off, int dst_off, int len) {
  const int size = std::max(src_off, dst_off) + len + 64;
  Arena ours(size), ref(size);
  ours.fill_pattern(static_cast<uint32_t>(len));
  ref.fill_pattern(static_cast<uint32_t>(len));
  uint8_t* ret = static_cast<uint8_t*>(memcpy_(ours.at(dst_off), ours.at(src_off), len));
  std::memmove(ref.at(dst_off), ref.at(src_off), static_cast<size_t>(len));
  ASSERT_EQ(ret, ours.at(dst_off));
  ASSERT_EQ(first_difference(ours.raw(), ref.raw()), -1) << "src +" << src_off << " dst +" << dst_off << " len " << len;
}

}  // namespace

TEST(Memcpy, DisjointRangesAtEveryAlignmentAndLength) {
  for (int len : kLengths)
    for (int sa = 0; sa < 32; sa += (len > 300 ? 5 : 1))
      for (int da = 0; da < 32; da += (len > 300 ? 3 : 1)) expect_copy_like_memmove(64 + sa, 128 + len + da, len);
}

TEST(Memcpy, OverlapBothWaysMatchesMemmove) {
  // Distances around the word loop's 64-byte limit and the line size, in
  // both directions, with copies long enough to reach the kernels.
  for (int len : {1, 31, 63, 64, 65, 100, 200, 257, 1000, 4096})
    for (int delta = -70; delta <= 70; ++delta)
      for (int da : {0, 1, 3, 4, 31}) expect_copy_like_memmove(100 + da + delta, 100 + da, len);
  for (int delta : {-4096, -1000, -256, 256, 1000, 4096}) expect_copy_like_memmove(4200 + delta, 4200, 4096);
}

TEST(Memcpy, EqualPointersAndNonPositiveLengthsTouchNothing) {
  Arena a(256);
  a.fill_pattern(9);
  const auto before = a.snapshot();
  EXPECT_EQ(memcpy_(a.at(8), a.at(8), 100), a.at(8));
  EXPECT_EQ(memcpy_(a.at(8), a.at(120), 0), a.at(8));
  EXPECT_EQ(memcpy_(a.at(8), a.at(120), -5), a.at(8));
  EXPECT_EQ(memcpy_decr(a.at(8), a.at(120), -1), a.at(8));
  EXPECT_EQ(first_difference(a.raw(), before), -1);
}

TEST(MemcpyDecr, DestinationAboveSourceOrDisjoint) {
  for (int len : {0, 5, 63, 64, 65, 96, 300, 4096})
    for (int delta : {1, 3, 4, 31, 32, 63, 64, 65, 100, len + 40})
      for (int da : {0, 1, 5, 31}) {
        Arena ours(2 * len + 256), ref(2 * len + 256);
        ours.fill_pattern(static_cast<uint32_t>(delta));
        ref.fill_pattern(static_cast<uint32_t>(delta));
        uint8_t* dst = ours.at(40 + delta + da);
        EXPECT_EQ(memcpy_decr(dst, ours.at(40 + da), len), dst);
        std::memmove(ref.at(40 + delta + da), ref.at(40 + da), static_cast<size_t>(len));
        ASSERT_EQ(first_difference(ours.raw(), ref.raw()), -1) << len << " " << delta << " " << da;
      }
}

TEST(WordCopies, UpwardAndDownwardWithUnalignedSource) {
  for (int sa = 0; sa < 4; ++sa) {
    Arena ours(256), ref(256);
    ours.fill_pattern(3);
    ref.fill_pattern(3);
    s_a_memcpy(ours.at(100), ours.at(sa), 40);
    std::memmove(ref.at(100), ref.at(sa), 40);
    s_a_memcpy_decr(ours.at(8 + sa), ours.at(sa), 64);  // overlapping, destination above
    std::memmove(ref.at(8 + sa), ref.at(sa), 64);
    EXPECT_EQ(first_difference(ours.raw(), ref.raw()), -1) << sa;
  }
}

TEST(Memset, EveryAlignmentAndLengthUsesTheLowByte) {
  for (int len : kLengths)
    for (int da = 0; da < 32; ++da)
      for (int c : {0x00, 0x3C, -128, 0x100, 0x1FF}) {
        Arena ours(len + 128), ref(len + 128);
        uint8_t* dst = ours.at(32 + da);
        ASSERT_EQ(memset_(dst, c, len), dst);
        std::memset(ref.at(32 + da), c & 0xFF, static_cast<size_t>(len));
        ASSERT_EQ(first_difference(ours.raw(), ref.raw()), -1) << len << " " << da << " " << c;
      }
}

TEST(Memset, NonPositiveLengthTouchesNothing) {
  Arena a(64);
  const auto before = a.snapshot();
  EXPECT_EQ(memset_(a.at(3), 0, 0), a.at(3));
  EXPECT_EQ(memset_(a.at(3), 0, -64), a.at(3));
  EXPECT_EQ(first_difference(a.raw(), before), -1);
}

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

// The C library's memcmp with signed bytes, the order that memcmp_ keeps.
int signed_reference(const uint8_t* a, const uint8_t* b, int len) {
  for (int i = 0; i < len; ++i)
    if (a[i] != b[i]) return static_cast<int8_t>(a[i]) - static_cast<int8_t>(b[i]);
  return 0;
}

}  // namespace

TEST(Memcmp, BytesCompareSigned) {
  const uint8_t x80 = 0x80, x01 = 0x01, x7f = 0x7F;
  EXPECT_EQ(memcmp_(&x80, &x01, 1), -129);
  EXPECT_EQ(memcmp_(&x01, &x80, 1), 129);
  EXPECT_LT(memcmp_(&x80, &x7f, 1), 0);  // the C library orders them the other way
  EXPECT_GT(std::memcmp(&x80, &x7f, 1), 0);
  EXPECT_EQ(memcmp_(&x80, &x01, 0), 0);
  EXPECT_EQ(memcmp_(&x80, &x01, -3), 0);
}

TEST(Memcmp, FirstDifferenceAtEveryPositionAndAlignment) {
  Arena a(4096 + 128), b(4096 + 128);
  for (int len : {1, 2, 31, 32, 33, 63, 64, 65, 96, 200, 1000})
    for (int aa : {0, 1, 7, 31})
      for (int ba : {0, 1, 2, 3, 4, 17})
        for (int pos = -1; pos < len; pos += (len > 100 ? 37 : 1)) {
          a.fill_pattern(1);
          uint8_t* pa = a.at(32 + aa);
          uint8_t* pb = b.at(32 + ba);
          std::memcpy(pb, pa, static_cast<size_t>(len));
          if (pos >= 0) pb[pos] = static_cast<uint8_t>(pa[pos] ^ (pos % 2 ? 0x80 : 0x01));
          const int want = signed_reference(pa, pb, len);
          ASSERT_EQ(memcmp_(pa, pb, len), want) << len << " " << aa << " " << ba << " " << pos;
          ASSERT_EQ(sign(memcmp_(pb, pa, len)), -sign(want));
        }
}

TEST(CompareKernel, ReturnsTheBlockOfTheFirstDifference) {
  Arena a(256), b(256);
  a.fill_pattern(4);
  std::memcpy(b.at(0), a.at(0), 256);
  b.at(0)[40] ^= 1;
  EXPECT_EQ(mips_memcmp(b.at(0), a.at(0), 3), a.at(32));
  EXPECT_EQ(mips_memcmp(b.at(0), a.at(0), 0), a.at(32));  // one block, all equal
  std::memcpy(b.at(1), a.at(0), 256 - 1);
  b.at(1)[100] ^= 0x40;
  EXPECT_EQ(mips_memcmp_ua(b.at(1), a.at(0), 5), a.at(96));
  EXPECT_EQ(mips_memcmp_ua(b.at(1), a.at(0), 2), a.at(96));  // three equal blocks
}

TEST(CopyKernels, CopyExactlyNPlusTwoBlocks) {
  for (int n : {0, 1, 5}) {
    const int bytes = 32 * (n + 2);
    for (int sa : {0, 4, 1, 3}) {
      Arena ours(512), ref(512);
      ours.fill_pattern(static_cast<uint32_t>(n));
      ref.fill_pattern(static_cast<uint32_t>(n));
      if (sa % 4 == 0)
        mips_memcopy_std(ours.at(sa), ours.at(288), n);
      else
        mips_memcopy_std_ua(ours.at(sa), ours.at(288), n);
      std::memcpy(ref.at(288), ref.at(sa), static_cast<size_t>(bytes));
      ASSERT_EQ(first_difference(ours.raw(), ref.raw()), -1) << n << " " << sa;
      mips_memcopy_std_ua_decr(ours.at(sa + bytes), ours.at(288 + bytes), n);
      EXPECT_EQ(first_difference(ours.raw(), ref.raw()), -1) << n << " " << sa;
    }
  }
}

TEST(FillKernels, IntegerAndFloatingPointFormsAgree) {
  using Fill = void (*)(uint32_t, void*, int);
  for (Fill fill : {mips_memset, mips_memset_fpu, mips_memset_ufpu})
    for (int n : {0, 3}) {
      Arena ours(256), ref(256);
      const int start = fill == mips_memset_ufpu ? 40 : 32;
      fill(0x11223344u, ours.at(start), n);
      for (int i = 0; i < 32 * (n + 2); i += 4) std::memcpy(ref.at(start + i), "\x44\x33\x22\x11", 4);
      EXPECT_EQ(first_difference(ours.raw(), ref.raw()), -1) << n;
    }
}
