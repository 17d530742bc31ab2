// The engine's ciphers in process: results against OpenSSL's software, the
// context table, what reaches the service and how its results come back.
#include "cipher_rows.h"
#include "engine_fixture.h"

#include <link.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace hwcipher_test {
namespace {

using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Releasing the pointer frees the context, which also runs the engine's cleanup and gives its slot
// back. A null context is fine and tests as false.
CtxPtr own(EVP_CIPHER_CTX* ctx) { return CtxPtr(ctx, EVP_CIPHER_CTX_free); }

Bytes iv_for(const Row& row) {
  // The ECB rows declare a 16-byte IV that the service never uses.
  return row.iv_len ? random_bytes(row.iv_len) : Bytes{};
}

// Several updates of uneven (but whole-block) sizes, so that the service
// has to carry each context's chaining state from one call to the next.
Bytes engine_crypt(EVP_CIPHER_CTX* ctx, const Bytes& in, int block) {
  Bytes out(in.size());
  // With a 16-byte block the pieces are 16, 112 and 1024 bytes, in rotation. For 3200 bytes two
  // rounds take 2304, then come 16, 112 and a last piece cut to 768.
  const size_t chunks[] = {static_cast<size_t>(block), 7u * block, 64u * block};
  size_t done = 0;
  for (size_t i = 0; done < in.size(); ++i) {
    const size_t n = std::min(chunks[i % 3], in.size() - done);
    int got = 0;
    // Every update must return as many bytes as it was given. A context that holds a block back,
    // as padded decryption does, counts as a failure and yields an empty result.
    if (EVP_CipherUpdate(ctx, out.data() + done, &got, in.data() + done, static_cast<int>(n)) != 1 ||
        static_cast<size_t>(got) != n)
      return {};
    done += n;
  }
  int tail = 0;
  if (EVP_CipherFinal_ex(ctx, out.data() + done, &tail) != 1 || tail != 0) return {};
  return out;
}

TEST_F(HwcipherEngineTest, EveryCipherMatchesSoftwareInBothDirections) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const Bytes key = random_bytes(row.key_len), iv = iv_for(row);
    // 3200 bytes is a multiple of each row's block size (16, 8 and 1), so no row needs padding.
    const Bytes data = random_bytes(16 * 200);
    for (int enc : {1, 0}) {
      testing::internal::CaptureStdout();
      auto ctx = own(keyed(row.software(), key.data(), iv.empty() ? nullptr : iv.data(), enc));
      const Bytes out = ctx ? engine_crypt(ctx.get(), data, row.block) : Bytes{};
      // Released on every pass because the engine holds only five contexts at a time, while this
      // loop makes 34 (17 rows in two directions). Doing it before the capture ends also keeps the
      // cleanup's output out of the log.
      ctx.reset();
      testing::internal::GetCapturedStdout();
      const Bytes expected = software_crypt(row.software(), key, iv, enc, data);
      // engine_crypt and software_crypt both return an empty vector on failure. Without this check
      // two failures would compare equal and pass.
      ASSERT_EQ(expected.size(), data.size());
      EXPECT_EQ(out, expected);
    }
  }
  // Every context opened in the service must have been cleared again by the engine's cleanup.
  EXPECT_EQ(sim.live_contexts(), 0);
}

