/*
 * CPU SPI controller back end: chip selects 0 to 2 of the chip's own SPI
 * controller, programmed register by register. Registers are written
 * through the bus port and read through the uncached window.
 */
#include <linux/kernel.h>
#include <asm/io.h>
#include <pelmox/port.h>

#include "spinor.h"

#define CPUSPI_REG_CFG	    0x6c138
#define CPUSPI_REG_LINEMODE 0x6c13c
#define CPUSPI_REG_CMD	    0x6c400
#define CPUSPI_REG_XFER	    0x6c404
#define CPUSPI_REG_OPCODE2  0x6c408
#define CPUSPI_REG_OPCODE   0x6c40c
#define CPUSPI_REG_RXWORD   0x6c410
#define CPUSPI_TXBUF	    0x6d400
#define CPUSPI_RXBUF	    0x6d000
#define CPUSPI_BUF_SIZE	    1024
#define CHIP_ID_REG	    0x2fee8

#define LINEMODE_SINGLE 2
#define LINEMODE_MULTI	3

/* command register fields */
#define CMD_START    0x80000000u
#define CMD_ALWAYS   0x20000000u
#define CMD_HALF(h)  (((h)&0xfffu) << 16)
#define CMD_WREN_PRE 0x2000u
#define CMD_BUFFER   0x0800u
#define CMD_BITS(n)  ((u32)(n) << 3)

/* transfer register */
#define XFER_TAG      0x5a050000u
#define XFER_DUAL_IO  0x2c00u /* read frame, two lines, header on the lines */
#define XFER_DUAL_OUT 0x0c00u /* read frame, two lines, header in the command */
#define XFER_QUAD_IO  0x3400u /* read frame, four lines, header on the lines */
#define XFER_COUNT(n) ((n)&0x3ffu) /* 1024 is written as 0 */

#define CPU_DEVICES 3

/* The level of command bit 31 that means busy: 0 unless spinor_cpu_init finds one of the models
   that need 1. */
u32 CPUSPI_REG_CMD_BUSY;

/* The last value written to the line-mode register, which all three rows
 * share. */
static u32 cpuspi_linemode;

/* KSEG1 addresses bypass the cache, so a polling loop sees the register change. */
static u32 cpuspi_load(u32 addr)
{
	return readl((void __iomem *)KSEG1ADDR(addr));
}

/* Line-mode writes have to go through here, or cpu_sync_lines would compare with an outdated copy. */
static void cpuspi_set_linemode(u32 bus, u32 mode)
{
	gbus_write_uint32(bus, CPUSPI_REG_LINEMODE, mode);
	cpuspi_linemode = mode;
}

static u32 cmd_word(u32 dev, u32 bits, u32 flags, u32 half)
{
	return CMD_START | CMD_ALWAYS | CMD_HALF(half) | flags |
	       CMD_BITS(bits) | (spinor_attr_tbl[dev].cs & 7);
}

/* Starts the command and waits until the busy bit changes. */
static void cpuspi_run(u32 bus, u32 cmd)
{
	gbus_write_uint32(bus, CPUSPI_REG_CMD, cmd);
	(void)cpuspi_load(CPUSPI_REG_CMD);
	(void)cpuspi_load(CPUSPI_REG_CMD);
	(void)cpuspi_load(CPUSPI_REG_CMD);
	/* Compares with the busy level of the model: where that is 0, the loop ends once bit 31 reads
	   1. */
	while ((cpuspi_load(CPUSPI_REG_CMD) >> 31) == CPUSPI_REG_CMD_BUSY)
		;
}

/* The bytes to send, four to a word with the first byte in bits 7..0. */
static u32 tx_word(u8 b0, u8 b1, u8 b2, u8 b3)
{
	/* The casts come before the shifts, so a b3 of 0x80 or more isn't shifted into the sign bit of
	   an int. */
	return b0 | (u32)b1 << 8 | (u32)b2 << 16 | (u32)b3 << 24;
}

/* Puts the opcode first and the address high byte next: 0x03 and 0x012345 become 0x45230103.
   Address bits above 23 are dropped. */
static u32 addr_header(u8 first, u32 addr)
{
	return tx_word(first, (u8)(addr >> 16), (u8)(addr >> 8), (u8)addr);
}

