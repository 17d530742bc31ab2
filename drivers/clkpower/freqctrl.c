/*
 * Clock computation and the clock switching engine.
 *
 * The system clock and the DRAM timing cannot change while the kernel runs
 * from DRAM, so the engine hands the switch itself to the clock-switch and
 * standby program: it pauses the media engines, borrows on-chip memory and
 * local RAM for the program and its parameter block, arms the wake sources
 * for a standby, calls the program, and undoes all of it afterwards.
 */
#include <linux/kernel.h>
#include <linux/errno.h>
#include <linux/mutex.h>
#include <linux/irqflags.h>
#include <asm/hazards.h>
#include <pelmox/port.h>
#include <pelmox/ocm.h>

#include "clkregs.h"
#include "freqctrl.h"
#include "wakesrc.h"

#define XTAL_HZ 27000000

/* ---- clock computation */

const u8 ratios_table[FREQ_RATIOS][3] = {
	{2, 2, 2}, {4, 2, 4}, {3, 2, 3}, {3, 3, 3}, {3, 3, 3}, {3, 2, 3},
	{3, 3, 3}, {3, 2, 3}, {4, 4, 4}, {4, 2, 4}, {4, 4, 4}, {4, 2, 4},
};

const u8 dividers[3][FREQ_RATIOS] = {
	{2, 4, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4},
	{2, 2, 2, 3, 3, 2, 3, 2, 4, 2, 4, 2},
	{2, 4, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4},
};

#define PLL_RUN_MASK   0x07000000
#define PLL_RUNNING    0x01000000
#define PLL_MULT       0x7f
#define PLL_HALF_INPUT 0x10000
#define PLL_SHIFT(w)   (((w) >> 13) & 7)
#define MUX_FROM_PLL   0x1
#define MUX_RATIO(m)   (((m) >> 8) & 0xf)
#define MUX_BITS       0xf01

u32 pelmox_get_sys_freq(u32 pll, u32 mux)
{
	u32 f = XTAL_HZ;
	u32 i;

	if (mux & MUX_FROM_PLL) {
		if ((pll & PLL_RUN_MASK) != PLL_RUNNING)
			return 0;
		f = XTAL_HZ / ((pll & PLL_HALF_INPUT) ? 2 : 1);
		f = f * ((pll & PLL_MULT) + 1);
		f = f >> PLL_SHIFT(pll);
	}
	i = MUX_RATIO(mux);
	if (i >= FREQ_RATIOS)
		return 0;
	return f / dividers[0][i];
}

static u32 pll0_word(u32 n, u32 m)
{
	return PLL_RUNNING + (n - 2) + ((m - 2) << 16);
}

/* Below 255 the frequency is in MHz, and for k other than 4 the answer is
 * N = 2f, M = 54 / k without a search. */
u32 frequency_to_pll(u32 freq, u32 k)
{
	u32 base, best = 1000000000, best_n = 0, best_m = 0, m;

	if (freq < 255 && k != 4)
		return pll0_word(2 * freq, 54 / k);
	if (freq < 255)
		freq = freq * 1000000;

	base = (freq / 1000) * k;
	for (m = 65; m >= 3; m--) {
		u32 n = (base * m + 13500) / 27000;
		u32 fo, metric;

		if (n < 2 || n > 513)
			continue;
		fo = (XTAL_HZ / (k * m)) * n;
		metric = fo >= freq ? fo : 2 * freq - fo;
		if (metric <= best) {
			best = metric;
			best_n = n;
			best_m = m;
		}
	}
	return best_m ? pll0_word(best_n, best_m) : 0;
}

/* ---- the switching engine */

#define PLL0_REG	0x10000
#define PLL2_REG	0x10010
#define CDS_FIRST	0x10084 /* 12 clock-domain registers, 8 bytes apart */
#define CDS_COUNT	12
#define MAC_DIV(i)	(0x10218 + 8 * (i))
#define MAC_DIV2(i)	(0x1021c + 8 * (i))
#define GPIO0_DIR	0x10500
#define GPIO0_DATA	0x10504
#define GPIO1_DIR	0x2710c
#define GPIO1_DATA	0x27110
#define ETH_WAKE_CFG(i) (0x26004 + 0x800 * (i))
#define BM_A		0x21410
#define BM_B		0x21504
#define BM_B_KICK	0x21514
#define BM_C		0x21510
#define BM_D		0x25510
#define BM_RESUME_KICK	0x80000000
#define ENGINE_PAUSE	0x619b4
#define ENGINE_RESUME	0xfe310
#define LOCALMEM	0x60000
#define LOCALMEM_SIZE	0x900
#define OCM_PHYS	0x04000410
#define OCM_UNCACHED	0xa4000410UL
#define BINOUT_ENTRY	0xa4000440UL

