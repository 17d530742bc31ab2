// Word-level bit functions and the 64-by-32 division for a core whose
// divider only takes 32-bit operands.
#include "internal.h"

using namespace primops;

namespace {

constexpr uint32_t kDigit = 0x10000;

// One 16-bit quotient digit of num / d (num < d * 0x10000, d >= 0x10000):
// estimate from the divisor's upper half, never too small, then correct.
uint32_t quotient_digit(uint64_t num, uint32_t d) {
  const uint32_t dh = d >> 16;
  const auto top = static_cast<uint32_t>(num >> 16);
  uint32_t e = (top >> 16) == dh ? 0xFFFFu : top / dh;
  while (static_cast<uint64_t>(e) * d > num) --e;
  return e;
}

uint64_t divide_by_short(uint32_t hi, uint32_t lo, uint32_t d, uint32_t* rem) {
  uint32_t r = 0;
  uint32_t q = 0;
  const uint32_t digits[4] = {hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF};
  uint64_t quotient = 0;
  for (uint32_t digit : digits) {
    const uint32_t part = (r << 16) | digit;
    q = part / d;
    r = part % d;
    quotient = (quotient << 16) | q;
  }
  *rem = r;
  return quotient;
}

uint64_t divide_by_long(uint32_t hi, uint32_t lo, uint32_t d, uint32_t* rem) {
  const uint32_t q_hi = hi / d;
  uint64_t r = hi % d;
  const uint64_t upper = (r << 16) | (lo >> 16);
  const uint32_t e1 = quotient_digit(upper, d);
  r = ((upper - static_cast<uint64_t>(e1) * d) << 16) | (lo & 0xFFFF);
  const uint32_t e0 = quotient_digit(r, d);
  *rem = static_cast<uint32_t>(r - static_cast<uint64_t>(e0) * d);
  return (static_cast<uint64_t>(q_hi) << 32) | (e1 << 16) | e0;
}

}  // namespace

extern "C" {

uint32_t mips32_QXswapBytesUint32(uint32_t x) { return swap_bytes(x); }

// Zero is split off because __builtin_clz(0) is undefined.
int mips32_QXlog2(uint32_t x) { return x == 0 ? -1 : 31 - __builtin_clz(x); }

uint32_t mips32_QXmovn(uint32_t a, uint32_t b, uint32_t c) { return c != 0 ? a : b; }

uint32_t getbit(const uint32_t* words, uint32_t n) { return rotr(words[n >> 5], n) & 1u; }

uint32_t setbit(uint32_t* words, uint32_t n, uint32_t v) {
  const uint32_t w = rotl((rotr(words[n >> 5], n) & ~1u) | (v & 1u), n);
  words[n >> 5] = w;
  return w;
}

uint64_t QXu64divu32(uint64_t num, uint32_t* rem, uint32_t d) {
  const auto hi = static_cast<uint32_t>(num >> 32);
  const auto lo = static_cast<uint32_t>(num);
  uint32_t r = 0;
  uint64_t q = num;
  if (d == 1)
    r = 0;
  else if (d < kDigit)
    q = divide_by_short(hi, lo, d, &r);
  else
    q = divide_by_long(hi, lo, d, &r);
  if (rem) *rem = r;
  return q;
}

}  // extern "C"
