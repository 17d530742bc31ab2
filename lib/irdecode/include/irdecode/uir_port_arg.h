// The receiver number of the two test programs' command line, read as the
// box reads it: strtol in base 10 into the box's 32-bit long (which is also
// what atoi gives there). A number beyond that range saturates, and is then
// refused like any other number but 0 and 1, instead of wrapping into 0 or 1
// on a build machine whose long is 64 bits wide.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace uir {

// The number as unsigned, as the programs compare it; text that is no
// number reads as 0.
inline uint32_t port_argument(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return static_cast<uint32_t>(INT32_MAX);
  if (value < INT32_MIN) return static_cast<uint32_t>(INT32_MIN);
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

}  // namespace uir
