/*
 * The wake-up sources of a standby: each open puts its receiver into the
 * state the standby program polls at the standby clock, and the matching
 * close hands it back to the kernel's own driver as that left it. Called
 * only by the switching engine, with interrupts off.
 */
#ifndef _CLKPOWER_WAKESRC_H
#define _CLKPOWER_WAKESRC_H

#include <linux/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hardware NEC, RC5 and RC6 receivers. */
int ir_poll_open(void);
int ir_poll_close(void);

/* The two universal IR blocks; sysclk in Hz. */
int uir_poll_open(u32 sysclk);
int uir_poll_close(void);

/* Front-panel display and keypad controller. */
int fip_wait_ready(void);
void fip_user_display(u32 addr, u32 data);
int fip_display_character(u32 position, s8 c);
int fip_poll_open(void);
int fip_poll_close(void);

/* Ethernet wake-up; bit 0 of macs selects MAC 0, bit 1 MAC 1. */
int eth_poll_open(u32 macs);
int eth_poll_close(u32 macs);
int eth_suspend(u32 macs);
int eth_resume(u32 macs);

/* HDMI-CEC receiver; sysclk in Hz. */
int cec_poll_open(u32 sysclk);
int cec_poll_close(void);

#ifdef __cplusplus
}
#endif

#endif