#define HANDSHAKE_TICKS 1350000 /* 50 ms */
#define BM_SETTLE_TICKS 54000	/* 2 ms */
#define PLL_SETTLE	270	/* 10 us */

struct engine_desc engines_list[] = {
	{0x619dc, 0x619b8, "MPEG0", 0, 0},
	{0x619e0, 0x619bc, "MPEG1", 0, 0},
	{0x619e4, 0x619c0, "AUDIO0", 0, 0},
	{0x619e8, 0x619c4, "AUDIO1", 0, 0},
	{0x61964, 0x61968, "AUDIO2", 0, 0},
	{0x619ec, 0x619c8, "DEMUX0", 0, 0},
	{0x6196c, 0x61970, "DEMUX1", 0, 0},
	{0x619d0, 0x619cc, "IPU", 0, 0},
	{0, 0, NULL, 0, 0},
};

DEFINE_MUTEX(freq_mutex);

/* Save areas, used only inside one call. */
static u32 localmem[LOCALMEM_SIZE / 4];
static u32 internalmem[BINOUT_SIZE / 4];
static u32 cds_status[CDS_COUNT];

/* What a switch saved and must put back. */
struct switch_state {
	u32 model;
	u32 macs;
	u32 bm[2];
	u32 gpio_dir, gpio_level;
	u32 pll2, pll0;
	unsigned long irq_flags;
};

static u32 chip_model(void)
{
	return (pelmox_chip_id() >> 16) & ~1u;
}

static int bm_first_group(u32 model)
{
	u32 family = model & 0xfff0;

	return model == 0x4252 || model == 0x4246 || family == 0x4270 ||
	       family == 0x4280 || model == 0x4910;
}

static int bm_second_unit(u32 model)
{
	u32 family = model & 0xfff0;

	return family == 0x4270 || family == 0x4280;
}

static void bp_write(unsigned long off, u32 value)
{
	clk_write(BINOUT_PARAMS_PHYS + off, value);
}

static u32 bp_read(unsigned long off)
{
	return clk_read(BINOUT_PARAMS_PHYS + off);
}

static void bp_copy_in(unsigned long off, const u32 *words, int n)
{
	int i;

	for (i = 0; i < n; i++)
		bp_write(off + 4 * i, words[i]);
}

/* Polls an engine's acknowledge word until it reads (1) or leaves (0) the
 * paused state, within the budget shared from start; 1 when it did. */
static int engine_ack_wait(const struct engine_desc *e, u32 start, int paused)
{
	for (;;) {
		if ((clk_read(e->ack) == 1) == paused)
			return 1;
		if (xtal_since(start) > HANDSHAKE_TICKS)
			return 0;
		udelay(1);
	}
}

/* Sample every heartbeat, wait 50 ms, mark the engines whose heartbeat
 * moved, then ask them all to pause and give the alive ones a shared
 * 50 ms to acknowledge. */
static void engines_pause(void)
{
	struct engine_desc *e;
	u32 start;

	for (e = engines_list; e->heartbeat; e++)
		e->sampled = clk_read(e->heartbeat);
	xtal_wait(HANDSHAKE_TICKS);
	for (e = engines_list; e->heartbeat; e++)
		e->alive = clk_read(e->heartbeat) != e->sampled;

	clk_write(ENGINE_PAUSE, 1);
	__sync();
	start = xtal_now();
	for (e = engines_list; e->heartbeat; e++)
		if (e->alive && !engine_ack_wait(e, start, 1))
			printk("Wait for %s timeout (suspend).\n", e->name);
}

/* Engines resume in reverse table order, IPU first. */
static void engines_resume(void)
{
	struct engine_desc *e;
	u32 start;

	clk_write(ENGINE_PAUSE, 0);
	__sync();
	clk_write(ENGINE_RESUME, 0xf);
	__sync();
	start = xtal_now();
	for (e = engines_list; e->heartbeat; e++)
		;
	while (e-- != engines_list)
		if (e->alive && !engine_ack_wait(e, start, 0))
			printk("Wait for %s timeout (resume).\n", e->name);
}

/*
 * Borrow local RAM and on-chip memory and place the program. The caches
 * are written back and invalidated before the uncached save and copy too:
 * a dirty line of the area written back later would land on the fresh
 * program.
 */
