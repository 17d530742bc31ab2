/*
 * The records that the clock module and the clock-switch and standby
 * program share: the clock profile, the parameter block in local RAM
 * through which the module hands a switch to the program, and the
 * wake-source and action bits.
 *
 * Both sides read these by byte offset, the module built for the kernel
 * and the program built as a flat image, so the layouts are fixed and
 * use only plain C types (unsigned int is 32 bits, unsigned short 16 on
 * every architecture the tree builds for); the checks at the end hold
 * them.
 */
#ifndef _CLKPOWER_FREQ_PROFILE_H
#define _CLKPOWER_FREQ_PROFILE_H

/* One clock profile, 164 bytes, little-endian. */
struct freq_profile {
	unsigned int pll2_word;	 /* 0x00: register 0x10010 during the switch */
	unsigned int pll0_word;	 /* 0x04: register 0x10000 during the switch */
	unsigned int sys_pll;	 /* 0x08: register 0x10008; 0 = not defined */
	unsigned int mux;	 /* 0x0c: register 0x1003c, bits 0 and 8..11 */
	unsigned int pll_select; /* 0x10: kept, never written back */
	/* DRAM controller k at 0x30000 + 0x10000 * k, in address order */
	unsigned int dram_cfg[2][3]; /* 0x14: base + 0x00 .. 0x08 */
	unsigned int dram_t1[2][8];  /* 0x2c: base + 0x40 .. 0x5c */
	unsigned int dram_t2[2][5];  /* 0x6c: base + 0x60 .. 0x70 */
	unsigned int standby; /* 0x94: non-zero for the standby profile */
	/*
	 * 0x98: the name, a string the module owns. A 32-bit kernel pointer
	 * on the box; read and set it through freq_profile_name() and
	 * freq_profile_set_name() (freqctrl.h). Meaningless in the block.
	 */
	unsigned int name;
	unsigned int gpio_mask; /* 0x9c: bank 0 in bits 0..15, bank 1 above */
	unsigned short gpio_value[2]; /* 0xa0 bank 0, 0xa2 bank 1 */
};

#define FREQ_PROFILE_SIZE 164

/* Wake-source mask (block word wake_mask) and returned reasons. */
#define WAKE_IR	   0x01
#define WAKE_FIP   0x02
#define WAKE_ETH0  0x04
#define WAKE_ETH1  0x08
#define WAKE_CEC   0x10
#define WAKE_GPIO  0x20
#define WAKE_TIMER 0x40

/* Action bits (block word actions). */
#define ACTION_REBOOT 0x1
#define ACTION_DDR3   0x2

#define FREQ_KEY_WORDS 32

/*
 * The parameter block: local RAM 0x60600 to 0x607ff, written by the
 * module through the uncached address 0xa0060600 and read by the program
 * at the same address. The program's stack grows down from its start.
 */
#define BINOUT_PARAMS_PHYS 0x60600
#define BINOUT_PARAMS_ADDR 0xa0060600UL

struct binout_params {
	struct freq_profile profile;	       /* 0x000 */
	unsigned int ir_keys[FREQ_KEY_WORDS];  /* 0x0a4 */
	unsigned int fip_keys[FREQ_KEY_WORDS]; /* 0x124 */
	unsigned int key;	 /* 0x1a4: key or reason; 0 after a switch */
	unsigned int wake_mask;	 /* 0x1a8: WAKE_* */
	unsigned int cycles_lo;	 /* 0x1ac: 64-bit 27 MHz count */
	unsigned int cycles_hi;	 /* 0x1b0 */
	unsigned int cycle_last; /* 0x1b4: raw 0x10048 last taken in */
	unsigned int cec_addr;	 /* 0x1b8: 0 = CEC not polled */
	unsigned int gpio_wake;	 /* 0x1bc: GPIO wake mask */
	unsigned int dram_sr;	 /* 0x1c0: self-refresh around the switch */
	unsigned int cec_logical_addr; /* 0x1c4 */
	unsigned int expiry_lo;	       /* 0x1c8: timer expiry; 0:0 = none */
	unsigned int expiry_hi;	       /* 0x1cc */
	unsigned int actions;	       /* 0x1d0: ACTION_* */
	unsigned int unused[7];	       /* 0x1d4 .. 0x1ef, zero */
	unsigned int entry_pll; /* 0x1f0: program's own words from here */
	unsigned int entry_mux; /* 0x1f4 */
	unsigned int caller_sp; /* 0x1f8 */
	unsigned int sr_marks; /* 0x1fc: bit k = controller k in self-refresh */
};

#define BINOUT_PARAMS_SIZE 0x200

/* Byte offsets inside the block, for word-by-word uncached access. */
#define BP_OFF(field)                                                          \
	((unsigned long)__builtin_offsetof(struct binout_params, field))

#ifdef __cplusplus
#define FREQ_PROFILE_ASSERT(c, m) static_assert(c, m)
#else
#define FREQ_PROFILE_ASSERT(c, m) _Static_assert(c, m)
#endif

FREQ_PROFILE_ASSERT(sizeof(unsigned int) == 4 && sizeof(unsigned short) == 2,
		    "32-bit words and 16-bit halves");
FREQ_PROFILE_ASSERT(sizeof(struct freq_profile) == FREQ_PROFILE_SIZE,
		    "freq_profile is 164 bytes");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct freq_profile, mux) == 0x0c,
		    "mux word");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct freq_profile, dram_cfg) == 0x14,
		    "DRAM words");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct freq_profile, dram_t1) == 0x2c,
		    "DRAM timing words");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct freq_profile, dram_t2) == 0x6c,
		    "DRAM timing words");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct freq_profile, standby) == 0x94,
		    "standby flag");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct freq_profile, name) == 0x98,
		    "name");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct freq_profile, gpio_value) == 0xa0,
		    "GPIO values");
FREQ_PROFILE_ASSERT(sizeof(struct binout_params) == BINOUT_PARAMS_SIZE,
		    "binout_params is 0x200 bytes");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct binout_params, ir_keys) == 0xa4,
		    "IR keys");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct binout_params, fip_keys) == 0x124,
		    "panel keys");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct binout_params, key) == 0x1a4,
		    "key");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct binout_params, cec_addr) == 0x1b8,
		    "CEC address");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct binout_params, actions) == 0x1d0,
		    "actions");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct binout_params, entry_pll) ==
			    0x1f0,
		    "program's words");
FREQ_PROFILE_ASSERT(__builtin_offsetof(struct binout_params, sr_marks) == 0x1fc,
		    "self-refresh marks");

#endif
