// hhblend: the byte-wise truncating average of two sources, any length and
// alignment.
#include "internal.h"

extern "C" void hhblend(const void* src1, const void* src2, void* dst, int nbytes) {
  const auto* a = static_cast<const uint8_t*>(src1);
  const auto* b = static_cast<const uint8_t*>(src2);
  auto* d = static_cast<uint8_t*>(dst);
  for (int i = 0; i < nbytes; ++i) d[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
}
