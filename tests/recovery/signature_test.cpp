// The firmware signature against OpenSSL's own command-line tool: the
// builder's signatures verify there, and the tool's signatures verify in
// the program's verifier with the key built into it.
#include "dsa_sign.hpp"
#include "fw_builder.hpp"
#include "boxtest.hpp"
#include "box_files.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <openssl/sha.h>

namespace {

std::string scratch(const std::string& name) { return boxtest::make_box(name); }

// Returns only what the command writes to standard output, and drops its exit status. Callers that
// need the error text add 2>&1 to the command, and a pipe that cannot be opened gives an empty
// string.
std::string run(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

TEST(FirmwareSignature, BuilderSignaturesVerifyWithOpensslTool) {
  std::string dir = scratch("sig_builder");
  auto file = fwtest::build(fwtest::simple_spec(2, {1}));
  auto range = fwtest::signed_range(file);
  // Byte 256 of the file holds the signature's length and the signature itself starts at byte 257.
  std::vector<uint8_t> sig(file.begin() + 257, file.begin() + 257 + file[256]);
  ASSERT_TRUE(fwtest::write(dir + "/range.bin", range));
  ASSERT_TRUE(fwtest::write(dir + "/sig.der", sig));
  std::string out = run(std::string(OPENSSL_TOOL) + " dgst -sha1 -verify " + fwtest::test_public_key() +
                        " -signature " + dir + "/sig.der " + dir + "/range.bin 2>&1");
  EXPECT_EQ(out, "Verified OK\n");

  // One flipped bit in the signed range must be enough to fail. Only range.bin is written again,
  // so the tool checks the old signature against changed data.
  range[300] ^= 1;
  ASSERT_TRUE(fwtest::write(dir + "/range.bin", range));
  out = run(std::string(OPENSSL_TOOL) + " dgst -sha1 -verify " + fwtest::test_public_key() + " -signature " + dir +
            "/sig.der " + dir + "/range.bin 2>&1");
  EXPECT_EQ(out, "Verification failure\n");
}

TEST(FirmwareSignature, ToolSignaturesVerifyWithBuiltInKey) {
  std::string dir = scratch("sig_tool");
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(fwtest::write(dir + "/data.bin", data));
  run(std::string(OPENSSL_TOOL) + " dgst -sha1 -sign " + fwtest::test_private_key() + " -out " + dir + "/sig.der " +
      dir + "/data.bin");
  auto sig_text = box::read_file(dir + "/sig.der").value_or("");
  ASSERT_FALSE(sig_text.empty());
  std::vector<uint8_t> sig(sig_text.begin(), sig_text.end());
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(data.data(), data.size(), digest);
  EXPECT_TRUE(fw_verify_dsa_signature(digest, SHA_DIGEST_LENGTH, sig.data(), static_cast<int>(sig.size())));
  digest[0] ^= 1;
  EXPECT_FALSE(fw_verify_dsa_signature(digest, SHA_DIGEST_LENGTH, sig.data(), static_cast<int>(sig.size())));
  EXPECT_FALSE(fw_verify_dsa_signature(digest, SHA_DIGEST_LENGTH, sig.data(), 0));
}

TEST(FirmwareSignature, OnlyTheWholeKeyVerifies) {
  auto file = fwtest::build(fwtest::simple_spec(1));
  auto range = fwtest::signed_range(file);
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(range.data(), range.size(), digest);
  const unsigned char* sig = file.data() + 257;
  const int sig_len = file[256];
  const auto& k = fw_dsa_public_key;
  // The digest is fixed by the capture, so each call below differs from the accepted one only in
  // the key part or signature it swaps.
  auto verify = [&](const fw_dsa_key_part& p, const fw_dsa_key_part& q, const fw_dsa_key_part& g,
                    const fw_dsa_key_part& y, const unsigned char* s, int s_len) {
    return dsa_sign_verify_dsa_signature(p.bytes, static_cast<int>(p.length), q.bytes, static_cast<int>(q.length),
                                         g.bytes, static_cast<int>(g.length), y.bytes, static_cast<int>(y.length),
                                         digest, SHA_DIGEST_LENGTH, s, s_len);
  };
  EXPECT_TRUE(verify(k.p, k.q, k.g, k.y, sig, sig_len));
  // Here g stands in for y, and in the next check p stands in for q: well-formed numbers in the
  // wrong place must not verify.
  EXPECT_FALSE(verify(k.p, k.q, k.g, k.g, sig, sig_len)) << "another public value";
  EXPECT_FALSE(verify(k.p, k.p, k.g, k.y, sig, sig_len)) << "another subgroup order";
  // The pointer stays valid and only the length is zero, so it is the length that has to make the
  // verifier refuse.
  const fw_dsa_key_part empty{k.p.bytes, 0};
  EXPECT_FALSE(verify(empty, k.q, k.g, k.y, sig, sig_len)) << "no prime";
  // In DER, 0x30 opens a sequence and 0x2c gives it 44 bytes, so 2 + 44 matches the 46 bytes of
  // the array. The outer frame is right, but the zeros within are not the two integers of a DSA
  // signature.
  unsigned char junk[46] = {0x30, 0x2c};
  EXPECT_FALSE(verify(k.p, k.q, k.g, k.y, junk, sizeof junk)) << "a signature that is no signature";
}

TEST(FirmwareSignature, DigestWrappers) {
  SHA_CTX ctx;
  ASSERT_TRUE(dsa_sign_init_sha_digest(&ctx));
  // An empty update must report success and leave the digest alone; the comparison at the end
  // would show any effect it had.
  EXPECT_EQ(dsa_sign_update_sha_digest(&ctx, nullptr, 0), 1);
  ASSERT_TRUE(dsa_sign_update_sha_digest(&ctx, "abc", 3));
  unsigned char out[SHA_DIGEST_LENGTH];
  ASSERT_TRUE(dsa_sign_final_sha_digest(&ctx, out));
  // FIPS 180 test vector for "abc"
  const unsigned char want[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(0, memcmp(out, want, sizeof want));
}

}  // namespace
