/*
 * Computes MD5 digests of data that arrives in pieces of whatever length. md5_append counts the
 * message bits, keeps an unfinished block in buf and hands each full 64-byte block to
 * process_block, which folds it into abcd. md5_finish sends the padding and the length through
 * that same path, then writes abcd out as bytes. A state has to go through md5_init first and
 * again before it serves another message. The one-shot functions keep their state on the stack,
 * and the hexadecimal forms print the binary digest.
 */
#include "md5.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Lets an aligned block be read in place without breaking aliasing rules.
typedef uint32_t __attribute__((may_alias)) aliased_word;

constexpr uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Needs s from 1 to 31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Works as a bitwise choice: where a bit of x is 1 the result takes y's bit, elsewhere z's. In g
// it is z that chooses, between x and y.
inline uint32_t f(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t g(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t h(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t i(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// One step: only a changes, and the sums wrap modulo 2^32 as the algorithm requires. gg, hh and ii
// differ from it just in the mixing function.
inline void ff(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + rotl(a + f(b, c, d) + x + t, s);
}
inline void gg(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + rotl(a + g(b, c, d) + x + t, s);
}
inline void hh(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + rotl(a + h(b, c, d) + x + t, s);
}
inline void ii(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + rotl(a + i(b, c, d) + x + t, s);
}

// Each byte is widened before its shift, because a byte of 0x80 or more shifted left by 24 would
// not fit a signed int. Bytes 01 02 03 04 give 0x04030201 on either byte order.
inline uint32_t load_le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// The message words of one block: in place when the block is aligned and
// the CPU is little-endian, else decoded into the caller's array.
const aliased_word* block_words(const unsigned char* data, uint32_t copy[16]) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The returned pointer may point into the caller's data, so it is good only as long as that data
  // stays unchanged.
  if ((reinterpret_cast<uintptr_t>(data) & 3) == 0) return reinterpret_cast<const aliased_word*>(data);
#endif
  for (int n = 0; n < 16; ++n) copy[n] = load_le32(data + 4 * n);
  return copy;
}

// Reads exactly 64 bytes. The 64 steps run in four rounds of 16, and each round uses every message
// word once, in its own order.
void process_block(md5_state* st, const unsigned char* data) {
  uint32_t copy[16];
  const aliased_word* x = block_words(data, copy);
  uint32_t a = st->abcd[0], b = st->abcd[1], c = st->abcd[2], d = st->abcd[3];

  // The argument order rotates from step to step, so the value just computed is the next step's
  // second argument. Each step needs the one before it, and the lines cannot be reordered.
  ff(a, b, c, d, x[0], 7, 0xd76aa478);
  ff(d, a, b, c, x[1], 12, 0xe8c7b756);
  ff(c, d, a, b, x[2], 17, 0x242070db);
  ff(b, c, d, a, x[3], 22, 0xc1bdceee);
  ff(a, b, c, d, x[4], 7, 0xf57c0faf);
  ff(d, a, b, c, x[5], 12, 0x4787c62a);
  ff(c, d, a, b, x[6], 17, 0xa8304613);
  ff(b, c, d, a, x[7], 22, 0xfd469501);
  ff(a, b, c, d, x[8], 7, 0x698098d8);
  ff(d, a, b, c, x[9], 12, 0x8b44f7af);
  ff(c, d, a, b, x[10], 17, 0xffff5bb1);
  ff(b, c, d, a, x[11], 22, 0x895cd7be);
  ff(a, b, c, d, x[12], 7, 0x6b901122);
  ff(d, a, b, c, x[13], 12, 0xfd987193);
  ff(c, d, a, b, x[14], 17, 0xa679438e);
  ff(b, c, d, a, x[15], 22, 0x49b40821);

  gg(a, b, c, d, x[1], 5, 0xf61e2562);
  gg(d, a, b, c, x[6], 9, 0xc040b340);
  gg(c, d, a, b, x[11], 14, 0x265e5a51);
  gg(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  gg(a, b, c, d, x[5], 5, 0xd62f105d);
  gg(d, a, b, c, x[10], 9, 0x02441453);
  gg(c, d, a, b, x[15], 14, 0xd8a1e681);
  gg(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  gg(a, b, c, d, x[9], 5, 0x21e1cde6);
  gg(d, a, b, c, x[14], 9, 0xc33707d6);
  gg(c, d, a, b, x[3], 14, 0xf4d50d87);
  gg(b, c, d, a, x[8], 20, 0x455a14ed);
  gg(a, b, c, d, x[13], 5, 0xa9e3e905);
  gg(d, a, b, c, x[2], 9, 0xfcefa3f8);
  gg(c, d, a, b, x[7], 14, 0x676f02d9);
  gg(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  hh(a, b, c, d, x[5], 4, 0xfffa3942);
  hh(d, a, b, c, x[8], 11, 0x8771f681);
  hh(c, d, a, b, x[11], 16, 0x6d9d6122);
  hh(b, c, d, a, x[14], 23, 0xfde5380c);
  hh(a, b, c, d, x[1], 4, 0xa4beea44);
  hh(d, a, b, c, x[4], 11, 0x4bdecfa9);
  hh(c, d, a, b, x[7], 16, 0xf6bb4b60);
  hh(b, c, d, a, x[10], 23, 0xbebfbc70);
  hh(a, b, c, d, x[13], 4, 0x289b7ec6);
  hh(d, a, b, c, x[0], 11, 0xeaa127fa);
  hh(c, d, a, b, x[3], 16, 0xd4ef3085);
  hh(b, c, d, a, x[6], 23, 0x04881d05);
  hh(a, b, c, d, x[9], 4, 0xd9d4d039);
  hh(d, a, b, c, x[12], 11, 0xe6db99e5);
  hh(c, d, a, b, x[15], 16, 0x1fa27cf8);
  hh(b, c, d, a, x[2], 23, 0xc4ac5665);

  ii(a, b, c, d, x[0], 6, 0xf4292244);
  ii(d, a, b, c, x[7], 10, 0x432aff97);
  ii(c, d, a, b, x[14], 15, 0xab9423a7);
  ii(b, c, d, a, x[5], 21, 0xfc93a039);
  ii(a, b, c, d, x[12], 6, 0x655b59c3);
  ii(d, a, b, c, x[3], 10, 0x8f0ccc92);
  ii(c, d, a, b, x[10], 15, 0xffeff47d);
  ii(b, c, d, a, x[1], 21, 0x85845dd1);
  ii(a, b, c, d, x[8], 6, 0x6fa87e4f);
  ii(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  ii(c, d, a, b, x[6], 15, 0xa3014314);
  ii(b, c, d, a, x[13], 21, 0x4e0811a1);
  ii(a, b, c, d, x[4], 6, 0xf7537e82);
  ii(d, a, b, c, x[11], 10, 0xbd3af235);
  ii(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  ii(b, c, d, a, x[9], 21, 0xeb86d391);

  // The block's result is added to the old chaining values rather than replacing them, so a, b, c
  // and d must be copies up to here.
  st->abcd[0] += a;
  st->abcd[1] += b;
  st->abcd[2] += c;
  st->abcd[3] += d;
}

}  // namespace

extern "C" {

// buf is left unset: a count of zero says that none of its bytes are in use.
void md5_init(md5_state* state) {
  state->count[0] = state->count[1] = 0;
  std::memcpy(state->abcd, kInit, sizeof kInit);
}

void md5_append(md5_state* state, const void* data, int length) {
  if (length <= 0) return;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t left = static_cast<size_t>(length);
  // The fill of buf is not stored but derived from the bit count. After 100 bytes the count is
  // 800, and 100 & 63 gives 36 bytes waiting.
  size_t offset = (state->count[0] >> 3) & 63;
  uint32_t bits = static_cast<uint32_t>(length) << 3;

  // These are the three top bits that the shift by 3 drops from the low word. A length of 2^29
  // bytes adds 0 to the low word and 1 to the high one.
  state->count[1] += static_cast<uint32_t>(length) >> 29;
  state->count[0] += bits;
  // A sum smaller than what was added has wrapped: 0xFFFFFFF8 plus 16 leaves 8, so one is carried.
  if (state->count[0] < bits) state->count[1]++;

  if (offset) {
    // Tops up the waiting block first. With 60 bytes waiting and 10 new ones, 4 complete the block
    // and the other 6 end up at the start of buf.
    size_t take = offset + left > 64 ? 64 - offset : left;
    std::memcpy(state->buf + offset, p, take);
    if (offset + take < 64) return;
    p += take;
    left -= take;
    process_block(state, state->buf);
  }
  // Full blocks are hashed straight from the caller's data, without passing through buf.
  for (; left >= 64; p += 64, left -= 64) process_block(state, p);
  if (left) std::memcpy(state->buf, p, left);
}

void md5_finish(md5_state* state, unsigned char digest[16]) {
  static const unsigned char pad[64] = {0x80};
  unsigned char length[8];
  // The length is saved before padding, because md5_append counts the padding bytes too.
  store_le32(length, state->count[0]);
  store_le32(length + 4, state->count[1]);
  // Pad to 56 bytes modulo 64: one to sixty-four bytes.
  int used = static_cast<int>((state->count[0] >> 3) & 63);
  // With 55 bytes used this adds 1 byte, with 56 it adds 64 and with 0 it adds 56. The 8 length
  // bytes then complete a block, so nothing is left waiting in buf when abcd is read.
  md5_append(state, pad, ((55 - used) & 63) + 1);
  md5_append(state, length, 8);
  for (int n = 0; n < 4; ++n) store_le32(digest + 4 * n, state->abcd[n]);
}

void md5_utils_init(md5_state* state) { md5_init(state); }

void md5_utils_append(md5_state* state, const void* data, int length) { md5_append(state, data, length); }

void md5_utils_finish_bin(md5_state* state, unsigned char digest[16]) { md5_finish(state, digest); }

char* md5_utils_finish(md5_state* state, char** hex) {
  unsigned char digest[MD5_DIGEST_SIZE];
  md5_finish(state, digest);
  // *hex must be null or a malloc'd string, so a caller has to set it before the first use.
  std::free(*hex);
  *hex = static_cast<char*>(std::malloc(MD5_HEX_DIGEST_LENGTH + 1));
  if (!*hex) return nullptr;
  // Each call writes two digits and a terminator that the next call overwrites; the last one lands
  // at index 32, hence the extra byte allocated.
  for (int n = 0; n < MD5_DIGEST_SIZE; ++n) std::snprintf(*hex + 2 * n, 3, "%02X", digest[n]);
  return *hex;
}

void md5_utils_calculate_bin(unsigned char digest[16], const void* data, int length) {
  md5_state state;
  md5_init(&state);
  md5_append(&state, data, length);
  md5_finish(&state, digest);
}

char* md5_utils_calculate(char** hex, const void* data, int length) {
  md5_state state;
  md5_init(&state);
  md5_append(&state, data, length);
  return md5_utils_finish(&state, hex);
}

int md5_utils_is_hex_digest(const char* text) {
  if (!text) return 0;
  for (int n = 0; n < MD5_HEX_DIGEST_LENGTH; ++n) {
    char c = text[n];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    // A terminator is no hexadecimal digit, so a shorter text is refused here before anything past
    // its end is read.
    if (!hex) return 0;
  }
  return text[MD5_HEX_DIGEST_LENGTH] == '\0';
}

}  // extern "C"
