/*
 * The clock scaling and standby module: /proc/pelmoxfreq.
 *
 * At load the module snapshots the running clock profile from the clock
 * and DRAM registers, takes the power-saving and standby profiles from the
 * chip port and publishes its entries. Everything later happens inside a
 * /proc read or write, in the calling process: listing and switching the
 * clock profiles and ratios, keeping the wake-up settings, and the standby
 * command, which returns only after the box has woken up again.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/errno.h>
#include <linux/string.h>
#include <linux/mutex.h>
#include <linux/irqflags.h>
#include <linux/proc_fs.h>
#include <linux/param.h>
#include <asm/uaccess.h>
#include <asm/div64.h>
#include <pelmox/port.h>

#include "clkregs.h"
#include "freqctrl.h"

/* Turns text written to the /proc entries into clock switches and standby parameters. The settings
   writers only parse numbers into static variables, and nothing in them touches the hardware. A
   write to the standby entry gathers those variables into a wake mask and hands them to the switch
   engine together with standby_mode. Profile and mux writes go to the same engine through
   switch_profile, with a table row or a profile built on the stack. Both paths share the 64-bit
   cycle count and its last raw reading, which the engine gets by pointer. Loading must fill the
   profiles before the entries exist, because a write can arrive as soon as an entry is created. */
#define PLL0_REG	0x10000
#define SYS_PLL_REG	0x10008
#define PLL2_REG	0x10010
#define PLL_SELECT_REG	0x10034
#define MUX_REG		0x1003c
/* Bit 0 says the clocks come from the PLL, and bits 8 to 11 hold the ratio index: 0x301 is ratio 3
   from the PLL. */
#define MUX_BITS	0xf01
#define MUX_FROM_PLL	0x1
#define MUX_RATIO(m)	(((m) >> 8) & 0xf)
#define DRAM_BASE(k)	(0x30000 + 0x10000 * (k))
#define ETH0_WAKE_REG	0x26004
#define ETH1_WAKE_REG	0x26804
#define CEC_PHYS_REG	0x11810
#define CEC_LOGICAL_REG 0x1180c

#define XTAL_PER_SEC 27000000ULL

#define FREQ_ROWS	   2
/* Logical address 15 means that no address is set, so the reader reports it as undefined. */
#define CEC_LOGICAL_NONE   15
#define COMMAND_MAX	   15
#define PLL_COMMAND_MAX	   63
/* 32 keys in the 0x form with a separator each take 352 bytes. */
#define SETTING_MAX	   511
#define STANDBY_COMMAND	   "standby"
#define STANDBY_MODE_PLL   0x0100801f
#define STANDBY_MODE_MUX   0x301
#define STANDBY_MODE_CLOCK 0x401

/* ---- module-wide state */

static struct freq_profile freq_table[FREQ_ROWS];
/* These are starting values. Loading passes the PLL and GPIO fields to the chip port to fill in,
   while mux, pll_select and the standby flag stay as set here. */
static struct freq_profile standby_mode = {
	.sys_pll = STANDBY_MODE_PLL,
	.mux = STANDBY_MODE_MUX,
	.pll_select = STANDBY_MODE_CLOCK,
	.standby = 1,
};
static const char *const row_names[FREQ_ROWS] = {"ORIGINAL", "PS BVAR"};
static const char standby_name[] = "STANDBY BVAR";

/* Row of freq_table in force, or -1 once a mux write has chosen a different ratio, in which case
   no row gets the star. */
static int profile_idx;
static u32 ir_keys[FREQ_KEY_WORDS];
/* Number of keys parsed by the last table write; at 0 the source is left out of the wake mask and
   the engine gets NULL for the table. */
static u32 ir_key_cnt;
static u32 fip_keys[FREQ_KEY_WORDS];
static u32 fip_key_cnt;
static u32 cec_addr;
static u32 cec_logical_addr = CEC_LOGICAL_NONE;
static u32 gpio_pins;
static u32 timer_exp;
static u32 reboot_cnt;
static u32 ddr3;
/* Running 27 MHz count, kept across calls because each switch and standby passes it to the engine
   by pointer. */
