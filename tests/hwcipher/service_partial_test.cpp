// The service binding against a cipher-service library that lacks
// CryptoRc4Decrypt: the table stays disabled and is never called into.
#include "secsvc_sim.h"
#include "service_wrappers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(HwcipherServicePartial, EveryWrapperFailsAfterTheSymbolMessage) {
  testing::internal::CaptureStderr();
  const auto results = hwcipher_test::call_every_wrapper();
  const std::string err = testing::internal::GetCapturedStderr();
  for (int result : results) EXPECT_EQ(result, -1);
  const std::string line = "Failed to find the symbol \"CryptoRc4Decrypt\", the cryptomodule is now disabled.\n";
  std::string expected;
  for (size_t i = 0; i < results.size(); ++i) expected += line;
  EXPECT_EQ(err, expected);
  EXPECT_EQ(g_cryptoi.loaded, 0);
  ASSERT_NE(g_cryptoi.handle, nullptr);
  EXPECT_NE(g_cryptoi.CryptoInitialize, nullptr);

  // No call reached the library through the half-filled table.
  auto log_size = reinterpret_cast<secsvc_sim_log_size_fn>(dlsym(g_cryptoi.handle, "secsvc_sim_log_size"));
  ASSERT_NE(log_size, nullptr);
  EXPECT_EQ(log_size(), 0u);
}

}  // namespace
