// primbench: cycles per unit of the primitives library's timing kernels and
// primitives, against the expected figures at the 660 MHz reference clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "primops.h"
#include "qba.h"

namespace primbench {

constexpr uint32_t kDefaultBudget = 3000000;
constexpr int kSamples = 5;
constexpr size_t kBufferSize = 8388610;   // 8 MiB + 2: the largest unaligned test ends at its last byte
constexpr double kColourThreshold = 5.0;  // percent

extern uint32_t cycles;  // budget of one sample in CPU cycles
extern uint32_t cpuhz;   // estimated CPU clock, 0 until estimated
extern uint8_t nzarray[kBufferSize];

struct FunzRow {
  double expected_ns;
  primops_timing_kernel kernel;
};
extern const FunzRow funz[28];

// The budget from the command line: nullopt when the text is a number below
// zero or beyond the 32-bit budget; text that is no number reads as 0.
std::optional<uint32_t> parse_budget(const char* text);
// The largest budget: every 32-bit budget ends, since a sample's elapsed
// cycles are counted wider (Stopwatch).
uint32_t largest_budget();

const char* colour_prefix(double pct);
double prettyprint(double samples[kSamples], double expected_ns);
uint32_t esthz();

uint32_t elapsed_since(uint32_t start);

// A sample's elapsed cycles, counted 64 bits wide from successive readings
// of the 32-bit counter: however close the budget lies to 2^32 cycles, an
// operation that runs past the counter's wrap is still counted, and the
// sample ends. One operation may take up to a whole counter period.
class Stopwatch {
 public:
  Stopwatch() : last_(qba_getcount()) {}
  uint64_t elapsed() {
    const uint32_t now = qba_getcount();
    total_ += static_cast<uint64_t>(static_cast<uint32_t>(now - last_)) * qba_cycles_per_count;
    last_ = now;
    return total_;
  }

 private:
  uint32_t last_;
  uint64_t total_ = 0;
};

// What a sample's cycles are divided by: the units done, or the words
// (units / 4) for the byte-range tests.
enum class Divisor { kWork, kWords };

// Five samples of op, which returns the units it did. Each sample checks the
// budget before every operation; the operation that crosses it still counts.
template <typename Op>
void sample(double samples[kSamples], Divisor divisor, Op&& op) {
  for (int s = 0; s < kSamples; ++s) {
    uint32_t work = 0;
    Stopwatch clock;
    uint64_t elapsed;
    while ((elapsed = clock.elapsed()) <= cycles) work += op();
    const uint32_t by = divisor == Divisor::kWork ? work : work / 4;
    samples[s] = static_cast<double>(elapsed) / static_cast<double>(by);
  }
}

void run_tests();
int run(int argc, char** argv);

}  // namespace primbench