static void memory_borrow(void)
{
	int i;

	__sync();
	pelmox_flush_cache_all();
	for (i = 0; i < LOCALMEM_SIZE / 4; i++) {
		localmem[i] = readl(KSEG1ADDR(LOCALMEM + 4 * i));
		writel(0, KSEG1ADDR(LOCALMEM + 4 * i));
	}
	for (i = 0; i < BINOUT_SIZE / 4; i++)
		internalmem[i] = readl(OCM_UNCACHED + 4 * i);
	for (i = 0; i < BINOUT_SIZE / 4; i++)
		writel(((const u32 *)binout)[i], OCM_UNCACHED + 4 * i);
	__sync();
	pelmox_flush_cache_all();
}

static void memory_return(void)
{
	int i;

	for (i = 0; i < LOCALMEM_SIZE / 4; i++)
		writel(localmem[i], KSEG1ADDR(LOCALMEM + 4 * i));
	for (i = 0; i < BINOUT_SIZE / 4; i++)
		writel(internalmem[i], OCM_UNCACHED + 4 * i);
	__sync();
}

static u32 mac_mask(void)
{
	u32 macs = clk_read8(ETH_WAKE_CFG(0)) & 1;

	return macs | (clk_read8(ETH_WAKE_CFG(1)) & 1) << 1;
}

/* Clears bit 0 of a bus-master register when set, keeping its value. */
static u32 bm_stop(u32 reg)
{
	u32 v = clk_read(reg);

	if (v & 1) {
		clk_write(reg, v & ~1u);
		xtal_wait(BM_SETTLE_TICKS);
	}
	return v;
}

static void bus_masters_pause(struct switch_state *s)
{
	if (bm_first_group(s->model)) {
		s->bm[0] = bm_stop(BM_C);
		if (bm_second_unit(s->model))
			s->bm[1] = bm_stop(BM_D);
		return;
	}
	s->bm[0] = bm_stop(BM_A);
	s->bm[1] = clk_read(BM_B);
	if ((s->bm[1] & 0xc0) == 0x80) {
		clk_write(BM_B, s->bm[1] | 0xc0);
		clk_write(BM_B_KICK, BM_RESUME_KICK);
		xtal_wait(BM_SETTLE_TICKS);
	}
}

static void bus_masters_resume(const struct switch_state *s)
{
	if (bm_first_group(s->model)) {
		if (s->bm[0] & 1)
			clk_write(BM_C, s->bm[0]);
		if (bm_second_unit(s->model) && (s->bm[1] & 1))
			clk_write(BM_D, s->bm[1]);
		return;
	}
	if ((s->bm[1] & 0xc0) == 0x80) {
		clk_write(BM_B, s->bm[1]);
		clk_write(BM_C, BM_RESUME_KICK);
	}
	if (s->bm[0] & 1)
		clk_write(BM_A, s->bm[0]);
}

/* Masked GPIO stores: bits 31..16 select pins, bits 15..0 give levels. */
static void gpio_force(u32 data, u32 dir, u32 pins, u32 levels)
{
	clk_write(data, (pins << 16) | (levels & pins));
	clk_write(dir, (pins << 16) | pins);
}

static void gpio_preset(const struct freq_profile *p, struct switch_state *s)
{
	u32 m0 = p->gpio_mask & 0xffff, m1 = p->gpio_mask >> 16;

	/* One bank after the other: the reads are sequenced. */
	s->gpio_dir = clk_read(GPIO0_DIR) & 0xffff;
	s->gpio_dir |= (clk_read(GPIO1_DIR) & 0xffff) << 16;
	s->gpio_level = clk_read(GPIO0_DATA) & 0xffff;
	s->gpio_level |= (clk_read(GPIO1_DATA) & 0xffff) << 16;
	s->gpio_level &= s->gpio_dir;
	if (m0)
		gpio_force(GPIO0_DATA, GPIO0_DIR, m0, p->gpio_value[0]);
	if (m1)
		gpio_force(GPIO1_DATA, GPIO1_DIR, m1, p->gpio_value[1]);
}

/* A bank none of whose pins was an output keeps what the preset set. */
static void gpio_restore(const struct switch_state *s)
{
	u32 d0 = s->gpio_dir & 0xffff, d1 = s->gpio_dir >> 16;

	if (d0) {
		clk_write(GPIO0_DATA, (d0 << 16) | (s->gpio_level & d0));
		clk_write(GPIO0_DIR, 0xffff0000 | d0);
	}
	if (d1) {
		clk_write(GPIO1_DATA,
			  (d1 << 16) | ((s->gpio_level >> 16) & d1));
		clk_write(GPIO1_DIR, 0xffff0000 | d1);
	}
}

