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

// A register's bytes split into even and odd ones, each in a 16-bit lane:
// a lane takes two bytes a word, so 128 words fit before it could carry
// into its neighbour (128 * 2 * 255 < 65536).
using word = unsigned long;
constexpr size_t kStride = sizeof(word);
constexpr word kEvenBytes = static_cast<word>(0x00FF00FF00FF00FFull);
constexpr word kLaneMask = static_cast<word>(0x0000FFFF0000FFFFull);
constexpr size_t kWordsPerFold = 128;

uint32_t fold_lanes(word lanes) {
  word pairs = (lanes & kLaneMask) + ((lanes >> 16) & kLaneMask);
  uint32_t total = 0;
  for (size_t shift = 0; shift < 8 * sizeof(word); shift += 32) total += static_cast<uint32_t>(pairs >> shift);
  return total;
}

// data lies on a word boundary.
uint32_t sum_strides(const unsigned char* data, size_t strides) {
  uint32_t sum = 0;
  while (strides > 0) {
    const size_t n = strides < kWordsPerFold ? strides : kWordsPerFold;
    word lanes = 0;
    for (size_t i = 0; i < n; ++i) {
      word w;
      memcpy(&w, static_cast<const unsigned char*>(__builtin_assume_aligned(data + i * kStride, kStride)), sizeof w);
      lanes += (w & kEvenBytes) + ((w >> 8) & kEvenBytes);
    }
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
