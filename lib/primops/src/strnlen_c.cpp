// strnlen_c: index of the first byte equal to the low 8 bits of c, or len.
#include "internal.h"

using namespace primops;

extern "C" int strnlen_c(const void* s, int c, int len) {
  if (len <= 0) return len;
  const auto want = static_cast<uint8_t>(c);
  const auto* start = static_cast<const uint8_t*>(s);
  const uint8_t* p = start;
  int n = len;
  for (; !block_aligned(p); ++p) {
    if (*p == want) return static_cast<int>(p - start);
    if (--n == 0) return len;
  }
  if (n >= kBlock) {
#ifdef PRIMOPS_PLAINC
    const uint8_t* hit = scan_blocks(p, pattern_of(c), n / kBlock - 1);
#else
    const uint8_t* hit = mips_strnlen_c(p, pattern_of(c), n / kBlock - 1);
#endif
    n -= static_cast<int>(hit - p);
    p = hit;
  }
  for (; n > 0; --n, ++p)
    if (*p == want) return static_cast<int>(p - start);
  return len;
}
