// The engine's seventeen ciphers and OpenSSL's software reference for them.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

namespace hwcipher_test {

using Bytes = std::vector<unsigned char>;

// One cipher under test. The software field is called for an EVP_CIPHER that serves both as the
// reference and as the name of the algorithm asked of the engine.
struct Row {
  const char* name;
  const EVP_CIPHER* (*software)();
  int key_len;
  int iv_len;  // 0: the engine's row takes no IV
  // Test data is cut in multiples of this. OFB and CFB rows have 16 as well, and only rc4 works
  // byte by byte.
  int block;
};

inline const std::array<Row, 17> kRows = {{
    {"aes-128-cbc", EVP_aes_128_cbc, 16, 16, 16},
    {"aes-192-cbc", EVP_aes_192_cbc, 24, 16, 16},
    {"aes-256-cbc", EVP_aes_256_cbc, 32, 16, 16},
    {"aes-128-ecb", EVP_aes_128_ecb, 16, 16, 16},
    {"aes-192-ecb", EVP_aes_192_ecb, 24, 16, 16},
    {"aes-256-ecb", EVP_aes_256_ecb, 32, 16, 16},
    {"aes-128-ofb", EVP_aes_128_ofb, 16, 16, 16},
    {"aes-192-ofb", EVP_aes_192_ofb, 24, 16, 16},
    {"aes-256-ofb", EVP_aes_256_ofb, 32, 16, 16},
    {"aes-128-cfb", EVP_aes_128_cfb128, 16, 16, 16},
    {"aes-192-cfb", EVP_aes_192_cfb128, 24, 16, 16},
    {"aes-256-cfb", EVP_aes_256_cfb128, 32, 16, 16},
    {"des-cbc", EVP_des_cbc, 8, 8, 8},
    {"des-ecb", EVP_des_ecb, 8, 0, 8},
    {"des-ede3-cbc", EVP_des_ede3_cbc, 24, 8, 8},
    {"des-ede3", EVP_des_ede3_ecb, 24, 0, 8},
    {"rc4", EVP_rc4, 16, 0, 1},
}};

inline Bytes random_bytes(size_t n) {
  Bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

// DES and RC4 live in OpenSSL's legacy provider (the box build's providers
// are in its unpacked sysroot).
inline void load_software_providers() {
  // A function-local static runs its initialiser once per process, so every helper may call this
  // freely.
  static bool loaded = [] {
#ifdef HWCIPHER_OSSL_MODULES
    OSSL_PROVIDER_set_default_search_path(nullptr, HWCIPHER_OSSL_MODULES);
#endif
    // Loading any provider by hand switches off OpenSSL's automatic loading of the default one.
    // Without the second call AES would no longer be found.
    return OSSL_PROVIDER_load(nullptr, "legacy") && OSSL_PROVIDER_load(nullptr, "default");
  }();
  (void)loaded;
}

// Returns an empty vector on failure. Padding is off, so the input must be whole blocks and the
// output has the same length.
inline Bytes software_crypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, int enc, const Bytes& in) {
  load_software_providers();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 32);
  int n = 0, tail = 0;
  const bool ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc) &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) &&
                  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

}  // namespace hwcipher_test
