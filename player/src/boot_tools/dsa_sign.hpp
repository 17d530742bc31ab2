// SHA-1 and DSA verification for the firmware signature.
#pragma once

#include <cstddef>
#include <openssl/sha.h>

// The key that authenticates firmware files: four unsigned big-endian
// numbers. Its value is a build setting (FW_DSA_PUBLIC_KEY).
struct fw_dsa_key_part {
  const unsigned char* bytes;
  size_t length;
};
struct fw_dsa_key {
  fw_dsa_key_part p, q, g, y;
};

extern "C" {
extern const fw_dsa_key fw_dsa_public_key;

int dsa_sign_init_sha_digest(SHA_CTX* ctx);
int dsa_sign_update_sha_digest(SHA_CTX* ctx, const void* data, int length);
int dsa_sign_final_sha_digest(SHA_CTX* ctx, unsigned char digest[SHA_DIGEST_LENGTH]);
bool dsa_sign_verify_dsa_signature(const unsigned char* p, int p_length, const unsigned char* q, int q_length,
                                   const unsigned char* g, int g_length, const unsigned char* y, int y_length,
                                   const unsigned char* digest, int digest_length, const unsigned char* signature,
                                   int signature_length);
bool fw_verify_dsa_signature(const unsigned char* digest, int digest_length, const unsigned char* signature,
                             int signature_length);
}
