// State and callbacks shared by the engine binding and its cipher half.
#ifndef HWCIPHER_INTERNAL_H
#define HWCIPHER_INTERNAL_H

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/engine.h>
#include <openssl/evp.h>

#include <cstdint>

namespace hwcipher {

constexpr int kSessionCount = 5;
constexpr int kContextsPerSession = 5;
constexpr int kCipherCount = 17;

// Fixed extra-data slots of the engine.
constexpr int kSessionSlot = 100;   // the engine's hwcipher_session
constexpr int kModeWordSlot = 101;  // the application's 32-bit mode word
constexpr uint32_t kModeWordMask = 0x40000;

}  // namespace hwcipher

struct hwcipher_context {
  uint32_t context_id;  // into the service's Init: the mode bits; out: its context id
  uint8_t key[32];      // key bytes in reverse order, only while the service takes them
  uint8_t in_use;
};

struct hwcipher_session {
  int32_t session_index;
  hwcipher_context contexts[hwcipher::kContextsPerSession];
};

extern hwcipher_session hwcipher_sessions[hwcipher::kSessionCount];
extern const int hwcipher_cipher_nids[hwcipher::kCipherCount];

// The engine whose ciphers run: OpenSSL 3.0 gives a cipher callback no way
// back from its context to the context's engine, so the engine whose init
// last succeeded is the one whose extra-data slots the callbacks read.
extern ENGINE* hwcipher_engine;

hwcipher_session* hwcipher_engine_session(ENGINE* e);

int hwcipher_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc);
int hwcipher_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t length);
int hwcipher_cleanup(EVP_CIPHER_CTX* ctx);
int hwcipher_ciphers(ENGINE* e, const EVP_CIPHER** cipher, const int** nids, int nid);
void hwcipher_free_ciphers();

#endif
