// Memory wrappers: byte loops over the unaligned head and the short tail,
// block kernels for the aligned middle. Lengths are signed; a length of 0
// or less does nothing.
#include "internal.h"

extern "C" void* memset(void*, int, size_t);

using namespace primops;

namespace {

uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }
const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }

void copy_up(uint8_t* d, const uint8_t* s, int n) {
  while (n-- > 0) *d++ = *s++;
}
void copy_down(uint8_t* d_end, const uint8_t* s_end, int n) {
  while (n-- > 0) *--d_end = *--s_end;
}

}  // namespace

extern "C" {

void s_a_memcpy(void* dst, const void* src, int len) {
  uint8_t* d = bytes(dst);
  const uint8_t* s = bytes(src);
  for (int i = 0; i < len / 4; ++i, d += 4, s += 4) store_word(d, load_word(s));
}

void s_a_memcpy_decr(void* dst, const void* src, int len) {
  uint8_t* d = bytes(dst) + (len & ~3);
  const uint8_t* s = bytes(src) + (len & ~3);
  for (int i = 0; i < len / 4; ++i) {
    d -= 4;
    s -= 4;
    store_word(d, load_word(s));
  }
}

void* memcpy_decr(void* dst, const void* src, int len) {
  if (len <= 0) return dst;
  uint8_t* d = bytes(dst) + len;
  const uint8_t* s = bytes(src) + len;
  int n = len;
  for (; n > 0 && !block_aligned(d); --n) *--d = *--s;
  if (addr(s) < addr(d) + n && addr(d) < addr(s) + 64) {
    // The destination end lies less than two lines above the source
    // end: claiming a destination line would destroy unread source.
    const int words = n & ~3;
    s_a_memcpy_decr(d - words, s - words, words);
    copy_down(d - words, s - words, n - words);
  } else if (n >= 2 * kBlock) {
    const int whole = n & ~static_cast<int>(kBlockMask);
    mips_memcopy_std_ua_decr(s, d, n / kBlock - 2);
    copy_down(d - whole, s - whole, n - whole);
  } else {
    copy_down(d, s, n);
  }
  return dst;
}

void* memcpy_(void* dst, const void* src, int len) {
  if (len <= 0 || src == dst) return dst;
  if (addr(src) < addr(dst) && addr(dst) < addr(src) + len) return memcpy_decr(dst, src, len);
  uint8_t* d = bytes(dst);
  const uint8_t* s = bytes(src);
  int n = len;
  for (; n > 0 && !block_aligned(d); --n) *d++ = *s++;
  if (addr(d) < addr(s) + n && addr(s) < addr(d) + 64) {
    // The source starts less than two lines above the destination.
    const int words = n & ~3;
    s_a_memcpy(d, s, words);
    copy_up(d + words, s + words, n - words);
  } else if (n >= 2 * kBlock) {
    const int whole = n & ~static_cast<int>(kBlockMask);
    if (word_aligned(s))
      mips_memcopy_std(s, d, n / kBlock - 2);
    else
      mips_memcopy_std_ua(s, d, n / kBlock - 2);
    copy_up(d + whole, s + whole, n - whole);
  } else {
    copy_up(d, s, n);
  }
  return dst;
}

void* memset_(void* dst, int c, int len) {
  if (len <= 0) return dst;
  const auto v = static_cast<uint8_t>(c);
  uint8_t* d = bytes(dst);
  int n = len;
  for (; n > 0 && !block_aligned(d); --n) *d++ = v;
  if (n >= 2 * kBlock) {
    const int whole = n & ~static_cast<int>(kBlockMask);
    mips_memset(pattern_of(c), d, n / kBlock - 2);
    d += whole;
    n -= whole;
  }
  for (; n > 0; --n) *d++ = v;
  return dst;
}

// Bytes compare as signed values: 0x80 orders below 0x7F.
int memcmp_(const void* a, const void* b, int len) {
  if (len <= 0) return 0;
  const auto* pa = static_cast<const int8_t*>(a);
  const auto* pb = static_cast<const int8_t*>(b);
  int n = len;
  for (; !block_aligned(pa); ++pa, ++pb) {
    if (*pa != *pb) return *pa - *pb;
    if (--n == 0) return 0;
  }
  if (n >= kBlock) {
    const uint8_t* hit =
        word_aligned(pb) ? mips_memcmp(pb, pa, n / kBlock - 1) : mips_memcmp_ua(pb, pa, n / kBlock - 1);
    const auto skipped = static_cast<int>(hit - bytes(pa));
    pa += skipped;
    pb += skipped;
    n -= skipped;
  }
  for (; n > 0; --n, ++pa, ++pb)
    if (*pa != *pb) return *pa - *pb;
  return 0;
}

#ifndef PRIMOPS_PORTABLE
// The C library's own names; not part of the portable host build, where
// they would replace the C library's functions for the whole program.
size_t strnlen(const char* s, size_t maxlen) { return static_cast<size_t>(strnlen_c(s, 0, static_cast<int>(maxlen))); }

void bzero(void* p, size_t len) { memset(p, 0, len); }
#endif

}  // extern "C"
