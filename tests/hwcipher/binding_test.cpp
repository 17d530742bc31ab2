// The engine's binding, life cycle, control, errors and public-key methods.
#include "engine_fixture.h"

#include <openssl/bn.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/rsa.h>

#include <memory>

namespace hwcipher_test {
namespace {

// One queued error copied by value, so a test can still look at it after the queue has moved on.
// The defaults stand for an empty queue: a reason of 0 means that nothing was raised.
struct Raised {
  int lib = 0;
  int reason = 0;
  std::string function, file, text;
};

// The oldest queued error, taken off the queue.
Raised take_error() {
  const char *file = nullptr, *func = nullptr;
  // Takes the earliest entry, not the latest. An engine function's own error therefore comes out
  // ahead of whatever was queued after it, as long as the queue was empty before the call under
  // test. The file and function pointers refer to libcrypto's error state, which is why they are
  // copied into strings below.
  const unsigned long code = ERR_get_error_all(&file, nullptr, &func, nullptr, nullptr);
  Raised r;
  if (!code) return r;
  r.lib = ERR_GET_LIB(code);
  r.reason = ERR_GET_REASON(code);
  r.function = func ? func : "";
  r.file = file ? file : "";
  // The text is looked up in the strings registered at this moment. Once the engine has been freed
  // the lookup gives null, so an error has to be taken while its engine is still bound.
  const char* text = ERR_reason_error_string(code);
  r.text = text ? text : "";
  return r;
}

// Each successful call adds a reference to the library, which the caller gives back with dlclose.
// A null return means the load failed, and callers assert on it before using dlsym.
void* engine_library() { return dlopen(HWCIPHER_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL); }

TEST(HwcipherBinding, VersionCheckAnswersOpenSsl30) {
  void* lib = engine_library();
  ASSERT_NE(lib, nullptr);
  auto v_check = reinterpret_cast<unsigned long (*)(unsigned long)>(dlsym(lib, "v_check"));
  ASSERT_NE(v_check, nullptr);
  // The argument is the version the loading side speaks, and the answer is the version the engine
  // was built for, or 0 as a refusal. So 0x30001, a newer loader, still gets OSSL_DYNAMIC_VERSION,
  // while 0x20000 lies below the oldest accepted version and gets 0.
  EXPECT_EQ(v_check(OSSL_DYNAMIC_VERSION), OSSL_DYNAMIC_VERSION);
  EXPECT_EQ(v_check(0x30001), OSSL_DYNAMIC_VERSION);
  EXPECT_EQ(v_check(0x20000), 0u);
  dlclose(lib);
}

TEST(HwcipherBinding, BindsForItsOwnIdOrNone) {
  void* lib = engine_library();
  ASSERT_NE(lib, nullptr);
  auto bind = reinterpret_cast<dynamic_bind_engine>(dlsym(lib, "bind_engine"));
  ASSERT_NE(bind, nullptr);
  dynamic_fns fns{};
  // The same static state on both sides tells bind_engine that test and engine share one
  // libcrypto, so no memory functions have to be installed.
  fns.static_state = ENGINE_get_static_state();
  CRYPTO_get_mem_functions(&fns.mem_fns.malloc_fn, &fns.mem_fns.realloc_fn, &fns.mem_fns.free_fn);

  // A null id asks for whatever engine the library holds. "hwcipher2" shows that the whole id is
  // compared and not just its beginning.
  const struct {
    const char* id;
    int result;
  } cases[] = {{"hwcipher", 1}, {nullptr, 1}, {"hwcipher2", 0}, {"dynamic", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(none)");
    ENGINE* e = ENGINE_new();
    testing::internal::CaptureStdout();
    EXPECT_EQ(bind(e, c.id, &fns), c.result);
    // The trace line is expected for refused ids too, so it has to be printed before the id is
    // checked.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "bind_helper: load hwcipher engine.\n");
    if (c.result) {
      EXPECT_STREQ(ENGINE_get_id(e), "hwcipher");
      EXPECT_STREQ(ENGINE_get_name(e), "hwcipher hardware engine support");
      EXPECT_NE(ENGINE_get_DSA(e), nullptr);
    }
    testing::internal::CaptureStdout();
    // The engine holds function pointers into the library, so it has to be freed before the
    // dlclose at the end. What freeing prints is captured and dropped.
    ENGINE_free(e);
    testing::internal::GetCapturedStdout();
  }
  dlclose(lib);
}

TEST(HwcipherBinding, RefusesAHostHeapItCannotTake) {
  void* lib = engine_library();
  ASSERT_NE(lib, nullptr);
  auto bind = reinterpret_cast<dynamic_bind_engine>(dlsym(lib, "bind_engine"));
  ASSERT_NE(bind, nullptr);
  // A host with a libcrypto of its own; ours has allocated already, so it
  // can no longer take the host's memory functions.
  static int other_static_state;
  dynamic_fns fns{};
  // Any address other than libcrypto's own state makes bind_engine treat the caller as a separate
  // libcrypto and try to take over its memory functions.
  fns.static_state = &other_static_state;
  CRYPTO_get_mem_functions(&fns.mem_fns.malloc_fn, &fns.mem_fns.realloc_fn, &fns.mem_fns.free_fn);
  ENGINE* e = ENGINE_new();
  testing::internal::CaptureStdout();
  EXPECT_EQ(bind(e, "hwcipher", &fns), 0);
  // The bind helper prints its line for every id in the test above, so silence here means that the
  // refusal came before the helper ran. The null id below likewise shows an engine that was left
  // unfilled.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ENGINE_get_id(e), nullptr);
  ENGINE_free(e);
  dlclose(lib);
}

// Gives each test an engine that is bound but not initialised, so the test itself decides when
// init, finish and free happen. Tests that look at the service attach their own ServiceSim.
class HwcipherBoundEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    e = load_engine();
    ASSERT_NE(e, nullptr);
    // take_error returns the oldest entry, so anything left over from loading would be mistaken
    // for the error under test.
    ERR_clear_error();
  }
  // ENGINE_free accepts null, so a test that frees the engine itself sets e to null to avoid a
  // second free here.
  void TearDown() override { ENGINE_free(e); }
  ENGINE* e = nullptr;
};

TEST_F(HwcipherBoundEngine, SoPathIsTakenOnlyBeforeInit) {
  EXPECT_EQ(ENGINE_ctrl_cmd_string(e, "SO_PATH", HWCIPHER_ENGINE_PATH, 0), 1);
  EXPECT_EQ(ERR_peek_error(), 0u);
  ASSERT_EQ(ENGINE_init(e), 1);
  // The path only matters to the load done by init. With the library already loaded a new path
  // could have no effect, so the command must fail instead of seeming to work.
  EXPECT_EQ(ENGINE_ctrl_cmd_string(e, "SO_PATH", HWCIPHER_ENGINE_PATH, 0), 0);
  const Raised r = take_error();
  EXPECT_EQ(r.text, "already loaded");
  EXPECT_EQ(r.function, "HWCIPHER_CTRL");
  EXPECT_EQ(r.file, "e_hwcipher");
  // Library numbers for code outside libcrypto are handed out at run time from ERR_LIB_USER
  // upwards, so only the lower bound can be tested.
  EXPECT_GE(r.lib, ERR_LIB_USER);
  // Gives back the functional reference from ENGINE_init; TearDown gives back the structural one.
  ENGINE_finish(e);
}

TEST_F(HwcipherBoundEngine, ControlRefusesNullPathAndUnknownCommands) {
  // ENGINE_CMD_BASE is the first number open to an engine's own commands. Called by number, the
  // command gets the null pointer directly, without the string handling of ENGINE_ctrl_cmd_string.
  EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CMD_BASE, 0, nullptr, nullptr), 0);
  // Both sides go through ERR_GET_REASON because the ERR_R_ constants carry flag bits beside the
  // plain number.
  EXPECT_EQ(take_error().reason, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
  EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CMD_BASE + 1, 0, nullptr, nullptr), 0);
  const Raised r = take_error();
  EXPECT_EQ(r.text, "ctrl command not implemented");
  EXPECT_EQ(r.function, "HWCIPHER_CTRL");
}

