// The engine's cipher half: the hardware session table, the seventeen cipher
// records and their three callbacks, which hand key, IV and data to the
// cipher service. The service takes key and IV bytes in reverse order.
#include "crypto_interface.h"
#include "hwcipher_internal.h"

#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

hwcipher_session hwcipher_sessions[hwcipher::kSessionCount];
ENGINE* hwcipher_engine;

namespace hwcipher {
namespace {

// The service's mode codes. They also stand in each record's flags field,
// where OpenSSL reads them as its own mode bits; the key set-up places the IV
// itself, so that reading does no harm.
enum ServiceMode : uint32_t { kEcb = 0, kCbc = 1, kOfb = 2, kCfb = 4, kRc4 = 8 };

enum class Family { aes, des, tdes, rc4 };

constexpr int kContextSize = 40;
constexpr unsigned long kNoPaddingFlag = EVP_CIPH_NO_PADDING;
// The service's result for an unsupported cipher; it changes the message, while the caller sees 0
// as for other errors.
constexpr int kServiceUnsupported = 2;

struct CipherRow {
  int nid;
  int block;
  int key_len;
  int iv_len;
  uint32_t mode;
  Family family;
};

// This and hwcipher_cipher_nids must cover the same ciphers: an announced nid without a row would
// get no record. A triple-DES key is three 8-byte keys, hence 24, and block 1 marks RC4 as a
// stream cipher.
constexpr std::array<CipherRow, kCipherCount> kRows = {{
    {NID_aes_128_cbc, 16, 16, 16, kCbc, Family::aes},
    {NID_aes_192_cbc, 16, 24, 16, kCbc, Family::aes},
    {NID_aes_256_cbc, 16, 32, 16, kCbc, Family::aes},
    {NID_aes_128_ecb, 16, 16, 16, kEcb, Family::aes},
    {NID_aes_192_ecb, 16, 24, 16, kEcb, Family::aes},
    {NID_aes_256_ecb, 16, 32, 16, kEcb, Family::aes},
    {NID_aes_128_ofb128, 16, 16, 16, kOfb, Family::aes},
    {NID_aes_192_ofb128, 16, 24, 16, kOfb, Family::aes},
    {NID_aes_256_ofb128, 16, 32, 16, kOfb, Family::aes},
    {NID_aes_128_cfb128, 16, 16, 16, kCfb, Family::aes},
    {NID_aes_192_cfb128, 16, 24, 16, kCfb, Family::aes},
    {NID_aes_256_cfb128, 16, 32, 16, kCfb, Family::aes},
    {NID_des_cbc, 8, 8, 8, kCbc, Family::des},
    {NID_des_ecb, 8, 8, 0, kEcb, Family::des},
    {NID_des_ede3_cbc, 8, 24, 8, kCbc, Family::tdes},
    {NID_des_ede3_ecb, 8, 24, 0, kEcb, Family::tdes},
    {NID_rc4, 1, 16, 0, kRc4, Family::rc4},
}};

static_assert(NID_aes_128_cbc == 419 && NID_aes_128_cfb128 == 421 && NID_des_ede3_ecb == 33 && NID_rc4 == 5 &&
              NID_des_ecb == 29);

std::array<EVP_CIPHER*, kCipherCount> g_records{};

const CipherRow* row_of_nid(int nid) {
  auto it = std::find_if(kRows.begin(), kRows.end(), [&](const CipherRow& r) { return r.nid == nid; });
  return it == kRows.end() ? nullptr : &*it;
}

// Rows that chain or feed back carry an IV to the service.
bool row_chains(const CipherRow& row) { return row.mode == kCbc || row.mode == kOfb || row.mode == kCfb; }

unsigned long context_flags(const EVP_CIPHER_CTX* ctx) {
  return static_cast<unsigned int>(EVP_CIPHER_CTX_test_flags(ctx, -1));
}

bool is_table_context(const void* p) {
  const auto* begin = reinterpret_cast<const char*>(hwcipher_sessions);
  const auto* end = begin + sizeof hwcipher_sessions;
  const auto* c = static_cast<const char*>(p);
  return c >= begin && c < end;
}

hwcipher_context* claimed_context(const EVP_CIPHER_CTX* ctx) {
  void* p = EVP_CIPHER_CTX_get_app_data(ctx);
  if (!p || !is_table_context(p)) return nullptr;
  auto* c = static_cast<hwcipher_context*>(p);
  return c->in_use ? c : nullptr;
}

const hwcipher_session& owner_session(const hwcipher_context& c) {
  const auto offset = reinterpret_cast<const char*>(&c) - reinterpret_cast<const char*>(hwcipher_sessions);
  return hwcipher_sessions[offset / static_cast<std::ptrdiff_t>(sizeof(hwcipher_session))];
}

hwcipher_context* claim_free_context(hwcipher_session& s) {
  for (hwcipher_context& c : s.contexts) {
    if (!c.in_use) {
      c.in_use = 1;
      return &c;
    }
  }
  return nullptr;
}

void copy_reversed(uint8_t* dst, const uint8_t* src, int len) {
  std::memcpy(dst, src, len);
  std::reverse(dst, dst + len);
}

int service_init(const CipherRow& row, hwcipher_context& c, const uint8_t* iv, uint8_t decrypt) {
  switch (row.family) {
    case Family::aes:
      return CryptoAesInit(row.mode, c.key, row.key_len, iv, row.iv_len, decrypt, &c.context_id);
    case Family::des:
      return CryptoDesInit(row.mode, c.key, row.key_len, iv, row.iv_len, decrypt, &c.context_id);
    case Family::tdes:
      return CryptoTdesInit(row.mode, c.key, row.key_len, iv, row.iv_len, decrypt, &c.context_id);
    case Family::rc4:
      return CryptoRc4Init(row.mode, c.key, row.key_len, iv, row.iv_len, decrypt, &c.context_id);
  }
  return -1;
}

crypto_data_fn service_data_call(Family family, bool encrypt) {
  switch (family) {
    case Family::aes:
      return encrypt ? CryptoAesEncrypt : CryptoAesDecrypt;
    case Family::des:
      return encrypt ? CryptoDesEncrypt : CryptoDesDecrypt;
    case Family::tdes:
      return encrypt ? CryptoTdesEncrypt : CryptoTdesDecrypt;
    case Family::rc4:
      return encrypt ? CryptoRc4Encrypt : CryptoRc4Decrypt;
  }
  return nullptr;
}

// Block ciphers take whole blocks only; RC4 takes any length.
int service_length(const CipherRow& row, size_t length) {
  const size_t unit = row.family == Family::rc4 ? 1 : static_cast<size_t>(row.block);
  return static_cast<int>(length - length % unit);
}

const uint32_t* mode_word() {
  if (!hwcipher_engine) return nullptr;
  return static_cast<const uint32_t*>(ENGINE_get_ex_data(hwcipher_engine, kModeWordSlot));
}

EVP_CIPHER* make_record(const CipherRow& row) {
  EVP_CIPHER* c = EVP_CIPHER_meth_new(row.nid, row.block, row.key_len);
  if (!c) return nullptr;
  if (!EVP_CIPHER_meth_set_iv_length(c, row.iv_len) || !EVP_CIPHER_meth_set_flags(c, row.mode) ||
      !EVP_CIPHER_meth_set_init(c, hwcipher_init_key) || !EVP_CIPHER_meth_set_do_cipher(c, hwcipher_cipher) ||
      !EVP_CIPHER_meth_set_cleanup(c, hwcipher_cleanup) || !EVP_CIPHER_meth_set_impl_ctx_size(c, kContextSize) ||
      !EVP_CIPHER_meth_set_set_asn1_params(c, EVP_CIPHER_set_asn1_iv) ||
      !EVP_CIPHER_meth_set_get_asn1_params(c, EVP_CIPHER_get_asn1_iv)) {
    EVP_CIPHER_meth_free(c);
    return nullptr;
  }
  return c;
}

const EVP_CIPHER* record_of(const CipherRow& row) {
  const size_t i = static_cast<size_t>(&row - kRows.data());
  if (!g_records[i]) g_records[i] = make_record(row);
  return g_records[i];
}

}  // namespace
}  // namespace hwcipher

