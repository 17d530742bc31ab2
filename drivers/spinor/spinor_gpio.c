/*
 * GPIO bit-bang back end: one SPI NOR chip on six pins of GPIO bank 0
 * (row 8), every clock edge and data bit moved by software.
 *
 *   GPIO5 SCLK, GPIO4 CS#, GPIO3 IO0, GPIO2 IO1, GPIO14 IO2, GPIO15 IO3
 *
 * The data register is reached through the uncached window; each store
 * to it is masked (bits 31..16 select the pins, bits 15..0 the levels) so
 * that the other drivers' pins of the bank keep their levels. The chip
 * samples on the rising edge of SCLK and shifts out on the falling one.
 */
#include <linux/kernel.h>
#include <asm/io.h>
#include <asm/div64.h>
#include <pelmox/port.h>

#include "spinor.h"

#define GPIO_DIR	0x10500
#define GPIO_DATA	0x10504
#define GPIO_CLOCK_WORD 0x61f7c /* system clock in Hz */

#define SCLK_HIGH 0x00200020u
#define SCLK_LOW  0x00200000u
#define CS_LOW	  0x00100000u
#define CS_HIGH	  0x00100010u

#define DIR_IDLE      0x003c0038u /* GPIO3, 4, 5 out, GPIO2 in */
#define DIR_DUAL_ADDR 0x003c003cu /* GPIO2 to 5 out */
#define DIR_DUAL_DATA 0x003c0030u /* GPIO2, 3 in */
#define DIR_QUAD_ADDR 0xc03cc03cu /* GPIO2 to 5, 14, 15 out */
#define DIR_QUAD_DATA 0xc03c0030u /* GPIO2, 3, 14, 15 in */

#define PIN_IO0 3
#define PIN_IO1 2
#define PIN_IO2 14
#define PIN_IO3 15

#define SR_WIP 0x01
#define SR_WEL 0x02

#define RDP_WAIT_NS 1000000

static struct spinor_attr *gpio_attr(u32 dev)
{
	return &spinor_attr_tbl[dev & SPINOR_ROW_MASK];
}

static void __iomem *gpio_data(void)
{
	return (void __iomem *)KSEG1ADDR(GPIO_DATA);
}

static void gpio_store(u32 word)
{
	writel(word, gpio_data());
	mb();
}

static u32 gpio_load(void)
{
	u32 v = readl(gpio_data());

	mb();
	return v;
}

static u32 pin_word(u32 pin, u32 bit)
{
	return (bit & 1) << pin | 1u << (pin + 16);
}

/* The data lines as the delayed and the delay-free loops assemble them. */
static u32 io1_of(u32 v)
{
	return (v >> PIN_IO1) & 1;
}
static u32 pair_of(u32 v)
{
	return io1_of(v) << 1 | ((v >> PIN_IO0) & 1);
}
static u32 nibble_of(u32 v)
{
	return ((v >> PIN_IO3) & 1) << 3 | ((v >> PIN_IO2) & 1) << 2 |
	       pair_of(v);
}

static void gpio_open(void)
{
	gpio_store(SCLK_LOW);
	gpio_store(CS_LOW);
}

static void gpio_close(void)
{
	gpio_store(CS_HIGH);
}

static void gpio_clock_out(u32 h)
{
	gpio_store(SCLK_HIGH);
	spinor_ns_sleep(h);
	gpio_store(SCLK_LOW);
	spinor_ns_sleep(h);
}

void spinor_gpio_write_gpio_seq(u32 bus, u32 dev, u32 pin, const u8 *buf,
				u32 count)
{
	u32 h = gpio_attr(dev)->half_sclk_single, i;
	int k;

	for (i = 0; i < count; i++)
		for (k = 7; k >= 0; k--) {
			gpio_store(pin_word(pin, buf[i] >> k));
			gpio_clock_out(h);
		}
}

void spinor_gpio_write_2gpio_seq(u32 bus, u32 dev, u32 pin_io0, u32 pin_io1,
				 const u8 *buf, u32 count)
{
	u32 h = gpio_attr(dev)->half_sclk_dual, i;
	int k;

	for (i = 0; i < count; i++)
		for (k = 6; k >= 0; k -= 2) {
			gpio_store(pin_word(pin_io1, buf[i] >> (k + 1)));
			gpio_store(pin_word(pin_io0, buf[i] >> k));
			gpio_clock_out(h);
		}
}