TEST_F(HwcipherBoundEngine, InitFailsWhenItsLibraryCannotBeLoaded) {
  // Setting the path succeeds although no such file exists: the command only records it, and the
  // failure shows up at init, when the library is opened.
  ASSERT_EQ(ENGINE_ctrl_cmd_string(e, "SO_PATH", "/nonexistent/libhwcipher.so", 0), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ENGINE_init(e), 0);
  testing::internal::GetCapturedStdout();
  const Raised r = take_error();
  EXPECT_EQ(r.text, "not loaded");
  EXPECT_EQ(r.function, "HWCIPHER_INIT");
}

TEST_F(HwcipherBoundEngine, FinishWithoutInitSaysNotLoaded) {
  testing::internal::CaptureStdout();
  // The handler is called directly because ENGINE_finish runs it only when the last functional
  // reference goes away. Without an earlier init it would not be reached.
  EXPECT_EQ(ENGINE_get_finish_function(e)(e), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hwcipher_finish:\n");
  const Raised r = take_error();
  EXPECT_EQ(r.text, "not loaded");
  EXPECT_EQ(r.function, "HWCIPHER_FINISH");
}

TEST_F(HwcipherBoundEngine, SecondInitWithoutFinishSaysAlreadyLoaded) {
  // ENGINE_init calls this handler only for the first functional reference and merely counts later
  // ones, so a second run of the handler needs the raw pointer.
  ENGINE_GEN_INT_FUNC_PTR init = ENGINE_get_init_function(e);
  testing::internal::CaptureStdout();
  ASSERT_EQ(init(e), 1);
  EXPECT_EQ(init(e), 0);
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(take_error().text, "already loaded");
  // The failed init left the engine without its library.
  testing::internal::CaptureStdout();
  EXPECT_EQ(ENGINE_get_finish_function(e)(e), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(take_error().text, "not loaded");
  EXPECT_NE(trace.find("Starting crypto engine...\nhwcipher_init: parameters.session_idx 0.\n"), std::string::npos);
}

TEST_F(HwcipherBoundEngine, DestroyAfterFinishClosesTheServiceSession) {
  ASSERT_EQ(ENGINE_init(e), 1);
  // The simulator is attached after ENGINE_init because that is what loads the service.
  ServiceSim sim;
  ASSERT_TRUE(sim.attach());
  ASSERT_EQ(ENGINE_finish(e), 1);
  // Finish leaves the service session open; it is freeing the engine that closes it. Code that
  // moves the close into finish would break the reuse checked in the next test.
  EXPECT_EQ(sim.open_sessions(), 1);
  testing::internal::CaptureStdout();
  ENGINE_free(e);
  // Keeps TearDown from freeing the engine again.
  e = nullptr;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hwcipher_destroy: session_index 0.\n");
  EXPECT_EQ(sim.open_sessions(), 0);
  ASSERT_EQ(sim.calls("CryptoTerminate").size(), 1u);
  EXPECT_EQ(sim.calls("CryptoTerminate")[0].session, 0);
  EXPECT_EQ(sim.calls("CryptoTerminate")[0].result, 0);
}

TEST_F(HwcipherBoundEngine, InitFinishCyclesKeepOneServiceSession) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(ENGINE_init(e), 1) << i;
    ASSERT_EQ(ENGINE_finish(e), 1) << i;
  }
  testing::internal::GetCapturedStdout();
  ServiceSim sim;
  ASSERT_TRUE(sim.attach());
  EXPECT_EQ(sim.open_sessions(), 1);
  // The first of the eight inits opens the session and the other seven reuse it. The simulator is
  // attached only after the loop yet reports that call, so its log also covers calls made before
  // attach().
  EXPECT_EQ(sim.calls("CryptoInitialize").size(), 1u);
}

