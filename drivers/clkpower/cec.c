/*
 * Standby wake source: the HDMI-CEC receiver, reprogrammed for the
 * standby clock so that the standby program can answer on the bus.
 *
 * The standby writer reloads the box's CEC addresses from these registers
 * before every standby, so the close puts back every register the open
 * reprogrammed, not only the control word.
 */
#include <linux/kernel.h>

#include "clkregs.h"
#include "wakesrc.h"

#define CEC_CTRL       0x11800
#define CEC_PRESCALE   0x11808
#define CEC_LOGICAL    0x1180c
#define CEC_TIMING     0x11810 /* 0x11810 .. 0x11838 */
#define CEC_TIMINGS    11
#define CEC_ENABLE     0x1
#define CEC_CTRL_KEPT  0xff000080
#define CEC_CTRL_ARMED 0xe000006f

/* Bit times in microseconds, in register order; the last register holds
 * two, 200 us in its low half and 150 us in its high half. */
static const u32 cec_timing_us[CEC_TIMINGS - 1] = {
	14400, 3700, 800, 1500, 900, 600, 1800, 700, 1100, 450,
};

static u32 cec_prescale, cec_logical, cec_timing[CEC_TIMINGS];

/* k microseconds in cycles of half the system clock, rounded. */
static u32 cec_cycles(u32 u, u32 k)
{
	return (u * k + 500) / 1000;
}

static void cec_save(void)
{
	int i;

	cec_prescale = clk_read(CEC_PRESCALE);
	for (i = 0; i < CEC_TIMINGS; i++)
		cec_timing[i] = clk_read(CEC_TIMING + 4 * i);
}

int cec_poll_open(u32 sysclk)
{
	u32 logical = clk_read(CEC_LOGICAL);
	u32 c = clk_read(CEC_CTRL) & ~CEC_ENABLE;
	u32 u = sysclk / 2000;
	int i;

	clk_write(CEC_CTRL, c);
	cec_logical = logical;
	cec_save();

	clk_write(CEC_LOGICAL, 1);
	clk_write(CEC_PRESCALE, (logical & 0xf) | 0xfff0);
	for (i = 0; i < CEC_TIMINGS - 1; i++)
		clk_write(CEC_TIMING + 4 * i, cec_cycles(u, cec_timing_us[i]));
	clk_write(CEC_TIMING + 4 * i,
		  (cec_cycles(u, 200) & 0xffff) | (cec_cycles(u, 150) << 16));
	clk_write(CEC_CTRL, (c & CEC_CTRL_KEPT) | CEC_CTRL_ARMED |
				    ((cec_cycles(u, 250) & 0xffff) << 8));
	settle();
	return 0;
}

int cec_poll_close(void)
{
	int i;

	clk_write(CEC_CTRL, clk_read(CEC_CTRL) & ~CEC_ENABLE);
	clk_write(CEC_LOGICAL, cec_logical);
	clk_write(CEC_PRESCALE, cec_prescale);
	for (i = 0; i < CEC_TIMINGS; i++)
		clk_write(CEC_TIMING + 4 * i, cec_timing[i]);
	settle();
	return 0;
}
