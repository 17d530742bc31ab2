/*
 * The standby wake loop: about once a millisecond it polls the armed wake
 * sources, keeps the kernel's 27 MHz count going and feeds the watchdog,
 * until a key or an event wakes the box.
 */
#include "binout.h"

#define IR_RC6_STATUS 0x105e0u
#define IR_RC6_CODE   0x105e8u
#define IR_STATUS     0x1052cu
#define IR_NEC_CODE   0x1051cu
#define IR_RC5_CODE   0x10528u
#define IR_NEC_READY  0x2u
#define IR_RC5_READY  0x1u
#define IR_RC6_WORDS  5

#define FIP_COMMAND  0x10540u
#define FIP_KEY	     0x1054cu
#define FIP_STATUS   0x10558u
#define FIP_BUSY     0x200u
#define FIP_READ_KEY 0x42u

#define ETH_WAKE(i) (0x2607eu + 0x800u * (i))

#define GPIO0_DATA 0x10504u
#define GPIO1_DATA 0x27110u

#define WDT_COUNTER 0x1fd00u
#define WDT_CONTROL 0x1fd04u
#define WDT_ONE_SEC 27000000u
#define WDT_GRACE   135000000u
#define WDT_RESET   1u

#define DDR3_BITS 0x01400000u

#define PASS_DELAY_US 1000

/* The hardware receivers' last code: a word count and up to 5 words. */
static struct {
	u32 count;
	u32 words[IR_RC6_WORDS];
} ir_code;

static u32 blk(u32 block, u32 off)
{
	return binout_rd32(block + off);
}

/* A first word of 0 never matches; an empty table takes any code; else
 * the table is compared in whole groups of words as long as the code. */
u32 binout_match_code(u32 table, u32 n, const u32 *code, u32 words)
{
	u32 group[UIR_KEY_BYTES / 4];
	u32 i, j;

	if (code[0] == 0 || words == 0)
		return 0;
	if (table == 0 || binout_rd32(table) == 0)
		return code[0];
	/* A tail shorter than a code is not compared. With n 16 and words 5, groups start at 0, 5 and
	   10, and word 15 is ignored. */
	for (i = 0; i + words <= n; i += words) {
		for (j = 0; j < words; j++)
			group[j] = binout_rd32(table + 4 * (i + j));
		if (binout_memcmp(group, code, 4 * words) == 0)
			return code[0];
	}
	return 0;
}

/* Tries RC6 first, then NEC, then RC5, and returns the accepted code's first word or 0. An RC6
   code ends the poll even when it is not in the table. */
u32 binout_ir_poll(u32 table, u32 n)
{
	u32 s, i;

	ir_code.count = 0;
	s = binout_rd32(IR_RC6_STATUS);
	if (s & 0xc0000000u)
		binout_wr32(IR_RC6_STATUS, s);
	/* Bit 31 without bit 30 counts as a code. With bit 30 set the words are not read and the other
	   receivers get their turn. */
	if ((s & 0x80000000u) && !(s & 0x40000000u)) {
		for (i = 0; i < IR_RC6_WORDS; i++)
			ir_code.words[i] = binout_rd32(IR_RC6_CODE + 4 * i);
		ir_code.count = IR_RC6_WORDS;
		/* Writes back any NEC or RC5 status that is pending together with the RC6 code, without
		   reading those codes. */
		s = binout_rd32(IR_STATUS);
		if (s & (IR_NEC_READY | IR_RC5_READY))
			binout_wr32(IR_STATUS, s);
		return binout_match_code(table, n, ir_code.words,
					 ir_code.count);
	}
	s = binout_rd32(IR_STATUS);
	binout_wr32(IR_STATUS, s);
	if (s & IR_NEC_READY) {
		ir_code.words[0] = binout_rd32(IR_NEC_CODE);
		ir_code.count = 1;
		/* A zero NEC word does not end the poll; RC5 is still tried. A nonzero one does, matched
		   or not. */
		if (ir_code.words[0])
			return binout_match_code(table, n, ir_code.words, 1);
	}
	if (!(s & IR_RC5_READY))
		return 0;
	ir_code.words[0] = binout_rd32(IR_RC5_CODE);
	if (ir_code.words[0] & 0x80000000u) {
		ir_code.count = 0;
		return 0;
	}
	ir_code.count = 1;
	return binout_match_code(table, n, ir_code.words, 1);
}

