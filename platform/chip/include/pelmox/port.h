#ifndef _PELMOX_PORT_H
#define _PELMOX_PORT_H

/* The chip port that the board kernel exports to modules. */

#ifdef __cplusplus
#include <cstdint>
typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;
#else
#include <linux/types.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One access to the register or memory word at a bus address; bus is the
 * caller's bus handle. A write has reached its register before the
 * caller's next access. */
u32 gbus_read_uint32(u32 bus, u32 addr);
void gbus_write_uint32(u32 bus, u32 addr, u32 value);
u8 gbus_read_uint8(u32 bus, u32 addr);
void gbus_write_uint8(u32 bus, u32 addr, u8 value);

/* Makes the pin an output at level 0 or 1. */
void qd42xx_gpio_write(u32 pin, u32 level);

int pelmox_get_order(unsigned long size);
void pelmox_udelay(unsigned long usecs);
void pelmox_flush_cache_all(void);

u32 pelmox_chip_id(void); /* model number in bits 31..16 */
int pelmox_ir_enabled(void);
int pelmox_fip_enabled(void);
int pelmox_ethernet_enabled(int n);

unsigned long pelmox_get_pllclock(int n);
unsigned long pelmox_get_sysclock(void);
unsigned long pelmox_get_cpuclock(void);
unsigned long pelmox_get_dspclock(void);

void pelmox_get_ps_config(u32* w0, u32* w4, u32* w8);
void pelmox_get_standby_config(u32* w0, u32* w4, u32* w8, u32* gpio_mask, u32* gpio_values);

void pelmox_get_cycles(u32* lo, u32* hi, u32* last);
void pelmox_set_cycles(u32 lo, u32 hi, u32 last);
void pelmox_do_timer(unsigned long ticks);

#ifdef __cplusplus
}
#endif

#endif