static void rx_copy(u8 *buf, u32 from, u32 len)
{
	u32 i;

	for (i = 0; i < len; i++)
		buf[i] = readb(
			(void __iomem *)KSEG1ADDR(CPUSPI_RXBUF + from + i));
}

static u32 cpu_simple(u32 bus, u32 dev, u32 opcode, u32 bits)
{
	gbus_write_uint32(bus, CPUSPI_REG_OPCODE, opcode);
	cpuspi_run(bus, cmd_word(dev, bits, 0,
				 spinor_attr_tbl[dev].half_sclk_single));
	return cpuspi_load(CPUSPI_REG_RXWORD);
}

/* 16 bits are 8 of opcode and 8 of reply, and the reply ends up in the low byte of the receive
   word. */
u32 spinor_cpu_read_status1(u32 bus, u32 dev, u8 *sr)
{
	*sr = (u8)cpu_simple(bus, dev, 0x05000000, 16);
	return SPINOR_STATUS_OK;
}

u32 spinor_cpu_read_status2(u32 bus, u32 dev, u8 *sr)
{
	*sr = (u8)cpu_simple(bus, dev, 0x35000000, 16);
	return SPINOR_STATUS_OK;
}

/* Returns as soon as the frame is out. The wait the chip needs is left to the caller:
   spinor_cpu_init sleeps 30000 ns, spinor_seq_read its wake_ns. */
u32 spinor_cpu_release_from_dp(u32 bus, u32 dev)
{
	cpu_simple(bus, dev, 0xab000000, 32);
	return SPINOR_STATUS_OK;
}

u32 spinor_cpu_high_perf_mode(u32 bus, u32 dev)
{
	cpu_simple(bus, dev, 0xa3000000, 32);
	return SPINOR_STATUS_OK;
}

/* Sends a new status command each round until bit 0, write in progress, clears. */
static u32 spinor_cpu_wait_ready(u32 bus, u32 dev)
{
	u8 sr;

	do {
		if (spinor_cpu_read_status1(bus, dev, &sr) != SPINOR_STATUS_OK)
			return SPINOR_STATUS_ERROR;
	} while (sr & 1);
	return SPINOR_STATUS_OK;
}

/* A write-enabled command whose frame is the transmit buffer. */
static u32 cpu_wren_buffer(u32 bus, u32 dev, u32 header, u32 count)
{
	gbus_write_uint32(bus, CPUSPI_REG_OPCODE, 0x06000000);
	gbus_write_uint32(bus, CPUSPI_TXBUF, header);
	gbus_write_uint32(bus, CPUSPI_REG_XFER, XFER_TAG | XFER_COUNT(count));
	cpuspi_run(bus, cmd_word(dev, 8, CMD_BUFFER | CMD_WREN_PRE,
				 spinor_attr_tbl[dev].half_sclk_single));
	return spinor_cpu_wait_ready(bus, dev);
}

u32 spinor_cpu_write_status(u32 bus, u32 dev, u16 value)
{
	return cpu_wren_buffer(bus, dev,
			       tx_word(0x01, (u8)value, (u8)(value >> 8), 0),
			       spinor_attr_tbl[dev].status_bytes + 1);
}

/* Leaves bits 15..8 at 0 for a chip with one status byte, so the word can be written back by
   spinor_cpu_write_status in either case. */
