#ifndef _ASM_IO_H
#define _ASM_IO_H

#include <linux/types.h>
#include <asm/barrier.h>

/* Uncached access through KSEG1. On the box these are single volatile
 * loads and stores; here the memory map behind KSEG1 is the chip model's,
 * reached through these entry points. */
#define KSEG1	     0xa0000000UL
#define KSEG1ADDR(a) ((unsigned long)(a) | KSEG1)

#ifdef __cplusplus
extern "C" {
#endif
u32 __mmio_read32(unsigned long addr);
u16 __mmio_read16(unsigned long addr);
u8 __mmio_read8(unsigned long addr);
void __mmio_write32(unsigned long addr, u32 v);
void __mmio_write16(unsigned long addr, u16 v);
void __mmio_write8(unsigned long addr, u8 v);
#ifdef __cplusplus
}
#endif

#define __raw_readl(a)	   __mmio_read32((unsigned long)(a))
#define __raw_readw(a)	   __mmio_read16((unsigned long)(a))
#define __raw_readb(a)	   __mmio_read8((unsigned long)(a))
#define __raw_writel(v, a) __mmio_write32((unsigned long)(a), (v))
#define __raw_writew(v, a) __mmio_write16((unsigned long)(a), (v))
#define __raw_writeb(v, a) __mmio_write8((unsigned long)(a), (v))
#define readl(a)	   __raw_readl(a)
#define readw(a)	   __raw_readw(a)
#define readb(a)	   __raw_readb(a)
#define writel(v, a)	   __raw_writel((v), (a))
#define writew(v, a)	   __raw_writew((v), (a))
#define writeb(v, a)	   __raw_writeb((v), (a))

#endif