TEST_F(HwcipherEngineTest, SixthContextFailsAndAFreedOneIsReused) {
  const Bytes key = random_bytes(16), iv = random_bytes(16);
  std::vector<CtxPtr> ctxs;
  // Five live contexts fill the engine's table, so the next key set-up has no slot to take.
  for (int i = 0; i < 5; ++i) {
    ctxs.push_back(own(keyed(EVP_aes_128_cbc(), key.data(), iv.data(), 1)));
    ASSERT_TRUE(ctxs.back()) << i;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(keyed(EVP_aes_128_cbc(), key.data(), iv.data(), 1), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "hwcipher_init_key: no hardware cipher session available!\n");

  // The app data points at the slot the engine gave this context. It has to be read before the
  // reset, while the context still exists. Choosing the middle one shows that a gap is found
  // again, not just the end of the table.
  void* freed = EVP_CIPHER_CTX_get_app_data(ctxs[2].get());
  ctxs[2].reset();
  auto again = own(keyed(EVP_aes_128_cbc(), key.data(), iv.data(), 1));
  ASSERT_TRUE(again);
  EXPECT_EQ(EVP_CIPHER_CTX_get_app_data(again.get()), freed);
}

TEST_F(HwcipherEngineTest, CleanupOfAnUnclaimedContextDoesNotCallTheService) {
  const Bytes key = random_bytes(16), iv = random_bytes(16);
  std::vector<CtxPtr> ctxs;
  for (int i = 0; i < 5; ++i) ctxs.push_back(own(keyed(EVP_aes_128_cbc(), key.data(), iv.data(), 1)));
  auto sixth = own(EVP_CIPHER_CTX_new());
  testing::internal::CaptureStderr();
  // Passing e makes EVP look up the engine's own cipher with the same NID, so EVP_aes_128_cbc()
  // only names the algorithm. The context is built by hand here because keyed() returns null on
  // failure and would leave nothing to clean up.
  EXPECT_EQ(EVP_CipherInit_ex(sixth.get(), EVP_aes_128_cbc(), e, key.data(), iv.data(), 1), 0);
  testing::internal::GetCapturedStderr();
  const size_t clears = sim.calls("CryptoClearContext").size();
  sixth.reset();
  // The failed context never had a slot, so freeing it must not clear a service context that
  // belongs to one of the other five.
  EXPECT_EQ(sim.calls("CryptoClearContext").size(), clears);
}

// One value of the mode word attached to the engine, with the part of it that should reach the
// service. When present is false no word is attached at all.
struct ModeWordCase {
  bool present;
  uint32_t word;
  uint32_t seen_by_service;
};

TEST_F(HwcipherEngineTest, ModeWordSelectsOnlyItsOneBit) {
  // Only 0x40000 gets through: 0xffffffff & 0x40000 is 0x40000, while 0xfffbffff has every bit but
  // that one and gives 0.
  const ModeWordCase cases[] = {
      {false, 0, 0}, {true, 0xffffffff, 0x40000}, {true, 0x40000, 0x40000}, {true, 0xfffbffff, 0}};
  const Bytes key = random_bytes(16), iv = random_bytes(16);
  for (const ModeWordCase& c : cases) {
    SCOPED_TRACE(c.word);
    // The engine is given a pointer, not the value, so this copy has to stay alive until the key
    // set-up below has read it.
    uint32_t word = c.word;
    ASSERT_EQ(ENGINE_set_ex_data(e, 101, c.present ? &word : nullptr), 1);
    testing::internal::CaptureStdout();
    auto ctx = own(keyed(EVP_aes_128_cbc(), key.data(), iv.data(), 1));
    const std::string trace = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ctx);
    // The selected bit travels to the service as the incoming value of the context argument of
    // CryptoAesInit.
    EXPECT_EQ(sim.calls("CryptoAesInit").back().context_in, c.seen_by_service);
    char line[64];
    snprintf(line, sizeof line, "hwcipher_init_key: MOREL mode 0x%08x.\n", c.word);
    // The trace shows the whole word before masking, and must be missing altogether when no word
    // is attached.
    EXPECT_EQ(trace.find(line) != std::string::npos, c.present);
  }
}

TEST_F(HwcipherEngineTest, KeyAndIvReachTheServiceReversed) {
  // Counting bytes make the order visible: the key 00 01 .. 0f must arrive as 0f .. 01 00, and the
  // IV a0 .. a7 as a7 .. a0.
  Bytes key(16), iv(8);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(0xa0 + i);
  const Bytes des_key(key.begin(), key.begin() + 8);

  auto aes = own(keyed(EVP_aes_128_cbc(), key.data(), random_bytes(16).data(), 1));
  auto des = own(keyed(EVP_des_cbc(), des_key.data(), iv.data(), 0));
  ASSERT_TRUE(aes && des);
  const auto inits = sim.calls("CryptoAesInit");
  const auto des_inits = sim.calls("CryptoDesInit");
  ASSERT_EQ(inits.size(), 1u);
  ASSERT_EQ(des_inits.size(), 1u);
  // The service's flag is the opposite of EVP's: enc 0 arrives as decrypt 1.
  EXPECT_EQ(des_inits[0].decrypt, 1);
  EXPECT_EQ(des_inits[0].mode, 1u);

  Bytes seen(32);
  // The buffer is larger than the key on purpose, so the returned 16 is the length the service
  // really stored. context_out is the handle by which the service knows this context.
  ASSERT_EQ(sim.context_key(inits[0].context_out, seen.data(), seen.size()), 16);
  EXPECT_EQ(Bytes(seen.begin(), seen.begin() + 16), Bytes(key.rbegin(), key.rend()));
  ASSERT_EQ(sim.context_iv(des_inits[0].context_out, seen.data(), seen.size()), 8);
  EXPECT_EQ(Bytes(seen.begin(), seen.begin() + 8), Bytes(iv.rbegin(), iv.rend()));
}

