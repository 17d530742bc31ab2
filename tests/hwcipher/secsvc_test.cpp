// The stand-in cipher service on its own: sessions, contexts with their own
// chaining state, the reversed key and IV order, its results, log and faults.
#include "cipher_rows.h"
#include "secsvc_sim.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using hwcipher_test::Bytes;
using hwcipher_test::random_bytes;
using hwcipher_test::software_crypt;

struct Params {
  uint8_t reserved0[8];
  int32_t session_idx;
  uint8_t reserved1[8];
};

using SessionFn = int (*)(Params*);
using InitFn = int (*)(uint32_t, const uint8_t*, int, const uint8_t*, int, uint8_t, uint32_t*);
using DataFn = int (*)(const uint8_t*, uint8_t*, int, uint32_t);
using ClearFn = int (*)(uint32_t);

constexpr uint32_t kEcb = 0, kCbc = 1, kOfb = 2, kCfb = 4, kRc4 = 8;

class SecsvcStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = dlopen(SECSVC_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    sym("secsvc_sim_reset", reset);
    reset();
    sym("CryptoInitialize", initialize);
    sym("CryptoTerminate", terminate);
    sym("CryptoClearContext", clear);
    sym("CryptoAesInit", aes_init);
    sym("CryptoDesInit", des_init);
    sym("CryptoRc4Init", rc4_init);
    sym("CryptoAesEncrypt", aes_encrypt);
    sym("CryptoAesDecrypt", aes_decrypt);
    sym("CryptoDesEncrypt", des_encrypt);
    sym("secsvc_sim_fail_next", fail_next);
    sym("secsvc_sim_log_size", log_size);
    sym("secsvc_sim_log_entry", log_entry);
    Params p{};
    ASSERT_EQ(initialize(&p), 0);
    session = static_cast<uint32_t>(p.session_idx);
  }
  void TearDown() override { dlclose(lib); }

  template <typename Fn>
  void sym(const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(lib, name));
    ASSERT_NE(fn, nullptr) << name;
  }

  // A context keyed the way the engine keys it: key and IV reversed.
  uint32_t aes_context(uint32_t mode, const Bytes& key, const Bytes& iv, bool decrypt) {
    Bytes k(key.rbegin(), key.rend()), v(iv.rbegin(), iv.rend());
    uint32_t id = 0;
    EXPECT_EQ(aes_init(mode, k.data(), static_cast<int>(k.size()), v.data(), static_cast<int>(v.size()), decrypt, &id),
              0);
    return session << 8 | id;
  }

  void* lib = nullptr;
  secsvc_sim_reset_fn reset;
  SessionFn initialize, terminate;
  ClearFn clear;
  InitFn aes_init, des_init, rc4_init;
  DataFn aes_encrypt, aes_decrypt, des_encrypt;
  secsvc_sim_fail_next_fn fail_next;
  secsvc_sim_log_size_fn log_size;
  secsvc_sim_log_entry_fn log_entry;
  uint32_t session = 0;
};

TEST_F(SecsvcStandIn, FiveSessionsThenRefusalThenReuse) {
  std::vector<int> idx = {static_cast<int>(session)};
  for (int i = 1; i < 5; ++i) {
    Params p{};
    ASSERT_EQ(initialize(&p), 0);
    idx.push_back(p.session_idx);
  }
  EXPECT_EQ(idx, (std::vector<int>{0, 1, 2, 3, 4}));
  Params sixth{};
  EXPECT_NE(initialize(&sixth), 0);
  Params three{};
  three.session_idx = 3;
  ASSERT_EQ(terminate(&three), 0);
  EXPECT_NE(terminate(&three), 0);
  Params again{};
  ASSERT_EQ(initialize(&again), 0);
  EXPECT_EQ(again.session_idx, 3);
}

TEST_F(SecsvcStandIn, InterleavedContextsKeepTheirOwnChaining) {
  const Bytes k1 = random_bytes(16), k2 = random_bytes(32), iv1 = random_bytes(16), iv2 = random_bytes(16);
  const Bytes data = random_bytes(16 * 40);
  const uint32_t cbc = aes_context(kCbc, k1, iv1, false);
  const uint32_t cfb = aes_context(kCfb, k2, iv2, false);
  Bytes out_cbc(data.size()), out_cfb(data.size());
  // CFB also takes pieces of a block, and carries its position across calls.
  const int cfb_steps[] = {5, 11, 16, 48, 3};
  size_t cfb_done = 0;
  for (size_t i = 0; i < data.size(); i += 32) {
    ASSERT_EQ(aes_encrypt(data.data() + i, out_cbc.data() + i, 32, cbc), 0);
    const size_t n = std::min<size_t>(cfb_steps[(i / 32) % 5], data.size() - cfb_done);
    ASSERT_EQ(aes_encrypt(data.data() + cfb_done, out_cfb.data() + cfb_done, static_cast<int>(n), cfb), 0);
    cfb_done += n;
  }
  ASSERT_EQ(
      aes_encrypt(data.data() + cfb_done, out_cfb.data() + cfb_done, static_cast<int>(data.size() - cfb_done), cfb), 0);
  EXPECT_EQ(out_cbc, software_crypt(EVP_aes_128_cbc(), k1, iv1, 1, data));
  EXPECT_EQ(out_cfb, software_crypt(EVP_aes_256_cfb128(), k2, iv2, 1, data));

  const uint32_t back = aes_context(kCbc, k1, iv1, true);
  Bytes plain(data.size());
  ASSERT_EQ(aes_decrypt(out_cbc.data(), plain.data(), static_cast<int>(plain.size()), back), 0);
  EXPECT_EQ(plain, data);
}