void spinor_gpio_write_4gpio_seq(u32 bus, u32 dev, u32 pin_io0, u32 pin_io1,
				 u32 pin_io2, u32 pin_io3, const u8 *buf,
				 u32 count)
{
	u32 h = gpio_attr(dev)->half_sclk_quad, i;
	int k;

	for (i = 0; i < count; i++)
		for (k = 4; k >= 0; k -= 4) {
			gpio_store(pin_word(pin_io3, buf[i] >> (k + 3)));
			gpio_store(pin_word(pin_io2, buf[i] >> (k + 2)));
			gpio_store(pin_word(pin_io1, buf[i] >> (k + 1)));
			gpio_store(pin_word(pin_io0, buf[i] >> k));
			gpio_clock_out(h);
		}
}

/*
 * Delay-free read loops for a half period of 0: per clock two stores and
 * one load, no waits and no barriers, one byte per unrolled round.
 */
#define CLOCK_IN(v) (writel(hi, data), (v) = readl(data), writel(lo, data))

void spinor_gpio_optimal_1read(u8 *buf, u32 count)
{
	void __iomem *data = gpio_data();
	const u32 hi = SCLK_HIGH, lo = SCLK_LOW;
	u32 v0, v1, v2, v3, v4, v5, v6, v7;

	while (count--) {
		CLOCK_IN(v0);
		CLOCK_IN(v1);
		CLOCK_IN(v2);
		CLOCK_IN(v3);
		CLOCK_IN(v4);
		CLOCK_IN(v5);
		CLOCK_IN(v6);
		CLOCK_IN(v7);
		*buf++ = (u8)(io1_of(v0) << 7 | io1_of(v1) << 6 |
			      io1_of(v2) << 5 | io1_of(v3) << 4 |
			      io1_of(v4) << 3 | io1_of(v5) << 2 |
			      io1_of(v6) << 1 | io1_of(v7));
	}
}

void spinor_gpio_optimal_2read(u8 *buf, u32 count)
{
	void __iomem *data = gpio_data();
	const u32 hi = SCLK_HIGH, lo = SCLK_LOW;
	u32 v0, v1, v2, v3;

	while (count--) {
		CLOCK_IN(v0);
		CLOCK_IN(v1);
		CLOCK_IN(v2);
		CLOCK_IN(v3);
		*buf++ = (u8)(pair_of(v0) << 6 | pair_of(v1) << 4 |
			      pair_of(v2) << 2 | pair_of(v3));
	}
}

void spinor_gpio_optimal_4read(u8 *buf, u32 count)
{
	void __iomem *data = gpio_data();
	const u32 hi = SCLK_HIGH, lo = SCLK_LOW;
	u32 v0, v1;

	while (count--) {
		CLOCK_IN(v0);
		CLOCK_IN(v1);
		*buf++ = (u8)(nibble_of(v0) << 4 | nibble_of(v1));
	}
}

/* One clock of a delayed read: the pins are sampled just after the
 * rising edge, and SCLK stays high after the last clock. */
static u32 gpio_clock_in(u32 h)
{
	spinor_ns_sleep(h);
	gpio_store(SCLK_LOW);
	spinor_ns_sleep(h);
	gpio_store(SCLK_HIGH);
	return gpio_load();
}

/* Clocks count bytes in on one width: bits_of takes one sample's data
 * lines apart, width bits per clock. */
static void gpio_read_width(u32 h, u32 width, u32 (*bits_of)(u32),
			    void (*delay_free)(u8 *, u32), u8 *buf, u32 count)
{
	u32 i, b, k;

	if (h == 0) {
		delay_free(buf, count);
		return;
	}
	for (i = 0; i < count; i++) {
		for (b = 0, k = 0; k < 8; k += width)
			b = b << width | bits_of(gpio_clock_in(h));
		buf[i] = (u8)b;
	}
}

void spinor_gpio_read_gpio_seq(u32 bus, u32 dev, u8 *buf, u32 count)
{
	gpio_read_width(gpio_attr(dev)->half_sclk_single, 1, io1_of,
			spinor_gpio_optimal_1read, buf, count);
}

