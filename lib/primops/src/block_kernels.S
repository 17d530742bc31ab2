/*
 * Block kernels: whole 32-byte blocks (one D-cache line of the 24K/74K
 * cores), unrolled over the eight words of a block. Prepare-for-store
 * (pref 30) claims a destination line without reading it, so every
 * hinted line is a block the kernel overwrites completely, and the
 * callers keep hinted lines clear of source bytes not yet read.
 */
#include "asm.h"

    .set noreorder
    .set nomacro
    .set noat

#define PREP_STORE 30
#define PREFETCH_LOAD 0

/* Eight words of a 4-byte aligned source block into t0..t7. */
#define LOAD_BLOCK(s) \
    lw t0, 0(s); lw t1, 4(s); lw t2, 8(s); lw t3, 12(s); \
    lw t4, 16(s); lw t5, 20(s); lw t6, 24(s); lw t7, 28(s)

/* The same from a source of any alignment (little-endian lwr/lwl pairs). */
#define ULW(r, off, s) lwr r, off(s); lwl r, off + 3(s)
#define LOAD_BLOCK_UA(s) \
    ULW(t0, 0, s); ULW(t1, 4, s); ULW(t2, 8, s); ULW(t3, 12, s); \
    ULW(t4, 16, s); ULW(t5, 20, s); ULW(t6, 24, s); ULW(t7, 28, s)

#define STORE_BLOCK(d) \
    sw t0, 0(d); sw t1, 4(d); sw t2, 8(d); sw t3, 12(d); \
    sw t4, 16(d); sw t5, 20(d); sw t6, 24(d); sw t7, 28(d)

#define FILL_BLOCK(v, d) \
    sw v, 0(d); sw v, 4(d); sw v, 8(d); sw v, 12(d); \
    sw v, 16(d); sw v, 20(d); sw v, 24(d); sw v, 28(d)

/* mips_memcopy_std(src a0, dst a1, n a2): n + 2 blocks upward. */
LEAF(mips_memcopy_std)
    pref PREP_STORE, 0(a1)
    sll t8, a2, 5
    addu t8, a1, t8                 /* the last block the loop writes */
1:  pref PREFETCH_LOAD, 0x60(a0)
    pref PREP_STORE, 0x20(a1)
    LOAD_BLOCK(a0)
    STORE_BLOCK(a1)
    addiu a0, a0, 32
    bne a1, t8, 1b
    addiu a1, a1, 32
    b .Lcopy_final_block
    nop
END(mips_memcopy_std)

/* mips_memcopy_std_ua(src a0, dst a1, n a2): as above, any source alignment. */
LEAF(mips_memcopy_std_ua)
    pref PREP_STORE, 0(a1)
    sll t8, a2, 5
    addu t8, a1, t8
1:  pref PREFETCH_LOAD, 0x60(a0)
    pref PREP_STORE, 0x20(a1)
    LOAD_BLOCK_UA(a0)
    STORE_BLOCK(a1)
    addiu a0, a0, 32
    bne a1, t8, 1b
    addiu a1, a1, 32
.Lcopy_final_block:                 /* prepared by the last pass */
    LOAD_BLOCK_UA(a0)
    STORE_BLOCK(a1)
    jr ra
    nop
END(mips_memcopy_std_ua)

/* mips_memcopy_std_ua_decr(src_end a0, dst_end a1, n a2): the n + 2
 * blocks below the end pointers, highest first. */
LEAF(mips_memcopy_std_ua_decr)
    pref PREP_STORE, -32(a1)
    sll t8, a2, 5
    subu t8, a1, t8
    addiu t8, t8, -32               /* the last block the loop writes */
    addiu a0, a0, -32
    addiu a1, a1, -32
1:  pref PREFETCH_LOAD, -0x60(a0)
    pref PREP_STORE, -0x20(a1)
    LOAD_BLOCK_UA(a0)
    STORE_BLOCK(a1)
    addiu a0, a0, -32
    bne a1, t8, 1b
    addiu a1, a1, -32
    b .Lcopy_final_block            /* the block the last pass prepared */
    nop
END(mips_memcopy_std_ua_decr)

/* mips_memset(pattern a0, dst a1, n a2): n + 2 blocks of the pattern word. */
LEAF(mips_memset)
    pref PREP_STORE, 0(a1)
    sll t8, a2, 5
    addu t8, a1, t8
1:  pref PREP_STORE, 0x20(a1)
    FILL_BLOCK(a0, a1)
    bne a1, t8, 1b
    addiu a1, a1, 32
.Lfill_final_block:
    FILL_BLOCK(a0, a1)
    jr ra
    nop
END(mips_memset)

/* Both halves of $f0 hold the pattern; mtc1 + mthc1 work with FR=0 and FR=1. */
#define FILL_BLOCK_FPU(d) \
    sdc1 $f0, 0(d); sdc1 $f0, 8(d); sdc1 $f0, 16(d); sdc1 $f0, 24(d)

/* mips_memset_fpu(pattern a0, dst a1, n a2): 64-bit stores, 32-byte aligned dst. */
LEAF(mips_memset_fpu)
    mtc1 a0, $f0
    mthc1 a0, $f0
    pref PREP_STORE, 0(a1)
    sll t8, a2, 5
    addu t8, a1, t8
1:  pref PREP_STORE, 0x20(a1)
    FILL_BLOCK_FPU(a1)
    bne a1, t8, 1b
    addiu a1, a1, 32
    b .Lfill_final_block
    nop
END(mips_memset_fpu)

