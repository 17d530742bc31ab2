/* Entry and exit of the library's leaf assembly routines (o32, PIC). */
#ifndef PRIMOPS_ASM_H
#define PRIMOPS_ASM_H

/* o32 register names. */
#define zero $0
#define v0 $2
#define v1 $3
#define a0 $4
#define a1 $5
#define a2 $6
#define a3 $7
#define t0 $8
#define t1 $9
#define t2 $10
#define t3 $11
#define t4 $12
#define t5 $13
#define t6 $14
#define t7 $15
#define t8 $24
#define t9 $25
#define sp $29
#define ra $31

#define LEAF(name)       \
  .text;                 \
  .globl name;           \
  .align 2;              \
  .type name, @function; \
  .ent name;             \
  name:                  \
  .frame sp, 0, ra

#define END(name) \
  .end name;      \
  .size name, .- name

#endif