/* The panel controller's busy bit has no time limit on the box. */
static void fip_wait_ready(void)
{
	do
		binout_udelay(10);
	while (binout_rd32(FIP_STATUS) & FIP_BUSY);
}

/* Sends the read command between two waits: the first lets an earlier command finish, the second
   lets the key arrive. */
u32 binout_fip_poll(u32 table, u32 n)
{
	u32 key, i, w;

	fip_wait_ready();
	binout_wr32(FIP_COMMAND, FIP_READ_KEY);
	fip_wait_ready();
	key = binout_rd32(FIP_KEY);
	if (key == 0)
		return 0;
	if (table == 0 || binout_rd32(table) == 0)
		return key;
	for (i = 0; i < n; i++) {
		w = binout_rd32(table + 4 * i);
		if (w == key)
			return key;
		/* A zero word ends the list early, so a table may hold fewer than n keys. */
		if (w == 0)
			return 0;
	}
	return 0;
}

u32 binout_eth_poll(u32 macs)
{
	u32 i;

	/* Both wake bytes must be nonzero. If both MACs have woken, MAC 0 is reported. */
	for (i = 0; i < 2; i++)
		if ((macs & (1u << i)) && binout_rd8(ETH_WAKE(i)) &&
		    binout_rd8(ETH_WAKE(i) + 1))
			return WOKE_ETH0 << i;
	return 0;
}

/* Packs the low 16 bits of each bank into one word, bank 0 below bank 1, so bit 3 of bank 1 is bit
   19 of the mask. */
u32 binout_gpio_state(u32 mask)
{
	return ((binout_rd32(GPIO0_DATA) & 0xffff) |
		(binout_rd32(GPIO1_DATA) << 16)) &
	       mask;
}

/* Compares levels with the start state, so a change in either direction wakes, but a pulse that
   ends between two polls goes unseen. */
u32 binout_gpio_changed(u32 mask, u32 start)
{
	return binout_gpio_state(mask) != start ? WOKE_GPIO : 0;
}

/* Fills saved only for controllers in use; ddr3_release makes the same test before it writes a
   value back. */
static void ddr3_hold(u32 *saved)
{
	u32 k, reg;

	for (k = 0; k < DRAM_CONTROLLERS; k++) {
		reg = DRAM_BASE(k) + 0x40;
		if (!(binout_rd32(DRAM_BASE(k) + DRAM_CONFIG) & 0xf))
			continue;
		saved[k] = binout_rd32(reg);
		binout_wr32(reg, saved[k] | DDR3_BITS);
	}
}

static void ddr3_release(const u32 *saved)
{
	u32 k;

	for (k = 0; k < DRAM_CONTROLLERS; k++)
		if (binout_rd32(DRAM_BASE(k) + DRAM_CONFIG) & 0xf)
			binout_wr32(DRAM_BASE(k) + 0x40, saved[k]);
}

/* The order is the priority: the first source with a nonzero result ends the pass, and later ones
   are not polled. */
static u32 poll_sources(u32 block, u32 mask, u32 gpio_mask, u32 gpio_start,
			u32 sysclk)
{
	u32 r = 0, pa;

	if (mask & WAKE_IR) {
		r = binout_uir_poll(block + BLOCK_IR_KEYS, KEY_TABLE_WORDS);
		if (!r)
			r = binout_ir_poll(block + BLOCK_IR_KEYS,
					   KEY_TABLE_WORDS);
	}
	if (!r && (mask & WAKE_FIP))
		r = binout_fip_poll(block + BLOCK_FIP_KEYS, KEY_TABLE_WORDS);
	/* The shift expects the two Ethernet wake bits at bits 2 and 3 and turns them into the MAC
	   mask that binout_eth_poll takes. */
	if (!r && (mask & (WAKE_ETH0 | WAKE_ETH1)))
		r = binout_eth_poll((mask >> 2) & 3);
	pa = blk(block, BLOCK_CEC_PA);
	if (!r && (mask & WAKE_CEC) && pa)
		r = binout_cec_poll(pa, blk(block, BLOCK_CEC_LA), sysclk);
	if (!r && (mask & WAKE_GPIO) && gpio_mask)
		r = binout_gpio_changed(gpio_mask, gpio_start);
	return r;
}

