/*
 * The standby program's hardware layer on the build machine: its
 * uncached accesses, syncs and Count reads go to the simulated chip,
 * through the same entry points as the kernel stand-in's <asm/io.h>.
 */
#ifndef _BINOUT_HW_H
#define _BINOUT_HW_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;

#define BINOUT_KSEG1 0xa0000000u

u32 __mmio_read32(unsigned long addr);
u16 __mmio_read16(unsigned long addr);
u8 __mmio_read8(unsigned long addr);
void __mmio_write32(unsigned long addr, u32 v);
void __mmio_write16(unsigned long addr, u16 v);
void __mmio_write8(unsigned long addr, u8 v);
void __mips_sync(void);
unsigned int __read_c0_count(void);

static inline void binout_sync(void) { __mips_sync(); }

static inline void binout_sync_read(void) {
  __mips_sync();
  (void)__mmio_read32(BINOUT_KSEG1 | 0x60600u);
}

static inline u32 binout_read_count(void) { return __read_c0_count(); }

static inline u32 hw_load32(u32 addr) { return __mmio_read32(BINOUT_KSEG1 | addr); }

static inline u16 hw_load16(u32 addr) { return __mmio_read16(BINOUT_KSEG1 | addr); }

static inline u8 hw_load8(u32 addr) { return __mmio_read8(BINOUT_KSEG1 | addr); }

static inline void hw_store32(u32 addr, u32 value) { __mmio_write32(BINOUT_KSEG1 | addr, value); }

static inline void hw_store16(u32 addr, u16 value) { __mmio_write16(BINOUT_KSEG1 | addr, value); }

static inline void hw_store8(u32 addr, u8 value) { __mmio_write8(BINOUT_KSEG1 | addr, value); }

#endif
