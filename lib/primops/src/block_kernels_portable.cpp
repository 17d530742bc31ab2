// The block kernels in plain code, for hosts without the MIPS assembly
// forms: the same block counts, alignment rules and results, no hints.
#include "internal.h"

using namespace primops;

namespace {

void copy_block(uint8_t* d, const uint8_t* s) {
  uint32_t w[8];
  for (int i = 0; i < 8; ++i) w[i] = load_word(s + 4 * i);
  for (int i = 0; i < 8; ++i) store_word(d + 4 * i, w[i]);
}

void fill_block(uint8_t* d, uint32_t pattern) {
  for (int i = 0; i < 8; ++i) store_word(d + 4 * i, pattern);
}

bool blocks_equal(const uint8_t* q, const uint8_t* p) {
  for (int i = 0; i < kBlock; i += 4)
    if (load_word(q + i) != load_word(p + i)) return false;
  return true;
}

}  // namespace

extern "C" {

void mips_memcopy_std_ua(const void* src, void* dst, int n) {
  const auto* s = static_cast<const uint8_t*>(src);
  auto* d = static_cast<uint8_t*>(dst);
  for (int i = 0; i < n + 2; ++i) copy_block(d + kBlock * i, s + kBlock * i);
}

void mips_memcopy_std(const void* src, void* dst, int n) { mips_memcopy_std_ua(src, dst, n); }

void mips_memcopy_std_ua_decr(const void* src_end, void* dst_end, int n) {
  const auto* s = static_cast<const uint8_t*>(src_end);
  auto* d = static_cast<uint8_t*>(dst_end);
  for (int i = 1; i <= n + 2; ++i) copy_block(d - kBlock * i, s - kBlock * i);
}

void mips_memset(uint32_t pattern, void* dst, int n) {
  auto* d = static_cast<uint8_t*>(dst);
  for (int i = 0; i < n + 2; ++i) fill_block(d + kBlock * i, pattern);
}

void mips_memset_fpu(uint32_t pattern, void* dst, int n) { mips_memset(pattern, dst, n); }
void mips_memset_ufpu(uint32_t pattern, void* dst, int n) { mips_memset(pattern, dst, n); }

void mips_hhblend(const void* src1, const void* src2, void* dst, int n) { hhblend(src1, src2, dst, kBlock * (n + 2)); }

const uint8_t* mips_memcmp_ua(const void* q, const void* p, int n) {
  const auto* a = static_cast<const uint8_t*>(q);
  const auto* b = static_cast<const uint8_t*>(p);
  for (int i = 0; i <= n; ++i, a += kBlock, b += kBlock)
    if (!blocks_equal(a, b)) return b;
  return b;
}

const uint8_t* mips_memcmp(const void* q, const void* p, int n) { return mips_memcmp_ua(q, p, n); }

const uint8_t* mips_strnlen_c(const void* p, uint32_t pattern, int n) {
  return scan_blocks(static_cast<const uint8_t*>(p), pattern, n);
}

}  // extern "C"
