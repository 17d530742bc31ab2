// The service binding with no cipher-service library on the loader's path.
#include "service_wrappers.h"

#include <gtest/gtest.h>

namespace {

// The binding's own line, expected first on stderr, with the loader's explanation after it.
const std::string kLibraryLine = "Failed to find library \"libsecsvc.so\" for module crypto\n";

TEST(HwcipherServiceMissing, EveryCallReportsAgainAndFails) {
  for (int round = 0; round < 2; ++round) {
    testing::internal::CaptureStderr();
    crypto_parameters p{};
    EXPECT_EQ(CryptoInitialize(&p), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(err.rfind(kLibraryLine, 0), 0u) << err;
    const std::string loader_line = err.substr(kLibraryLine.size());
    EXPECT_NE(loader_line.find("libsecsvc.so"), std::string::npos);
    EXPECT_EQ(loader_line.back(), '\n');
    EXPECT_EQ(loader_line.find('\n'), loader_line.size() - 1);
  }
}

TEST(HwcipherServiceMissing, EveryWrapperFails) {
  testing::internal::CaptureStderr();
  for (int result : hwcipher_test::call_every_wrapper()) EXPECT_EQ(result, -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(load_crypto_interface(), -1);
  EXPECT_EQ(g_cryptoi.loaded, 0);
}

}  // namespace
