// bex in plain code, with the results of the accumulator form: a 64-bit
// window (upper word older), fields taken from the upper word while the
// next unread bit lies there, then the next input word shifts in. The word
// read when the pointer reaches in_end is never used.
#include "internal.h"

extern "C" void bex(const uint8_t* widths, uint32_t* out, const uint32_t* in, const uint32_t* in_end) {
  uint64_t window = in[0];
  int pos = 31;  // the window's next unread bit; 63 is its top
  const uint32_t* next = in + 1;
  for (;;) {
    do {
      const int w = ((*widths++ - 1) & 31) + 1;
      const uint64_t field = window >> (pos - w + 1);
      *out++ = static_cast<uint32_t>(w == 32 ? field : field & ((1u << w) - 1));
      pos -= w;
    } while (pos >= 32);
    const uint32_t word = *next++;
    if (next == in_end) return;
    window = (window << 32) | word;
    pos += 32;
  }
}
