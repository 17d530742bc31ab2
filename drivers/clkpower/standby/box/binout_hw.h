/*
 * The program's hardware layer on the box: uncached loads and stores
 * through KSEG1, and the MIPS32 support routines of binout_entry.S.
 */
#ifndef _BINOUT_HW_H
#define _BINOUT_HW_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;

#define BINOUT_KSEG1 0xa0000000u

/* sync */
void binout_sync(void);
/* sync, then a dummy uncached read of local RAM: the store has landed */
void binout_sync_read(void);
/* CP0 Count */
u32 binout_read_count(void);

static inline u32 hw_load32(u32 addr)
{
	return *(volatile u32 *)(BINOUT_KSEG1 | addr);
}

static inline u16 hw_load16(u32 addr)
{
	return *(volatile u16 *)(BINOUT_KSEG1 | addr);
}

static inline u8 hw_load8(u32 addr)
{
	return *(volatile u8 *)(BINOUT_KSEG1 | addr);
}

static inline void hw_store32(u32 addr, u32 value)
{
	*(volatile u32 *)(BINOUT_KSEG1 | addr) = value;
}

static inline void hw_store16(u32 addr, u16 value)
{
	*(volatile u16 *)(BINOUT_KSEG1 | addr) = value;
}

static inline void hw_store8(u32 addr, u8 value)
{
	*(volatile u8 *)(BINOUT_KSEG1 | addr) = value;
}

#endif
