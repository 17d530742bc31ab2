#include "dsa_sign.hpp"

#include <openssl/bn.h>
#include <openssl/dsa.h>

extern "C" {

int dsa_sign_init_sha_digest(SHA_CTX* ctx) { return SHA1_Init(ctx); }

int dsa_sign_update_sha_digest(SHA_CTX* ctx, const void* data, int length) {
  if (length == 0) return 1;
  return SHA1_Update(ctx, data, static_cast<size_t>(length));
}

int dsa_sign_final_sha_digest(SHA_CTX* ctx, unsigned char digest[SHA_DIGEST_LENGTH]) { return SHA1_Final(digest, ctx); }

bool dsa_sign_verify_dsa_signature(const unsigned char* p, int p_length, const unsigned char* q, int q_length,
                                   const unsigned char* g, int g_length, const unsigned char* y, int y_length,
                                   const unsigned char* digest, int digest_length, const unsigned char* signature,
                                   int signature_length) {
  DSA* dsa = DSA_new();
  if (!dsa) return false;
  BIGNUM* bp = BN_bin2bn(p, p_length, nullptr);
  BIGNUM* bq = BN_bin2bn(q, q_length, nullptr);
  BIGNUM* bg = BN_bin2bn(g, g_length, nullptr);
  BIGNUM* by = BN_bin2bn(y, y_length, nullptr);
  if (!bp || !bq || !bg || !by || !DSA_set0_pqg(dsa, bp, bq, bg)) {
    BN_free(bp);
    BN_free(bq);
    BN_free(bg);
    BN_free(by);
    DSA_free(dsa);
    return false;
  }
  if (!DSA_set0_key(dsa, by, nullptr)) {
    BN_free(by);
    DSA_free(dsa);
    return false;
  }
  int rc = DSA_verify(0, digest, digest_length, signature, signature_length, dsa);
  DSA_free(dsa);
  return rc == 1;
}

bool fw_verify_dsa_signature(const unsigned char* digest, int digest_length, const unsigned char* signature,
                             int signature_length) {
  const fw_dsa_key& k = fw_dsa_public_key;
  return dsa_sign_verify_dsa_signature(k.p.bytes, static_cast<int>(k.p.length), k.q.bytes, static_cast<int>(k.q.length),
                                       k.g.bytes, static_cast<int>(k.g.length), k.y.bytes, static_cast<int>(k.y.length),
                                       digest, digest_length, signature, signature_length);
}

}  // extern "C"
