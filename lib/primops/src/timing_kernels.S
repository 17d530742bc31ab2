/*
 * Timing kernels: each executes one fixed instruction stream so that the
 * benchmark can divide the cycles spent by 1,000 units and compare the
 * figure with the pipeline's throughput or latency for one instruction
 * class. The stream is the contract: groups are written out in full (.rept
 * expands them in the assembler), never reordered, no branch except in hs
 * (never taken) and ttslcost (the measured loop). Base MIPS32r2 only.
 */
#include "asm.h"

    .set noreorder
    .set nomacro
    .set noat

#define RETURN \
    jr ra;     \
    nop

/* hs: 500 never-taken branches, each with an add in its delay slot. */
LEAF(hs)
    addiu t0, zero, 1
    addiu t4, zero, 5
    addiu t5, zero, 6
    addiu t6, zero, 7
    addiu t7, zero, 8
    .rept 125
    beqz t4, 1f
    addiu t0, t0, 1
    beqz t5, 1f
    addiu t1, t1, 1
    beqz t6, 1f
    addiu t2, t2, 1
    beqz t7, 1f
    addiu t3, t3, 1
    .endr
1:  jr ra
    addiu v0, zero, 1000
END(hs)

/* sumit(base a0, mask a1): three pointer chains, next = base + (word & mask). */
LEAF(sumit)
    move t0, a0
    addiu t1, a0, 4
    addiu t2, a0, 8
    .rept 111
    lw t0, 0(t0)
    lw t1, 0(t1)
    lw t2, 0(t2)
    and t0, t0, a1
    and t1, t1, a1
    and t2, t2, a1
    addu t0, t0, a0
    addu t1, t1, a0
    addu t2, t2, a0
    .endr
    jr ra
    addiu v0, zero, 1000
END(sumit)

#define TT_KERNEL(name, repeats, ...) \
LEAF(name);                             \
    .rept repeats;                      \
    __VA_ARGS__;                            \
    .endr;                              \
    RETURN;                             \
END(name)

TT_KERNEL(ttxor, 1000, xor v0, v0, a0)
TT_KERNEL(ttaddt, 500, addu v0, a0, zero; lui t0, 0x343F)
TT_KERNEL(ttaddt2, 500, addu v0, a0, a1; addu t0, a2, a3)
TT_KERNEL(ttsll3, 1000, sll v0, a0, 3)
TT_KERNEL(ttsll13, 1000, sll v0, a0, 13)
TT_KERNEL(ttslt, 1000, slt v0, a0, a1)
TT_KERNEL(ttrot13, 1000, rotr v0, a0, 13)
TT_KERNEL(ttrotv, 1000, rotrv v0, a0, a1)
TT_KERNEL(ttclz, 500, clz v0, a0; clo t0, a1)
TT_KERNEL(ttadd, 1000, addu v0, v0, a0)
TT_KERNEL(ttmovn, 1000, movn v0, a0, a2)
TT_KERNEL(ttmovn1, 1000, move t0, a1; movn v0, a0, a2)
TT_KERNEL(ttmovn2, 1000, move t0, a1; xor t1, a1, a3; movn v0, a0, a2)
TT_KERNEL(ttmovn3, 1000, move t0, a1; xor t1, a1, a3; xor t2, a0, a3; movn v0, a0, a2)
TT_KERNEL(ttmul, 1000, mul v0, a0, a2)
TT_KERNEL(ttmul1, 1000, move t0, a1; mul v0, a0, a2)
TT_KERNEL(ttmul2, 1000, move t0, a1; xor t1, a1, a3; mul v0, a0, a2)

/* Kernels over a 4-byte stack slot that holds its own address. */
#define SLOT_KERNEL(name, ...)    \
LEAF(name);                         \
    addiu sp, sp, -4;               \
    sw sp, 0(sp);                   \
    move v0, sp;                    \
    .rept 1000;                     \
    __VA_ARGS__;                        \
    .endr;                          \
    jr ra;                          \
    addiu sp, sp, 4;                \
END(name)

SLOT_KERNEL(ttlw, lw v0, 0(v0))
SLOT_KERNEL(ttlw1, lw t0, 0(sp); addu v0, t0, a0)
SLOT_KERNEL(ttlw2, lw t0, 0(sp); xor t1, a0, a1; xor v0, t0, a0)
SLOT_KERNEL(ttlw3, lw t0, 0(sp); xor t1, a0, a1; xor t2, a2, a3; subu v0, t0, a0)
SLOT_KERNEL(ttlw4, lw t0, 0(sp); xor t1, a0, a1; addu t2, a2, a3; nor t3, t0, zero; xor v0, t3, a0)
SLOT_KERNEL(ttlw5, lw t0, 0(sp); xor t1, a0, a1; xor t2, a2, a3; nor t3, t0, zero; xor t4, a0, a2; addu v0, t3, a0)

/* Kernels over a 32-byte stack area (one cache line when sp is aligned). */
#define AREA_KERNEL(name, repeats, ...) \
LEAF(name);                               \
    addiu sp, sp, -32;                    \
    .rept repeats;                        \
    __VA_ARGS__;                              \
    .endr;                                \
    jr ra;                                \
    addiu sp, sp, 32;                     \
END(name)

AREA_KERNEL(ttlwd8o8, 125,
    lw t0, 0(sp); lw t1, 4(sp); lw t2, 8(sp); lw t3, 12(sp);
    lw t4, 16(sp); lw t5, 20(sp); lw t6, 24(sp); lw t7, 28(sp))
AREA_KERNEL(ttswd8o8, 125,
    sw t0, 0(sp); sw t1, 4(sp); sw t2, 8(sp); sw t3, 12(sp);
    sw t4, 16(sp); sw t5, 20(sp); sw t6, 24(sp); sw t7, 28(sp))
/* ttswdr: the xor results are never stored; only word 6 stores a register
 * the group has just written (the incremented one). */
AREA_KERNEL(ttswdr, 71,
    xor t0, a0, a1; sw a0, 0(sp); xor t1, a0, a2; sw a1, 4(sp);
    xor t2, a0, a3; sw a2, 8(sp); sw a0, 12(sp); xor t3, a1, a2;
    sw a3, 16(sp); addiu t4, t4, 2; sw a1, 20(sp); xor t5, a1, a3;
    sw t4, 24(sp); sw a2, 28(sp))

/* ttslcost: 1,001 passes of a branch to itself, decrement in the delay slot. */
LEAF(ttslcost)
    addiu t0, zero, 1000
1:  bnez t0, 1b
    addiu t0, t0, -1
    RETURN
END(ttslcost)

/* ttsaturate: an 8-byte area whose first word holds its address; each group
 * stores the previous group's xor and ands the previous group's nor. */
LEAF(ttsaturate)
    addiu sp, sp, -8
    sw sp, 0(sp)
    .rept 125
    lw t0, 0(sp)
    addu t1, t0, a0
    sw t3, 4(sp)
    and t2, t4, a1
    lw t5, 0(sp)
    nor t4, t5, a2
    pref 1, 0(sp)
    xor t3, t0, a3
    .endr
    jr ra
    addiu sp, sp, 8
END(ttsaturate)