/* mips_memset_ufpu(pattern a0, dst a1, n a2): 8-byte aligned dst, no hints. */
LEAF(mips_memset_ufpu)
    mtc1 a0, $f0
    mthc1 a0, $f0
    sll t8, a2, 5
    addu t8, a1, t8
1:  FILL_BLOCK_FPU(a1)
    bne a1, t8, 1b
    addiu a1, a1, 32
    b .Lfill_final_block
    nop
END(mips_memset_ufpu)

#ifdef PRIMOPS_DSP
    .set dspr2
/* Halving add of four byte pairs: the destination byte is (a + b) >> 1. */
#define BLEND_HALF(s1, s2, d, off) \
    lw t0, off(s1); lw t1, off + 4(s1); lw t2, off + 8(s1); lw t3, off + 12(s1); \
    lw t4, off(s2); lw t5, off + 4(s2); lw t6, off + 8(s2); lw t7, off + 12(s2); \
    adduh.qb t0, t0, t4; adduh.qb t1, t1, t5; adduh.qb t2, t2, t6; adduh.qb t3, t3, t7; \
    sw t0, off(d); sw t1, off + 4(d); sw t2, off + 8(d); sw t3, off + 12(d)

/* mips_hhblend(src1 a0, src2 a1, dst a2, n a3): n + 2 blocks; dst must
 * not overlap either source. */
LEAF(mips_hhblend)
    pref PREFETCH_LOAD, 0(a0)
    pref PREFETCH_LOAD, 0(a1)
    pref PREFETCH_LOAD, 0x20(a0)
    pref PREFETCH_LOAD, 0x20(a1)
    pref PREFETCH_LOAD, 0x40(a0)
    pref PREFETCH_LOAD, 0x40(a1)
    pref PREP_STORE, 0(a2)
    sll t8, a3, 5
    addu t8, a2, t8
1:  pref PREFETCH_LOAD, 0x60(a0)
    pref PREFETCH_LOAD, 0x60(a1)
    pref PREP_STORE, 0x20(a2)
    BLEND_HALF(a0, a1, a2, 0)
    BLEND_HALF(a0, a1, a2, 16)
    addiu a0, a0, 32
    addiu a1, a1, 32
    bne a2, t8, 1b
    addiu a2, a2, 32
    BLEND_HALF(a0, a1, a2, 0)
    BLEND_HALF(a0, a1, a2, 16)
    jr ra
    nop
END(mips_hhblend)
    .set nodspr2
#endif

/*
 * mips_memcmp(q a0, p a1, n a2) -> the first of the n + 1 blocks of p that
 * differs from q, or p + 32 (n + 1). Word pairs are compared in order; the
 * next q word is loaded in the branch delay slot (harmless when taken).
 */
#define CMP_PAIR(qload_first, qload_rest, off) \
    lw t1, off(a1); bne t0, t1, 2f; qload_first(t0, off + 4, a0); qload_rest(t0, off + 4, a0)

#define LW_FIRST(r, off, s) lw r, off(s)
#define LW_REST(r, off, s)
#define ULW_FIRST(r, off, s) lwr r, off(s)
#define ULW_REST(r, off, s) lwl r, off + 3(s)

#define MEMCMP_BODY(F, R)                                              \
    sll t8, a2, 5;                                                     \
    addu t8, a1, t8;                                                   \
1:  pref PREFETCH_LOAD, 0x60(a0);                                      \
    pref PREFETCH_LOAD, 0x60(a1);                                      \
    F(t0, 0, a0); R(t0, 0, a0);                                        \
    CMP_PAIR(F, R, 0); CMP_PAIR(F, R, 4); CMP_PAIR(F, R, 8);           \
    CMP_PAIR(F, R, 12); CMP_PAIR(F, R, 16); CMP_PAIR(F, R, 20);        \
    CMP_PAIR(F, R, 24);                                                \
    lw t1, 28(a1); bne t0, t1, 2f; addiu a0, a0, 32;                   \
    bne a1, t8, 1b;                                                    \
    addiu a1, a1, 32;                                                  \
2:  jr ra;                                                             \
    move v0, a1

LEAF(mips_memcmp)
    MEMCMP_BODY(LW_FIRST, LW_REST)
END(mips_memcmp)

LEAF(mips_memcmp_ua)
    MEMCMP_BODY(ULW_FIRST, ULW_REST)
END(mips_memcmp_ua)

/*
 * mips_strnlen_c(p a0, pattern a1, n a2) -> the first of the n + 1 blocks
 * holding a byte equal to the pattern's, or p + 32 (n + 1). With
 * t = w ^ pattern, the high bit of each lane of (0x01010100 - t) | t is
 * clear exactly at the first zero lane of t, so acc keeps 0x80808080 only
 * for a block without the byte.
 */
#define SCAN_WORD(off) \
    lw t0, off(a0); xor t0, t0, a1; subu t1, t9, t0; or t1, t1, t0; and t2, t2, t1

LEAF(mips_strnlen_c)
    lui t9, 0x0101
    ori t9, t9, 0x0100
    lui t3, 0x8080
    ori t3, t3, 0x8080
    sll t8, a2, 5
    addu t8, a0, t8
1:  move t2, t3
    SCAN_WORD(0); SCAN_WORD(4); SCAN_WORD(8); SCAN_WORD(12)
    SCAN_WORD(16); SCAN_WORD(20); SCAN_WORD(24); SCAN_WORD(28)
    pref PREFETCH_LOAD, 0x60(a0)
    pref PREFETCH_LOAD, 0x70(a0)
    bne t2, t3, 2f
    nop
    bne a0, t8, 1b
    addiu a0, a0, 32
2:  jr ra
    move v0, a0
END(mips_strnlen_c)
