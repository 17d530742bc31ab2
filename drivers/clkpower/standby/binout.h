/*
 * The clock-switch and standby program: it runs from locked cache lines
 * while the DRAM controllers are in self-refresh, so it reaches nothing
 * outside itself but registers, local RAM and the queues' ring buffers.
 *
 * The same C runs in two places: cross-built into the flat image that the
 * clkpower module embeds, and natively against the simulated chip. What
 * differs is binout_hw.h, the thin hardware layer each build provides.
 */
#ifndef _BINOUT_H
#define _BINOUT_H

#include "binout_hw.h"

/* Where the engine puts the image, and how the program is entered. */
#define BINOUT_LOAD_ADDR  0x04000410u /* on-chip memory */
#define BINOUT_CACHED	  0x84000410u /* link address */
#define BINOUT_SIZE	  0x2c90u
#define BINOUT_ENTRY_OFF  0x30u
#define BINOUT_ENTRY_CALL 0xa4000440u /* uncached entry */

/* The parameter block binout_params in local RAM, word offsets. */
#define BLOCK_ADDR	    0x60600u
#define BLOCK_PLL1	    0x008u
#define BLOCK_MUX	    0x00cu
#define BLOCK_DRAM_CTL	    0x014u /* u32[2][3] */
#define BLOCK_DRAM_40	    0x02cu /* u32[2][8] */
#define BLOCK_DRAM_60	    0x06cu /* u32[2][5] */
#define BLOCK_STANDBY	    0x094u
#define BLOCK_IR_KEYS	    0x0a4u
#define BLOCK_FIP_KEYS	    0x124u
#define BLOCK_RESULT	    0x1a4u
#define BLOCK_MASK	    0x1a8u
#define BLOCK_CYCLES_LO	    0x1acu
#define BLOCK_CYCLES_HI	    0x1b0u
#define BLOCK_CYCLE_LAST    0x1b4u
#define BLOCK_CEC_PA	    0x1b8u
#define BLOCK_GPIO_MASK	    0x1bcu
#define BLOCK_DRAM_FLAG	    0x1c0u
#define BLOCK_CEC_LA	    0x1c4u
#define BLOCK_EXPIRY_LO	    0x1c8u
#define BLOCK_EXPIRY_HI	    0x1ccu
#define BLOCK_ACTIONS	    0x1d0u
#define BLOCK_SAVED_PLL	    0x1f0u
#define BLOCK_SAVED_MUX	    0x1f4u
#define BLOCK_CALLER_SP	    0x1f8u
#define BLOCK_REFRESH_MARKS 0x1fcu

#define KEY_TABLE_WORDS 32

#define WAKE_IR	   0x01u
#define WAKE_FIP   0x02u
#define WAKE_ETH0  0x04u
#define WAKE_ETH1  0x08u
#define WAKE_CEC   0x10u
#define WAKE_GPIO  0x20u
#define WAKE_TIMER 0x40u

#define ACTION_REBOOT 0x1u
#define ACTION_DDR3   0x2u

/* Local RAM that the entry clears, and the two message queues. */
#define SCRATCH_BEGIN 0x60800u
#define SCRATCH_END   0x60900u
#define REQUEST_QUEUE 0x60900u
#define REPLY_QUEUE   0x60a00u
#define DUMMY_READ    0x60600u

/* Clock generator. */
#define REG_PLL(n)   (0x10000u + 8u * (n))
#define REG_SYS_PLL  0x10008u
#define REG_TREE_SEL 0x10034u
#define REG_MUX	     0x1003cu
#define REG_XTAL     0x10048u /* free-running 27 MHz */
#define MUX_MASK     0xf01u
#define XTAL_HZ	     27000000u

/* DRAM controller k. */
#define DRAM_BASE(k)	 (0x30000u + 0x10000u * (k))
#define DRAM_CONFIG	 0xffe8u
#define DRAM_REFRESH	 0xfffcu
#define DRAM_STATUS	 0x04u
#define DRAM_IN_REFRESH	 0x80000000u
#define DRAM_CONTROLLERS 2

#define REG_BUS_WINDOW 0x6f004u

/* Results that are reasons rather than keys. */
#define WOKE_ETH0  0x04u
#define WOKE_CEC   0x10u
#define WOKE_GPIO  0x20u
#define WOKE_TIMER 0x40u

/* Bus access (binout_bus.c). Addresses below 0x20000000 are reached
 * through the uncached segment; each write is followed by a sync and a
 * dummy read of local RAM, each read by a sync. */
u32 binout_rd32(u32 addr);
u16 binout_rd16(u32 addr);
u8 binout_rd8(u32 addr);
void binout_wr32(u32 addr, u32 value);
void binout_wr16(u32 addr, u16 value);
void binout_wr8(u32 addr, u8 value);
/* Any bus address; those of 0x20000000 and above go through the window. */
u32 binout_bus_rd32(u32 addr);
void binout_bus_wr32(u32 addr, u32 value);

u32 binout_xtal(void);
u32 binout_pll_freq(u32 n);
u32 binout_domain_freq(u32 domain); /* 0 system, 1 CPU, 2 DSP */
void binout_udelay(u32 us);
void binout_memset(void *dst, u8 value, u32 n);
void binout_memcpy(void *dst, const void *src, u32 n);
int binout_memcmp(const void *a, const void *b, u32 n);

/* Clock switching (binout_clock.c). */
void binout_run(u32 block);
int binout_switch_clock(u32 pll, u32 mux);
void binout_dram_setup(u32 block);

/* The wake loop (binout_loop.c). */
u32 binout_standby_loop(u32 block);
u32 binout_ir_poll(u32 block_table, u32 n);
u32 binout_fip_poll(u32 block_table, u32 n);
u32 binout_eth_poll(u32 macs);
u32 binout_gpio_state(u32 mask);
u32 binout_gpio_changed(u32 mask, u32 start);
u32 binout_match_code(u32 block_table, u32 n, const u32 *code, u32 words);

/* HDMI-CEC responder (binout_cec.c). */
u32 binout_cec_poll(u32 pa, u32 la, u32 sysclk);

/* Universal IR (binout_uir.c). */
#define UIR_NEC		1u
#define UIR_RC5		2u
#define UIR_RC6		3u
#define UIR_KEY_BYTES	20
#define UIR_PULSE_WORDS 512

struct uir_record {
	u32 protocol;
	u8 key[UIR_KEY_BYTES];
	u32 length; /* key bytes that count: 4, or 20 for RC6 */
};

u32 binout_uir_poll(u32 block_table, u32 n);
int binout_uir_decode(const u32 *pulses, u32 count, u32 half_clock,
		      struct uir_record *rec);

#endif