/* Writes a PLL word that differs from the register and returns the old. */
static u32 pll_set(u32 reg, u32 word)
{
	u32 old = clk_read(reg);

	if (word != old) {
		clk_write(reg, word);
		xtal_wait(PLL_SETTLE);
	}
	return old;
}

static void pll_put_back(u32 reg, u32 word, u32 old)
{
	if (word != old) {
		clk_write(reg, old);
		xtal_wait(PLL_SETTLE);
	}
}

static void params_fill(const struct freq_profile *p, const u32 *ir_keys,
			const u32 *fip_keys, const u32 *cec_addr,
			const u32 *cec_logical_addr, const u32 *gpio_pins,
			u32 mask, const u32 *expiry_lo, const u32 *expiry_hi,
			const u32 *actions)
{
	static const unsigned long cleared[] = {
		BP_OFF(cec_addr),  BP_OFF(gpio_wake), BP_OFF(cec_logical_addr),
		BP_OFF(expiry_lo), BP_OFF(expiry_hi), BP_OFF(actions),
	};
	int i;

	bp_copy_in(BP_OFF(profile), (const u32 *)p, FREQ_PROFILE_SIZE / 4);
	for (i = 0; i < FREQ_KEY_WORDS; i++)
		bp_write(BP_OFF(ir_keys) + 4 * i, 0);
	for (i = 0; i < FREQ_KEY_WORDS; i++)
		bp_write(BP_OFF(fip_keys) + 4 * i, 0);
	for (i = 0; i < (int)ARRAY_SIZE(cleared); i++)
		bp_write(cleared[i], 0);
	if (pelmox_ir_enabled() && ir_keys)
		bp_copy_in(BP_OFF(ir_keys), ir_keys, FREQ_KEY_WORDS);
	if (pelmox_fip_enabled() && fip_keys)
		bp_copy_in(BP_OFF(fip_keys), fip_keys, FREQ_KEY_WORDS);

	if (cec_addr)
		bp_write(BP_OFF(cec_addr), *cec_addr);
	if (cec_logical_addr)
		bp_write(BP_OFF(cec_logical_addr), *cec_logical_addr);
	if (gpio_pins) {
		/* Pin 0 cannot wake the box while any pin is an output. */
		u32 g = *gpio_pins;

		if ((clk_read(GPIO0_DIR) & 0xffff) ||
		    (clk_read(GPIO1_DIR) & 0xffff))
			g &= ~1u;
		bp_write(BP_OFF(gpio_wake), g);
	}
	if (expiry_lo && expiry_hi) {
		bp_write(BP_OFF(expiry_lo), *expiry_lo);
		bp_write(BP_OFF(expiry_hi), *expiry_hi);
	}
	if (actions)
		bp_write(BP_OFF(actions), *actions);
	bp_write(BP_OFF(dram_sr), 1);
	bp_write(BP_OFF(wake_mask), mask);
}

static void wake_sources_open(const struct freq_profile *p, u32 mask, u32 macs)
{
	if (mask & WAKE_IR) {
		ir_poll_open();
		uir_poll_open(pelmox_get_sys_freq(p->sys_pll, p->mux));
	}
	if (mask & WAKE_FIP)
		fip_poll_open();
	if (mask & (WAKE_ETH0 | WAKE_ETH1))
		eth_poll_open(macs);
	if (mask & WAKE_CEC)
		cec_poll_open(pelmox_get_sys_freq(p->sys_pll, p->mux));
}

static void wake_sources_close(u32 mask, u32 macs)
{
	if (mask & WAKE_CEC)
		cec_poll_close();
	if (mask & (WAKE_ETH0 | WAKE_ETH1))
		eth_poll_close(macs);
	if (mask & WAKE_FIP)
		fip_poll_close();
	if (mask & WAKE_IR) {
		ir_poll_close();
		uir_poll_close();
	}
}

/* The clock domains stay on while the program runs the standby. */
static void clock_domains_hold(void)
{
	int i;

	for (i = 0; i < CDS_COUNT; i++) {
		cds_status[i] = clk_read(CDS_FIRST + 8 * i);
		clk_write(CDS_FIRST + 8 * i, cds_status[i] | 1);
	}
}

static void clock_domains_restore(void)
{
	int i;

	for (i = 0; i < CDS_COUNT; i++)
		clk_write(CDS_FIRST + 8 * i, cds_status[i]);
}

/* The MAC dividers follow the new system clock; below 1 MHz the slowest
 * divider applies. */
