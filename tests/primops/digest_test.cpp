// CRC-32 against a bitwise reference and the catalogue check value;
// SHA-256 against the FIPS 180-4 examples and OpenSSL.
#include <openssl/sha.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "primops.h"

namespace {

uint32_t crc_bitwise(const uint8_t* p, size_t len) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; ++i) {
    crc ^= static_cast<uint32_t>(p[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

std::vector<uint8_t> test_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x12345678u;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 23);
  }
  return v;
}

using Digest = std::array<uint8_t, 32>;

// The digest bytes: H0..H7 most significant byte first, state[7] down to state[0].
Digest digest_of(const sha256_ctx& ctx) {
  Digest d{};
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 4; ++b) d[4 * i + b] = static_cast<uint8_t>(ctx.state[7 - i] >> (24 - 8 * b));
  return d;
}

Digest ours(const uint8_t* p, size_t len, size_t piece) {
  sha256_ctx ctx;
  EXPECT_EQ(sha256_init(&ctx), 0);
  for (size_t off = 0; off < len || (len == 0 && off == 0); off += piece) {
    const size_t n = std::min(piece, len - off);
    sha256_input(&ctx, p + off, static_cast<uint32_t>(n));
    if (len == 0) break;
  }
  sha256_done(&ctx);
  return digest_of(ctx);
}

Digest openssl(const uint8_t* p, size_t len) {
  Digest d{};
  SHA256(p, len, d.data());
  return d;
}

std::string hex(const Digest& d) {
  std::string s;
  for (uint8_t b : d) {
    static const char kHex[] = "0123456789abcdef";
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

}  // namespace

TEST(Crc32, TableAndCheckValues) {
  EXPECT_EQ(crc32_tab[0], 0u);
  EXPECT_EQ(crc32_tab[1], 0x04C11DB7u);
  EXPECT_EQ(crc32_tab[255], 0xB1F740B4u);
  for (uint32_t i = 0; i < 256; ++i) {
    // One byte through the register from zero gives the table entry.
    uint32_t c = i << 24;
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    ASSERT_EQ(crc32_tab[i], c) << i;
  }
  const char* check = "123456789";
  EXPECT_EQ(crc32a(reinterpret_cast<const uint8_t*>(check), 9, crc32_tab), 0x0376E6E7u);
  const uint8_t zero = 0;
  EXPECT_EQ(crc32a(&zero, 1, crc32_tab), 0x4E08BFB4u);
}

TEST(Crc32, MatchesBitwiseReferenceAtEveryOffset) {
  const auto data = test_bytes(2100);
  for (size_t off = 0; off < 8; ++off)
    for (size_t len : {1u, 2u, 3u, 31u, 32u, 33u, 255u, 1024u, 2048u})
      ASSERT_EQ(crc32a(data.data() + off, static_cast<int>(len), crc32_tab), crc_bitwise(data.data() + off, len))
          << off << " " << len;
}

TEST(Crc32, NonPositiveLengthReadsNothing) {
  EXPECT_EQ(crc32a(nullptr, 0, crc32_tab), 0xFFFFFFFFu);
  EXPECT_EQ(crc32a(nullptr, -1, crc32_tab), 0xFFFFFFFFu);
}

TEST(Sha256, FipsExamples) {
  struct {
    std::string msg;
    const char* digest;
  } const cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.msg.data());
    EXPECT_EQ(hex(ours(p, c.msg.size(), c.msg.size() + 1)), c.digest) << c.msg.size();
  }
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_input(&ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
  sha256_done(&ctx);
  EXPECT_EQ(ctx.state[7], 0xBA7816BFu);
  EXPECT_EQ(ctx.state[0], 0xF20015ADu);
}

TEST(Sha256, EveryLengthAroundThePaddingAndEveryFeedMatchesOpenSSL) {
  const auto data = test_bytes(700);
  for (size_t len = 0; len <= 300; ++len)
    for (size_t piece : {1u, 7u, 55u, 56u, 63u, 64u, 65u, 1000u})
      ASSERT_EQ(hex(ours(data.data(), len, piece)), hex(openssl(data.data(), len))) << len << " " << piece;
  for (size_t len : {447u, 511u, 512u, 513u, 700u})
    ASSERT_EQ(hex(ours(data.data(), len, 64)), hex(openssl(data.data(), len))) << len;
}

TEST(Sha256, InitLeavesTheBufferAndEmptyInputChangesNothing) {
  sha256_ctx ctx;
  std::memset(&ctx, 0x5A, sizeof ctx);
  ASSERT_EQ(sha256_init(&ctx), 0);
  for (uint8_t b : ctx.buf) ASSERT_EQ(b, 0x5A);
  EXPECT_EQ(ctx.idx, 0);
  EXPECT_EQ(ctx.count, 0u);
  EXPECT_EQ(ctx.state[0], 0x5BE0CD19u);
  EXPECT_EQ(ctx.state[7], 0x6A09E667u);
  sha256_ctx before = ctx;
  sha256_input(&ctx, nullptr, 0);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
  static_assert(sizeof(sha256_ctx) == 112);
}
