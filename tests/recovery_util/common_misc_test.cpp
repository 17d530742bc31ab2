// Interpolation, the scramble pair and the fatal-error exit.
#include "common.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {

std::vector<int> interpolate_all(int from, int to, int steps) {
  std::vector<int> v;
  for (int c = 0; c <= steps; c++) v.push_back(step_interpolate(from, to, c, steps));
  return v;
}

TEST(CommonInterpolate, EasesOverEvenStepsAndIsLinearOverOdd) {
  EXPECT_EQ(interpolate_all(0, 100, 4), (std::vector<int>{0, 13, 50, 87, 100}));
  EXPECT_EQ(interpolate_all(0, 100, 5), (std::vector<int>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(interpolate_all(100, 0, 4), (std::vector<int>{100, 87, 50, 13, 0}));
  EXPECT_EQ(interpolate_all(0, 100, 6), (std::vector<int>{0, 6, 22, 50, 78, 94, 100}));
  EXPECT_EQ(interpolate_all(100, 0, 5), (std::vector<int>{100, 81, 61, 41, 21, 0}));
  EXPECT_EQ(interpolate_all(7, 7, 2), (std::vector<int>{7, 7, 7}));
}

TEST(CommonInterpolate, ExactWhere32BitIntermediatesWouldOverflow) {
  // Expected values computed in arbitrary-precision integers.
  struct {
    int from, to, step, steps, want;
  } cases[] = {
      {INT_MIN, INT_MAX, 1, 3, -715827883},
      {INT_MIN, INT_MAX, 2, 3, 715827882},
      {INT_MIN, INT_MAX, 1, 2, 0},
      {0, 1000000, 25000, 100000, 125000},
      {0, 1000000, 75001, 100000, 875010},
      {0, INT_MAX, 1 << 29, 1 << 30, 1073741824},
      {0, INT_MAX, 1 << 28, 1 << 30, 268435456},
      {INT_MAX, INT_MIN, 123456789, INT_MAX - 1, 2119093994},
      {-5, 7, 3000, INT_MAX - 1, -5},
      {-1000000000, 1000000000, 333, 1000, -556444000},
      {2000000000, -2000000000, 7, 9, -1111111110},
  };
  for (const auto& c : cases)
    EXPECT_EQ(step_interpolate(c.from, c.to, c.step, c.steps), c.want)
        << c.from << " -> " << c.to << " at " << c.step << "/" << c.steps;
}

TEST(CommonInterpolate, StaysMonotonicAndInRange) {
  for (int steps : {2, 3, 1000, 1001}) {
    auto v = interpolate_all(-2000000000, 2000000000, steps);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << steps;
    EXPECT_EQ(v.front(), -2000000000);
    EXPECT_EQ(v.back(), 2000000000);
  }
}

TEST(CommonInterpolate, OutsideTheStepsClampsToTheEnds) {
  EXPECT_EQ(step_interpolate(10, 20, -1, 4), 10);
  EXPECT_EQ(step_interpolate(10, 20, 5, 4), 20);
  EXPECT_EQ(step_interpolate(10, 20, 0, 0), 20);
  EXPECT_EQ(step_interpolate(10, 20, 1, -3), 20);
}

std::vector<unsigned char> pattern_of(int len) {
  std::vector<unsigned char> v(static_cast<size_t>(len));
  for (int i = 0; i < len; i++) v[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 37 + 11);
  return v;
}

TEST(CommonScramble, UnscrambleRestoresEveryLength) {
  for (int len : {0, 1, 2, 31, 32, 33, 64, 100}) {
    auto original = pattern_of(len);
    auto buf = original;
    buf_scramble_halves(buf.data(), len);
    if (len > 0) {
      EXPECT_NE(buf, original) << len;
    }
    buf_unscramble_halves(buf.data(), len);
    EXPECT_EQ(buf, original) << len;
  }
}

TEST(CommonScramble, KeyedByPositionFromTheStartOfTheBuffer) {
  // Scrambling zeros lays the key bare in the second half, each byte
  // under the key entry of its own index; every first-half byte is its
  // partner mixed with the key entry of its own index.
  constexpr size_t n = 70, half = 35;
  std::vector<unsigned char> z(n, 0);
  buf_scramble_halves(z.data(), n);
  auto key = [&](size_t k) { return z[half + (k + 32 - half % 32) % 32]; };
  for (size_t i = half; i < n; i++) EXPECT_EQ(z[i], key(i % 32)) << i;
  for (size_t j = 0; j < half; j++) EXPECT_EQ(z[j], z[half + j] ^ key(j % 32)) << j;

  // An odd length's last byte takes part only in the second-half step.
  std::vector<unsigned char> odd(5, 0), even(4, 0);
  buf_scramble_halves(odd.data(), 5);
  buf_scramble_halves(even.data(), 4);
  EXPECT_EQ(std::vector<unsigned char>(odd.begin(), odd.begin() + 4), even);
}

TEST(CommonFatalDeathTest, PrintsTheMessageAndExitsWithOne) {
  auto fatal = [] {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    MY_fatal_error("flash gone");
  };
  EXPECT_EXIT(fatal(), testing::ExitedWithCode(1), "^\n\n### FATAL ERROR: flash gone\n\n$");

  auto fatalf = [] {
    dup2(STDERR_FILENO, STDOUT_FILENO);
    MY_fatal_errorf("block %d of %s: %0100d", 7, "mtd0", 0);
  };
  EXPECT_EXIT(fatalf(), testing::ExitedWithCode(1), "^\n\n### FATAL ERROR: block 7 of mtd0: 0{100}\n\n$");
}

}  // namespace
