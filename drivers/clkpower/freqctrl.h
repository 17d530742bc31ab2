/*
 * Clock computation and the clock switching engine of the clock and
 * standby module.
 */
#ifndef _CLKPOWER_FREQCTRL_H
#define _CLKPOWER_FREQCTRL_H

#include <linux/types.h>
#include <linux/mutex.h>
#include <asm/bitsperlong.h>

#include "freq_profile.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FREQ_RATIOS 12

/* Divisors of the SYS, CPU and DSP clocks per ratio index (mux bits 8..11):
 * one row per index, and the same values as one row per clock domain. */
extern const u8 ratios_table[FREQ_RATIOS][3];
extern const u8 dividers[3][FREQ_RATIOS];

/* System clock in Hz from a system PLL word and a mux word; 0 when the PLL
 * is not running or the ratio index is invalid. */
u32 pelmox_get_sys_freq(u32 pll, u32 mux);

/* A PLL 0 word whose output divided by k comes nearest to freq (below 255:
 * MHz, else Hz); 0 when no setting qualifies. */
u32 frequency_to_pll(u32 freq, u32 k);

/* A media engine and the words of its pause handshake in local RAM. */
struct engine_desc {
	u32 heartbeat;
	u32 ack;
	const char *name;
	u32 sampled;
	u32 alive;
};
extern struct engine_desc engines_list[];

/*
 * Applies a clock profile: an ordinary switch, or with the standby record
 * a standby that returns after wake-up. Takes freq_mutex; a caller that
 * disables interrupts before the call (the standby writer) takes the mutex
 * itself first and calls __set_freq_profile.
 */
int set_freq_profile(const struct freq_profile *profile, u32 *key,
		     const u32 *ir_keys, const u32 *fip_keys,
		     const u32 *cec_addr, const u32 *cec_logical_addr,
		     const u32 *gpio_pins, u32 mask, u32 *cycles_lo,
		     u32 *cycles_hi, u32 *cycle_last, const u32 *expiry_lo,
		     const u32 *expiry_hi, const u32 *actions);
int __set_freq_profile(const struct freq_profile *profile, u32 *key,
		       const u32 *ir_keys, const u32 *fip_keys,
		       const u32 *cec_addr, const u32 *cec_logical_addr,
		       const u32 *gpio_pins, u32 mask, u32 *cycles_lo,
		       u32 *cycles_hi, u32 *cycle_last, const u32 *expiry_lo,
		       const u32 *expiry_hi, const u32 *actions);

/* One switch at a time: the engine borrows on-chip memory, local RAM, the
 * GPIO banks and the clock registers. */
extern struct mutex freq_mutex;

/* The clock-switch and standby program, copied to on-chip memory for every
 * switch (the module carries it as read-only data). */
#include "binout_image.h"
#define BINOUT_SIZE BINOUT_IMAGE_SIZE

/*
 * The profile's name. The record keeps it in 32 bits: the pointer itself
 * on the box; on a 64-bit build its distance from the field.
 */
static inline const char *freq_profile_name(const struct freq_profile *p)
{
#if BITS_PER_LONG == 32
	return (const char *)(unsigned long)p->name;
#else
	return p->name ? (const char *)&p->name + (int)p->name : NULL;
#endif
}

static inline void freq_profile_set_name(struct freq_profile *p,
					 const char *name)
{
#if BITS_PER_LONG == 32
	p->name = (unsigned int)(unsigned long)name;
#else
	p->name = name ? (unsigned int)(name - (const char *)&p->name) : 0;
#endif
}

#ifdef __cplusplus
}
#endif

#endif
