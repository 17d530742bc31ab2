// Calls each of the engine's fifteen service wrappers once.
#pragma once

#include "crypto_interface.h"

#include <array>
#include <cstdint>

namespace hwcipher_test {

inline std::array<int, 15> call_every_wrapper() {
  crypto_parameters p{};
  uint8_t key[32] = {}, iv[16] = {}, in[16] = {}, out[16];
  uint32_t id = 0;
  return {
      CryptoInitialize(&p),
      CryptoTerminate(&p),
      CryptoClearContext(1),
      CryptoAesInit(1, key, 16, iv, 16, 0, &id),
      CryptoTdesInit(1, key, 24, iv, 8, 0, &id),
      CryptoDesInit(1, key, 8, iv, 8, 0, &id),
      CryptoRc4Init(8, key, 16, iv, 0, 0, &id),
      CryptoAesEncrypt(in, out, 16, 1),
      CryptoAesDecrypt(in, out, 16, 1),
      CryptoTdesEncrypt(in, out, 16, 1),
      CryptoTdesDecrypt(in, out, 16, 1),
      CryptoDesEncrypt(in, out, 16, 1),
      CryptoDesDecrypt(in, out, 16, 1),
      CryptoRc4Encrypt(in, out, 16, 1),
      CryptoRc4Decrypt(in, out, 16, 1),
  };
}

}  // namespace hwcipher_test
