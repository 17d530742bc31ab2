// The benchmark's statistics, colour rules and budget parsing.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "primbench.h"

using primbench::prettyprint;

namespace {

std::string report_line(std::initializer_list<double> values, double expected_ns, uint32_t hz = 660000000) {
  double samples[primbench::kSamples];
  std::copy(values.begin(), values.end(), samples);
  primbench::cpuhz = hz;
  testing::internal::CaptureStdout();
  prettyprint(samples, expected_ns);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(Prettyprint, MedianOfTheSortedSamplesAndSpread) {
  double samples[5] = {5, 1, 4, 2, 3};
  primbench::cpuhz = 1000000000;
  testing::internal::CaptureStdout();
  EXPECT_EQ(prettyprint(samples, 3.0), 3.0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " | median 3.00~66.67% (3.00 ns, 0% too much!)\x1b[0m\n");
  EXPECT_EQ(samples[0], 1.0);  // sorted in place
  EXPECT_EQ(samples[4], 5.0);
}

TEST(Prettyprint, ColourOnlyBeyondFivePercent) {
  const char* const green = "\x1b[1;32m";
  const char* const yellow = "\x1b[1;33m";
  struct {
    double pct;
    const char* prefix;
  } const cases[] = {
      {5.0, ""},
      {-5.0, ""},
      {0.0, ""},
      {4.999, ""},
      {-4.999, ""},
      {5.0001, green},
      {-5.0001, yellow},
      {1e9, green},
      {-100.0, yellow},
      {std::numeric_limits<double>::infinity(), green},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(primbench::colour_prefix(c.pct), c.prefix) << c.pct;
}

TEST(Prettyprint, NanosecondsAndDeviationAtTheReferenceClock) {
  // 2 cycles at 660 MHz are 3.03 ns; against 1 cycle's 1.515 ns that is +100 %.
  EXPECT_EQ(report_line({2, 2, 2, 2, 2}, 1000 / 660.0),
            "\x1b[1;32m | median 2.00~0.00% (3.03 ns, 100% too much!)\x1b[0m\n");
  // "too much!" whatever the sign.
  EXPECT_EQ(report_line({0.5, 0.5, 0.5, 0.5, 0.5}, 1000 / 660.0),
            "\x1b[1;33m | median 0.50~0.00% (0.76 ns, -50% too much!)\x1b[0m\n");
  // The clock estimate's own line: no clock yet and no expected time.
  EXPECT_EQ(report_line({660, 660, 660, 660, 660}, 0.0, 0),
            "\x1b[1;32m | median 660.00~0.00% (inf ns, inf% too much!)\x1b[0m\n");
}

TEST(Budget, ParsedAtFullWidthAndRefusedBeyondIt) {
  EXPECT_EQ(primbench::largest_budget(), 4294967295u);
  struct {
    const char* text;
    std::optional<uint32_t> budget;
  } const cases[] = {
      {"1000000", 1000000u},
      {"0", 0u},
      {"abc", 0u},
      {"", 0u},
      {"12abc", 12u},
      {"2147483648", 2147483648u},
      {"4294967293", 4294967293u},
      {"4294967294", 4294967294u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(primbench::parse_budget(c.text), c.budget) << c.text;
}

// The stand-in counter steps 3,300,000 cycles a reading, so a 32-bit elapsed
// count skips past every value above 4,294,967,293 and would never pass the
// largest budget: each sample must still end, after 1,301 operations, on
// the 1,302nd reading of 4,296,600,000 cycles.
TEST(Budget, TheLargestBudgetEndsEverySample) {
  struct NeverEnds {};
  primbench::cycles = primbench::largest_budget();
  double samples[primbench::kSamples];
  uint32_t ops = 0;
  bool ended = true;
  try {
    primbench::sample(samples, primbench::Divisor::kWork, [&ops] {
      if (++ops > 100000) throw NeverEnds{};
      return 1u;
    });
  } catch (const NeverEnds&) {
    ended = false;
  }
  primbench::cycles = primbench::kDefaultBudget;
  ASSERT_TRUE(ended) << "a sample was still running after 100000 operations";
  EXPECT_EQ(ops, 5u * 1301);
  for (double s : samples) EXPECT_DOUBLE_EQ(s, 4296600000.0 / 1301);
}

// Readings of 3,300,000 cycles against a budget of twice that: the check
// that reads exactly the budget still runs an operation; the next ends.
TEST(Budget, ASampleEndsOnlyPastItsBudget) {
  primbench::cycles = 6600000;
  double samples[primbench::kSamples];
  uint32_t ops = 0;
  primbench::sample(samples, primbench::Divisor::kWork, [&ops] {
    ++ops;
    return 1u;
  });
  primbench::cycles = primbench::kDefaultBudget;
  EXPECT_EQ(ops, 5u * 2);
  for (double s : samples) EXPECT_DOUBLE_EQ(s, 9900000.0 / 2);
}
