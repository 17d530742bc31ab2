/*
 * Standby wake source: the two universal IR receiver blocks, switched to
 * raw pulse capture at the standby clock and restored afterwards.
 */
#include "clkregs.h"
#include "wakesrc.h"

#define UIR_BLOCKS	2
#define UIR_DENOISE	0x0
#define UIR_CONFIG	0x4
#define UIR_CLK_DIV	0x8
#define UIR_TIMEOUT	0xc
#define UIR_CFG_KEPT	0x00ffffff
#define UIR_CFG_TOP	0xff000000 /* written as ones */
#define UIR_CFG_ENABLE	0x00000001
#define UIR_DENOISE_ON	0x800007c9
#define UIR_CFG_CAPTURE 0xff000034
#define UIR_CFG_ARM	0xff00e001
#define UIR_TIMEOUT_DIV 200 /* 5 ms of system clock */

static const u32 uir_reg_base[UIR_BLOCKS] = {0x10800, 0x10880};

/* The kernel's settings between open and close. A second open without a close would overwrite them
   with the standby values. */
static u32 uir_denoise[UIR_BLOCKS], uir_config[UIR_BLOCKS];
static u32 uir_clk_div[UIR_BLOCKS], uir_timeout[UIR_BLOCKS];

int uir_poll_open(u32 sysclk)
{
	int i;

	for (i = 0; i < UIR_BLOCKS; i++) {
		u32 b = uir_reg_base[i];

		uir_denoise[i] = clk_read(b + UIR_DENOISE);
		clk_write(b + UIR_DENOISE, UIR_DENOISE_ON);
		/* The top byte is dropped because close writes it as ones anyway. */
		uir_config[i] = clk_read(b + UIR_CONFIG) & UIR_CFG_KEPT;
		uir_timeout[i] = clk_read(b + UIR_TIMEOUT);
		uir_clk_div[i] = clk_read(b + UIR_CLK_DIV);

		clk_write(b + UIR_CONFIG, UIR_CFG_CAPTURE);
		/* The timeout counts system clock ticks, so it follows the standby clock: 27 MHz gives
		   135000. */
		clk_write(b + UIR_TIMEOUT, sysclk / UIR_TIMEOUT_DIV);
		clk_write(b + UIR_CLK_DIV, 1);
		/* The enable bit goes in last, once timeout and divider are set for capture. */
		clk_write(b + UIR_CONFIG,
			  clk_read(b + UIR_CONFIG) | UIR_CFG_ARM);
	}
	return 0;
}

int uir_poll_close(void)
{
	int i;

	for (i = 0; i < UIR_BLOCKS; i++) {
		u32 b = uir_reg_base[i];
		u32 cfg = clk_read(b + UIR_CONFIG);

		/* Disables the block before its registers change back. The saved configuration, with its
		   own enable bit, is written last. */
		clk_write(b + UIR_CONFIG,
			  (cfg & (UIR_CFG_KEPT & ~UIR_CFG_ENABLE)) |
				  UIR_CFG_TOP);
		clk_write(b + UIR_DENOISE, uir_denoise[i]);
		clk_write(b + UIR_TIMEOUT, uir_timeout[i]);
		clk_write(b + UIR_CLK_DIV, uir_clk_div[i]);
		clk_write(b + UIR_CONFIG, uir_config[i] | UIR_CFG_TOP);
	}
	settle();
	return 0;
}
