// The 32-bit byte sum of the firmware file's parts. The "CHK" pass adds
// every byte of the file to it beside the SHA-1, so it must cost far less
// than the digest: whole machine words (or SSE2 vectors) are summed at a
// time, with the plain byte loop for the head and tail.
#include "fw_verify.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

uint32_t sum_bytes(const unsigned char* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return sum;
}

#if defined(__SSE2__)

constexpr size_t kStride = 16;

// psadbw against zero adds each half of a 16-byte vector into a 64-bit
// lane, which no file length can overflow.
uint32_t sum_strides(const unsigned char* data, size_t strides) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  for (size_t i = 0; i < strides; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i * kStride));
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(v, zero));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(lanes)) +
         static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
}

#else

// Four bytes a word: each word adds its even bytes into two 16-bit lanes
// (w & 0x00FF00FF) and itself shifted down by a byte (b1 + b2 << 8 +
// b3 << 16). Neither can carry out of place within 256 words, and the
// four byte sums come apart again from the two (fold_lanes).
constexpr size_t kStride = 4;
constexpr size_t kWordsPerFold = 256;
constexpr uint32_t kEvenBytes = 0x00FF00FFu;

struct word_lanes {
  uint32_t even = 0;
  uint32_t shifted = 0;
  void add(const unsigned char* at) {
    uint32_t w;
    memcpy(&w, __builtin_assume_aligned(at, kStride), sizeof w);
    even += w & kEvenBytes;
    shifted += w >> 8;
  }
};

uint32_t fold_lanes(const word_lanes& l) {
  const uint32_t b0 = l.even & 0xFFFF, b2 = l.even >> 16;
  const uint32_t odd = l.shifted - (b2 << 8);  // b1 + b3 << 16
  return b0 + b2 + (odd & 0xFFFF) + (odd >> 16);
}

// data lies on a word boundary.
uint32_t sum_strides(const unsigned char* data, size_t strides) {
  uint32_t sum = 0;
  while (strides > 0) {
    const size_t n = strides < kWordsPerFold ? strides : kWordsPerFold;
    word_lanes lanes;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
      lanes.add(data + i * kStride);
      lanes.add(data + (i + 1) * kStride);
      lanes.add(data + (i + 2) * kStride);
      lanes.add(data + (i + 3) * kStride);
    }
    for (; i < n; ++i) lanes.add(data + i * kStride);
    sum += fold_lanes(lanes);
    data += n * kStride;
    strides -= n;
  }
  return sum;
}

#endif

}  // namespace

extern "C" void fw_checksum_block(const unsigned char* data, int length, uint32_t* sum) {
  if (length <= 0) return;
  size_t n = static_cast<size_t>(length);
  size_t head = (kStride - reinterpret_cast<uintptr_t>(data) % kStride) % kStride;
  if (head > n) head = n;
  uint32_t total = sum_bytes(data, head);
  data += head;
  n -= head;
  const size_t strides = n / kStride;
  total += sum_strides(data, strides);
  total += sum_bytes(data + strides * kStride, n - strides * kStride);
  *sum += total;
}