static u64 cycle32;
static u32 cycle_last;
static u64 tick32;
static u32 actions;

/* The engine takes 64-bit counts as two words. */
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define LOW_WORD(v)  ((u32 *)&(v) + 1)
/* On a big-endian build the high half lies first in memory, so the two macros swap places. Both
   yield pointers into the variable itself, so a store through them changes the 64-bit value. */
#define HIGH_WORD(v) ((u32 *)&(v))
#else
#define LOW_WORD(v)  ((u32 *)&(v))
#define HIGH_WORD(v) ((u32 *)&(v) + 1)
#endif

/* ---- profile, mux and PLL entries */

static void switch_profile(const struct freq_profile *profile)
{
	/* An ordinary switch has no wake sources, so the key tables, addresses, mask, expiry and
	   actions are all passed as NULL or 0. */
	set_freq_profile(profile, NULL, NULL, NULL, NULL, NULL, NULL, 0,
			 LOW_WORD(cycle32), HIGH_WORD(cycle32), &cycle_last,
			 NULL, NULL, NULL);
}

/* Takes at most max bytes of a command and terminates them: the bytes
 * taken, or -EFAULT. */
static int command_copy(char *text, const char __user *buffer,
			unsigned long count, unsigned long max)
{
	/* The text buffer must hold max + 1 bytes, since the terminator goes at text[n] and n can
	   equal max. With max 15, a 20-byte write yields 15 and the last 5 bytes are not looked at. */
	unsigned long n = min(count, max);

	if (copy_from_user(text, buffer, n))
		return -EFAULT;
	text[n] = 0;
	return (int)n;
}

static int profile_info_read_proc(char *page, char **start, off_t off,
				  int count, int *eof, void *data)
{
	int len = 0, r;

	/* A row whose sys_pll is 0 is not defined and stays hidden, but the other rows keep their
	   numbers, which are the ones a write expects. */
	for (r = 0; r < FREQ_ROWS; r++)
		if (freq_table[r].sys_pll)
			len += sprintf(page + len, "%c %d: %s\n",
				       profile_idx == r ? '*' : ' ', r,
				       freq_profile_name(&freq_table[r]));
	*eof = 1;
	return len;
}

static int profile_info_write_proc(struct file *file, const char __user *buffer,
				   unsigned long count, void *data)
{
	char text[COMMAND_MAX + 1];
	int n = command_copy(text, buffer, count, COMMAND_MAX);
	u32 v;
	int r;

	if (n < 0)
		return n;
	/* The cast turns a negative number into a huge one, so the range check below rejects it as
	   well. Text without a leading number parses as 0 and selects row 0. */
	v = (u32)simple_strtol(text, NULL, 10);
	if (v >= FREQ_ROWS)
		return n;
	/* An undefined row falls through to the next defined one, and past the end to row 0. With row
	   1 undefined, writing 1 takes r to 2, which equals FREQ_ROWS, and row 0 is chosen. */
	for (r = v; r < FREQ_ROWS && !freq_table[r].sys_pll; r++)
		;
	if (r == FREQ_ROWS)
		r = 0;
	/* Choosing the row already in force does no switch. After a mux write has set the index to -1,
	   no row matches, so row 0 can be selected again to restore its clocks. */
	if (r == profile_idx)
		return n;
	profile_idx = r;
	switch_profile(&freq_table[r]);
	return n;
}

static int mux_info_read_proc(char *page, char **start, off_t off, int count,
			      int *eof, void *data)
{
	u32 mux = clk_read(MUX_REG);
	u32 pll = clk_read(PLL_SELECT_REG) & 3;
	int len, i;

	len = sprintf(page, "PLL%ld: %ldHz\n", (long)pll,
		      (long)pelmox_get_pllclock(pll));
	/* The star goes to the ratio read from the register just now, not to a remembered value, so it
	   is right after a profile switch too. */
	for (i = 0; i < FREQ_RATIOS; i++)
		len += sprintf(page + len, "%c %d (SYS/CPU/DSP: %d/%d/%d)\n",
			       i == MUX_RATIO(mux) ? '*' : ' ', i,
			       ratios_table[i][0], ratios_table[i][1],
			       ratios_table[i][2]);
	*eof = 1;
	return len;
}

