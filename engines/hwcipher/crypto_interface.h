// Binding to the chip's cipher-service library libsecsvc.so, which the engine
// loads at run time on first use and reaches only through the wrappers below
// (exported under the service's own names).
#ifndef HWCIPHER_CRYPTO_INTERFACE_H
#define HWCIPHER_CRYPTO_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

// Declares the table of service entries, the function types of its pointers and the wrappers that
// call through them. C linkage keeps the names unmangled, and the visibility attribute exports
// them even in a build that hides symbols by default. Callers go through the wrappers, since the
// table's pointers are null until a load has filled them. The usual order is CryptoInitialize for
// a session, an init call for a context, data calls with a handle, then CryptoClearContext and
// CryptoTerminate.
#define HWCIPHER_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Filled by CryptoInitialize, read by CryptoTerminate; only session_idx is ours.
struct crypto_parameters {
  uint8_t reserved0[8];
  int32_t session_idx;
  uint8_t reserved1[8];
};

typedef int (*crypto_session_fn)(struct crypto_parameters*);
typedef int (*crypto_clear_fn)(uint32_t context_id);
typedef int (*crypto_init_fn)(uint32_t mode, const uint8_t* key, int key_len, const uint8_t* iv, int iv_len,
                              uint8_t decrypt, uint32_t* context_id);
typedef int (*crypto_data_fn)(const uint8_t* in, uint8_t* out, int length, uint32_t handle);

// The entries stand in the order in which they are looked up.
struct crypto_interface {
  void* handle;
  crypto_session_fn CryptoInitialize;
  crypto_session_fn CryptoTerminate;
  crypto_clear_fn CryptoClearContext;
  crypto_init_fn CryptoAesInit;
  crypto_init_fn CryptoTdesInit;
  crypto_init_fn CryptoDesInit;
  crypto_init_fn CryptoRc4Init;
  crypto_data_fn CryptoAesEncrypt;
  crypto_data_fn CryptoAesDecrypt;
  crypto_data_fn CryptoTdesEncrypt;
  crypto_data_fn CryptoTdesDecrypt;
  crypto_data_fn CryptoDesEncrypt;
  crypto_data_fn CryptoDesDecrypt;
  crypto_data_fn CryptoRc4Encrypt;
  crypto_data_fn CryptoRc4Decrypt;
  uint8_t loaded;
};

extern HWCIPHER_EXPORT struct crypto_interface g_cryptoi;

HWCIPHER_EXPORT int load_crypto_interface(void);
HWCIPHER_EXPORT void unload_crypto_interface(void);

HWCIPHER_EXPORT int CryptoInitialize(struct crypto_parameters* parameters);
HWCIPHER_EXPORT int CryptoTerminate(struct crypto_parameters* parameters);
HWCIPHER_EXPORT int CryptoClearContext(uint32_t context_id);
HWCIPHER_EXPORT int CryptoAesInit(uint32_t mode, const uint8_t* key, int key_len, const uint8_t* iv, int iv_len,
                                  uint8_t decrypt, uint32_t* context_id);
HWCIPHER_EXPORT int CryptoTdesInit(uint32_t mode, const uint8_t* key, int key_len, const uint8_t* iv, int iv_len,
                                   uint8_t decrypt, uint32_t* context_id);
HWCIPHER_EXPORT int CryptoDesInit(uint32_t mode, const uint8_t* key, int key_len, const uint8_t* iv, int iv_len,
                                  uint8_t decrypt, uint32_t* context_id);
HWCIPHER_EXPORT int CryptoRc4Init(uint32_t mode, const uint8_t* key, int key_len, const uint8_t* iv, int iv_len,
                                  uint8_t decrypt, uint32_t* context_id);
HWCIPHER_EXPORT int CryptoAesEncrypt(const uint8_t* in, uint8_t* out, int length, uint32_t handle);
HWCIPHER_EXPORT int CryptoAesDecrypt(const uint8_t* in, uint8_t* out, int length, uint32_t handle);
HWCIPHER_EXPORT int CryptoTdesEncrypt(const uint8_t* in, uint8_t* out, int length, uint32_t handle);
HWCIPHER_EXPORT int CryptoTdesDecrypt(const uint8_t* in, uint8_t* out, int length, uint32_t handle);
HWCIPHER_EXPORT int CryptoDesEncrypt(const uint8_t* in, uint8_t* out, int length, uint32_t handle);
HWCIPHER_EXPORT int CryptoDesDecrypt(const uint8_t* in, uint8_t* out, int length, uint32_t handle);
HWCIPHER_EXPORT int CryptoRc4Encrypt(const uint8_t* in, uint8_t* out, int length, uint32_t handle);
HWCIPHER_EXPORT int CryptoRc4Decrypt(const uint8_t* in, uint8_t* out, int length, uint32_t handle);

#ifdef __cplusplus
}
#endif

#endif
