// The MD5 unit against the RFC 1321 test suite and against md5sum.
#include "md5.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// With the linker option --wrap=free, calls to free land in __wrap_free, and __real_free is the
// library's own function. The wrapper notes the pointer before passing it on, so a test can see
// what was released.
extern "C" void __real_free(void* p);
static void* g_last_freed;
extern "C" void __wrap_free(void* p) {
  g_last_freed = p;
  __real_free(p);
}

namespace {

std::string hex_lower(const unsigned char* d, int n) {
  std::string s;
  // Room for two digits and the terminating zero that snprintf writes.
  char two[3];
  for (int k = 0; k < n; ++k) {
    std::snprintf(two, sizeof two, "%02x", d[k]);
    s += two;
  }
  return s;
}

std::string upper(std::string s) {
  // toupper is defined only for unsigned char values and EOF, so a negative char has to be
  // converted first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string digest_of(const void* data, int len) {
  unsigned char d[MD5_DIGEST_SIZE];
  md5_utils_calculate_bin(d, data, len);
  return hex_lower(d, MD5_DIGEST_SIZE);
}

std::vector<unsigned char> random_bytes(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(gen());
  return v;
}

// RFC 1321, appendix A.5.
struct rfc_case {
  const char* message;
  const char* digest;
};
constexpr rfc_case kRfcSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, RfcSuiteInBinaryAndHexadecimalForm) {
  for (const auto& c : kRfcSuite) {
    int len = static_cast<int>(std::strlen(c.message));
    EXPECT_EQ(digest_of(c.message, len), c.digest) << '"' << c.message << '"';
    char* hex = nullptr;
    // The call both stores the new string in hex and returns it. The macro takes hex by reference,
    // so the comparison sees the pointer as it is after the call.
    ASSERT_EQ(md5_utils_calculate(&hex, c.message, len), hex);
    // The string form is in upper case, unlike the table, and belongs to the caller, who frees it.
    EXPECT_EQ(std::string(hex), upper(c.digest)) << '"' << c.message << '"';
    EXPECT_TRUE(md5_utils_is_hex_digest(hex));
    std::free(hex);
  }
}

TEST(Md5, PiecesOfAnySizeGiveTheOneShotDigest) {
  auto data = random_bytes(1001, 7);
  const std::string whole = digest_of(data.data(), 1000);
  for (int piece : {1, 7, 55, 56, 63, 64, 65, 128, 999}) {
    for (int shift : {0, 1}) {  // 1: every block goes through the unaligned path
      md5_state st;
      md5_utils_init(&st);
      std::vector<unsigned char> copy(data.begin(), data.begin() + 1000);
      copy.insert(copy.begin(), shift, 0);
      for (int off = 0; off < 1000; off += piece)
        md5_utils_append(&st, copy.data() + shift + off, std::min(piece, 1000 - off));
      unsigned char d[MD5_DIGEST_SIZE];
      md5_utils_finish_bin(&st, d);
      EXPECT_EQ(hex_lower(d, MD5_DIGEST_SIZE), whole) << "pieces of " << piece << ", shift " << shift;
    }
  }
}

// The expected value is the digest of "abc" alone, so neither later call may add to the message or
// its counted length.
TEST(Md5, ZeroOrNegativeLengthAppendsNothing) {
  md5_state st;
  md5_init(&st);
  md5_append(&st, "abc", 3);
  md5_append(&st, "xyz", 0);
  md5_append(&st, "xyz", -5);
  unsigned char d[MD5_DIGEST_SIZE];
  md5_finish(&st, d);
  EXPECT_EQ(hex_lower(d, MD5_DIGEST_SIZE), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, FinishReplacesTheEarlierString) {
  // The string must come from malloc, because md5_utils_finish releases it before storing its own.
  char* hex = static_cast<char*>(std::malloc(4));
  char* earlier = hex;
  // Cleared after the malloc, since malloc may return an address that was freed before, and an old
  // record could then match by chance.
  g_last_freed = nullptr;
  md5_state st;
  md5_utils_init(&st);
  md5_utils_append(&st, "a", 1);
  char* got = md5_utils_finish(&st, &hex);
  EXPECT_EQ(g_last_freed, earlier);
  EXPECT_EQ(got, hex);
  EXPECT_STREQ(hex, "0CC175B9C0F1B6A831C399E269772661");
  std::free(hex);
}

// Exactly 32 hexadecimal digits of either case are accepted. The refused texts are one character
// short, one too long, or have a wrong character at the start, in the middle or after the end; a
// null pointer is refused too.
TEST(Md5, HexDigestText) {
  const std::string d32 = "0123456789abcdefABCDEF0123456789";
  struct {
    std::string text;
    bool ok;
  } cases[] = {
      {d32, true},
      {upper(d32), true},
      {d32.substr(0, 31), false},
      {d32 + "0", false},
      {d32 + " ", false},
      {"g" + d32.substr(1), false},
      {d32.substr(0, 20) + "-" + d32.substr(21), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(md5_utils_is_hex_digest(c.text.c_str()) != 0, c.ok) << '"' << c.text << '"';
  EXPECT_FALSE(md5_utils_is_hex_digest(nullptr));
}

// Sizes around the padding boundaries, the first-block image's digested
// range, and a whole flash block plus a tail.
TEST(Md5, AgreesWithMd5sum) {
  char path[] = "/tmp/md5_test.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Padding takes at least 9 bytes, so 55 still fits one 64-byte block and 56 needs a second; 119
  // and 120 are the same pair one block later. 81904 is 0x1FFF0 - 0xC000, and 131075 is 131072 +
  // 3.
  for (int size : {0, 55, 56, 57, 63, 64, 65, 119, 120, 81904, 131075}) {
    auto data = random_bytes(static_cast<size_t>(size), static_cast<unsigned>(size));
    FILE* f = std::fopen(path, "wb");
    ASSERT_TRUE(f);
    if (size > 0) {
      ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    }
    // Closing writes out the buffered bytes; md5sum would otherwise read a file that is still
    // incomplete.
    std::fclose(f);
    FILE* p = popen((std::string("md5sum ") + path).c_str(), "r");
    ASSERT_TRUE(p);
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, p));
    ASSERT_EQ(pclose(p), 0);
    // md5sum prints 32 lower-case digits and then the file name, so only the first 32 characters
    // are compared.
    EXPECT_EQ(digest_of(data.data(), size), std::string(line, 32)) << size << " bytes";
  }
  unlink(path);
}

}  // namespace