using namespace hwcipher;

extern const int hwcipher_cipher_nids[kCipherCount] = {
    NID_aes_128_cbc,
    NID_aes_192_cbc,
    NID_aes_256_cbc,
    NID_aes_128_ecb,
    NID_aes_192_ecb,
    NID_aes_256_ecb,
    NID_aes_128_ofb128,
    NID_aes_192_ofb128,
    NID_aes_256_ofb128,
    NID_aes_128_cfb128,
    NID_aes_192_cfb128,
    NID_aes_256_cfb128,
    NID_des_cbc,
    NID_des_ecb,
    NID_des_ede3_cbc,
    NID_des_ede3_ecb,
    NID_rc4,
};

hwcipher_session* hwcipher_engine_session(ENGINE* e) {
  if (!e) return nullptr;
  auto* s = static_cast<hwcipher_session*>(ENGINE_get_ex_data(e, kSessionSlot));
  if (!s || s->session_index < 0 || s->session_index >= kSessionCount) return nullptr;
  return s;
}

int hwcipher_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc) {
  const EVP_CIPHER* cipher = EVP_CIPHER_CTX_get0_cipher(ctx);
  const CipherRow* row = row_of_nid(EVP_CIPHER_get_nid(cipher));
  printf("hwcipher_init_key: ctx->flags 0x%08lx.\n", context_flags(ctx));
  printf("hwcipher_init_key: iv length %d, key length %d.\n", EVP_CIPHER_get_iv_length(cipher),
         EVP_CIPHER_get_key_length(cipher));
  OPENSSL_assert(key != nullptr);
  OPENSSL_assert(enc == 0 || enc == 1);
  OPENSSL_assert(row != nullptr);

  // RC4 lets an application change the key length; the service gets the
  // row's length, which must not read past a shorter key.
  if (EVP_CIPHER_CTX_get_key_length(ctx) != row->key_len) {
    printf("hwcipher_init_key: key length %d refused.\n", EVP_CIPHER_CTX_get_key_length(ctx));
    return 0;
  }

  hwcipher_session* sess = hwcipher_engine_session(hwcipher_engine);
  if (sess) printf("hwcipher_init_key: session_index %d.\n", sess->session_index);

  // Re-keying a running context keeps its slot and releases its old
  // service context first.
  hwcipher_context* c = claimed_context(ctx);
  if (c)
    CryptoClearContext(c->context_id);
  else if (sess)
    c = claim_free_context(*sess);
  EVP_CIPHER_CTX_set_app_data(ctx, c);
  if (!c) {
    fputs("hwcipher_init_key: no hardware cipher session available!\n", stderr);
    return 0;
  }

  // The application's context keeps the IV as the application gave it, as
  // with OpenSSL's own ciphers; the service takes a reversed copy. Without
  // an IV the context's own stands: the one given earlier (here, or placed
  // by OpenSSL), or the zeros of a fresh context. The rows without an IV
  // hand over zeros (the service ignores them). An IV is no secret, so its
  // copy needs no cleansing.
  unsigned char* ctx_iv = EVP_CIPHER_CTX_iv_noconst(ctx);
  uint8_t service_iv[EVP_MAX_IV_LENGTH] = {};
  if (row_chains(*row)) {
    if (iv) std::memcpy(ctx_iv, iv, row->iv_len);
    copy_reversed(service_iv, ctx_iv, row->iv_len);
  }
  copy_reversed(c->key, key, row->key_len);

  EVP_CIPHER_CTX_set_flags(ctx, kNoPaddingFlag);
  printf("hwcipher_init_key: ctx->flags 0x%08lx.\n", context_flags(ctx));

  if (const uint32_t* word = mode_word()) {
    printf("hwcipher_init_key: MOREL mode 0x%08lx.\n", static_cast<unsigned long>(*word));
    c->context_id = *word & kModeWordMask;
  } else {
    c->context_id = 0;
  }

  const int result = service_init(*row, *c, service_iv, enc == 0 ? 1 : 0);
  // The service holds its own copies now.
  OPENSSL_cleanse(c->key, sizeof c->key);
  if (result != 0) {
    puts("hwcipher_init_key: failed.");
    return 0;
  }
  return 1;
}