void spinor_gpio_read_2gpio_seq(u32 bus, u32 dev, u8 *buf, u32 count)
{
	gpio_read_width(gpio_attr(dev)->half_sclk_dual, 2, pair_of,
			spinor_gpio_optimal_2read, buf, count);
}

void spinor_gpio_read_4gpio_seq(u32 bus, u32 dev, u8 *buf, u32 count)
{
	gpio_read_width(gpio_attr(dev)->half_sclk_quad, 4, nibble_of,
			spinor_gpio_optimal_4read, buf, count);
}

static void gpio_send(u32 bus, u32 dev, const u8 *buf, u32 count)
{
	spinor_gpio_write_gpio_seq(bus, dev, PIN_IO0, buf, count);
}

static void gpio_command(u32 bus, u32 dev, const u8 *frame, u32 count)
{
	gpio_open();
	gpio_send(bus, dev, frame, count);
	gpio_close();
}

static void gpio_send_addr(u32 bus, u32 dev, u8 opcode, u32 addr)
{
	u8 hdr[4] = {opcode, (u8)(addr >> 16), (u8)(addr >> 8), (u8)addr};

	gpio_send(bus, dev, hdr, 4);
}

/*
 * Clock periods in picoseconds from the clock word, and the conversions
 * between clock cycles and nanoseconds. A clock word below 1000 Hz is
 * taken as 1000 Hz rather than divided by, and results are worked out in
 * 64 bits and held at 0xffffffff where they do not fit.
 */
static u32 gpio_period_ps(u32 bus)
{
	u32 khz = gbus_read_uint32(bus, GPIO_CLOCK_WORD) / 1000;

	return 1000000000u / (khz ? khz : 1);
}

static u32 gpio_clamp(u64 v)
{
	return v > 0xffffffffull ? 0xffffffffu : (u32)v;
}

static u32 gpio_cycles_to_ns(u32 period_ps, u32 cycles)
{
	u64 ps = (u64)period_ps * cycles + 500;

	do_div(ps, 1000);
	return gpio_clamp(ps);
}

static u32 gpio_ns_to_cycles(u32 period_ps, u32 ns)
{
	u64 c = (u64)ns * 1000 + 500;

	do_div(c, period_ps);
	return gpio_clamp(c);
}

u32 spinor_gpio_set_half_sclk_pers(u32 bus, u32 dev, u32 single, u32 dual,
				   u32 quad)
{
	struct spinor_attr *attr = gpio_attr(dev);
	u32 p = gpio_period_ps(bus);

	attr->half_sclk_single = gpio_cycles_to_ns(p, single);
	attr->half_sclk_dual = gpio_cycles_to_ns(p, dual);
	attr->half_sclk_quad = gpio_cycles_to_ns(p, quad);
	return SPINOR_STATUS_OK;
}

u32 spinor_gpio_get_half_sclk_pers(u32 bus, u32 dev, u32 *single, u32 *dual,
				   u32 *quad)
{
	struct spinor_attr *attr = gpio_attr(dev);
	u32 p = gpio_period_ps(bus);

	*single = gpio_ns_to_cycles(p, attr->half_sclk_single);
	*dual = gpio_ns_to_cycles(p, attr->half_sclk_dual);
	*quad = gpio_ns_to_cycles(p, attr->half_sclk_quad);
	return SPINOR_STATUS_OK;
}

void spinor_gpio_begin_read_status1(u32 bus, u32 dev)
{
	static const u8 rdsr = 0x05;

	gpio_open();
	gpio_send(bus, dev, &rdsr, 1);
}

void spinor_gpio_read_status1(u32 bus, u32 dev, u8 *sr)
{
	u8 b;

	spinor_gpio_begin_read_status1(bus, dev);
	spinor_gpio_read_gpio_seq(bus, dev, &b, 1);
	gpio_close();
	*sr = b;
}

void spinor_gpio_read_status2(u32 bus, u32 dev, u8 *sr)
{
	static const u8 rdsr2 = 0x35;
	u8 b;

	gpio_open();
	gpio_send(bus, dev, &rdsr2, 1);
	spinor_gpio_read_gpio_seq(bus, dev, &b, 1);
	gpio_close();
	*sr = b;
}