TEST_F(HwcipherBoundEngine, ServiceSessionFailureFailsInit) {
  // Load the service first so that its next Initialize can be made to fail.
  ASSERT_EQ(ENGINE_init(e), 1);
  ServiceSim sim;
  ASSERT_TRUE(sim.attach());
  ENGINE_finish(e);
  // A new engine is needed here. Finish keeps the session, so another init of the same engine
  // would not call CryptoInitialize and the armed failure would not be met.
  ENGINE_free(e);
  e = load_engine();
  ASSERT_NE(e, nullptr);
  sim.fail_next("CryptoInitialize", 4);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ENGINE_init(e), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(sim.calls("CryptoInitialize").back().result, 4);
  // The first CryptoTerminate comes from freeing the first engine, the second from the failed
  // init, which cleans up after itself even though its session was refused.
  EXPECT_EQ(sim.calls("CryptoTerminate").size(), 2u);
  EXPECT_EQ(sim.open_sessions(), 0);
}

// --- Public-key methods: RSA and DH are OpenSSL's software, DSA's modular
// exponentiation is the engine's.

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Takes ownership of b, so it must not be given a number that an RSA, DSA or DH object owns.
BnPtr bn(BIGNUM* b) { return BnPtr(b, BN_free); }

TEST_F(HwcipherEngineTest, RsaThroughTheEngineGivesSoftwareResults) {
  RSA* soft = RSA_new();
  BIGNUM* f4 = BN_new();
  BN_set_word(f4, RSA_F4);
  ASSERT_EQ(RSA_generate_key_ex(soft, 1024, f4, nullptr), 1);
  // Key generation keeps its own copy of the exponent, so this one can go at once.
  BN_free(f4);
  RSA* hw = RSA_new_method(e);
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(RSA_get_method(hw), ENGINE_get_RSA(e));
  const BIGNUM *n, *pub, *priv, *p, *q, *dmp1, *dmq1, *iqmp;
  // The get0 calls lend pointers that soft still owns, while the set0 calls below take ownership.
  // Each number is therefore duplicated; without BN_dup both keys would free the same BIGNUMs.
  RSA_get0_key(soft, &n, &pub, &priv);
  RSA_get0_factors(soft, &p, &q);
  RSA_get0_crt_params(soft, &dmp1, &dmq1, &iqmp);
  RSA_set0_key(hw, BN_dup(n), BN_dup(pub), BN_dup(priv));
  RSA_set0_factors(hw, BN_dup(p), BN_dup(q));
  RSA_set0_crt_params(hw, BN_dup(dmp1), BN_dup(dmq1), BN_dup(iqmp));

  const unsigned char msg[] = "firmware digest 0123456789abcdef";
  unsigned char sig_soft[128], sig_hw[128], back[128];
  ASSERT_EQ(RSA_private_encrypt(sizeof msg, msg, sig_soft, soft, RSA_PKCS1_PADDING), 128);
  ASSERT_EQ(RSA_private_encrypt(sizeof msg, msg, sig_hw, hw, RSA_PKCS1_PADDING), 128);
  // PKCS #1 signature padding has no random part, so the same key and message must give the same
  // 128 bytes (1024 bits / 8) on both sides.
  EXPECT_EQ(0, memcmp(sig_soft, sig_hw, 128));
  ASSERT_EQ(RSA_public_decrypt(128, sig_soft, back, hw, RSA_PKCS1_PADDING), static_cast<int>(sizeof msg));
  EXPECT_EQ(0, memcmp(back, msg, sizeof msg));
  unsigned char enc[128];
  // OAEP padding is random, so two ciphertexts cannot be compared. Instead the software key has to
  // recover what the engine's key encrypted.
  ASSERT_EQ(RSA_public_encrypt(sizeof msg, msg, enc, hw, RSA_PKCS1_OAEP_PADDING), 128);
  ASSERT_EQ(RSA_private_decrypt(128, enc, back, soft, RSA_PKCS1_OAEP_PADDING), static_cast<int>(sizeof msg));
  EXPECT_EQ(0, memcmp(back, msg, sizeof msg));
  RSA_free(hw);
  RSA_free(soft);
}

