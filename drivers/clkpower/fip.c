/*
 * Standby wake source: the front-panel display and keypad controller. The
 * open shows "STANDBY" and drains the keypad so that the standby program
 * sees only new keys; the close gives the controller its configuration
 * back (the display keeps the text).
 */
#include <linux/kernel.h>
#include <linux/string.h>

#include "clkregs.h"
#include "wakesrc.h"

#define FIP_CMD		 0x10540 /* command, or display address | 0xc0 */
#define FIP_DATA	 0x10544
#define FIP_KEY		 0x1054c
#define FIP_CONFIG	 0x10558
#define FIP_CTRL	 0x1055c
#define FIP_BUSY	 0x200
#define FIP_IN_USE	 0x500 /* another owner has the panel */
#define FIP_STANDBY_CFG	 0x51b
#define FIP_CMD_ADDR	 0xc0
#define FIP_CMD_READ_KEY 0x42
#define FIP_READY_POLL	 270 /* 10 us of the 27 MHz counter */
#define FIP_POSITIONS	 7
#define FIP_RAM_SIZE	 23
#define FIP_INDICATORS	 0xc0 /* bits of a position's first byte kept */

static const u8 fip_open_cmds[] = {0x0a, 0x8f, 0x44};

/* The characters the panel can show, looked up by first occurrence, and
 * their two pattern bytes. */
static const char fipcharactersmap[] =
	" +-/0123456789<>ABCDEFGHIJKLMNOPQRSTUVWXYZ\\-abcdefghijklmnopqrstuvwxyz|_";
static const u8 fipcharacters[][2] = {
	{0x00, 0x00}, {0x08, 0xd0}, {0x00, 0xc0}, {0x08, 0x08}, {0x23, 0x07},
	{0x08, 0x10}, {0x03, 0xc6}, {0x21, 0xc6}, {0x20, 0xc3}, {0x21, 0xc5},
	{0x23, 0xc5}, {0x20, 0x06}, {0x23, 0xc7}, {0x21, 0xc7}, {0x10, 0x08},
	{0x04, 0x10}, {0x22, 0xc7}, {0x29, 0x56}, {0x03, 0x05}, {0x29, 0x16},
	{0x03, 0xc5}, {0x02, 0xc5}, {0x23, 0xc5}, {0x22, 0xc3}, {0x09, 0x14},
	{0x21, 0x02}, {0x12, 0x89}, {0x03, 0x01}, {0x22, 0x2b}, {0x32, 0x23},
	{0x23, 0x07}, {0x02, 0xc7}, {0x33, 0x07}, {0x12, 0xc7}, {0x21, 0xc5},
	{0x08, 0x14}, {0x23, 0x03}, {0x30, 0x22}, {0x36, 0x03}, {0x14, 0x28},
	{0x08, 0x28}, {0x05, 0x0c}, {0x10, 0x20}, {0x00, 0xc0}, {0x23, 0xc0},
	{0x23, 0xc1}, {0x03, 0xc0}, {0x23, 0xc2}, {0x03, 0xc7}, {0x02, 0x85},
	{0x21, 0xc7}, {0x22, 0xc1}, {0x08, 0x00}, {0x21, 0x00}, {0x18, 0x50},
	{0x03, 0x01}, {0x2a, 0xc0}, {0x22, 0xc0}, {0x23, 0xc0}, {0x02, 0xc7},
	{0x20, 0xc7}, {0x02, 0x80}, {0x21, 0xc5}, {0x03, 0x81}, {0x23, 0x00},
	{0x30, 0x00}, {0x36, 0x00}, {0x18, 0xc0}, {0x08, 0x18}, {0x09, 0xc0},
	{0x08, 0x10}, {0x01, 0x00},
};

static u32 fip_config;
static s8 fipram[FIP_RAM_SIZE];

int fip_wait_ready(void)
{
	do
		xtal_wait(FIP_READY_POLL);
	while (clk_read(FIP_CONFIG) & FIP_BUSY);
	return 0;
}

void fip_user_display(u32 addr, u32 data)
{
	fip_wait_ready();
	clk_write(FIP_DATA, data);
	clk_write(FIP_CMD, addr | FIP_CMD_ADDR);
}

static int fip_char_index(s8 c)
{
	int i;

	for (i = 0; i < (int)ARRAY_SIZE(fipcharacters); i++)
		if (fipcharactersmap[i] == c)
			return i;
	return -1;
}

/* Position p holds display bytes 24 - 3p and 25 - 3p; only bytes that
 * change are sent, each widened as a signed char. */
int fip_display_character(u32 position, s8 c)
{
	int i;
	u32 lo, hi;
	s8 old_lo, old_hi;

	if (position < 1 || position > FIP_POSITIONS)
		return 0;
	i = fip_char_index(c);
	if (i < 0)
		return 0;
	lo = 24 - 3 * position;
	hi = 25 - 3 * position;
	old_lo = fipram[lo];
	old_hi = fipram[hi];
	fipram[lo] = (s8)((old_lo & FIP_INDICATORS) | fipcharacters[i][0]);
	fipram[hi] = (s8)fipcharacters[i][1];
	if (fipram[lo] != old_lo)
		fip_user_display(lo, (u32)(s32)fipram[lo]);
	if (fipram[hi] != old_hi)
		fip_user_display(hi, (u32)(s32)fipram[hi]);
	return 1;
}

/* Centred on the seven positions, blanks around it. */
static void fip_show_text(const char *text)
{
	int len = strlen(text);
	int first = (FIP_POSITIONS - len) / 2 + 1;
	int pos;

	if (first < 1)
		first = 1;
	for (pos = 1; pos <= FIP_POSITIONS; pos++) {
		s8 c = ' ';

		if (pos >= first && pos < first + len)
			c = text[pos - first];
		if (!fip_display_character(pos, c))
			return;
	}
}

static void fip_command(u32 cmd)
{
	clk_write(FIP_CMD, cmd);
	fip_wait_ready();
}

int fip_poll_open(void)
{
	int i;

	fip_config = clk_read(FIP_CONFIG);
	if (fip_config & FIP_IN_USE)
		return 0;
	clk_write(FIP_CONFIG, FIP_STANDBY_CFG);
	fip_wait_ready();
	clk_write(FIP_CTRL, 3);
	fip_wait_ready();
	for (i = 0; i < (int)ARRAY_SIZE(fip_open_cmds); i++)
		fip_command(fip_open_cmds[i]);

	for (i = 0; i < FIP_RAM_SIZE; i++) {
		fipram[i] = 0;
		fip_user_display(i, 0);
	}
	fip_show_text("STANDBY");

	/* Keys pressed before the standby must not wake it. */
	do {
		fip_wait_ready();
		fip_command(FIP_CMD_READ_KEY);
	} while (clk_read(FIP_KEY) != 0);
	return 0;
}

int fip_poll_close(void)
{
	clk_write(FIP_CONFIG, fip_config);
	settle();
	return 0;
}