/* One status frame, read byte after byte until the chip is done. */
static void gpio_poll_ready(u32 bus, u32 dev)
{
	u8 sr;

	spinor_gpio_begin_read_status1(bus, dev);
	do
		spinor_gpio_read_gpio_seq(bus, dev, &sr, 1);
	while (sr & SR_WIP);
	gpio_close();
}

/* After a command that starts the chip working. */
static void gpio_finish(u32 bus, u32 dev)
{
	spinor_ns_sleep(gpio_attr(dev)->half_sclk_single);
	gpio_poll_ready(bus, dev);
}

u32 spinor_gpio_write_enable(u32 bus, u32 dev)
{
	static const u8 wren = 0x06;
	u8 sr;

	gpio_command(bus, dev, &wren, 1);
	spinor_ns_sleep(gpio_attr(dev)->half_sclk_single);
	spinor_gpio_read_status1(bus, dev, &sr);
	return (sr & SR_WEL) ? SPINOR_STATUS_OK : SPINOR_STATUS_ERROR;
}

u32 spinor_gpio_write_status(u32 bus, u32 dev, u32 value)
{
	u8 frame[3] = {0x01, (u8)value, (u8)(value >> 8)};
	u32 n = gpio_attr(dev)->status_bytes + 1;

	if (spinor_gpio_write_enable(bus, dev) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	gpio_command(bus, dev, frame, n < 3 ? n : 3);
	gpio_poll_ready(bus, dev);
	return SPINOR_STATUS_OK;
}

static void gpio_status_word(u32 bus, u32 dev, u32 *word)
{
	u8 sr1, sr2 = 0;

	*word = 0;
	spinor_gpio_read_status1(bus, dev, &sr1);
	if (gpio_attr(dev)->status_bytes >= 2)
		spinor_gpio_read_status2(bus, dev, &sr2);
	*word = (u32)sr2 << 8 | sr1;
}

u32 spinor_gpio_quad_enable(u32 bus, u32 dev, u32 *word)
{
	u32 bit = 1u << gpio_attr(dev)->qe_bit;

	gpio_status_word(bus, dev, word);
	if (*word & bit)
		return SPINOR_STATUS_OK;
	*word |= bit;
	return spinor_gpio_write_status(bus, dev, *word);
}

u32 spinor_gpio_quad_disable(u32 bus, u32 dev, u32 *word)
{
	gpio_status_word(bus, dev, word);
	*word &= ~(1u << gpio_attr(dev)->qe_bit);
	return spinor_gpio_write_status(bus, dev, *word);
}

u32 spinor_gpio_rdp(u32 bus, u32 dev)
{
	static const u8 res = 0xab;

	gpio_command(bus, dev, &res, 1);
	spinor_ns_sleep(RDP_WAIT_NS);
	return SPINOR_STATUS_OK;
}

void spinor_gpio_high_perf_mode(u32 bus, u32 dev)
{
	static const u8 hpm[4] = {0xa3, 0, 0, 0};

	gpio_command(bus, dev, hpm, 4);
}

/*
 * A dual read frame: opcode on IO0, then address and mode byte on two
 * lines. A row whose dual opcode is the dual-output read (0x3B) sends
 * its address and dummy byte on IO0 as that command needs, and only the
 * data comes on two lines.
 */
u32 spinor_gpio_2read_common(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	struct spinor_attr *attr = gpio_attr(dev);
	u8 hdr[4] = {(u8)(addr >> 16), (u8)(addr >> 8), (u8)addr, 0};

	gpio_open();
	gpio_send(bus, dev, &attr->dual_opcode, 1);
	if (attr->dual_opcode == 0x3b) {
		gpio_send(bus, dev, hdr, 4);
	} else {
		gbus_write_uint32(bus, GPIO_DIR, DIR_DUAL_ADDR);
		spinor_gpio_write_2gpio_seq(bus, dev, PIN_IO0, PIN_IO1, hdr, 4);
	}
	gbus_write_uint32(bus, GPIO_DIR, DIR_DUAL_DATA);
	spinor_gpio_read_2gpio_seq(bus, dev, buf, len);
	gpio_close();
	gbus_write_uint32(bus, GPIO_DIR, DIR_IDLE);
	return len;
}

/* A quad read frame: opcode on IO0, then address, mode byte and two dummy
 * bytes on four lines. */
u32 spinor_gpio_4read_common(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	struct spinor_attr *attr = gpio_attr(dev);
	u8 hdr[6] = {(u8)(addr >> 16), (u8)(addr >> 8), (u8)addr, 0, 0, 0};

	gpio_open();
	gpio_send(bus, dev, &attr->quad_opcode, 1);
	gbus_write_uint32(bus, GPIO_DIR, DIR_QUAD_ADDR);
	spinor_gpio_write_4gpio_seq(bus, dev, PIN_IO0, PIN_IO1, PIN_IO2,
				    PIN_IO3, hdr, 6);
	gbus_write_uint32(bus, GPIO_DIR, DIR_QUAD_DATA);
	spinor_gpio_read_4gpio_seq(bus, dev, buf, len);
	gpio_close();
	gbus_write_uint32(bus, GPIO_DIR, DIR_IDLE);
	return len;
}

/* The per-chip read sequences: switch the chip's QE bit for the width,
 * wake the chip where its type needs it, then one frame for the whole
 * length (a length of 0 still sends the frame up to its data phase). */
static u32 gpio_seq_read(u32 wake_ns, int quad, u32 bus, u32 dev, u8 *buf,
			 u32 addr, u32 len)
{
	struct spinor_attr *attr = gpio_attr(dev);
	u32 word;

	if (quad) {
		if (attr->io_mode != SPINOR_IO_QUAD) {
			if (spinor_gpio_quad_enable(bus, dev, &word) !=
			    SPINOR_STATUS_OK)
				return 0;
			attr->io_mode = SPINOR_IO_QUAD;
		}
	} else if (attr->io_mode == SPINOR_IO_QUAD) {
		if (spinor_gpio_quad_disable(bus, dev, &word) !=
		    SPINOR_STATUS_OK)
			return 0;
		attr->io_mode = SPINOR_IO_DUAL;
	}
	if (wake_ns) {
		spinor_gpio_rdp(bus, dev);
		spinor_gpio_high_perf_mode(bus, dev);
		spinor_ns_sleep(wake_ns);
	}
	return quad ? spinor_gpio_4read_common(bus, dev, buf, addr, len)
		    : spinor_gpio_2read_common(bus, dev, buf, addr, len);
}

#define GPIO_SEQ(width, chip, wake, quad)                                      \
	u32 spinor_gpio_##width##read_##chip(u32 bus, u32 dev, u8 *buf,        \
					     u32 addr, u32 len)                \
	{                                                                      \
		return gpio_seq_read((wake), (quad), bus, dev, buf, addr,      \
				     len);                                     \
	}

