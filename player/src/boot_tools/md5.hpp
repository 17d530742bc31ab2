// MD5 message digest (RFC 1321) with a streaming interface, and the
// md5_utils_ layer: one-shot digests and the 32-digit uppercase
// hexadecimal form.
#pragma once

#include <stdint.h>

struct md5_state {
  uint32_t count[2];      // message bits so far, modulo 2^64, low word first
  uint32_t abcd[4];       // chaining values A, B, C, D
  unsigned char buf[64];  // bytes of the block not yet complete
};

inline constexpr int MD5_DIGEST_SIZE = 16;
inline constexpr int MD5_HEX_DIGEST_LENGTH = 32;

extern "C" {
void md5_init(md5_state* state);
// A length of 0 or less appends nothing.
void md5_append(md5_state* state, const void* data, int length);
// Pads, appends the length and writes the digest; the state is spent.
void md5_finish(md5_state* state, unsigned char digest[16]);

void md5_utils_init(md5_state* state);
void md5_utils_append(md5_state* state, const void* data, int length);
void md5_utils_finish_bin(md5_state* state, unsigned char digest[16]);
// Finishes the digest into a new heap string of 32 uppercase hexadecimal
// digits, stored in *hex (whose earlier string, if any, is freed) and
// returned. NULL when the string cannot be allocated.
char* md5_utils_finish(md5_state* state, char** hex);
void md5_utils_calculate_bin(unsigned char digest[16], const void* data, int length);
char* md5_utils_calculate(char** hex, const void* data, int length);
// True when text is exactly 32 hexadecimal digits, of either case.
int md5_utils_is_hex_digest(const char* text);
}
