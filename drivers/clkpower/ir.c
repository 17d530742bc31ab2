/*
 * Standby wake source: the hardware NEC, RC5 and RC6 receivers, re-armed
 * with the standby program's own settings and restored afterwards.
 */
#include "clkregs.h"
#include "wakesrc.h"

#define IR_NEC_CTRL  0x10518
#define IR_RC5_CTRL  0x10520
#define IR_RC5_CLK   0x10524
#define IR_RC6_CTRL  0x105e0
#define IR_RC6_T     0x105e4
#define GPIO0_DIR    0x10500
#define IR_GPIO_BIT  0x10000000 /* the receiver's input pin */
#define IR_RC6_OFF   0xc0000000
#define IR_NEC_ARMED 0x1f0c3b10
#define IR_RC5_DIV   0xbb86
#define IR_RC5_ARMED 0x2e9
#define IR_RC6_ARMED 0xc1
#define IR_RC6_TIME  0x2ee02ee0

static u32 ir_nec_ctrl, ir_rc5_ctrl, old_rc5_clk, ir_rc6_ctrl, ir_rc6_t_ctrl;

int ir_poll_open(void)
{
	ir_nec_ctrl = clk_read(IR_NEC_CTRL);
	clk_write(IR_NEC_CTRL, 0);
	ir_rc5_ctrl = clk_read(IR_RC5_CTRL);
	clk_write(IR_RC5_CTRL, 0);
	ir_rc6_ctrl = clk_read(IR_RC6_CTRL);
	clk_write(IR_RC6_CTRL, IR_RC6_OFF);

	clk_write(GPIO0_DIR, clk_read(GPIO0_DIR) | IR_GPIO_BIT);

	clk_write(IR_NEC_CTRL, IR_NEC_ARMED);
	old_rc5_clk = clk_read(IR_RC5_CLK);
	clk_write(IR_RC5_CLK, IR_RC5_DIV);
	clk_write(IR_RC5_CTRL, IR_RC5_ARMED);
	clk_write(IR_RC6_CTRL, IR_RC6_ARMED);
	ir_rc6_t_ctrl = clk_read(IR_RC6_T);
	clk_write(IR_RC6_T, IR_RC6_TIME);
	return 0;
}

/* The direction bit the open set stays set. */
int ir_poll_close(void)
{
	clk_write(IR_NEC_CTRL, 0);
	clk_write(IR_RC5_CTRL, 0);
	clk_write(IR_RC6_CTRL, IR_RC6_OFF);

	clk_write(IR_NEC_CTRL, ir_nec_ctrl);
	clk_write(IR_RC5_CLK, old_rc5_clk);
	clk_write(IR_RC5_CTRL, ir_rc5_ctrl);
	clk_write(IR_RC6_CTRL, ir_rc6_ctrl);
	clk_write(IR_RC6_T, ir_rc6_t_ctrl);
	settle();
	return 0;
}