// A plain scan: the sanitizer's red zones between globals are read too.
__attribute__((no_sanitize("address"))) bool contains(const unsigned char* base, size_t size, const Bytes& needle) {
  // Written as a sum so that a needle longer than the region ends the loop at once, where size -
  // needle.size() would wrap round. An empty needle matches at the first position.
  for (size_t i = 0; i + needle.size() <= size; ++i) {
    size_t j = 0;
    while (j < needle.size() && base[i + j] == needle[j]) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

// Finds `needle` in the engine library's writable memory (its static tables).
bool in_engine_statics(const Bytes& needle) {
  // dl_iterate_phdr passes a single void pointer to its callback, so the needle and the answer
  // travel together in this struct.
  struct Search {
    const Bytes* needle;
    bool found;
  } search{&needle, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* arg) {
        auto* s = static_cast<Search*>(arg);
        // Returning 0 tells dl_iterate_phdr to go on with the next loaded object. The name is a
        // full path, hence the substring search.
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libhwcipher.so")) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          // Writable load segments hold the library's globals; code and constants are skipped.
          if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_W)) continue;
          const auto* base = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
          // p_memsz, unlike the size in the file, includes the zero-initialised globals, where a
          // static table without initial values would sit.
          if (contains(base, ph.p_memsz, *s->needle)) s->found = true;
        }
        return 0;
      },
      &search);
  return search.found;
}

TEST_F(HwcipherEngineTest, KeyCopiesDoNotStayInTheEngine) {
  const Bytes key = random_bytes(32), iv = random_bytes(16);
  auto ctx = own(keyed(EVP_aes_256_ofb(), key.data(), iv.data(), 1));
  ASSERT_TRUE(ctx);
  // The service receives the key reversed, so a working copy would be in that order. The line
  // below looks for the original order as well.
  EXPECT_FALSE(in_engine_statics(Bytes(key.rbegin(), key.rend())));
  EXPECT_FALSE(in_engine_statics(key));
  // The probe finds what does stay there: the service's library handle.
  void* handle = dlopen("libsecsvc.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  // RTLD_NOLOAD added a reference to a library that was already loaded, and this gives it back.
  // The handle's value is still good for the comparison.
  dlclose(handle);
  const auto* p = reinterpret_cast<const unsigned char*>(&handle);
  // Without this check the two searches above would also pass if the scan never reached the
  // engine's memory.
  EXPECT_TRUE(in_engine_statics(Bytes(p, p + sizeof handle)));
}

// One call with a length that need not be whole blocks, with the length the service should be
// given and the service function that should get it.
struct LengthCase {
  const char* name;
  const EVP_CIPHER* (*cipher)();
  int key_len;
  size_t length;
  int service_length;
  const char* service_call;
};

TEST_F(HwcipherEngineTest, LengthHandedToTheServiceIsWholeBlocks) {
  // The length is rounded down to the cipher's block: 20 becomes 16 for AES and also for DES with
  // its 8-byte block, 12 becomes 8 for triple DES, and RC4 keeps all 20.
  const LengthCase cases[] = {
      {"aes", EVP_aes_128_ecb, 16, 20, 16, "CryptoAesEncrypt"},
      {"rc4", EVP_rc4, 16, 20, 20, "CryptoRc4Encrypt"},
      {"des", EVP_des_ecb, 8, 20, 16, "CryptoDesEncrypt"},
      {"3des", EVP_des_ede3_cbc, 24, 12, 8, "CryptoTdesEncrypt"},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto ctx = own(keyed(c.cipher(), random_bytes(c.key_len).data(), random_bytes(16).data(), 1));
    ASSERT_TRUE(ctx);
    Bytes in(c.length), out(c.length);
    testing::internal::CaptureStdout();
    // EVP_Cipher hands the data straight to the cipher. EVP_CipherUpdate would hold back the odd
    // bytes itself, and the engine's own rounding would go untested.
    EXPECT_EQ(EVP_Cipher(ctx.get(), out.data(), in.data(), static_cast<unsigned>(c.length)), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(sim.calls(c.service_call).empty());
    EXPECT_EQ(sim.calls(c.service_call).back().length, c.service_length);
  }
}

// A result forced on the service, with what the engine's cipher function must then return and
// print.
struct ResultCase {
  int enc;
  int service_result;
  int callback_result;
  const char* line;
};

TEST_F(HwcipherEngineTest, ServiceResultsReachTheCaller) {
  // Only 0 from the service is success. Positive and negative codes alike must turn into 0, EVP's
  // failure value.
  const ResultCase cases[] = {
      {1, 0, 1, "Encrypt Ok!\n\n"},
      {0, 0, 1, "Descrypt Ok!\n\n"},
      {1, 1, 0, "Encrypt Error!\n\n"},
      {0, -1, 0, "Descrypt Error!\n\n"},
      // Not supported is a failure too, never a silent pass-through.
      {1, 2, 0, "hwcipher_cipher: cipher not supported!\n"},
  };
  const Bytes key = random_bytes(16), iv = random_bytes(16);
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.line);
    auto ctx = own(keyed(EVP_aes_128_cbc(), key.data(), iv.data(), c.enc));
    ASSERT_TRUE(ctx);
    // The result is armed after the key set-up and applies to the next call of the named function.
    // The two rows with 0 go the same way and force a success.
    sim.fail_next(c.enc ? "CryptoAesEncrypt" : "CryptoAesDecrypt", c.service_result);
    Bytes in(32), out(32);
    testing::internal::CaptureStdout();
    EXPECT_EQ(EVP_Cipher(ctx.get(), out.data(), in.data(), 32), c.callback_result);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(c.line), std::string::npos);
  }
}

