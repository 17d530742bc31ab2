/*
 * The units of the DSP build that use DSP ASE rev 2 instructions:
 * swapbits (bitrev), bex (accumulator field extraction) and crc32a
 * (indexed loads), with the CRC-32 table that crc32a is normally given.
 */
#include "asm.h"

    .set noreorder
    .set nomacro
    .set dspr2

/* swapbits(x a0): bitrev reverses the low halfword; the reversed low half
 * becomes the upper half of the result. */
LEAF(swapbits)
    srl t0, a0, 16
    bitrev v0, a0
    bitrev t0, t0
    sll v0, v0, 16
    jr ra
    or v0, v0, t0
END(swapbits)

/*
 * bex(widths a0, out a1, in a2, in_end a3): the input words form one bit
 * string, most significant bit first; each width byte b asks for the next
 * ((b - 1) mod 32) + 1 bits, written right-aligned into one output word.
 * ac0 holds the 64-bit window (hi = older word), DSPControl.pos its next
 * unread bit; fields are taken while pos >= 32 (from the upper word), then
 * mthlip shifts the next input word in and adds 32 to pos. The word read
 * when the pointer reaches in_end is never used.
 */
LEAF(bex)
    lw t0, 0(a2)
    addiu a2, a2, 4
    mtlo t0, $ac0
    li t1, 31
    wrdsp t1, 0x01                  /* pos = 31 */
1:  lbu t2, 0(a0)                   /* next field */
    addiu a0, a0, 1
    addiu t2, t2, -1
    andi t2, t2, 31                 /* field size - 1 */
    extpdpv t3, $ac0, t2            /* bits pos .. pos - size + 1, pos -= size */
    sw t3, 0(a1)
    rddsp t4, 0x01
    andi t4, t4, 0x3f
    sltiu t5, t4, 32
    beqz t5, 1b                     /* pos >= 32: the field starts in the upper word */
    addiu a1, a1, 4
    lw t0, 0(a2)
    addiu a2, a2, 4
    bne a2, a3, 1b
    mthlip t0, $ac0                 /* hi = lo, lo = next word, pos += 32 */
    jr ra
    nop
END(bex)

/*
 * crc32a(data a0, len a1, table a2): MSB-first table CRC, init 0xFFFFFFFF,
 * no final inversion. A length of 0 or less reads nothing.
 */
LEAF(crc32a)
    blez a1, 2f
    li v0, -1
    addu a1, a0, a1
1:  lbu t0, 0(a0)
    srl t1, v0, 24
    xor t1, t1, t0
    sll t1, t1, 2
    lwx t1, t1(a2)
    pref 0, 32(a0)
    addiu a0, a0, 1
    sll v0, v0, 8
    bne a0, a1, 1b
    xor v0, v0, t1
2:  jr ra
    nop
END(crc32a)

/* crc32_tab: entry i is i << 24 shifted through eight steps of the
 * polynomial 0x04C11DB7. It lives in the code section. */
    .text
    .globl crc32_tab
    .align 4
    .type crc32_tab, @function