GPIO_SEQ(2, S25FL0XXP, 30000, 0)
GPIO_SEQ(2, W25Q16BV, 2000, 0)
GPIO_SEQ(2, MX25L1635D, 0, 0)
GPIO_SEQ(4, S25FL0XXP, 30000, 1)
GPIO_SEQ(4, W25Q16BV, 2000, 1)
GPIO_SEQ(4, MX25L1635D, 0, 1)

u32 spinor_gpio_read(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	struct spinor_attr *attr = gpio_attr(dev);
	u32 word;
	static const u8 dummy = 0;

	if (attr->io_mode == SPINOR_IO_QUAD) {
		if (spinor_gpio_quad_disable(bus, dev, &word) !=
		    SPINOR_STATUS_OK)
			return 0;
		attr->io_mode = SPINOR_IO_SINGLE;
	}
	gpio_open();
	gpio_send_addr(bus, dev, 0x0b, addr);
	gpio_send(bus, dev, &dummy, 1);
	spinor_gpio_read_gpio_seq(bus, dev, buf, len);
	gpio_close();
	return len;
}

u32 spinor_gpio_write_page(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len)
{
	if (len > 256)
		return SPINOR_STATUS_ERROR;
	if (spinor_gpio_write_enable(bus, dev) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	gpio_open();
	gpio_send_addr(bus, dev, 0x02, addr);
	gpio_send(bus, dev, buf, len);
	gpio_close();
	gpio_finish(bus, dev);
	return SPINOR_STATUS_OK;
}

u32 spinor_gpio_write(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len)
{
	return spinor_write_pages(bus, dev, addr, buf, len,
				  spinor_gpio_write_page);
}

static u32 gpio_erase_one(u32 bus, u32 dev, u8 opcode, u32 addr)
{
	if (spinor_gpio_write_enable(bus, dev) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	gpio_open();
	gpio_send_addr(bus, dev, opcode, addr);
	gpio_close();
	gpio_finish(bus, dev);
	return SPINOR_STATUS_OK;
}

u32 spinor_gpio_be(u32 bus, u32 dev, u32 addr)
{
	return gpio_erase_one(bus, dev, 0xd8, addr);
}
u32 spinor_gpio_se(u32 bus, u32 dev, u32 addr)
{
	return gpio_erase_one(bus, dev, 0x20, addr);
}

u32 spinor_gpio_block_erase(u32 bus, u32 dev, u32 addr, u32 len)
{
	return spinor_erase_range(bus, dev, addr, len, 0x10000, spinor_gpio_be);
}

u32 spinor_gpio_sector_erase(u32 bus, u32 dev, u32 addr, u32 len)
{
	return spinor_erase_range(bus, dev, addr, len, 0x1000, spinor_gpio_se);
}

u32 spinor_gpio_allerase(u32 bus, u32 dev)
{
	static const u8 ce = 0xc7;

	if (spinor_gpio_write_enable(bus, dev) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	gpio_command(bus, dev, &ce, 1);
	gpio_finish(bus, dev);
	return SPINOR_STATUS_OK;
}

u32 spinor_gpio_init(u32 bus, u32 dev, u32 half_sclk_per, u32 *jedec_id)
{
	struct spinor_attr *attr = gpio_attr(dev);
	static const u8 rdid = 0x9f;
	u8 b[3];
	u32 t, id;

	gbus_write_uint32(bus, GPIO_DIR, DIR_IDLE);
	t = gpio_cycles_to_ns(gpio_period_ps(bus), half_sclk_per);
	attr->half_sclk_single = t;
	attr->half_sclk_dual = t;
	attr->half_sclk_quad = t;

	/* Writing status 0 clears QE: the row is in single mode again. */
	attr->io_mode = SPINOR_IO_SINGLE;
	attr->status_bytes = 1;
	spinor_gpio_write_status(bus, dev, 0);
	attr->status_bytes = 2;
	spinor_gpio_write_status(bus, dev, 0);

	spinor_gpio_rdp(bus, dev);

	gpio_open();
	gpio_send(bus, dev, &rdid, 1);
	spinor_gpio_read_gpio_seq(bus, dev, b, 3);
	gpio_close();
	id = (u32)b[0] << 16 | (u32)b[1] << 8 | b[2];

	*jedec_id = id;
	printk("GPIO-driven SPI NOR JEDEC ID: 0x%08lx\n", (unsigned long)id);
	return id == 0 || id == 0xffffff ? SPINOR_STATUS_ERROR
					 : SPINOR_STATUS_OK;
}

const struct spinor_backend spinor_gpio_backend = {
	.init = spinor_gpio_init,
	.set_half_sclk_pers = spinor_gpio_set_half_sclk_pers,
	.get_half_sclk_pers = spinor_gpio_get_half_sclk_pers,
	.ops =
		{
			.allerase = spinor_gpio_allerase,
			.erase_sectors = spinor_gpio_sector_erase,
			.erase_blocks = spinor_gpio_block_erase,
			.write = spinor_gpio_write,
		},
	.dual =
		{
			[SPINOR_SEQ_S25FL0XXP] = spinor_gpio_2read_S25FL0XXP,
			[SPINOR_SEQ_MX25L1635D] = spinor_gpio_2read_MX25L1635D,
			[SPINOR_SEQ_W25Q16BV] = spinor_gpio_2read_W25Q16BV,
		},
	.quad =
		{
			[SPINOR_SEQ_S25FL0XXP] = spinor_gpio_4read_S25FL0XXP,
			[SPINOR_SEQ_MX25L1635D] = spinor_gpio_4read_MX25L1635D,
			[SPINOR_SEQ_W25Q16BV] = spinor_gpio_4read_W25Q16BV,
		},
};