TEST_F(HwcipherEngineTest, FailedServiceInitFailsTheKeySetup) {
  sim.fail_next("CryptoTdesInit", 3);
  testing::internal::CaptureStdout();
  // EVP_des_ede3 is triple DES in ECB mode, so no IV is needed. The service's error must come
  // through as a failed key set-up, with no context returned.
  EXPECT_EQ(keyed(EVP_des_ede3(), random_bytes(24).data(), nullptr, 1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("hwcipher_init_key: failed.\n"), std::string::npos);
}

TEST_F(HwcipherEngineTest, RekeyingALiveContextKeepsItsSlot) {
  const Bytes key1 = random_bytes(16), key2 = random_bytes(16), iv = random_bytes(16);
  auto ctx = own(keyed(EVP_aes_128_cbc(), key1.data(), iv.data(), 1));
  ASSERT_TRUE(ctx);
  void* slot = EVP_CIPHER_CTX_get_app_data(ctx.get());
  // A null cipher and an enc of -1 keep the cipher and direction already set. Eight re-keys are
  // more than the five slots, so taking a new slot each time would run out and fail.
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key2.data(), iv.data(), -1), 1) << i;
  EXPECT_EQ(EVP_CIPHER_CTX_get_app_data(ctx.get()), slot);
  // The service must not be left with contexts from the earlier keys either.
  EXPECT_EQ(sim.live_contexts(), 1);
  const Bytes data = random_bytes(64);
  EXPECT_EQ(engine_crypt(ctx.get(), data, 16), software_crypt(EVP_aes_128_cbc(), key2, iv, 1, data));
}

TEST_F(HwcipherEngineTest, MissingIvTakesTheContextsOwn) {
  const Bytes key = random_bytes(16), iv = random_bytes(16), data = random_bytes(64);
  // A fresh context: no IV means zeros, as in OpenSSL's own CBC.
  auto cbc = own(keyed(EVP_aes_128_cbc(), key.data(), nullptr, 1));
  ASSERT_TRUE(cbc);
  EXPECT_EQ(engine_crypt(cbc.get(), data, 16), software_crypt(EVP_aes_128_cbc(), key, Bytes(16), 1, data));
  // IV first, key later: the IV given first stands.
  auto ofb = own(EVP_CIPHER_CTX_new());
  // Without a key EVP just stores the IV in the context. The next call brings the key but no IV,
  // and the engine has to pick up the stored one.
  ASSERT_EQ(EVP_CipherInit_ex(ofb.get(), EVP_aes_128_ofb(), e, nullptr, iv.data(), 1), 1);
  ASSERT_EQ(EVP_CipherInit_ex(ofb.get(), nullptr, nullptr, key.data(), nullptr, -1), 1);
  EXPECT_EQ(engine_crypt(ofb.get(), data, 16), software_crypt(EVP_aes_128_ofb(), key, iv, 1, data));
}