TEST_F(HwcipherEngineTest, DsaSignaturesCrossBetweenEngineAndSoftware) {
  DSA* soft = DSA_new();
  ASSERT_EQ(DSA_generate_parameters_ex(soft, 1024, nullptr, 0, nullptr, nullptr, nullptr), 1);
  ASSERT_EQ(DSA_generate_key(soft), 1);
  DSA* hw = DSA_new_method(e);
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(DSA_get_method(hw), ENGINE_get_DSA(e));
  const BIGNUM *p, *q, *g, *pub, *priv;
  DSA_get0_pqg(soft, &p, &q, &g);
  DSA_get0_key(soft, &pub, &priv);
  DSA_set0_pqg(hw, BN_dup(p), BN_dup(q), BN_dup(g));
  DSA_set0_key(hw, BN_dup(pub), BN_dup(priv));

  const unsigned char digest[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  unsigned char sig[128];
  unsigned int len = 0;
  // A DSA signature depends on a fresh random number each time, so the bytes differ between runs.
  // The test checks that each side's signature verifies on the other.
  ASSERT_EQ(DSA_sign(0, digest, sizeof digest, sig, &len, hw), 1);
  EXPECT_EQ(DSA_verify(0, digest, sizeof digest, sig, static_cast<int>(len), soft), 1);
  EXPECT_EQ(DSA_verify(0, digest, sizeof digest, sig, static_cast<int>(len), hw), 1);
  ASSERT_EQ(DSA_sign(0, digest, sizeof digest, sig, &len, soft), 1);
  EXPECT_EQ(DSA_verify(0, digest, sizeof digest, sig, static_cast<int>(len), hw), 1);
  // Flips the lowest bit of the signature's second number, which leaves the DER lengths intact.
  // Verification may answer 0 or a negative error, hence the check against 1.
  sig[len - 1] ^= 1;
  EXPECT_NE(DSA_verify(0, digest, sizeof digest, sig, static_cast<int>(len), hw), 1);
  DSA_free(hw);
  DSA_free(soft);
}

TEST_F(HwcipherEngineTest, DhThroughTheEngineAgreesWithSoftware) {
  // This DH object is the caller's to free. It supplies the parameters and also plays the software
  // peer in the exchange.
  DH* group = DH_get_2048_256();
  ASSERT_NE(group, nullptr);
  const BIGNUM *p, *q, *g;
  DH_get0_pqg(group, &p, &q, &g);
  DH* hw = DH_new_method(e);
  ASSERT_NE(hw, nullptr);
  EXPECT_EQ(DH_get0_engine(hw), e);
  DH_set0_pqg(hw, BN_dup(p), BN_dup(q), BN_dup(g));
  ASSERT_EQ(DH_generate_key(hw), 1);
  ASSERT_EQ(DH_generate_key(group), 1);

  std::vector<unsigned char> s_hw(DH_size(hw)), s_soft(DH_size(group));
  // Each side joins its own private key with the other's public key. A secret with leading zero
  // bytes is returned shorter than DH_size; both vectors then end in zeros and still compare
  // equal.
  ASSERT_GT(DH_compute_key(s_hw.data(), DH_get0_pub_key(group), hw), 0);
  ASSERT_GT(DH_compute_key(s_soft.data(), DH_get0_pub_key(hw), group), 0);
  EXPECT_EQ(s_hw, s_soft);

  BN_CTX* ctx = BN_CTX_new();
  auto expect_pub = bn(BN_new());
  // Works out g^x mod p again from the engine side's private key, so the public key is checked by
  // itself and not just through the shared secret.
  ASSERT_EQ(BN_mod_exp(expect_pub.get(), g, DH_get0_priv_key(hw), p, ctx), 1);
  EXPECT_EQ(BN_cmp(expect_pub.get(), DH_get0_pub_key(hw)), 0);
  BN_CTX_free(ctx);
  DH_free(hw);
  DH_free(group);
}

// An odd modulus of exactly `bits` bits and operands below it.
struct ModExpInput {
  BnPtr m = bn(BN_new()), a = bn(BN_new()), p = bn(BN_new()), a2 = bn(BN_new()), p2 = bn(BN_new());
  explicit ModExpInput(int bits) {
    // TOP_ONE sets the highest bit, which makes the length exact; the warning test depends on that
    // at its boundary. The range calls then give 0 <= a < m, while the exponents may come out
    // shorter than 160 bits.
    BN_rand(m.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    BN_rand_range(a.get(), m.get());
    BN_rand_range(a2.get(), m.get());
    BN_rand(p.get(), 160, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_rand(p2.get(), 160, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  }
};

TEST_F(HwcipherEngineTest, ModExpWarnsAboveTheUnitsSizeAndStillComputes) {
  const DSA_METHOD* meth = ENGINE_get_DSA(e);
  auto bn_mod_exp = DSA_meth_get_bn_mod_exp(meth);
  auto dsa_mod_exp = DSA_meth_get_mod_exp(meth);
  ASSERT_NE(bn_mod_exp, nullptr);
  ASSERT_NE(dsa_mod_exp, nullptr);
  BN_CTX* ctx = BN_CTX_new();
  // 2176 bits is the largest size accepted without a warning, and 2177 is the first above it.
  for (int bits : {2176, 2177}) {
    SCOPED_TRACE(bits);
    ModExpInput in(bits);
    ASSERT_EQ(BN_num_bits(in.m.get()), bits);
    auto r = bn(BN_new()), expect = bn(BN_new()), t = bn(BN_new());
    ERR_clear_error();
    // The call must return 1 for both sizes. Above the limit the queued error is only a warning,
    // and the result must still be right.
    ASSERT_EQ(bn_mod_exp(nullptr, r.get(), in.a.get(), in.p.get(), in.m.get(), ctx, nullptr), 1);
    ASSERT_EQ(BN_mod_exp(expect.get(), in.a.get(), in.p.get(), in.m.get(), ctx), 1);
    EXPECT_EQ(BN_cmp(r.get(), expect.get()), 0);
    // Read before dsa_mod_exp runs, so the entry can only come from the single exponentiation.
    const Raised warning = take_error();
    if (bits > 2176) {
      EXPECT_EQ(warning.text, "size too large or too small");
      EXPECT_EQ(warning.function, "HWCIPHER_MOD_EXP");
    } else {
      EXPECT_EQ(warning.reason, 0);
    }

    // Computes a^p * a2^p2 mod m in one call. With a=2, p=3, a2=3, p2=2 and m=11 that is 8 * 9 =
    // 72, which leaves 6.
    ASSERT_EQ(dsa_mod_exp(nullptr, r.get(), in.a.get(), in.p.get(), in.a2.get(), in.p2.get(), in.m.get(), ctx, nullptr),
              1);
    ASSERT_EQ(BN_mod_exp(t.get(), in.a2.get(), in.p2.get(), in.m.get(), ctx), 1);
    // expect still holds a^p mod m from the check above, so only the second power has to be
    // multiplied in.
    ASSERT_EQ(BN_mod_mul(expect.get(), expect.get(), t.get(), in.m.get(), ctx), 1);
    EXPECT_EQ(BN_cmp(r.get(), expect.get()), 0);
    ERR_clear_error();
  }
  BN_CTX_free(ctx);
}

TEST_F(HwcipherEngineTest, ErrorStringsAreUnloadedWithTheEngine) {
  // Any command number the engine does not know will do; the call is only there to queue an error
  // with one of the engine's reason codes.
  EXPECT_EQ(ENGINE_ctrl(e, ENGINE_CMD_BASE + 7, 0, nullptr, nullptr), 0);
  const unsigned long code = ERR_peek_error();
  ASSERT_NE(ERR_reason_error_string(code), nullptr);
  testing::internal::CaptureStdout();
  ENGINE_finish(e);
  ENGINE_free(e);
  testing::internal::GetCapturedStdout();
  e = nullptr;
  // The numeric code outlives the engine but its text must not: strings still registered after the
  // library is gone could point into unmapped memory.
  EXPECT_EQ(ERR_reason_error_string(code), nullptr);
}

}  // namespace
}  // namespace hwcipher_test
