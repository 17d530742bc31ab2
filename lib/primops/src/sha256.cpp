// SHA-256 (FIPS 180-4) over a caller-owned context. The chaining words are
// kept in reverse order: state[0] = H7 ... state[7] = H0.
#include <cstring>

#include "internal.h"

using namespace primops;

#define SHA256_K                                                                                                       \
  0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u, 0xd807aa98u, \
      0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u,          \
      0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u,          \
      0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u,          \
      0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u,          \
      0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,          \
      0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u, 0x748f82eeu,          \
      0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u

namespace {

constexpr uint32_t kInitialState[8] = {
    0x5be0cd19u, 0x1f83d9abu, 0x9b05688cu, 0x510e527fu, 0xa54ff53au, 0x3c6ef372u, 0xbb67ae85u, 0x6a09e667u,
};

// The message length in bits fills the last eight bytes of the final block, 56 to 63.
constexpr int kLengthAt = 56;

uint32_t big_endian_word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

void put_big_endian(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

uint32_t big_sigma0(uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
uint32_t big_sigma1(uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
uint32_t small_sigma0(uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
uint32_t small_sigma1(uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

// One compression of ctx->buf, unrolled into straight-line code.
[[gnu::always_inline]] inline void compress(sha256_ctx* ctx, const uint32_t* K) {
  uint32_t w[64];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) w[i] = big_endian_word(ctx->buf + 4 * i);
#pragma GCC unroll 48
  for (int i = 16; i < 64; ++i) w[i] = small_sigma1(w[i - 2]) + w[i - 7] + small_sigma0(w[i - 15]) + w[i - 16];

  uint32_t a = ctx->state[7], b = ctx->state[6], c = ctx->state[5], d = ctx->state[4];
  uint32_t e = ctx->state[3], f = ctx->state[2], g = ctx->state[1], h = ctx->state[0];
#pragma GCC unroll 64
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + big_sigma1(e) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    const uint32_t t2 = big_sigma0(a) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  ctx->state[7] += a;
  ctx->state[6] += b;
  ctx->state[5] += c;
  ctx->state[4] += d;
  ctx->state[3] += e;
  ctx->state[2] += f;
  ctx->state[1] += g;
  ctx->state[0] += h;
}

void clear(uint8_t* p, int n) {
  while (n-- > 0) *p++ = 0;
}

}  // namespace

#ifdef PRIMOPS_PLAINC
// The plain build exports neither the compression nor its constants.
namespace {
const uint32_t round_constants[64] = {SHA256_K};
[[gnu::noinline]] void run_block(sha256_ctx* ctx) { compress(ctx, round_constants); }
}  // namespace
#else
uint32_t sha256_round_constants[64] = {SHA256_K};  // declared extern "C" in primops.h

extern "C" void sha256_run(sha256_ctx* ctx, const uint32_t* K) { compress(ctx, K); }

namespace {
void run_block(sha256_ctx* ctx) { sha256_run(ctx, sha256_round_constants); }
}  // namespace
#endif

extern "C" {

int sha256_init(sha256_ctx* ctx) {
  for (int i = 0; i < 8; ++i) ctx->state[i] = kInitialState[i];
  ctx->count = 0;
  ctx->idx = 0;
  return 0;
}

void sha256_input(sha256_ctx* ctx, const uint8_t* data, uint32_t len) {
  ctx->count += len;
  int idx = ctx->idx;
  while (len > 0) {
    const uint32_t room = 64u - static_cast<uint32_t>(idx);
    const uint32_t take = len < room ? len : room;
    memcpy(ctx->buf + idx, data, take);
    data += take;
    idx += static_cast<int>(take);
    len -= take;
    __builtin_prefetch(data + 0x40);
    __builtin_prefetch(data + 0x60);
    if (idx == 64) {
      run_block(ctx);
      idx = 0;
    }
  }
  ctx->idx = idx;
}

void sha256_done(sha256_ctx* ctx) {
  int idx = ctx->idx;
  ctx->buf[idx++] = 0x80;
  if (idx > kLengthAt) {
    clear(ctx->buf + idx, 64 - idx);
    run_block(ctx);
    idx = 0;
  }
  clear(ctx->buf + idx, kLengthAt - idx);
  const auto lo = static_cast<uint32_t>(ctx->count);
  const auto hi = static_cast<uint32_t>(ctx->count >> 32);
  put_big_endian(ctx->buf + kLengthAt, hi << 3 | lo >> 29);
  put_big_endian(ctx->buf + kLengthAt + 4, lo << 3);
  run_block(ctx);
}

}  // extern "C"
