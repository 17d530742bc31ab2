#include "dsa_sign.hpp"

#include <memory>
#include <openssl/bn.h>
#include <openssl/dsa.h>

namespace {

struct free_dsa {
  void operator()(DSA* dsa) const { DSA_free(dsa); }
};
struct free_bignum {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
using owned_dsa = std::unique_ptr<DSA, free_dsa>;
using owned_bignum = std::unique_ptr<BIGNUM, free_bignum>;

}  // namespace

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
  owned_dsa dsa(DSA_new());
  if (!dsa) return false;
  owned_bignum bp(BN_bin2bn(p, p_length, nullptr));
  owned_bignum bq(BN_bin2bn(q, q_length, nullptr));
  owned_bignum bg(BN_bin2bn(g, g_length, nullptr));
  owned_bignum by(BN_bin2bn(y, y_length, nullptr));
  if (!bp || !bq || !bg || !by || !DSA_set0_pqg(dsa.get(), bp.get(), bq.get(), bg.get())) return false;
  // The key record owns the numbers from here on.
  bp.release();
  bq.release();
  bg.release();
  if (!DSA_set0_key(dsa.get(), by.get(), nullptr)) return false;
  by.release();
  return DSA_verify(0, digest, digest_length, signature, signature_length, dsa.get()) == 1;
}

bool fw_verify_dsa_signature(const unsigned char* digest, int digest_length, const unsigned char* signature,
                             int signature_length) {
  const fw_dsa_key& k = fw_dsa_public_key;
  return dsa_sign_verify_dsa_signature(k.p.bytes, static_cast<int>(k.p.length), k.q.bytes, static_cast<int>(k.q.length),
                                       k.g.bytes, static_cast<int>(k.g.length), k.y.bytes, static_cast<int>(k.y.length),
                                       digest, digest_length, signature, signature_length);
}

}  // extern "C"
