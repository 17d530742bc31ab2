/*
 * The timing kernels for an x86-64 host: the same instruction classes,
 * repeat counts and dependency patterns as the MIPS forms, so that the
 * benchmark runs and its figures mean the same thing on a workstation.
 */
    .intel_syntax noprefix
    .text

.macro KERNEL name
    .globl \name
    .type \name, @function
    .p2align 4
\name:
.endm

.macro DONE name
    ret
    .size \name, .-\name
.endm

KERNEL hs
    mov r8d, 1
    mov r9d, 5
    mov r10d, 6
    mov r11d, 7
    mov edx, 8
    .rept 125
    test r9d, r9d
    jz 1f
    add r8d, 1
    test r10d, r10d
    jz 1f
    add ecx, 1
    test r11d, r11d
    jz 1f
    add esi, 1
    test edx, edx
    jz 1f
    add eax, 1
    .endr
1:  mov eax, 1000
DONE hs

KERNEL sumit
    mov r8, rdi
    lea r9, [rdi + 4]
    lea r10, [rdi + 8]
    .rept 111
    mov r8d, [r8]
    mov r9d, [r9]
    mov r10d, [r10]
    and r8d, esi
    and r9d, esi
    and r10d, esi
    add r8, rdi
    add r9, rdi
    add r10, rdi
    .endr
    mov eax, 1000
DONE sumit

.macro TT name, repeats, a, b=, c=, d=, e=, f=
KERNEL \name
    .rept \repeats
    \a
    \b
    \c
    \d
    \e
    \f
    .endr
DONE \name
.endm

TT ttxor, 1000, "xor eax, edi"
TT ttaddt, 500, "mov eax, edi", "mov r8d, 0x343F0000"
TT ttaddt2, 500, "lea eax, [rdi + rsi]", "lea r8d, [rdx + rcx]"
TT ttsll3, 1000, "lea eax, [rdi * 8]"
TT ttsll13, 1000, "mov eax, edi", "shl eax, 13"
TT ttslt, 1000, "cmp edi, esi", "setl al"
TT ttrot13, 1000, "mov eax, edi", "ror eax, 13"
TT ttrotv, 1000, "mov eax, edi", "ror eax, cl"
TT ttclz, 500, "bsr eax, edi", "bsr r8d, esi"
TT ttadd, 1000, "add eax, edi"
TT ttmovn, 1000, "test edx, edx", "cmovnz eax, edi"
TT ttmovn1, 1000, "mov r8d, esi", "test edx, edx", "cmovnz eax, edi"
TT ttmovn2, 1000, "mov r8d, esi", "xor r9d, ecx", "test edx, edx", "cmovnz eax, edi"
TT ttmovn3, 1000, "mov r8d, esi", "xor r9d, ecx", "xor r10d, edi", "test edx, edx", "cmovnz eax, edi"
TT ttmul, 1000, "imul eax, edi, 3"
TT ttmul1, 1000, "mov r8d, esi", "imul eax, edi, 3"
TT ttmul2, 1000, "mov r8d, esi", "xor r9d, ecx", "imul eax, edi, 3"

.macro SLOT name, a, b=, c=, d=, e=, f=
KERNEL \name
    sub rsp, 8
    mov [rsp], rsp
    mov rax, rsp
    .rept 1000
    \a
    \b
    \c
    \d
    \e
    \f
    .endr
    add rsp, 8
DONE \name
.endm

SLOT ttlw, "mov rax, [rax]"
SLOT ttlw1, "mov r8, [rsp]", "lea rax, [r8 + rdi]"
SLOT ttlw2, "mov r8, [rsp]", "xor r9d, esi", "xor rax, r8"
SLOT ttlw3, "mov r8, [rsp]", "xor r9d, esi", "xor r10d, ecx", "sub rax, r8"
SLOT ttlw4, "mov r8, [rsp]", "xor r9d, esi", "add r10d, ecx", "not r8", "xor rax, r8"
SLOT ttlw5, "mov r8, [rsp]", "xor r9d, esi", "xor r10d, ecx", "not r8", "xor r11d, edx", "lea rax, [r8 + rdi]"

.macro AREA name, repeats, body
KERNEL \name
    sub rsp, 32
    .rept \repeats
    \body
    .endr
    add rsp, 32
DONE \name
.endm

.macro LOADS8
    mov eax, [rsp]
    mov ecx, [rsp + 4]
    mov edx, [rsp + 8]
    mov esi, [rsp + 12]
    mov r8d, [rsp + 16]
    mov r9d, [rsp + 20]
    mov r10d, [rsp + 24]
    mov r11d, [rsp + 28]
.endm

.macro STORES8
    mov [rsp], eax
    mov [rsp + 4], ecx
    mov [rsp + 8], edx
    mov [rsp + 12], esi
    mov [rsp + 16], r8d
    mov [rsp + 20], r9d
    mov [rsp + 24], r10d
    mov [rsp + 28], r11d
.endm

.macro STORES_MIXED
    mov r8d, edi
    xor r8d, esi
    mov [rsp], r8d
    mov r9d, edi
    xor r9d, edx
    mov [rsp + 4], r9d
    mov [rsp + 8], edi
    mov [rsp + 12], esi
    add r10d, 2
    mov [rsp + 16], edx
    mov [rsp + 20], r10d
    mov [rsp + 24], ecx
    mov [rsp + 28], edi
.endm

AREA ttlwd8o8, 125, LOADS8
AREA ttswd8o8, 125, STORES8
AREA ttswdr, 71, STORES_MIXED

KERNEL ttslcost
    mov r8d, 1000
1:  sub r8d, 1
    jnc 1b
DONE ttslcost

KERNEL ttsaturate
    sub rsp, 16
    mov [rsp], rsp
    .rept 125
    mov r8, [rsp]
    lea r9, [r8 + rdi]
    mov [rsp + 8], r11d
    and r10d, esi
    mov rax, [rsp]
    not rax
    prefetchw [rsp]
    xor r11, r8
    .endr
    add rsp, 16
DONE ttsaturate

    .section .note.GNU-stack, "", @progbits
