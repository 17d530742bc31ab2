// The benchmark's frame: budget, test buffer, clock estimate, statistics
// and the report line.
#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "primbench.h"

extern "C" long qba_getrandom(void) { return random(); }

namespace primbench {

uint32_t cycles = kDefaultBudget;
uint32_t cpuhz = 0;
alignas(16) uint8_t nzarray[kBufferSize];

namespace {

constexpr const char* kGreen = "\x1b[1;32m";
constexpr const char* kYellow = "\x1b[1;33m";
constexpr long kEstimateMicros = 5001;

int ascending(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  return x > y ? 1 : x < y ? -1 : 0;
}

long micros_between(const timeval& from, const timeval& to) {
  return (to.tv_sec - from.tv_sec) * 1000000L + (to.tv_usec - from.tv_usec);
}

}  // namespace

uint32_t elapsed_since(uint32_t start) { return (qba_getcount() - start) * qba_cycles_per_count; }

uint32_t largest_budget() { return UINT32_MAX; }

std::optional<uint32_t> parse_budget(const char* text) {
  long long value = 0;
  if (std::sscanf(text, "%lld", &value) != 1) return 0;
  if (value < 0 || value > static_cast<long long>(largest_budget())) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Green when slower than expected by more than the threshold, yellow when faster.
const char* colour_prefix(double pct) {
  if (pct > kColourThreshold) return kGreen;
  if (pct < -kColourThreshold) return kYellow;
  return "";
}

double prettyprint(double samples[kSamples], double expected_ns) {
  std::qsort(samples, kSamples, sizeof samples[0], ascending);
  const double m = samples[kSamples / 2];
  double squares = 0;
  for (int i = 0; i < kSamples; ++i) squares += (samples[i] - m) * (samples[i] - m);
  const double spread = squares / (m * kSamples) * 100;
  const double ns = m * 1000000000.0 / static_cast<double>(cpuhz);
  const double pct = (ns / expected_ns - 1) * 100;
  std::printf("%s", colour_prefix(pct));
  std::printf(" | median %3.2lf~%.2lf%% (%3.2lf ns, %.0lf%% too much!)\x1b[0m\n", m, spread, ns, pct);
  return m;
}

uint32_t esthz() {
  double samples[kSamples];
  for (double& s : samples) {
    timeval first{}, now{};
    gettimeofday(&first, nullptr);
    const uint32_t start = qba_getcount();
    do gettimeofday(&now, nullptr);
    while (micros_between(first, now) < kEstimateMicros);
    s = static_cast<double>(elapsed_since(start)) / 5000.0;
  }
  std::printf("cpu freq (hz)");
  const double mhz = prettyprint(samples, 0.0);
  return static_cast<uint32_t>(mhz * 1000000.0);
}

namespace {

void fill_buffer() {
  std::printf("filling nzarray with random (");
  auto* words = reinterpret_cast<uint32_t*>(nzarray);
  const uint8_t* end = nzarray + 0x7FFFFF;
  for (int i = 0; reinterpret_cast<const uint8_t*>(words + i) < end; ++i) {
    const long r = qba_getrandom();
    words[i] = static_cast<uint32_t>(r);
    if (i < 5) std::printf("0x%08lx ", r);
  }
}

bool little_endian() {
  const int one = 1;
  return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc > 1) {
    const auto budget = parse_budget(argv[1]);
    if (!budget) {
      std::fprintf(stderr, "primbench: budget %s out of range: 0 to %lu cycles\n", argv[1],
                   static_cast<unsigned long>(largest_budget()));
      return 1;
    }
    cycles = *budget;
  }
  fill_buffer();
  std::puts("...)\nestimation of mhz");
  cpuhz = esthz();
  std::puts("prepare --- done.\n");
  std::printf("test primops v14. We are %s-endian.\n", little_endian() ? "little" : "big");
  std::printf("working on: %lu mhz. %lu cycles. %d runs [typical sizes %d < %d < %d < %d]\n",
              static_cast<unsigned long>(cpuhz / 1000000), static_cast<unsigned long>(cycles), kSamples, 4096, 131072,
              1048576, 4194304);
  run_tests();
  std::puts("\n--- done.");
  return 0;
}

}  // namespace primbench
