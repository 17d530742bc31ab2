// The service binding with the stand-in service on the loader's path.
#include "crypto_interface.h"
#include "secsvc_sim.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

template <typename Fn>
Fn service_control(const char* name) {
  return reinterpret_cast<Fn>(dlsym(g_cryptoi.handle, name));
}

secsvc_sim_call last_call() {
  auto size = service_control<secsvc_sim_log_size_fn>("secsvc_sim_log_size");
  auto entry = service_control<secsvc_sim_log_entry_fn>("secsvc_sim_log_entry");
  secsvc_sim_call c{};
  if (size && entry && size() > 0) entry(size() - 1, &c);
  return c;
}

TEST(HwcipherServiceBinding, FirstWrapperCallLoadsTheWholeTable) {
  ASSERT_EQ(g_cryptoi.loaded, 0);
  ASSERT_EQ(g_cryptoi.handle, nullptr);
  crypto_parameters p{};
  ASSERT_EQ(CryptoInitialize(&p), 0);
  EXPECT_EQ(p.session_idx, 0);
  EXPECT_EQ(g_cryptoi.loaded, 1);
  ASSERT_NE(g_cryptoi.handle, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(g_cryptoi.CryptoRc4Decrypt), dlsym(g_cryptoi.handle, "CryptoRc4Decrypt"));
  EXPECT_STREQ(last_call().function, "CryptoInitialize");
  EXPECT_EQ(load_crypto_interface(), 0);
}

TEST(HwcipherServiceBinding, ArgumentsReachTheServiceUnchanged) {
  uint8_t key[24] = {1, 2, 3}, iv[8] = {4, 5, 6};
  uint32_t id = 0x40000;
  ASSERT_EQ(CryptoTdesInit(1, key, 24, iv, 8, 1, &id), 0);
  secsvc_sim_call c = last_call();
  EXPECT_STREQ(c.function, "CryptoTdesInit");
  EXPECT_EQ(c.mode, 1u);
  EXPECT_EQ(c.key_len, 24);
  EXPECT_EQ(c.iv_len, 8);
  EXPECT_EQ(c.decrypt, 1);
  EXPECT_EQ(c.context_in, 0x40000u);
  EXPECT_EQ(c.context_out, id);

  crypto_parameters p{};
  ASSERT_EQ(CryptoInitialize(&p), 0);
  uint8_t in[16] = {}, out[16];
  const uint32_t handle = static_cast<uint32_t>(p.session_idx) << 8 | id;
  EXPECT_EQ(CryptoTdesDecrypt(in, out, 16, handle), 0);
  c = last_call();
  EXPECT_EQ(c.handle, handle);
  EXPECT_EQ(c.length, 16);
  // The service refuses a call of another family than its context's.
  EXPECT_EQ(CryptoDesDecrypt(in, out, 16, handle), 2);
}

TEST(HwcipherServiceBinding, UnloadThenTheNextCallLoadsAgain) {
  crypto_parameters p{};
  ASSERT_EQ(CryptoInitialize(&p), 0);
  unload_crypto_interface();
  EXPECT_EQ(g_cryptoi.handle, nullptr);
  EXPECT_EQ(g_cryptoi.loaded, 0);
  // The stand-in went away with its sessions, so this id is unknown to it:
  // the answer is the service's own, not the wrapper's -1.
  EXPECT_EQ(CryptoClearContext(7), 5);
  EXPECT_EQ(g_cryptoi.loaded, 1);
  EXPECT_NE(g_cryptoi.handle, nullptr);
}

TEST(HwcipherServiceBinding, ParameterRecordMatchesTheService) {
  static_assert(sizeof(crypto_parameters) == 20);
  static_assert(offsetof(crypto_parameters, session_idx) == 8);
  crypto_parameters a{}, b{};
  ASSERT_EQ(CryptoInitialize(&a), 0);
  ASSERT_EQ(CryptoInitialize(&b), 0);
  EXPECT_EQ(b.session_idx, a.session_idx + 1);
  EXPECT_EQ(CryptoTerminate(&a), 0);
  EXPECT_NE(CryptoTerminate(&a), 0);
}

}  // namespace