crc32_tab:
    .word 0x00000000, 0x04C11DB7, 0x09823B6E, 0x0D4326D9
    .word 0x130476DC, 0x17C56B6B, 0x1A864DB2, 0x1E475005
    .word 0x2608EDB8, 0x22C9F00F, 0x2F8AD6D6, 0x2B4BCB61
    .word 0x350C9B64, 0x31CD86D3, 0x3C8EA00A, 0x384FBDBD
    .word 0x4C11DB70, 0x48D0C6C7, 0x4593E01E, 0x4152FDA9
    .word 0x5F15ADAC, 0x5BD4B01B, 0x569796C2, 0x52568B75
    .word 0x6A1936C8, 0x6ED82B7F, 0x639B0DA6, 0x675A1011
    .word 0x791D4014, 0x7DDC5DA3, 0x709F7B7A, 0x745E66CD
    .word 0x9823B6E0, 0x9CE2AB57, 0x91A18D8E, 0x95609039
    .word 0x8B27C03C, 0x8FE6DD8B, 0x82A5FB52, 0x8664E6E5
    .word 0xBE2B5B58, 0xBAEA46EF, 0xB7A96036, 0xB3687D81
    .word 0xAD2F2D84, 0xA9EE3033, 0xA4AD16EA, 0xA06C0B5D
    .word 0xD4326D90, 0xD0F37027, 0xDDB056FE, 0xD9714B49
    .word 0xC7361B4C, 0xC3F706FB, 0xCEB42022, 0xCA753D95
    .word 0xF23A8028, 0xF6FB9D9F, 0xFBB8BB46, 0xFF79A6F1
    .word 0xE13EF6F4, 0xE5FFEB43, 0xE8BCCD9A, 0xEC7DD02D
    .word 0x34867077, 0x30476DC0, 0x3D044B19, 0x39C556AE
    .word 0x278206AB, 0x23431B1C, 0x2E003DC5, 0x2AC12072
    .word 0x128E9DCF, 0x164F8078, 0x1B0CA6A1, 0x1FCDBB16
    .word 0x018AEB13, 0x054BF6A4, 0x0808D07D, 0x0CC9CDCA
    .word 0x7897AB07, 0x7C56B6B0, 0x71159069, 0x75D48DDE
    .word 0x6B93DDDB, 0x6F52C06C, 0x6211E6B5, 0x66D0FB02
    .word 0x5E9F46BF, 0x5A5E5B08, 0x571D7DD1, 0x53DC6066
    .word 0x4D9B3063, 0x495A2DD4, 0x44190B0D, 0x40D816BA
    .word 0xACA5C697, 0xA864DB20, 0xA527FDF9, 0xA1E6E04E
    .word 0xBFA1B04B, 0xBB60ADFC, 0xB6238B25, 0xB2E29692
    .word 0x8AAD2B2F, 0x8E6C3698, 0x832F1041, 0x87EE0DF6
    .word 0x99A95DF3, 0x9D684044, 0x902B669D, 0x94EA7B2A
    .word 0xE0B41DE7, 0xE4750050, 0xE9362689, 0xEDF73B3E
    .word 0xF3B06B3B, 0xF771768C, 0xFA325055, 0xFEF34DE2
    .word 0xC6BCF05F, 0xC27DEDE8, 0xCF3ECB31, 0xCBFFD686
    .word 0xD5B88683, 0xD1799B34, 0xDC3ABDED, 0xD8FBA05A
    .word 0x690CE0EE, 0x6DCDFD59, 0x608EDB80, 0x644FC637
    .word 0x7A089632, 0x7EC98B85, 0x738AAD5C, 0x774BB0EB
    .word 0x4F040D56, 0x4BC510E1, 0x46863638, 0x42472B8F
    .word 0x5C007B8A, 0x58C1663D, 0x558240E4, 0x51435D53
    .word 0x251D3B9E, 0x21DC2629, 0x2C9F00F0, 0x285E1D47
    .word 0x36194D42, 0x32D850F5, 0x3F9B762C, 0x3B5A6B9B
    .word 0x0315D626, 0x07D4CB91, 0x0A97ED48, 0x0E56F0FF
    .word 0x1011A0FA, 0x14D0BD4D, 0x19939B94, 0x1D528623
    .word 0xF12F560E, 0xF5EE4BB9, 0xF8AD6D60, 0xFC6C70D7
    .word 0xE22B20D2, 0xE6EA3D65, 0xEBA91BBC, 0xEF68060B
    .word 0xD727BBB6, 0xD3E6A601, 0xDEA580D8, 0xDA649D6F
    .word 0xC423CD6A, 0xC0E2D0DD, 0xCDA1F604, 0xC960EBB3
    .word 0xBD3E8D7E, 0xB9FF90C9, 0xB4BCB610, 0xB07DABA7
    .word 0xAE3AFBA2, 0xAAFBE615, 0xA7B8C0CC, 0xA379DD7B
    .word 0x9B3660C6, 0x9FF77D71, 0x92B45BA8, 0x9675461F
    .word 0x8832161A, 0x8CF30BAD, 0x81B02D74, 0x857130C3
    .word 0x5D8A9099, 0x594B8D2E, 0x5408ABF7, 0x50C9B640
    .word 0x4E8EE645, 0x4A4FFBF2, 0x470CDD2B, 0x43CDC09C
    .word 0x7B827D21, 0x7F436096, 0x7200464F, 0x76C15BF8
    .word 0x68860BFD, 0x6C47164A, 0x61043093, 0x65C52D24
    .word 0x119B4BE9, 0x155A565E, 0x18197087, 0x1CD86D30
    .word 0x029F3D35, 0x065E2082, 0x0B1D065B, 0x0FDC1BEC
    .word 0x3793A651, 0x3352BBE6, 0x3E119D3F, 0x3AD08088
    .word 0x2497D08D, 0x2056CD3A, 0x2D15EBE3, 0x29D4F654
    .word 0xC5A92679, 0xC1683BCE, 0xCC2B1D17, 0xC8EA00A0
    .word 0xD6AD50A5, 0xD26C4D12, 0xDF2F6BCB, 0xDBEE767C
    .word 0xE3A1CBC1, 0xE760D676, 0xEA23F0AF, 0xEEE2ED18
    .word 0xF0A5BD1D, 0xF464A0AA, 0xF9278673, 0xFDE69BC4
    .word 0x89B8FD09, 0x8D79E0BE, 0x803AC667, 0x84FBDBD0
    .word 0x9ABC8BD5, 0x9E7D9662, 0x933EB0BB, 0x97FFAD0C
    .word 0xAFB010B1, 0xAB710D06, 0xA6322BDF, 0xA2F33668
    .word 0xBCB4666D, 0xB8757BDA, 0xB5365D03, 0xB1F740B4
    .size crc32_tab, 1024