int hwcipher_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t length) {
  OPENSSL_assert(in != nullptr && out != nullptr);
  hwcipher_context* c = claimed_context(ctx);
  hwcipher_session* sess = hwcipher_engine_session(hwcipher_engine);
  if (!c || !sess) return 0;
  const bool encrypt = EVP_CIPHER_CTX_is_encrypting(ctx) != 0;
  printf("hwcipher_cipher: session_index %d.\n", sess->session_index);
  printf("hwcipher_cipher: ctx->flags 0x%08lx.\n", context_flags(ctx));
  printf("hwcipher_cipher: sess->context_id 0x%08x.\n", c->context_id);

  const CipherRow* row = row_of_nid(EVP_CIPHER_CTX_get_nid(ctx));
  if (!row) {
    puts("hwcipher_cipher: cipher not supported!\n");
    return 0;
  }
  const uint32_t handle = static_cast<uint32_t>(sess->session_index) << 8 | c->context_id;
  const int result = service_data_call(row->family, encrypt)(in, out, service_length(*row, length), handle);
  const char* direction = encrypt ? "Encrypt" : "Descrypt";
  if (result == kServiceUnsupported) {
    puts("hwcipher_cipher: cipher not supported!\n");
    return 0;
  }
  if (result != 0) {
    printf("%s Error!\n\n", direction);
    return 0;
  }
  printf("%s Ok!\n\n", direction);
  return 1;
}

int hwcipher_cleanup(EVP_CIPHER_CTX* ctx) {
  hwcipher_context* c = claimed_context(ctx);
  if (!c) return 1;
  printf("hwcipher_cleanup: session_index %d.\n", owner_session(*c).session_index);
  printf("hwcipher_cleanup: context_index %d.\n", static_cast<int>(c->context_id));
  const int result = CryptoClearContext(c->context_id);
  c->in_use = 0;
  EVP_CIPHER_CTX_set_app_data(ctx, nullptr);
  return result == 0 ? 1 : 0;
}

int hwcipher_ciphers(ENGINE* e, const EVP_CIPHER** cipher, const int** nids, int nid) {
  puts("hwcipher_ciphers:");
  if (!cipher) {
    *nids = hwcipher_cipher_nids;
    return kCipherCount;
  }
  const CipherRow* row = row_of_nid(nid);
  *cipher = row ? record_of(*row) : nullptr;
  return *cipher ? 1 : 0;
}

void hwcipher_free_ciphers() {
  for (EVP_CIPHER*& c : g_records) {
    EVP_CIPHER_meth_free(c);
    c = nullptr;
  }
}
