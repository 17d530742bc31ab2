// A cycle counter that advances by a fixed step on every read: the box's
// counting rate (one count every two CPU cycles) with time replaced by the
// number of reads. The step is PRIMBENCH_COUNTER_STEP counts, 1,650,000 by
// default: two reads around the clock estimate's 5 ms then read as 660 MHz.
#include <cstdlib>

#include "qba.h"

namespace {

constexpr uint32_t kDefaultStep = 1650000;

uint32_t step() {
  static const uint32_t value = [] {
    const char* text = std::getenv("PRIMBENCH_COUNTER_STEP");
    return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : kDefaultStep;
  }();
  return value;
}

uint32_t count = 0;

}  // namespace

extern "C" const uint32_t qba_cycles_per_count = 2;

extern "C" uint32_t qba_getcount(void) {
  count += step();
  return count;
}