// One message under the first key and IV, then the context re-keyed without
// an IV (EVP_CipherInit_ex(ctx, NULL, NULL, key, NULL, enc)) and a second
// message: the second message's output. OpenSSL's own ciphers start the
// second message from the IV given first.
Bytes rekeyed_without_iv(EVP_CIPHER_CTX* ctx, const Bytes& key2, int enc, const Bytes& data, int block) {
  // The first message moves the chaining state away from the IV. A re-key that wrongly carried on
  // from that state would then give a different second message.
  if (engine_crypt(ctx, data, block).empty()) return {};
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, key2.data(), nullptr, enc) != 1) return {};
  return engine_crypt(ctx, data, block);
}

TEST_F(HwcipherEngineTest, TheApplicationsIvStaysInItsContextAndServesARekey) {
  // The software contexts below are built here without software_crypt, which otherwise loads the
  // legacy provider that DES needs.
  load_software_providers();
  for (const Row& row : kRows) {
    // Rows without an IV, and the ECB rows that declare one but do not use it, have nothing to
    // check.
    if (row.iv_len == 0 || std::strstr(row.name, "ecb")) continue;
    SCOPED_TRACE(row.name);
    const Bytes key1 = random_bytes(row.key_len), key2 = random_bytes(row.key_len), iv = random_bytes(row.iv_len);
    const Bytes data = random_bytes(16 * 8);
    for (int enc : {1, 0}) {
      testing::internal::CaptureStdout();
      auto hw = own(keyed(row.software(), key1.data(), iv.data(), enc));
      // What OpenSSL 3.0 shows of an engine cipher's IV: the context's own
      // bytes (EVP_CIPHER_CTX_get_updated_iv answers only for providers).
      const Bytes ctx_iv = hw ? Bytes(EVP_CIPHER_CTX_iv(hw.get()), EVP_CIPHER_CTX_iv(hw.get()) + row.iv_len) : Bytes{};
      const Bytes got = hw ? rekeyed_without_iv(hw.get(), key2, enc, data, row.block) : Bytes{};
      hw.reset();
      testing::internal::GetCapturedStdout();
      // The service wants the IV reversed, so the engine has to reverse a copy. If it reversed the
      // context's own bytes, a later re-key without an IV would start from the wrong value.
      EXPECT_TRUE(ctx_iv == iv) << "the context's IV after the key set-up";

      auto soft = own(EVP_CIPHER_CTX_new());
      ASSERT_EQ(EVP_CipherInit_ex(soft.get(), row.software(), nullptr, key1.data(), iv.data(), enc), 1);
      // With padding on, the final call would add a block, and engine_crypt treats any tail as a
      // failure.
      ASSERT_EQ(EVP_CIPHER_CTX_set_padding(soft.get(), 0), 1);
      const Bytes expected = rekeyed_without_iv(soft.get(), key2, enc, data, row.block);
      ASSERT_EQ(expected.size(), data.size());
      EXPECT_TRUE(got == expected) << (enc ? "encrypt" : "decrypt") << " after the re-key";
    }
  }
}