struct InitCase {
  const char* what;
  int family;  // 0 AES, 1 DES, 2 RC4
  uint32_t mode;
  int key_len, iv_len;
  int result;
};

TEST_F(SecsvcStandIn, InitRefusesUnsupportedAndMalformedSetups) {
  const InitCase cases[] = {
      {"aes ecb", 0, kEcb, 16, 16, 0},   {"aes ofb", 0, kOfb, 24, 16, 0},    {"des cbc", 1, kCbc, 8, 8, 0},
      {"rc4", 2, kRc4, 16, 0, 0},        {"aes as rc4", 0, kRc4, 16, 0, 2},  {"des ofb", 1, kOfb, 8, 8, 2},
      {"rc4 in cbc", 2, kCbc, 16, 0, 2}, {"aes key 20", 0, kEcb, 20, 16, 3}, {"aes cbc iv 8", 0, kCbc, 16, 8, 3},
      {"des key 16", 1, kEcb, 16, 0, 3},
  };
  const InitFn inits[] = {aes_init, des_init, rc4_init};
  const Bytes key = random_bytes(32), iv = random_bytes(16);
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t id = 0;
    EXPECT_EQ(inits[c.family](c.mode, key.data(), c.key_len, iv.data(), c.iv_len, 0, &id), c.result);
  }
}

TEST_F(SecsvcStandIn, DataCallsCheckTheirContext) {
  const uint32_t enc = aes_context(kEcb, random_bytes(16), {}, false);
  Bytes in(32), out(32);
  EXPECT_EQ(aes_encrypt(in.data(), out.data(), 32, enc), 0);
  EXPECT_EQ(aes_encrypt(in.data(), out.data(), 20, enc), 3);                                // not whole blocks
  EXPECT_EQ(aes_decrypt(in.data(), out.data(), 32, enc), 2);                                // other direction
  EXPECT_EQ(des_encrypt(in.data(), out.data(), 32, enc), 2);                                // other family
  EXPECT_EQ(aes_encrypt(in.data(), out.data(), 32, (session + 1) << 8 | (enc & 0xff)), 5);  // closed session
  ASSERT_EQ(clear(enc & 0xff), 0);
  EXPECT_EQ(aes_encrypt(in.data(), out.data(), 32, enc), 5);
  EXPECT_EQ(clear(enc & 0xff), 5);
}

TEST_F(SecsvcStandIn, FaultsHitOnceAndEveryCallIsLogged) {
  const uint32_t h = aes_context(kOfb, random_bytes(16), random_bytes(16), false);
  Bytes in(16), out(16);
  fail_next("CryptoAesEncrypt", 7);
  EXPECT_EQ(aes_encrypt(in.data(), out.data(), 16, h), 7);
  EXPECT_EQ(aes_encrypt(in.data(), out.data(), 16, h), 0);
  ASSERT_EQ(log_size(), 4u);
  secsvc_sim_call c{};
  ASSERT_EQ(log_entry(2, &c), 0);
  EXPECT_STREQ(c.function, "CryptoAesEncrypt");
  EXPECT_EQ(c.result, 7);
  EXPECT_EQ(c.handle, h);
  EXPECT_EQ(c.length, 16);
  ASSERT_EQ(log_entry(1, &c), 0);
  EXPECT_STREQ(c.function, "CryptoAesInit");
  EXPECT_EQ(c.mode, kOfb);
}

TEST(SecsvcStandInVariant, LacksOnlyRc4Decrypt) {
  void* lib = dlopen(SECSVC_NO_RC4_DECRYPT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  EXPECT_EQ(dlsym(lib, "CryptoRc4Decrypt"), nullptr);
  EXPECT_NE(dlsym(lib, "CryptoRc4Encrypt"), nullptr);
  EXPECT_NE(dlsym(lib, "CryptoInitialize"), nullptr);
  dlclose(lib);
}

}  // namespace