/* The 64-bit count is kept as (wraps, raw counter value). */
static void count_cycles(u32 block)
{
	/* A value below the last one means the counter wrapped. Only one wrap can be seen per call, so
	   calls must come closer together than a full round, about 159 seconds at 27 MHz. */
	u32 now = binout_xtal();

	if (now < blk(block, BLOCK_CYCLE_LAST))
		binout_wr32(block + BLOCK_CYCLES_HI,
			    blk(block, BLOCK_CYCLES_HI) + 1);
	binout_wr32(block + BLOCK_CYCLES_LO, now);
	binout_wr32(block + BLOCK_CYCLE_LAST, now);
}

static int timer_due(u32 block)
{
	u32 exp_lo = blk(block, BLOCK_EXPIRY_LO);
	u32 exp_hi = blk(block, BLOCK_EXPIRY_HI);
	u32 lo = blk(block, BLOCK_CYCLES_LO);
	u32 hi = blk(block, BLOCK_CYCLES_HI);

	/* An expiry of zero in both words means that no timer is set. */
	if (exp_lo == 0 && exp_hi == 0)
		return 0;
	return hi > exp_hi || (hi == exp_hi && lo >= exp_lo);
}

/* Returns the nonzero wake result, or does not return at all when a reboot is asked for. With no
   source armed it polls forever. */
u32 binout_standby_loop(u32 block)
{
	u32 mask = blk(block, BLOCK_MASK);
	u32 actions = blk(block, BLOCK_ACTIONS);
	u32 sysclk = binout_domain_freq(0);
	u32 ddr3_saved[DRAM_CONTROLLERS] = {0, 0};
	u32 wdt, restore = 0, gpio_mask = 0, gpio_start = 0, result;
	int wdt_running;

	if (actions & ACTION_DDR3)
		ddr3_hold(ddr3_saved);
	/* A count below 2 is taken as a stopped watchdog, which the loop then neither feeds nor
	   restores. */
	wdt = binout_rd32(WDT_COUNTER);
	wdt_running = wdt >= 2;
	if (wdt_running) {
		binout_wr32(WDT_COUNTER, WDT_ONE_SEC);
		/* The count found here plus 5 seconds (135000000 ticks) is put back on wake-up, held at
		   0xffffffff if the sum would wrap. */
		restore = wdt + WDT_GRACE < wdt ? 0xffffffffu : wdt + WDT_GRACE;
	}
	if (mask & WAKE_GPIO) {
		gpio_mask = blk(block, BLOCK_GPIO_MASK);
		if (gpio_mask)
			gpio_start = binout_gpio_state(gpio_mask);
	}
	do {
		result = poll_sources(block, mask, gpio_mask, gpio_start,
				      sysclk);
		if (!result)
			binout_udelay(PASS_DELAY_US);
		count_cycles(block);
		/* Checked on every pass, even after another source has hit; a due timer then replaces that
		   result. */
		if ((mask & WAKE_TIMER) && timer_due(block))
			result = WOKE_TIMER;
		if (wdt_running)
			binout_wr32(WDT_COUNTER, WDT_ONE_SEC);
	} while (!result);
	if (actions & ACTION_DDR3)
		ddr3_release(ddr3_saved);
	/* The watchdog does the reboot: it is loaded with one second and set to reset, and the code
	   spins until it fires. The old clocks are not requested again on this path. */
	if (actions & ACTION_REBOOT) {
		binout_wr32(WDT_COUNTER, WDT_ONE_SEC);
		binout_wr32(WDT_CONTROL, WDT_RESET);
		for (;;)
			binout_rd32(WDT_COUNTER);
	}
	if (wdt_running)
		binout_wr32(WDT_COUNTER, restore);
	return result;
}
