// Run-time binding of the cipher-service library and the fifteen wrappers.
// While the service is missing every wrapper call tries the whole load again
// (and reports again), so a service that appears later is picked up.
#include "crypto_interface.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>

// Loads the cipher service at run time and forwards calls to it through one shared table,
// g_cryptoi. A wrapper passes its arguments to call_service, which loads the library if the loaded
// flag is clear and then calls the matching entry. load_crypto_interface opens the library, fills
// the entry pointers by name and sets the flag last. unload_crypto_interface closes the library
// and clears the flag, so the next wrapper call loads it again. The caller gets -1 when loading
// fails and otherwise the service's own result.
crypto_interface g_cryptoi;

namespace crypto_binding {
namespace {

constexpr const char* kLibraryName = "libsecsvc.so";

constexpr std::array<const char*, 15> kEntryNames = {
    "CryptoInitialize",  "CryptoTerminate",  "CryptoClearContext", "CryptoAesInit",    "CryptoTdesInit",
    "CryptoDesInit",     "CryptoRc4Init",    "CryptoAesEncrypt",   "CryptoAesDecrypt", "CryptoTdesEncrypt",
    "CryptoTdesDecrypt", "CryptoDesEncrypt", "CryptoDesDecrypt",   "CryptoRc4Encrypt", "CryptoRc4Decrypt",
};

// The table's entry pointers in lookup order, as untyped slots for dlsym.
std::array<void**, 15> entry_slots() {
  crypto_interface& ci = g_cryptoi;
  return {
      reinterpret_cast<void**>(&ci.CryptoInitialize),   reinterpret_cast<void**>(&ci.CryptoTerminate),
      reinterpret_cast<void**>(&ci.CryptoClearContext), reinterpret_cast<void**>(&ci.CryptoAesInit),
      reinterpret_cast<void**>(&ci.CryptoTdesInit),     reinterpret_cast<void**>(&ci.CryptoDesInit),
      reinterpret_cast<void**>(&ci.CryptoRc4Init),      reinterpret_cast<void**>(&ci.CryptoAesEncrypt),
      reinterpret_cast<void**>(&ci.CryptoAesDecrypt),   reinterpret_cast<void**>(&ci.CryptoTdesEncrypt),
      reinterpret_cast<void**>(&ci.CryptoTdesDecrypt),  reinterpret_cast<void**>(&ci.CryptoDesEncrypt),
      reinterpret_cast<void**>(&ci.CryptoDesDecrypt),   reinterpret_cast<void**>(&ci.CryptoRc4Encrypt),
      reinterpret_cast<void**>(&ci.CryptoRc4Decrypt),
  };
}

template <typename Entry, typename... Args>
int call_service(Entry crypto_interface::*entry, Args... args) {
  if (!g_cryptoi.loaded) load_crypto_interface();
  if (!g_cryptoi.loaded) return -1;
  return (g_cryptoi.*entry)(args...);
}

}  // namespace
}  // namespace crypto_binding

using crypto_binding::call_service;

extern "C" int load_crypto_interface(void) {
  using namespace crypto_binding;
  g_cryptoi.handle = dlopen(kLibraryName, RTLD_LAZY);
  if (!g_cryptoi.handle) {
    fprintf(stderr, "Failed to find library \"%s\" for module crypto\n", kLibraryName);
    fprintf(stderr, "%s\n", dlerror());
    return -1;
  }
  const auto slots = entry_slots();
  for (size_t i = 0; i < kEntryNames.size(); ++i) {
    *slots[i] = dlsym(g_cryptoi.handle, kEntryNames[i]);
    if (!*slots[i]) {
      fprintf(stderr, "Failed to find the symbol \"%s\", the cryptomodule is now disabled.\n", kEntryNames[i]);
      return -1;
    }
  }
  g_cryptoi.loaded = 1;
  return 0;
}

extern "C" void unload_crypto_interface(void) {
  if (g_cryptoi.handle) dlclose(g_cryptoi.handle);
  g_cryptoi.handle = nullptr;
  g_cryptoi.loaded = 0;
}

extern "C" int CryptoInitialize(crypto_parameters* parameters) {
  return call_service(&crypto_interface::CryptoInitialize, parameters);
}

extern "C" int CryptoTerminate(crypto_parameters* parameters) {
  return call_service(&crypto_interface::CryptoTerminate, parameters);
}

extern "C" int CryptoClearContext(uint32_t context_id) {
  return call_service(&crypto_interface::CryptoClearContext, context_id);
}

#define HWCIPHER_INIT_WRAPPER(name)                                                                                   \
  extern "C" int name(uint32_t mode, const uint8_t* key, int key_len, const uint8_t* iv, int iv_len, uint8_t decrypt, \
                      uint32_t* context_id) {                                                                         \
    return call_service(&crypto_interface::name, mode, key, key_len, iv, iv_len, decrypt, context_id);                \
  }

#define HWCIPHER_DATA_WRAPPER(name)                                                   \
  extern "C" int name(const uint8_t* in, uint8_t* out, int length, uint32_t handle) { \
    return call_service(&crypto_interface::name, in, out, length, handle);            \
  }

HWCIPHER_INIT_WRAPPER(CryptoAesInit)
HWCIPHER_INIT_WRAPPER(CryptoTdesInit)
HWCIPHER_INIT_WRAPPER(CryptoDesInit)
HWCIPHER_INIT_WRAPPER(CryptoRc4Init)
HWCIPHER_DATA_WRAPPER(CryptoAesEncrypt)
HWCIPHER_DATA_WRAPPER(CryptoAesDecrypt)
HWCIPHER_DATA_WRAPPER(CryptoTdesEncrypt)
HWCIPHER_DATA_WRAPPER(CryptoTdesDecrypt)
HWCIPHER_DATA_WRAPPER(CryptoDesEncrypt)
HWCIPHER_DATA_WRAPPER(CryptoDesDecrypt)
HWCIPHER_DATA_WRAPPER(CryptoRc4Encrypt)
HWCIPHER_DATA_WRAPPER(CryptoRc4Decrypt)
