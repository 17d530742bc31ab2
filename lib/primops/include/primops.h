/*
 * libprimops: cache-line kernels, memory and string wrappers, bit
 * functions, CRC-32, SHA-256 and CPU timing kernels.
 *
 * Three builds share this header: libprimops (DSP ASE rev 2),
 * libprimops_lite (no DSP: no bex, mips_hhblend, CRC-32 or SHA-256) and
 * libprimops_plainc (the benchmark's build: timing kernels, strnlen_c,
 * swapbits, bex, crc32a, crc32_tab, the SHA-256 calls and hhblend).
 * strnlen and bzero are exported under the C library's own names and are
 * therefore not declared here; take them from <string.h>.
 */
#ifndef PRIMOPS_H
#define PRIMOPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Block kernels: whole 32-byte blocks. The copy, fill and blend kernels
 * process n + 2 blocks, the compare and scan kernels n + 1. */
void mips_memcopy_std(const void* src, void* dst, int n);
void mips_memcopy_std_ua(const void* src, void* dst, int n);
void mips_memcopy_std_ua_decr(const void* src_end, void* dst_end, int n);
void mips_memset(uint32_t pattern, void* dst, int n);
void mips_memset_fpu(uint32_t pattern, void* dst, int n);
void mips_memset_ufpu(uint32_t pattern, void* dst, int n);
void mips_hhblend(const void* src1, const void* src2, void* dst, int n);
const uint8_t* mips_memcmp(const void* q, const void* p, int n);
const uint8_t* mips_memcmp_ua(const void* q, const void* p, int n);
const uint8_t* mips_strnlen_c(const void* p, uint32_t pattern, int n);

/* Wrappers with the C library's argument order. Lengths are signed. */
void* memcpy_(void* dst, const void* src, int len);
void* memcpy_decr(void* dst, const void* src, int len);
void s_a_memcpy(void* dst, const void* src, int len);
void s_a_memcpy_decr(void* dst, const void* src, int len);
void* memset_(void* dst, int c, int len);
int memcmp_(const void* a, const void* b, int len); /* signed bytes */
int strnlen_c(const void* s, int c, int len);
void hhblend(const void* src1, const void* src2, void* dst, int nbytes);

/* Bit functions. */
uint32_t swapbits(uint32_t x);
uint32_t mips32_QXswapBytesUint32(uint32_t x);
int mips32_QXlog2(uint32_t x);
uint32_t mips32_QXmovn(uint32_t a, uint32_t b, uint32_t c);
uint32_t getbit(const uint32_t* words, uint32_t n);
uint32_t setbit(uint32_t* words, uint32_t n, uint32_t v);
uint64_t QXu64divu32(uint64_t num, uint32_t* rem, uint32_t d);
void bex(const uint8_t* widths, uint32_t* out, const uint32_t* in, const uint32_t* in_end);

/* CRC-32 (polynomial 0x04C11DB7, MSB first, init 0xFFFFFFFF, no final
 * xor) and SHA-256 with a caller-owned context. */
extern const uint32_t crc32_tab[256];
uint32_t crc32a(const uint8_t* data, int len, const uint32_t* table);

typedef struct sha256_ctx {
  uint8_t buf[64];
  int32_t idx;
  uint64_t count;
  uint32_t state[8]; /* state[0] = H7 ... state[7] = H0 */
} sha256_ctx;

extern uint32_t sha256_round_constants[64];
int sha256_init(sha256_ctx* ctx);
void sha256_input(sha256_ctx* ctx, const uint8_t* data, uint32_t len);
void sha256_done(sha256_ctx* ctx);
void sha256_run(sha256_ctx* ctx, const uint32_t* K);

/* Timing kernels: fixed instruction streams, 1,000 units per call. */
typedef uint32_t (*primops_timing_kernel)(uint32_t, uint32_t, uint32_t, uint32_t);
uint32_t hs(void);
uint32_t sumit(const uint32_t* base, uint32_t mask);
// clang-format off
#define PRIMOPS_TT_KERNELS(X) \
    X(ttxor) X(ttaddt) X(ttaddt2) X(ttsll3) X(ttsll13) X(ttslt) X(ttrot13) \
    X(ttrotv) X(ttclz) X(ttadd) X(ttmovn) X(ttmovn1) X(ttmovn2) X(ttmovn3) \
    X(ttlw) X(ttlw1) X(ttlw2) X(ttlw3) X(ttlw4) X(ttlw5) X(ttlwd8o8) \
    X(ttswd8o8) X(ttswdr) X(ttslcost) X(ttmul) X(ttmul1) X(ttmul2) X(ttsaturate)
// clang-format on
#define PRIMOPS_DECLARE_TT(name) uint32_t name(uint32_t, uint32_t, uint32_t, uint32_t);
PRIMOPS_TT_KERNELS(PRIMOPS_DECLARE_TT)
#undef PRIMOPS_DECLARE_TT

#ifdef __cplusplus
}
#endif

#endif