static int mux_info_write_proc(struct file *file, const char __user *buffer,
			       unsigned long count, void *data)
{
	char text[COMMAND_MAX + 1];
	int n = command_copy(text, buffer, count, COMMAND_MAX);
	struct freq_profile ratio;
	u32 v, mux;

	if (n < 0)
		return n;
	v = (u32)simple_strtol(text, NULL, 10);
	if (v >= FREQ_RATIOS)
		return n;
	/* The profile is built on the stack, and every field not set below must be zero rather than
	   stack garbage. */
	memset(&ratio, 0, sizeof(ratio));
	mux = clk_read(MUX_REG);
	ratio.sys_pll = clk_read(SYS_PLL_REG);
	/* Only the ratio changes: the system PLL word is the current one and bit 0 is carried over.
	   Writing 3 while bit 0 is set gives 0x301. */
	ratio.mux = (v << 8) | (mux & MUX_FROM_PLL);
	/* The XOR leaves the bits that differ, and the mask limits them to the mux fields. Writing the
	   ratio already in force therefore keeps the profile index. */
	if ((ratio.mux ^ mux) & MUX_BITS)
		profile_idx = -1;
	switch_profile(&ratio);
	return n;
}

static int pllx_info_read_proc(char *page, char **start, off_t off, int count,
			       int *eof, void *data)
{
	/* One handler pair serves both PLL entries; the PLL number travels in the entry's data
	   pointer. */
	int pll = (int)(long)data;

	*eof = 1;
	return sprintf(page, "PLL%d: %ldHz\n", pll,
		       (long)pelmox_get_pllclock(pll));
}

static int pllx_info_write_proc(struct file *file, const char __user *buffer,
				unsigned long count, void *data)
{
	char text[PLL_COMMAND_MAX + 1];
	int n = command_copy(text, buffer, count, PLL_COMMAND_MAX);

	if (n < 0)
		return n;
	printk("Not yet implemented for PLL%d.\n", (int)(long)data);
	/* A readable buffer is still answered with an error, so the writer learns that nothing was
	   set. */
	return -EINVAL;
}

static int freq_info_read_proc(char *page, char **start, off_t off, int count,
			       int *eof, void *data)
{
	int len;

	len = sprintf(page, "PLL%d: %ldHz\n", 1, (long)pelmox_get_pllclock(1));
	len += sprintf(page + len, "PLL%d: %ldHz\n", 2,
		       (long)pelmox_get_pllclock(2));
	len += sprintf(page + len, "SYS: %ldHz\n", (long)pelmox_get_sysclock());
	len += sprintf(page + len, "CPU: %ldHz\n", (long)pelmox_get_cpuclock());
	len += sprintf(page + len, "DSP: %ldHz\n", (long)pelmox_get_dspclock());
	*eof = 1;
	return len;
}

/* ---- wake-source settings */

static int is_digit(char c)
{
	return c >= '0' && c <= '9';
}