static u32 cpu_read_status_word(u32 bus, u32 dev, u32 *word)
{
	u8 sr1, sr2 = 0;

	*word = 0;
	if (spinor_cpu_read_status1(bus, dev, &sr1) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	if (spinor_attr_tbl[dev].status_bytes >= 2 &&
	    spinor_cpu_read_status2(bus, dev, &sr2) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	*word = (u32)sr2 << 8 | sr1;
	return SPINOR_STATUS_OK;
}

u32 spinor_cpu_quad_enable(u32 bus, u32 dev, u32 *status)
{
	/* For qe_bit 9 this is 0x200, which lands in the second status byte. */
	u32 bit = 1u << spinor_attr_tbl[dev].qe_bit;

	if (cpu_read_status_word(bus, dev, status) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	/* Already set: no write, which spares the chip a status programming cycle. */
	if (*status & bit)
		return SPINOR_STATUS_OK;
	*status |= bit;
	return spinor_cpu_write_status(bus, dev, (u16)*status);
}

/* Clears the one bit and writes the other bits back as read. Unlike the enable, it writes even
   when the bit was clear. */
u32 spinor_cpu_quad_disable(u32 bus, u32 dev, u32 *status)
{
	if (cpu_read_status_word(bus, dev, status) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	*status &= ~(1u << spinor_attr_tbl[dev].qe_bit);
	return spinor_cpu_write_status(bus, dev, (u16)*status);
}

/* Brings the controller and chip to a known single-line state, then reads the id. half_sclk_per
   must be at least 1, since one less is stored. */
u32 spinor_cpu_init(u32 bus, u32 dev, u32 half_sclk_per, u32 *jedec_id)
{
	struct spinor_attr *attr;
	u32 model, id;

	/* Also turns away an id with a back-end bit set, as that is far above 2. */
	if (dev >= CPU_DEVICES)
		return SPINOR_STATUS_BAD_PARAM;
	attr = &spinor_attr_tbl[dev];

	/* The mask ignores bit 0, so 0x4273 is treated like 0x4272. This has to come before the first
	   command, because cpuspi_run waits on the busy level. */
	model = cpuspi_load(CHIP_ID_REG) & 0xfffe;
	if (model == 0x4274 || model == 0x4272 || model == 0x4910)
		CPUSPI_REG_CMD_BUSY = 1;

	gbus_write_uint32(bus, CPUSPI_REG_CFG, 0xff00);
	cpuspi_set_linemode(bus, LINEMODE_SINGLE);
	/* Writing status 0 below clears QE, so the chip is in single mode
	 * again whatever a read before this probe left it in. */
	attr->io_mode = SPINOR_IO_SINGLE;

	/* The command field takes the half period minus one: 5 is kept as 4, and
	   spinor_cpu_get_half_sclk_pers adds the one back. */
	attr->half_sclk_quad = half_sclk_per - 1;
	attr->half_sclk_single = half_sclk_per - 1;
	attr->half_sclk_dual = half_sclk_per - 1;

	/* The chip isn't known yet, so status 0 is written once in the one-byte and once in the
	   two-byte form. status_bytes then stays 2 until spinor_init stores the chip's own count. */
	attr->status_bytes = 1;
	if (spinor_cpu_write_status(bus, dev, 0) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	attr->status_bytes = 2;
	if (spinor_cpu_write_status(bus, dev, 0) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;

	/* A chip in deep power-down ignores the id command, so it is woken and given 30000 ns first. */
	spinor_cpu_release_from_dp(bus, dev);
	spinor_ns_sleep(30000);

	id = cpu_simple(bus, dev, 0x9f000000, 32) & 0xffffff;
	/* A data line that no chip drives reads as all ones or all zeros. *jedec_id is left untouched
	   then. */
	if (id == 0xffffff || id == 0)
		return SPINOR_STATUS_ERROR;
	*jedec_id = id;
	printk("CPU-driven SPI NOR JEDEC ID: 0x%08lx\n", (unsigned long)id);
	return SPINOR_STATUS_OK;
}

static void cpu_read_chunk(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	gbus_write_uint32(bus, CPUSPI_TXBUF, addr_header(0x03, addr));
	gbus_write_uint32(bus, CPUSPI_REG_XFER,
			  XFER_TAG | XFER_COUNT((len + 7) & ~3u));
	cpuspi_run(bus, cmd_word(dev, 0, CMD_BUFFER,
				 spinor_attr_tbl[dev].half_sclk_single));
	rx_copy(buf, 4, len);
}

/* Returns len, or 0 when the device is out of range or quad mode can't be left. */
u32 spinor_cpu_read(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	struct spinor_attr *attr;
	u32 off, n, status;

	if (dev >= CPU_DEVICES)
		return 0;
	attr = &spinor_attr_tbl[dev];
	if (attr->io_mode == SPINOR_IO_QUAD &&
	    spinor_cpu_quad_disable(bus, dev, &status) != SPINOR_STATUS_OK)
		return 0;
	/* Recording single mode here makes the next dual or quad read set the lines up again. */
	if (attr->io_mode != SPINOR_IO_SINGLE) {
		cpuspi_set_linemode(bus, LINEMODE_SINGLE);
		attr->io_mode = SPINOR_IO_SINGLE;
	}
	for (off = 0; off < len; off += n) {
		/* 1020 is the 1024-byte buffer less the four header bytes. */
		n = len - off < 1020 ? len - off : 1020;
		cpu_read_chunk(bus, dev, buf + off, addr + off, n);
	}
	return len;
}

u32 spinor_cpu_write_page(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len)
{
	u32 i, k, word;

	if (len > 256)
		return SPINOR_STATUS_TOO_LONG;
	gbus_write_uint32(bus, CPUSPI_REG_OPCODE, 0x06000000);
	gbus_write_uint32(bus, CPUSPI_TXBUF, addr_header(0x02, addr));
	gbus_write_uint32(bus, CPUSPI_REG_XFER, XFER_TAG | XFER_COUNT(len + 4));
	/* Assembled byte by byte: the last word is filled up with 0xff and
	 * nothing past buf + len is read. */
	for (i = 0; i < len; i += 4) {
		word = 0;
		for (k = 0; k < 4; k++)
			word |= (u32)(i + k < len ? buf[i + k] : 0xff)
				<< (8 * k);
		gbus_write_uint32(bus, CPUSPI_TXBUF + 4 + i, word);
	}
	cpuspi_run(bus, cmd_word(dev, 8, CMD_BUFFER | CMD_WREN_PRE,
				 spinor_attr_tbl[dev].half_sclk_single));
	return spinor_cpu_wait_ready(bus, dev);
}

u32 spinor_cpu_write(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len)
{
	if (dev >= CPU_DEVICES)
		return 0;
	return spinor_write_pages(bus, dev, addr, buf, len,
				  spinor_cpu_write_page);
}

u32 spinor_cpu_allerase(u32 bus, u32 dev)
{
	gbus_write_uint32(bus, CPUSPI_REG_OPCODE, 0x06c70000);
	gbus_write_uint32(bus, CPUSPI_REG_XFER, XFER_TAG | XFER_COUNT(0));
	cpuspi_run(bus, cmd_word(dev, 8, CMD_WREN_PRE,
				 spinor_attr_tbl[dev].half_sclk_single));
	return spinor_cpu_wait_ready(bus, dev);
}

/* The frame is just the opcode and three address bytes, hence the count of 4. */
static u32 cpu_erase_sector(u32 bus, u32 dev, u32 addr)
{
	return cpu_wren_buffer(bus, dev, addr_header(0x20, addr), 4);
}

static u32 cpu_erase_block(u32 bus, u32 dev, u32 addr)
{
	return cpu_wren_buffer(bus, dev, addr_header(0xd8, addr), 4);
}

/* The 4096-byte unit belongs to opcode 0x20 and must change with it; the same holds for 65536 and
   0xd8 below. */
u32 spinor_cpu_sector_erase(u32 bus, u32 dev, u32 addr, u32 len)
{
	return spinor_erase_range(bus, dev, addr, len, 4096, cpu_erase_sector);
}

u32 spinor_cpu_block_erase(u32 bus, u32 dev, u32 addr, u32 len)
{
	return spinor_erase_range(bus, dev, addr, len, 65536, cpu_erase_block);
}

u32 spinor_cpu_2read_data(u32 bus, u32 dev, u32 addr, u8 *buf, u32 len,
			  u8 not_first, u8 more)
{
	struct spinor_attr *attr = &spinor_attr_tbl[dev];
	u32 count = (len + 7) & ~3u;
	u8 mode = more ? 0xa5 : 0x00;

	if (count > CPUSPI_BUF_SIZE)
		return SPINOR_STATUS_TOO_LONG;
	if (attr->dual_opcode == 0x3b) {
		gbus_write_uint32(bus, CPUSPI_REG_OPCODE,
				  0x3b000000 | (addr & 0xffffff));
		gbus_write_uint32(bus, CPUSPI_REG_OPCODE2, 0);
		gbus_write_uint32(bus, CPUSPI_REG_XFER,
				  XFER_TAG | XFER_DUAL_OUT | XFER_COUNT(count));
		cpuspi_run(bus, cmd_word(dev, not_first ? 0 : 40, 0,
					 attr->half_sclk_dual));
	} else {
		gbus_write_uint32(bus, CPUSPI_REG_OPCODE,
				  (u32)attr->dual_opcode << 24);
		gbus_write_uint32(bus, CPUSPI_TXBUF,
				  tx_word((u8)(addr >> 16), (u8)(addr >> 8),
					  (u8)addr, mode));
		gbus_write_uint32(bus, CPUSPI_REG_XFER,
				  XFER_TAG | XFER_DUAL_IO | XFER_COUNT(count));
		cpuspi_run(bus, cmd_word(dev, not_first ? 0 : 8, 0,
					 attr->half_sclk_dual));
	}
	rx_copy(buf, 0, len);
	return SPINOR_STATUS_OK;
}

u32 spinor_cpu_4read_data(u32 bus, u32 dev, u32 addr, u8 *buf, u32 len,
			  u8 not_first, u8 more)
{
	struct spinor_attr *attr = &spinor_attr_tbl[dev];
	u32 count = (len + 9) & ~3u;
	u8 mode = more ? 0xa5 : 0x00;

	if (count > CPUSPI_BUF_SIZE)
		return SPINOR_STATUS_TOO_LONG;
	gbus_write_uint32(bus, CPUSPI_REG_OPCODE, (u32)attr->quad_opcode << 24);
	gbus_write_uint32(
		bus, CPUSPI_TXBUF,
		tx_word((u8)(addr >> 16), (u8)(addr >> 8), (u8)addr, mode));
	gbus_write_uint32(bus, CPUSPI_TXBUF + 4, 0);
	gbus_write_uint32(bus, CPUSPI_REG_XFER,
			  XFER_TAG | XFER_QUAD_IO | XFER_COUNT(count));
	cpuspi_run(bus,
		   cmd_word(dev, not_first ? 0 : 8, 0, attr->half_sclk_quad));
	rx_copy(buf, 0, len);
	return SPINOR_STATUS_OK;
}

static void cpu_set_lines(u32 bus, u32 dev, u32 io_mode)
{
	cpuspi_set_linemode(bus, io_mode == SPINOR_IO_SINGLE ? LINEMODE_SINGLE
							     : LINEMODE_MULTI);
}

/* The line-mode register serves all three rows: a row in dual or quad
 * mode finds it as another row may have left it. */
static void cpu_sync_lines(u32 bus, u32 dev, u32 io_mode)
{
	u32 want =
		io_mode == SPINOR_IO_SINGLE ? LINEMODE_SINGLE : LINEMODE_MULTI;

	if (cpuspi_linemode != want)
		cpuspi_set_linemode(bus, want);
}

static const struct spinor_seq_ops spinor_cpu_seq_ops = {
	.quad_enable = spinor_cpu_quad_enable,
	.quad_disable = spinor_cpu_quad_disable,
	.set_lines = cpu_set_lines,
	.sync_lines = cpu_sync_lines,
	.release_from_dp = spinor_cpu_release_from_dp,
	.high_perf_mode = spinor_cpu_high_perf_mode,
	.read2 = spinor_cpu_2read_data,
	.read4 = spinor_cpu_4read_data,
	.frame2 = 1020,
	.frame4 = 1016,
	.quad_first_cs_only = 1,
};

#define CPU_SEQ(width, chip, quad)                                             \
	u32 spinor_cpu_##width##read_##chip(u32 bus, u32 dev, u8 *buf,         \
					    u32 addr, u32 len)                 \
	{                                                                      \
		return spinor_seq_read(&spinor_cpu_seq_ops, SPINOR_SEQ_##chip, \
				       quad, bus, dev, buf, addr, len);        \
	}

CPU_SEQ(2, S25FL0XXP, 0)
CPU_SEQ(2, MX25L1635D, 0)
CPU_SEQ(2, W25Q16BV, 0)
CPU_SEQ(4, S25FL0XXP, 1)
CPU_SEQ(4, MX25L1635D, 1)
CPU_SEQ(4, W25Q16BV, 1)

void gbus_read_data8(u32 bus, u32 addr, u8 *buf, u32 count)
{
	u32 i;

	for (i = 0; i < count; i++)
		buf[i] = gbus_read_uint8(bus, addr + i);
}

void gbus_write_data8(u32 bus, u32 addr, const u8 *buf, u32 count)
{
	u32 i;

	for (i = 0; i < count; i++)
		gbus_write_uint8(bus, addr + i, buf[i]);
}

u32 spinor_cpu_asyncread_trigger(u32 bus, u32 dev, u8 addr, u32 len)
{
	if (((len + 7) & ~3u) > CPUSPI_BUF_SIZE)
		return SPINOR_STATUS_TOO_LONG;
	gbus_write_uint32(bus, CPUSPI_TXBUF, tx_word(0x03, 0, 0, addr));
	gbus_write_uint32(bus, CPUSPI_REG_XFER,
			  XFER_TAG | XFER_COUNT((len + 7) & ~3u));
	gbus_write_uint32(bus, CPUSPI_REG_CMD,
			  cmd_word(dev, 0, CMD_BUFFER,
				   spinor_attr_tbl[dev].half_sclk_single));
	return SPINOR_STATUS_OK;
}

u32 spinor_cpu_asyncread_done(u32 bus, u32 dev, u8 *buf, u32 len)
{
	if (((len + 7) & ~3u) > CPUSPI_BUF_SIZE)
		return SPINOR_STATUS_TOO_LONG;
	/* BUSY leaves buf alone, so the caller can simply ask again. */
	if ((cpuspi_load(CPUSPI_REG_CMD) >> 31) == CPUSPI_REG_CMD_BUSY)
		return SPINOR_STATUS_BUSY;
	/* Skips the four reply bytes that go with the opcode and address. len should be the one given
	   to the trigger. */
	gbus_read_data8(bus, CPUSPI_RXBUF + 4, buf, len);
	return SPINOR_STATUS_OK;
}

u32 spinor_cpu_set_half_sclk_pers(u32 bus, u32 dev, u32 single, u32 dual,
				  u32 quad)
{
	spinor_attr_tbl[dev].half_sclk_single = single - 1;
	spinor_attr_tbl[dev].half_sclk_dual = dual - 1;
	spinor_attr_tbl[dev].half_sclk_quad = quad - 1;
	return SPINOR_STATUS_OK;
}

u32 spinor_cpu_get_half_sclk_pers(u32 bus, u32 dev, u32 *single, u32 *dual,
				  u32 *quad)
{
	*single = spinor_attr_tbl[dev].half_sclk_single + 1;
	*dual = spinor_attr_tbl[dev].half_sclk_dual + 1;
	*quad = spinor_attr_tbl[dev].half_sclk_quad + 1;
	return SPINOR_STATUS_OK;
}

const struct spinor_backend spinor_cpu_backend = {
	.init = spinor_cpu_init,
	.set_half_sclk_pers = spinor_cpu_set_half_sclk_pers,
	.get_half_sclk_pers = spinor_cpu_get_half_sclk_pers,
	.ops =
		{
			.asyncread_trigger = spinor_cpu_asyncread_trigger,
			.asyncread_done = spinor_cpu_asyncread_done,
			.allerase = spinor_cpu_allerase,
			.erase_sectors = spinor_cpu_sector_erase,
			.erase_blocks = spinor_cpu_block_erase,
			.write = spinor_cpu_write,
		},
	.dual =
		{
			[SPINOR_SEQ_S25FL0XXP] = spinor_cpu_2read_S25FL0XXP,
			[SPINOR_SEQ_MX25L1635D] = spinor_cpu_2read_MX25L1635D,
			[SPINOR_SEQ_W25Q16BV] = spinor_cpu_2read_W25Q16BV,
		},
	.quad =
		{
			[SPINOR_SEQ_S25FL0XXP] = spinor_cpu_4read_S25FL0XXP,
			[SPINOR_SEQ_MX25L1635D] = spinor_cpu_4read_MX25L1635D,
			[SPINOR_SEQ_W25Q16BV] = spinor_cpu_4read_W25Q16BV,
		},
};