static void mac_dividers_set(u32 macs)
{
	u32 mhz = pelmox_get_sysclock() / 1000000;
	u32 d = mhz ? 4000 / mhz + 1 : 0x7f;
	int i;

	if (d > 0x7f)
		d = 0x7f;
	for (i = 0; i < 2; i++) {
		if (!(macs & (1u << i)))
			continue;
		clk_write(MAC_DIV(i),
			  (clk_read(MAC_DIV(i)) & 0xffff0000) | (d << 8) | d);
		clk_write(MAC_DIV2(i),
			  (clk_read(MAC_DIV2(i)) & 0xffff0000) | (d << 8) | d);
	}
}

static int mac_dividers_follow(u32 model)
{
	return model == 0x4272 || model == 0x4274 || model == 0x4910;
}

static void run_program(void)
{
	__sync();
	pelmox_flush_cache_all();
	pelmox_ocm_call(BINOUT_ENTRY);
	__sync();
	pelmox_flush_cache_all();
}

int __set_freq_profile(const struct freq_profile *profile, u32 *key,
		       const u32 *ir_keys, const u32 *fip_keys,
		       const u32 *cec_addr, const u32 *cec_logical_addr,
		       const u32 *gpio_pins, u32 mask, u32 *cycles_lo,
		       u32 *cycles_hi, u32 *cycle_last, const u32 *expiry_lo,
		       const u32 *expiry_hi, const u32 *actions)
{
	struct switch_state s;
	int standby;

	s.model = chip_model();
	s.bm[0] = s.bm[1] = 0;
	s.gpio_dir = s.gpio_level = 0;
	if (key)
		*key = 0;
	if (!profile->sys_pll)
		return -EINVAL;
	standby = profile->standby != 0;

	engines_pause();
	memory_borrow();
	s.macs = mac_mask();
	if (!standby)
		eth_suspend(s.macs);
	bus_masters_pause(&s);
	if (profile->gpio_mask)
		gpio_preset(profile, &s);
	s.pll2 = pll_set(PLL2_REG, profile->pll2_word);
	s.pll0 = pll_set(PLL0_REG, profile->pll0_word);
	params_fill(profile, ir_keys, fip_keys, cec_addr, cec_logical_addr,
		    gpio_pins, mask, expiry_lo, expiry_hi, actions);

	local_irq_save(s.irq_flags);
	irq_disable_hazard();
	if (standby) {
		bp_write(BP_OFF(cycles_lo), *cycles_lo);
		bp_write(BP_OFF(cycles_hi), *cycles_hi);
		bp_write(BP_OFF(cycle_last), *cycle_last);
		wake_sources_open(profile, mask, s.macs);
		clock_domains_hold();
	}
	run_program();
	if (key)
		*key = bp_read(BP_OFF(key));
	if (standby) {
		clock_domains_restore();
		wake_sources_close(mask, s.macs);
	}
	pll_put_back(PLL0_REG, profile->pll0_word, s.pll0);
	pll_put_back(PLL2_REG, profile->pll2_word, s.pll2);
	if (profile->gpio_mask)
		gpio_restore(&s);
	bus_masters_resume(&s);
	if (mac_dividers_follow(s.model))
		mac_dividers_set(s.macs);
	if (!standby) {
		eth_resume(s.macs);
	} else {
		*cycles_lo = bp_read(BP_OFF(cycles_lo));
		*cycles_hi = bp_read(BP_OFF(cycles_hi));
		*cycle_last = bp_read(BP_OFF(cycle_last));
		pelmox_get_cpuclock();
		pelmox_get_sysclock();
	}
	memory_return();
	local_irq_restore(s.irq_flags);

	engines_resume();
	return 0;
}

int set_freq_profile(const struct freq_profile *profile, u32 *key,
		     const u32 *ir_keys, const u32 *fip_keys,
		     const u32 *cec_addr, const u32 *cec_logical_addr,
		     const u32 *gpio_pins, u32 mask, u32 *cycles_lo,
		     u32 *cycles_hi, u32 *cycle_last, const u32 *expiry_lo,
		     const u32 *expiry_hi, const u32 *actions)
{
	int ret;

	mutex_lock(&freq_mutex);
	ret = __set_freq_profile(profile, key, ir_keys, fip_keys, cec_addr,
				 cec_logical_addr, gpio_pins, mask, cycles_lo,
				 cycles_hi, cycle_last, expiry_lo, expiry_hi,
				 actions);
	mutex_unlock(&freq_mutex);
	return ret;
}