// A second engine bound from the library the dynamic loader already holds
// (OpenSSL 3.0 loads one library only once as a dynamic engine).
ENGINE* second_engine() {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so this works only
  // while another engine holds it.
  void* lib = dlopen(HWCIPHER_ENGINE_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return nullptr;
  auto bind = reinterpret_cast<dynamic_bind_engine>(dlsym(lib, "bind_engine"));
  // The reference can go at once: the first engine keeps the library mapped, so the bind pointer
  // stays valid.
  dlclose(lib);
  dynamic_fns fns{};
  fns.static_state = ENGINE_get_static_state();
  ENGINE* e = ENGINE_new();
  // A null id is accepted by the bind function. On success the caller owns the engine and must
  // free it.
  if (!bind || !e || bind(e, nullptr, &fns) != 1) {
    ENGINE_free(e);
    return nullptr;
  }
  return e;
}

TEST_F(HwcipherEngineTest, AnotherEnginesFailedInitLeavesTheCiphersWithThisOne) {
  // The other engine has no mode word, so its settings would show up at the service as 0 and this
  // engine's as 0x40000.
  uint32_t word = 0xffffffff;
  ASSERT_EQ(ENGINE_set_ex_data(e, 101, &word), 1);
  testing::internal::CaptureStdout();
  ENGINE* other = second_engine();
  // This engine holds the library, so the other's init fails ("already loaded").
  const int other_init = other ? ENGINE_init(other) : -1;
  ERR_clear_error();
  const Bytes key = random_bytes(16), iv = random_bytes(16), data = random_bytes(64);
  auto ctx = own(keyed(EVP_aes_128_cbc(), key.data(), iv.data(), 1));
  const Bytes out = ctx ? engine_crypt(ctx.get(), data, 16) : Bytes{};
  ctx.reset();
  ENGINE_free(other);
  testing::internal::GetCapturedStdout();
  // The checks wait until the capture has ended, because an assertion that left the test earlier
  // would leave stdout captured.
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other_init, 0);
  ASSERT_FALSE(out.empty());
  // This engine's mode word and session, not the other's.
  EXPECT_EQ(sim.calls("CryptoAesInit").back().context_in, 0x40000u);
  // Slot 100 of the engine's ex-data holds a pointer to its session index, just as slot 101 holds
  // one to the mode word.
  const auto* session = static_cast<const int32_t*>(ENGINE_get_ex_data(e, 100));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(sim.calls("CryptoAesEncrypt").back().session, *session);
  EXPECT_TRUE(out == software_crypt(EVP_aes_128_cbc(), key, iv, 1, data));
}

TEST_F(HwcipherEngineTest, Rc4KeyOfAnotherLengthIsRefused) {
  auto ctx = own(EVP_CIPHER_CTX_new());
  // The cipher is chosen without a key first, because the key length has to be changed before the
  // key is given.
  ASSERT_EQ(EVP_CipherInit_ex(ctx.get(), EVP_rc4(), e, nullptr, nullptr, 1), 1);
  // EVP itself accepts a length of 5, so the refusal below has to come from the engine's key
  // set-up.
  ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(ctx.get(), 5), 1);
  const Bytes key = random_bytes(5);
  testing::internal::CaptureStdout();
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr, -1), 0);
  testing::internal::GetCapturedStdout();
  // The key must be turned down before anything is sent to the service, which would otherwise be
  // given 5 bytes where the row says 16.
  EXPECT_TRUE(sim.calls("CryptoRc4Init").empty());
}

TEST_F(HwcipherEngineTest, CipherSelectorListsItsRowsAndRefusesOthers) {
  ENGINE_CIPHERS_PTR select = ENGINE_get_ciphers(e);
  ASSERT_NE(select, nullptr);
  const int* nids = nullptr;
  testing::internal::CaptureStdout();
  // With a null cipher pointer the selector works as a list: it returns the count and points nids
  // at its table.
  ASSERT_EQ(select(e, nullptr, &nids, 0), 17);
  // Starts as a valid cipher so that the null check after the refused request proves the selector
  // cleared it.
  const EVP_CIPHER* c = EVP_aes_128_cbc();
  EXPECT_EQ(select(e, &c, nullptr, NID_aes_128_gcm), 0);
  EXPECT_EQ(c, nullptr);
  ASSERT_EQ(select(e, &c, nullptr, NID_aes_128_cfb128), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("hwcipher_ciphers:\n"), 0u);
  EXPECT_EQ(EVP_CIPHER_get_flags(c) & 0xff, 4u);  // the service's CFB code
  // These are OpenSSL's NIDs in the same order as kRows: 419 is aes-128-cbc, 418 is aes-128-ecb
  // and 5 is rc4.
  const int expected[17] = {419, 423, 427, 418, 422, 426, 420, 424, 428, 421, 425, 429, 31, 29, 44, 33, 5};
  EXPECT_TRUE(std::equal(expected, expected + 17, nids));
}

}  // namespace
}  // namespace hwcipher_test
