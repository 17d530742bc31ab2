// swapbits without the DSP extension: swap bits, pairs and nibbles, then bytes.
#include "internal.h"

extern "C" uint32_t swapbits(uint32_t x) {
  x = ((x & 0x55555555u) << 1) | ((x >> 1) & 0x55555555u);
  x = ((x & 0x33333333u) << 2) | ((x >> 2) & 0x33333333u);
  x = ((x & 0x0F0F0F0Fu) << 4) | ((x >> 4) & 0x0F0F0F0Fu);
  return primops::swap_bytes(x);
}