static int hex_digit(char c)
{
	if (is_digit(c))
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* Reads hexadecimal digits from p on into *out (0 when there are none);
 * returns the first byte after them. */
static const char *hex2string(u32 *out, const char *p)
{
	u32 v = 0;
	int d;

	/* The value wraps at 32 bits, so of more than eight digits the last eight count. */
	while ((d = hex_digit(*p)) >= 0) {
		v = v * 16 + d;
		p++;
	}
	*out = v;
	return p;
}

/*
 * The next number in [p, end) into *out: it begins at a decimal digit,
 * whatever comes before is a separator; "0x" or "0X" makes it
 * hexadecimal. Returns the byte after it, NULL when no digit is left.
 * The text is NUL-terminated at end, so no number runs past it.
 */
static const char *next_number(const char *p, const char *end, u32 *out)
{
	u32 v = 0;

	/* A minus sign is a separator like any other byte, so "-5" reads as 5. Hexadecimal letters
	   without the prefix are skipped too: "ff" holds no number at all. */
	while (p < end && !is_digit(*p))
		p++;
	if (p == end)
		return NULL;
	/* Looking at p[1] stays inside the buffer even at the last digit, because the terminator
	   follows it. A bare "0x" counts as a number with value 0. */
	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
		return hex2string(out, p + 2);
	while (is_digit(*p))
		v = v * 10 + (*p++ - '0');
	*out = v;
	return p;
}

/* Copies what a setting writer parses: at most SETTING_MAX bytes, NUL
 * terminated. The bytes copied, or -EFAULT. */
static int setting_copy(char *text, const char __user *buffer,
			unsigned long count)
{
	return command_copy(text, buffer, count, SETTING_MAX);
}

static int value_write(u32 *value, const char __user *buffer,
		       unsigned long count)
{
	char text[SETTING_MAX + 1];
	int n = setting_copy(text, buffer, count);
	u32 v;

	if (n < 0)
		return n;
	/* Text without a number leaves the old setting in place; clearing a setting takes an explicit
	   0. */
	if (next_number(text, text + n, &v))
		*value = v;
	/* Reports the whole write as consumed, even past SETTING_MAX, so that the caller does not send
	   the tail again as a new setting that would replace this one. */
	return (int)count;
}

/* Replaces the whole table on each write. "0x10, 32" stores 0x10 and 32 and sets the count to 2;
   text without numbers empties the table and sets the count to 0. */
static int key_table_write(u32 *keys, u32 *key_cnt, const char __user *buffer,
			   unsigned long count)
{
	char text[SETTING_MAX + 1];
	int n = setting_copy(text, buffer, count);
	const char *p = text;
	u32 i;

	if (n < 0)
		return n;
	/* Cleared only after the copy succeeded, so a bad user pointer leaves the old keys in place
	   while the slots behind a shorter new list end up zero. */
	memset(keys, 0, FREQ_KEY_WORDS * sizeof(*keys));
	/* Numbers beyond the 32nd are ignored, and the count then stops at 32. */
	for (i = 0; i < FREQ_KEY_WORDS; i++) {
		p = next_number(p, text + n, &keys[i]);
		if (!p)
			break;
	}
	*key_cnt = i;
	return (int)count;
}

/* A full table needs 32 times 11 bytes and a newline, 353 in all, so it fits the single page a
   /proc read gets. Zero words are treated as empty slots. */
static int key_table_read(char *page, const u32 *keys, const char *none)
{
	int len = 0, i;

	for (i = 0; i < FREQ_KEY_WORDS; i++)
		if (keys[i])
			len += sprintf(page + len, "0x%lx ",
				       (unsigned long)keys[i]);
	if (len)
		len += sprintf(page + len, "\n");
	else
		len = sprintf(page, "%s", none);
	return len;
}

static int ir_info_read_proc(char *page, char **start, off_t off, int count,
			     int *eof, void *data)
{
	*eof = 1;
	return key_table_read(page, ir_keys, "No IR key defined.\n");
}

static int ir_info_write_proc(struct file *file, const char __user *buffer,
			      unsigned long count, void *data)
{
	return key_table_write(ir_keys, &ir_key_cnt, buffer, count);
}

static int fip_info_read_proc(char *page, char **start, off_t off, int count,
			      int *eof, void *data)
{
	*eof = 1;
	return key_table_read(page, fip_keys, "No FIP key defined.\n");
}

static int fip_info_write_proc(struct file *file, const char __user *buffer,
			       unsigned long count, void *data)
{
	return key_table_write(fip_keys, &fip_key_cnt, buffer, count);
}

/* The caller decides what counts as undefined, because that is 0 for most settings but 15 for the
   logical CEC address. */
static int hex_or_none(char *page, u32 value, int none, const char *text)
{
	if (none)
		return sprintf(page, "%s", text);
	return sprintf(page, "0x%lx\n", (unsigned long)value);
}

static int cec_info_read_proc(char *page, char **start, off_t off, int count,
			      int *eof, void *data)
{
	*eof = 1;
	return hex_or_none(page, cec_addr, cec_addr == 0,
			   "No CEC address defined.\n");
}

static int cec_info_write_proc(struct file *file, const char __user *buffer,
			       unsigned long count, void *data)
{
	return value_write(&cec_addr, buffer, count);
}

static int cec_log_info_read_proc(char *page, char **start, off_t off,
				  int count, int *eof, void *data)
{
	*eof = 1;
	return hex_or_none(page, cec_logical_addr,
			   cec_logical_addr == CEC_LOGICAL_NONE,
			   "No CEC address defined.\n");
}

static int cec_log_info_write_proc(struct file *file, const char __user *buffer,
				   unsigned long count, void *data)
{
	return value_write(&cec_logical_addr, buffer, count);
}

static int gpio_info_read_proc(char *page, char **start, off_t off, int count,
			       int *eof, void *data)
{
	*eof = 1;
	return hex_or_none(page, gpio_pins, gpio_pins == 0,
			   "No GPIO pin(s) defined.\n");
}

static int gpio_info_write_proc(struct file *file, const char __user *buffer,
				unsigned long count, void *data)
{
	return value_write(&gpio_pins, buffer, count);
}

static int timer_info_read_proc(char *page, char **start, off_t off, int count,
				int *eof, void *data)
{
	*eof = 1;
	if (!timer_exp)
		return sprintf(page, "No timer defined.\n");
	/* a 32-bit long on the box */
	return sprintf(page, "%ld seconds\n", (long)(s32)timer_exp);
}

static int timer_info_write_proc(struct file *file, const char __user *buffer,
				 unsigned long count, void *data)
{
	return value_write(&timer_exp, buffer, count);
}

static int reboot_info_read_proc(char *page, char **start, off_t off, int count,
				 int *eof, void *data)
{
	*eof = 1;
	return sprintf(page, reboot_cnt ? "reboot after wakeup\n"
					: "resume after wakeup\n");
}

static int reboot_info_write_proc(struct file *file, const char __user *buffer,
				  unsigned long count, void *data)
{
	return value_write(&reboot_cnt, buffer, count);
}

/* ---- standby */

/* The wake-up sources of the next standby; reloads both CEC addresses
 * from the CEC block. */
static u32 wake_sources(void)
{
	int ir = pelmox_ir_enabled();
	int fip = pelmox_fip_enabled();
	/* CEC is always in the mask; the shared block's header notes that a zero physical address
	   keeps it from being polled. */
	u32 mask = WAKE_CEC;

	/* One enabled port is enough to look at both MACs; bit 0 of each wake register then decides
	   for that MAC alone. */
	if (pelmox_ethernet_enabled(0) || pelmox_ethernet_enabled(1)) {
		if (clk_read(ETH0_WAKE_REG) & 1)
			mask |= WAKE_ETH0;
		if (clk_read(ETH1_WAKE_REG) & 1)
			mask |= WAKE_ETH1;
	}
	/* Replaces whatever was written to the two CEC entries, so the values passed to the engine are
	   those of the registers. */
	cec_addr = clk_read(CEC_PHYS_REG) & 0xffff;
	cec_logical_addr = clk_read(CEC_LOGICAL_REG);
	/* The infrared and panel sources need both the hardware and at least one key. */
	if (ir && ir_key_cnt)
		mask |= WAKE_IR;
	if (fip && fip_key_cnt)
		mask |= WAKE_FIP;
	if (gpio_pins)
		mask |= WAKE_GPIO;
	if (timer_exp)
		mask |= WAKE_TIMER;
	return mask;
}

static u32 ms_to_ticks(u32 ms)
{
	/* The product is formed in 64 bits because a long standby would overflow 32. At HZ 100, 1234
	   ms gives 123400 / 1000 = 123 ticks, rounded down. do_div divides in place and returns the
	   remainder, which is dropped. */
	u64 ticks = (u64)ms * HZ;

	do_div(ticks, 1000);
	return (u32)ticks;
}

static int standby_info_write_proc(struct file *file, const char __user *buffer,
				   unsigned long count, void *data)
{
	char text[COMMAND_MAX + 1];
	int n = command_copy(text, buffer, count, COMMAND_MAX);
	unsigned long flags;
	u64 start, elapsed;
	u32 mask, key = 0, ms, ticks;

	if (n < 0)
		return n;
	/* A zero system PLL word marks a profile that is not defined, and entering standby with it is
	   refused before any state changes. */
	if (!standby_mode.sys_pll) {
		printk("standby mode parameters not set up yet.\n");
		return -EINVAL;
	}
	/* Runs before the command is compared, so any text written here refreshes the two CEC
	   addresses. */
	mask = wake_sources();
	/* Compares only the first seven characters, so the newline that echo adds does no harm. Other
	   text is accepted and ignored. */
	if (strncmp(text, STANDBY_COMMAND, sizeof(STANDBY_COMMAND) - 1) != 0)
		return n;

	printk("Entering standby mode ...\n");
	/*
	 * The engine's lock before the interrupts go off, since taking it may
	 * sleep; and before the count is taken, so that the time spent
	 * waiting for another switch, which the kernel's clock counts itself,
	 * is not added to the jiffies again.
	 */
	mutex_lock(&freq_mutex);
	pelmox_get_cycles(LOW_WORD(cycle32), HIGH_WORD(cycle32), &cycle_last);
	/* The engine gets pointers to cycle32, so the count at entry is kept here for the elapsed
	   time. */
	start = cycle32;
	/* The constant is 64-bit, which widens the product: 160 seconds is already 4,320,000,000
	   ticks, more than 32 bits hold. */
	tick32 = start + timer_exp * XTAL_PER_SEC;
	actions = (reboot_cnt ? ACTION_REBOOT : 0) | (ddr3 ? ACTION_DDR3 : 0);
	/* Interrupts stay off until the missed ticks have been added, so no local interrupt handler
	   runs between the wake-up and the corrected jiffies. */
	local_irq_save(flags);
	/* Called with freq_mutex held. It returns after the wake-up, with key holding what the standby
	   program reported; an empty key table is passed as NULL. */
	__set_freq_profile(&standby_mode, &key, ir_key_cnt ? ir_keys : NULL,
			   fip_key_cnt ? fip_keys : NULL, &cec_addr,
			   &cec_logical_addr, &gpio_pins, mask,
			   LOW_WORD(cycle32), HIGH_WORD(cycle32), &cycle_last,
			   LOW_WORD(tick32), HIGH_WORD(tick32), &actions);
	pelmox_set_cycles(*LOW_WORD(cycle32), *HIGH_WORD(cycle32), cycle_last);
	elapsed = cycle32 - start;
	/* Cycles to whole milliseconds, in place: 54,013,500 cycles become 2000. */
	do_div(elapsed, XTAL_PER_MS);
	ms = (u32)elapsed;
	ticks = ms_to_ticks(ms);
	pelmox_do_timer(ticks);
	local_irq_restore(flags);
	mutex_unlock(&freq_mutex);

	printk("Returned key 0x%08lx, time elapse %d jiffies (%d.%03d sec).\n",
	       (unsigned long)key, ticks, ms / 1000, ms % 1000);
	/* The timer and the reboot choice hold for one standby only and must be written again for the
	   next. */
	timer_exp = 0;
	reboot_cnt = 0;
	return n;
}

/* ---- load and unload */

struct pelmox_entry {
	const char *name;
	mode_t mode;
	read_proc_t *read_proc;
	write_proc_t *write_proc;
	long data;
	/* NULL means the entry is created on every board. */
	int (*present)(void); /* the board has what the entry serves */
};

/* Indexes entries, entry_de and removal_order alike, so a new entry needs a value here before
   E_COUNT, a row in entries and a place in removal_order. */
enum {
	E_PROFILE,
	E_MUX,
	E_FREQ,
	E_PLL2,
	E_PLL1,
	E_STANDBY,
	E_IR_TABLE,
	E_FIP_TABLE,
	E_CEC_ADDR,
	E_CEC_LOGICAL_ADDR,
	E_GPIO_PINS,
	E_TIMER,
	E_REBOOT,
	E_COUNT
};

/* In the order of creation. */
static const struct pelmox_entry entries[E_COUNT] = {
	[E_PROFILE] = {"profile", 0666, profile_info_read_proc,
		       profile_info_write_proc},
	[E_MUX] = {"mux", 0666, mux_info_read_proc, mux_info_write_proc},
	[E_FREQ] = {"freq", 0444, freq_info_read_proc, NULL},
	[E_PLL2] = {"pll2", 0666, pllx_info_read_proc, pllx_info_write_proc, 2},
	[E_PLL1] = {"pll1", 0666, pllx_info_read_proc, pllx_info_write_proc, 1},
	[E_STANDBY] = {"standby", 0222, NULL, standby_info_write_proc},
	[E_IR_TABLE] = {"ir_table", 0666, ir_info_read_proc, ir_info_write_proc,
			0, pelmox_ir_enabled},
	[E_FIP_TABLE] = {"fip_table", 0666, fip_info_read_proc,
			 fip_info_write_proc, 0, pelmox_fip_enabled},
	[E_CEC_ADDR] = {"cec_addr", 0666, cec_info_read_proc,
			cec_info_write_proc},
	[E_CEC_LOGICAL_ADDR] = {"cec_logical_addr", 0666,
				cec_log_info_read_proc,
				cec_log_info_write_proc},
	[E_GPIO_PINS] = {"gpio_pins", 0666, gpio_info_read_proc,
			 gpio_info_write_proc},
	[E_TIMER] = {"timer", 0666, timer_info_read_proc,
		     timer_info_write_proc},
	[E_REBOOT] = {"reboot", 0666, reboot_info_read_proc,
		      reboot_info_write_proc},
};

/* Must name every index exactly once: one left out would stay registered, with its handlers
   pointing into an unloaded module. */
static const u8 removal_order[E_COUNT] = {
	E_PROFILE,   E_MUX,	 E_PLL2,      E_PLL1,	  E_FREQ,
	E_STANDBY,   E_IR_TABLE, E_FIP_TABLE, E_CEC_ADDR, E_CEC_LOGICAL_ADDR,
	E_GPIO_PINS, E_TIMER,	 E_REBOOT,
};

static struct proc_dir_entry *root;
/* NULL for an entry that was skipped or not yet created, which lets removal work on a partly built
   directory. */
static struct proc_dir_entry *entry_de[E_COUNT];

static void remove_entries(void)
{
	int i;

	if (!root)
		return;
	for (i = 0; i < E_COUNT; i++) {
		int e = removal_order[i];

		if (entry_de[e])
			remove_proc_entry(entries[e].name, root);
		entry_de[e] = NULL;
	}
	/* The directory goes last, after its children. Clearing root turns a second call into a no-op. */
	remove_proc_entry("pelmoxfreq", NULL);
	root = NULL;
}

/* On failure the entries made so far stay in place, and the caller must run remove_entries. */
static int create_entries(void)
{
	int e;

	root = proc_mkdir("pelmoxfreq", NULL);
	if (!root)
		return -EINVAL;
	for (e = 0; e < E_COUNT; e++) {
		const struct pelmox_entry *d = &entries[e];
		struct proc_dir_entry *de;

		/* Entries for absent hardware are skipped without an error. */
		if (d->present && !d->present())
			continue;
		de = create_proc_entry(d->name, d->mode, root);
		if (!de)
			return -EINVAL;
		de->read_proc = d->read_proc;
		de->write_proc = d->write_proc;
		de->data = (void *)d->data;
		entry_de[e] = de;
	}
	return 0;
}

static int is_ddr3_model(u32 model)
{
	/* The lowest bit is masked off, so 0x4281 is matched as 0x4280. */
	switch (model & ~1u) {
	case 0x4274:
	case 0x4280:
	case 0x4282:
	case 0x428a:
		return 1;
	}
	return 0;
}

/* Row 0: the clocks and DRAM timing in force now. */
static void snapshot_profile(struct freq_profile *p)
{
	int k, i;

	p->pll2_word = clk_read(PLL2_REG);
	p->pll0_word = clk_read(PLL0_REG);
	p->sys_pll = clk_read(SYS_PLL_REG);
	p->mux = clk_read(MUX_REG) & MUX_BITS;
	p->pll_select = clk_read(PLL_SELECT_REG);
	/* Controller 1 sits 0x10000 above controller 0, so its first timing word, for example, is read
	   from 0x40040. */
	for (k = 0; k < 2; k++) {
		for (i = 0; i < 3; i++)
			p->dram_cfg[k][i] = clk_read(DRAM_BASE(k) + 4 * i);
		for (i = 0; i < 8; i++)
			p->dram_t1[k][i] =
				clk_read(DRAM_BASE(k) + 0x40 + 4 * i);
		for (i = 0; i < 5; i++)
			p->dram_t2[k][i] =
				clk_read(DRAM_BASE(k) + 0x60 + 4 * i);
	}
	p->gpio_mask = 0;
	p->gpio_value[0] = p->gpio_value[1] = 0;
}

static int __init pelmox_freq_ctrl_init(void)
{
	int order = pelmox_get_order(65536);
	u32 model = pelmox_chip_id() >> 16;
	int r;

	/* The order must describe 4096-byte pages: order 4 gives 4096 << 4 = 65536 and passes, while
	   order 2, as with 16 KB pages, gives 16384 and the load is refused. */
	if ((4096 << order) != 65536) {
		printk("Kernel/module page size mismatch (%ld vs. %ld).\n",
		       65536L >> order, 4096L);
		return -EIO;
	}
	/* Refuses the models 0x49xx and 0x4230 to 0x423f before any clock register is read. */
	if ((model & 0xff00) == 0x4900 || (model & 0xfff0) == 0x4230) {
		printk("Unsupported chip VX%lx.\n",
		       (unsigned long)(model & 0xfffe));
		return -EIO;
	}
	/* On the DDR3 models the first standby ends in a reboot by default, unless 0 is written to the
	   reboot entry before it. */
	reboot_cnt = ddr3 = is_ddr3_model(model);

	memset(ir_keys, 0, sizeof(ir_keys));
	memset(fip_keys, 0, sizeof(fip_keys));
	cec_logical_addr = CEC_LOGICAL_NONE;
	fip_key_cnt = ir_key_cnt = cec_addr = gpio_pins = 0;

	freq_profile_set_name(&freq_table[0], row_names[0]);
	freq_profile_set_name(&freq_table[1], row_names[1]);
	freq_profile_set_name(&standby_mode, standby_name);
	snapshot_profile(&freq_table[0]);
	pelmox_get_ps_config(&freq_table[1].pll2_word, &freq_table[1].pll0_word,
			     &freq_table[1].sys_pll);
	freq_table[1].gpio_mask = 0;
	freq_table[1].gpio_value[0] = freq_table[1].gpio_value[1] = 0;
	/* The two 16-bit GPIO values are filled through one 32-bit pointer; on the little-endian box
	   the low half is bank 0. */
	pelmox_get_standby_config(
		&standby_mode.pll2_word, &standby_mode.pll0_word,
		&standby_mode.sys_pll, &standby_mode.gpio_mask,
		(u32 *)standby_mode.gpio_value);

	r = create_entries();
	if (r) {
		/* A failed init never gets its exit function called, so the partly built directory must be
		   taken down here. */
		remove_entries();
		return r;
	}
	printk("Pelmo3 frequency scaling module installed");
	printk(", (standby mode supported)");
	printk(".\n");
	return 0;
}

static void __exit pelmox_freq_ctrl_exit(void)
{
	remove_entries();
	printk("pelmox: frequency scaling module unloaded.\n");
}

module_init(pelmox_freq_ctrl_init);
module_exit(pelmox_freq_ctrl_exit);

MODULE_DESCRIPTION("VX424x/VX425x/VX427x/VX428x frequency scaling driver");
MODULE_LICENSE("GPL");
