/*
 * Register access of the clock and standby module: 32-bit uncached loads
 * and stores at the chip's physical offsets (8-bit for the Ethernet wake
 * bytes), every store followed by a sync, and busy waits on the
 * free-running 27 MHz counter, since the module's waits run with
 * interrupts off.
 */
#ifndef _CLKPOWER_CLKREGS_H
#define _CLKPOWER_CLKREGS_H

#include <linux/types.h>
#include <linux/delay.h>
#include <asm/io.h>
#include <asm/barrier.h>

#define XTAL_COUNTER 0x10048 /* free-running, 27 MHz */
#define XTAL_PER_MS  27000

static inline u32 clk_read(u32 reg)
{
	return readl(KSEG1ADDR(reg));
}

static inline void clk_write(u32 reg, u32 value)
{
	writel(value, KSEG1ADDR(reg));
	__sync();
}

static inline u8 clk_read8(u32 reg)
{
	return readb(KSEG1ADDR(reg));
}

static inline void clk_write8(u32 reg, u8 value)
{
	writeb(value, KSEG1ADDR(reg));
	__sync();
}

static inline u32 xtal_now(void)
{
	return clk_read(XTAL_COUNTER);
}

/* Ticks of the 27 MHz counter since start, across its wrap. */
static inline u32 xtal_since(u32 start)
{
	return xtal_now() - start;
}

/* Busy-waits until the counter has advanced by ticks; a microsecond between
 * reads spares the bus. */
static inline void xtal_wait(u32 ticks)
{
	u32 start = xtal_now();

	while (xtal_since(start) < ticks)
		udelay(1);
}

/* The settling wait after a wake source is handed back: 1 ms. */
static inline void settle(void)
{
	xtal_wait(XTAL_PER_MS);
}

#endif
