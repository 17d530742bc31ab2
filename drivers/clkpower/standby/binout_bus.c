/*
 * Bus access, clock frequencies, the microsecond delay and the byte
 * routines: everything the program would otherwise take from a library.
 */
#include "binout.h"

#define WINDOW_MASK 0xffff0000u
#define WINDOW_SPAN 0x20000000u

/* The program's copy of the clock dividers: SYS, CPU and DSP rows,
 * indexed by the mux's ratio index. */
static const u8 dividers[3][12] = {
	{2, 4, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4},
	{2, 2, 2, 3, 3, 2, 3, 2, 4, 2, 4, 2},
	{2, 4, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4},
};

u32 binout_rd32(u32 addr)
{
	u32 v = hw_load32(addr);

	binout_sync();
	return v;
}

u16 binout_rd16(u32 addr)
{
	u16 v = hw_load16(addr);

	binout_sync();
	return v;
}

u8 binout_rd8(u32 addr)
{
	u8 v = hw_load8(addr);

	binout_sync();
	return v;
}

void binout_wr32(u32 addr, u32 value)
{
	hw_store32(addr, value);
	binout_sync_read();
}

void binout_wr16(u32 addr, u16 value)
{
	hw_store16(addr, value);
	binout_sync_read();
}

void binout_wr8(u32 addr, u8 value)
{
	hw_store8(addr, value);
	binout_sync_read();
}

/* Moves the window onto addr's 64 KiB and returns what it held. */
static u32 window_open(u32 addr)
{
	u32 old = binout_rd32(REG_BUS_WINDOW);

	if (old != (addr & WINDOW_MASK))
		binout_wr32(REG_BUS_WINDOW, addr & WINDOW_MASK);
	return old;
}

static void window_close(u32 addr, u32 old)
{
	if (old != (addr & WINDOW_MASK))
		binout_wr32(REG_BUS_WINDOW, old);
}

u32 binout_bus_rd32(u32 addr)
{
	u32 old, v;

	if (addr < WINDOW_SPAN)
		return binout_rd32(addr);
	old = window_open(addr);
	v = binout_rd32(addr & ~WINDOW_MASK);
	window_close(addr, old);
	return v;
}

void binout_bus_wr32(u32 addr, u32 value)
{
	u32 old;

	if (addr < WINDOW_SPAN) {
		binout_wr32(addr, value);
		return;
	}
	old = window_open(addr);
	binout_wr32(addr & ~WINDOW_MASK, value);
	window_close(addr, old);
}

u32 binout_xtal(void)
{
	return binout_rd32(REG_XTAL);
}

u32 binout_pll_freq(u32 n)
{
	u32 v = binout_rd32(REG_PLL(n));

	if ((v & 0x07000000u) != 0x01000000u)
		return 0;
	if (n == 0)
		return XTAL_HZ / (((v >> 16) & 0x1f) + 2) * ((v & 0x3ff) + 2) >>
		       ((v >> 14) & 3);
	return XTAL_HZ / (((v >> 16) & 1) + 1) * ((v & 0x7f) + 1) >>
	       ((v >> 13) & 7);
}

u32 binout_domain_freq(u32 domain)
{
	u32 f = binout_pll_freq(binout_rd32(REG_TREE_SEL) & 3);
	u32 index = (binout_rd32(REG_MUX) >> 8) & 0xf;

	if (f == 0 || domain >= 3 || index >= 12)
		return 0;
	return f / dividers[domain][index];
}

/* Count runs at half the CPU clock. */
void binout_udelay(u32 us)
{
	u32 start = binout_read_count();
	u32 per_us = (binout_domain_freq(1) + 1999999u) / 2000000u;
	u32 ticks = us * per_us;

	while (binout_read_count() - start < ticks)
		;
}

void binout_memset(void *dst, u8 value, u32 n)
{
	u8 *d = dst;

	while (n--)
		*d++ = value;
}

void binout_memcpy(void *dst, const void *src, u32 n)
{
	u8 *d = dst;
	const u8 *s = src;

	while (n--)
		*d++ = *s++;
}

int binout_memcmp(const void *a, const void *b, u32 n)
{
	const u8 *x = a, *y = b;

	for (; n; n--, x++, y++)
		if (*x != *y)
			return *x < *y ? -1 : 1;
	return 0;
}
