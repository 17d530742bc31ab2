/*
 * Peripheral-bus SPI host back end: chip selects 0 to 4 of the PB SPI
 * host (rows 3 to 7). Software hands the host one byte at a time through
 * the chip select's window; +0 keeps the frame open, +4 ends it.
 */
#include <linux/kernel.h>
#include <asm/io.h>
#include <pelmox/port.h>

#include "spinor.h"

/* Runs SPI NOR commands through the PB SPI host: reads, page writes, erases and status updates.
   Simple commands go through host_frame; multi-line reads and page writes drive the window
   themselves, and both end by waiting for the host to go idle. Commands that change the chip first
   set write enable and check that it took, then poll the chip's status until it is done. The row's
   entry in spinor_attr_tbl carries I/O mode, status width, opcodes and timing from call to call.
   spinor_host_init must run first, because it sets the window spacing, the chip select setup and
   that row state. */
#define PB_WINDOW_BASE 0x20000
#define PB_TIMING_A    0x20800
#define PB_TIMING_B    0x2081c
#define PB_CS_CONFIG   0x20834
#define PB_CONFIG      0x2083c
#define PB_BUSY_MODE   0x208e8
#define PB_GROUP2      0x100 /* row 7's register block */
#define PB_BUSY	       0x80000000u
#define PB_MODE_DUAL   0x10000
#define PB_MODE_QUAD   0x20000
#define PB_FIRST_DEV   (SPINOR_DEV_HOST | 3)
#define PB_LAST_DEV    (SPINOR_DEV_HOST | 7)

/* Bytes between two chip selects' windows, shared by all rows. host_window multiplies by it, so a
   wrong value sends bytes to another chip select. */
u32 pbspi_regspacesize = 0x200;

/* Compares the whole device number, not just its row bits. host_attr masks those other bits away,
   so a foreign device would otherwise reach a table row without notice. */
static int host_served(u32 dev)
{
	return dev >= PB_FIRST_DEV && dev <= PB_LAST_DEV;
}

static struct spinor_attr *host_attr(u32 dev)
{
	return &spinor_attr_tbl[dev & SPINOR_ROW_MASK];
}

/* Offset added to the timing, config and mode registers, but not to the data window. Row 7 thus
   has its busy register at 0x209e8 instead of 0x208e8. */
static u32 host_group(u32 dev)
{
	return (dev & SPINOR_ROW_MASK) == 7 ? PB_GROUP2 : 0;
}

/* chip select within its group of four */
static u32 host_c(u32 dev)
{
	/* cs 0 to 3 stay as they are and cs 4 becomes 0, the first position in the second group's
	   registers. */
	u32 cs = host_attr(dev)->cs;

	return cs < 4 ? cs : cs - 4;
}

/* For example, cs 2 lies at 0x20400 with a spacing of 0x200 and at 0x20200 with 0x100. */
static u32 host_window(u32 dev)
{
	return PB_WINDOW_BASE + host_attr(dev)->cs * pbspi_regspacesize;
}

static u32 host_load(u32 addr)
{
	return readl((void __iomem *)KSEG1ADDR(addr));
}

static void host_wait(u32 dev)
{
	/* Bit 31 reports the host busy with the bus, not the chip busy with a write or erase;
	   host_wait_ready covers the latter. */
	while (host_load(PB_BUSY_MODE + host_group(dev)) & PB_BUSY)
		;
}

/* Replaces the whole register, the same one host_wait reads, so nothing of the former mode
   survives. */
static void host_set_mode(u32 bus, u32 dev, u32 mode)
{
	gbus_write_uint32(bus, PB_BUSY_MODE + host_group(dev), mode);
}

/* One frame: out bytes sent, then in bytes received; the last byte of
 * the frame goes through +4. */
static void host_frame(u32 bus, u32 dev, const u8 *out, u32 nout, u8 *in,
		       u32 nin)
{
	u32 win = host_window(dev), i;

	/* With bytes to receive, the frame must stay open after the last sent byte. An ID read (nout
	   1, nin 3) sends its opcode and reads two bytes through +0, then reads the third through +4. */
	for (i = 0; i < nout; i++)
		gbus_write_uint32(
			bus, win + (i == nout - 1 && nin == 0 ? 4 : 0), out[i]);
	for (i = 0; i < nin; i++)
		in[i] = (u8)host_load(win + (i == nin - 1 ? 4 : 0));
	host_wait(dev);
}

void spinor_host_setup_pb_timing(u32 bus, u32 dev, u32 mode)
{
	struct spinor_attr *attr = host_attr(dev);
	u32 h, c;

	if (!host_served(dev))
		return;
	h = mode == SPINOR_IO_DUAL   ? attr->half_sclk_dual
	    : mode == SPINOR_IO_QUAD ? attr->half_sclk_quad
				     : attr->half_sclk_single;
	/* Timing registers are one word per chip select, so the position within the group picks the
	   word. */
	c = host_c(dev);
	/* The low eight bits of the half period go into both bits 31..24 and bits 23..16: a stored
	   value of 3 gives 0x03030000. */
	gbus_write_uint32(bus, PB_TIMING_A + host_group(dev) + 4 * c,
			  (h & 0xff) << 24 | (h & 0xff) << 16);
	/* The chip select's own bit joins the fixed bits: position 0 gives 0x3f1, position 2 gives
	   0x3f4. */
	gbus_write_uint32(bus, PB_TIMING_B + host_group(dev) + 4 * c,
			  (1u << c) | 0x3f0);
}

static u32 host_get_status(u32 bus, u32 dev, u8 opcode, u8 *sr)
{
	host_frame(bus, dev, &opcode, 1, sr, 1);
	return SPINOR_STATUS_OK;
}

u32 spinor_host_get_status1(u32 bus, u32 dev, u8 *sr)
{
	return host_get_status(bus, dev, 0x05, sr);
}
u32 spinor_host_get_status2(u32 bus, u32 dev, u8 *sr)
{
	return host_get_status(bus, dev, 0x35, sr);
}

/* Reads the status back and tests bit 1, the write enable latch, so OK means that the chip took
   the command. The chip drops the latch after each write or erase, so every such command needs its
   own call. */
u32 spinor_host_write_enable(u32 bus, u32 dev)
{
	static const u8 wren = 0x06;
	u8 sr;

	host_frame(bus, dev, &wren, 1, NULL, 0);
	if (spinor_host_get_status1(bus, dev, &sr) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	return (sr & 0x02) ? SPINOR_STATUS_OK : SPINOR_STATUS_ERROR;
}

static u32 host_wait_ready(u32 bus, u32 dev)
{
	u8 sr;

	/* Each pass is a complete status frame of its own; bit 0 stays set while the chip is writing
	   or erasing. */
	do {
		if (spinor_host_get_status1(bus, dev, &sr) != SPINOR_STATUS_OK)
			return SPINOR_STATUS_ERROR;
	} while (sr & 1);
	return SPINOR_STATUS_OK;
}

/* The low byte of value goes to status register 1 and the next to register 2, which is sent only
   when the row has two status bytes. 0x0200 then travels as 01 00 02. */
u32 spinor_host_write_status(u32 bus, u32 dev, u32 value)
{
	u8 frame[3] = {0x01, (u8)value, (u8)(value >> 8)};

	if (spinor_host_write_enable(bus, dev) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	host_frame(bus, dev, frame, host_attr(dev)->status_bytes == 2 ? 3 : 2,
		   NULL, 0);
	return host_wait_ready(bus, dev);
}

/* Joins the registers in the layout spinor_host_write_status takes: register 2 at 0x02 and
   register 1 at 0x40 give 0x0240. On failure the word is 0. */
static u32 host_status_word(u32 bus, u32 dev, u32 *word)
{
	u8 sr1, sr2 = 0;

	*word = 0;
	if (spinor_host_get_status1(bus, dev, &sr1) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	if (host_attr(dev)->status_bytes >= 2 &&
	    spinor_host_get_status2(bus, dev, &sr2) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	*word = (u32)sr2 << 8 | sr1;
	return SPINOR_STATUS_OK;
}

/* qe_bit counts within the joined word, so 9 means bit 1 of register 2. The other bits are written
   back as read, and a bit that is already set costs no status write. */
u32 spinor_host_quad_enable(u32 bus, u32 dev, u32 *word)
{
	u32 bit = 1u << host_attr(dev)->qe_bit;

	if (host_status_word(bus, dev, word) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	if (*word & bit)
		return SPINOR_STATUS_OK;
	*word |= bit;
	return spinor_host_write_status(bus, dev, *word);
}

/* Writes the status even when the bit was already clear; host_seq_read calls it only when leaving
   quad mode. */
u32 spinor_host_quad_disable(u32 bus, u32 dev, u32 *word)
{
	if (host_status_word(bus, dev, word) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	*word &= ~(1u << host_attr(dev)->qe_bit);
	return spinor_host_write_status(bus, dev, *word);
}

/* Returns as soon as the opcode is out. The chip needs time to wake, so the wait is left to the
   caller. */
u32 spinor_host_release_from_dp(u32 bus, u32 dev)
{
	static const u8 res = 0xab;

	host_frame(bus, dev, &res, 1, NULL, 0);
	return SPINOR_STATUS_OK;
}

/* The opcode is followed by three dummy bytes, which belong to the command. */
u32 spinor_host_high_perf_mode(u32 bus, u32 dev)
{
	static const u8 hpm[4] = {0xa3, 0, 0, 0};

	host_frame(bus, dev, hpm, 4, NULL, 0);
	return SPINOR_STATUS_OK;
}

u32 spinor_host_init(u32 bus, u32 dev, u32 half_sclk_per, u32 *jedec_id)
{
	struct spinor_attr *attr;
	u32 cfg_reg, cfg, t, size, id;
	u8 b[3];
	static const u8 rdid = 0x9f;

	if (!host_served(dev))
		return SPINOR_STATUS_BAD_PARAM;
	attr = host_attr(dev);

	/* read-modify-write: the other chip selects' bits stay as they are */
	t = host_c(dev);
	/* cs 4 and above use the next config word; t is the position inside that word's groups of four
	   bits. */
	cfg_reg = (attr->cs < 4 ? PB_CS_CONFIG : PB_CS_CONFIG + 4) +
		  host_group(dev);
	cfg = host_load(cfg_reg);
	/* For position 2 this sets bits 2, 18 and 26 (0x04040004), and the next step clears bits 6,
	   10, 14 and 22 (0x00404440). */
	cfg |= 1u << t | 1u << (t + 16) | 1u << (t + 24);
	cfg &= ~(1u << (t + 4) | 1u << (t + 8) | 1u << (t + 12) |
		 1u << (t + 20));
	gbus_write_uint32(bus, cfg_reg, cfg);

	/* The row keeps the half period less one, the form the timing register takes: a half period of
	   4 is stored as 3. The getter adds the one back. */
	attr->half_sclk_single = half_sclk_per - 1;
	attr->half_sclk_dual = half_sclk_per - 1;
	attr->half_sclk_quad = half_sclk_per - 1;
	spinor_host_setup_pb_timing(bus, dev, SPINOR_IO_SINGLE);

	/* Must come before the first frame, since host_window depends on the spacing. Field values 3
	   to 7 leave the current spacing unchanged. */
	size = (host_load(PB_CONFIG) >> 4) & 7;
	if (size == 0)
		pbspi_regspacesize = 0x200;
	else if (size == 1 || size == 2)
		pbspi_regspacesize = 0x100;

	host_set_mode(bus, dev, 5);
	/* Writing status 0 below clears QE: the row is in single mode again. */
	attr->io_mode = SPINOR_IO_SINGLE;

	/* Status 0 is sent in both lengths, 01 00 and then 01 00 00. The row is left at two status
	   bytes, which later status reads and writes go by. */
	attr->status_bytes = 1;
	if (spinor_host_write_status(bus, dev, 0) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	attr->status_bytes = 2;
	if (spinor_host_write_status(bus, dev, 0) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;

	spinor_host_release_from_dp(bus, dev);
	spinor_ns_sleep(30000);

	host_frame(bus, dev, &rdid, 1, b, 3);
	/* The first byte received ends up on top: EF 40 15 becomes 0xef4015. All zeros or all ones
	   mean that no chip drove the data line, and *jedec_id is then left untouched. */
	id = (u32)b[0] << 16 | (u32)b[1] << 8 | b[2];
	if (id == 0xffffff || id == 0)
		return SPINOR_STATUS_ERROR;
	*jedec_id = id;
	return SPINOR_STATUS_OK;
}

u32 spinor_host_read(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	/* Opcode 0x03 takes no dummy byte, so data follows the address directly. */
	u8 hdr[4] = {0x03, (u8)(addr >> 16), (u8)(addr >> 8), (u8)addr};

	if (!host_served(dev))
		return SPINOR_STATUS_BAD_PARAM;
	if (host_attr(dev)->io_mode != SPINOR_IO_SINGLE)
		spinor_host_setup_pb_timing(bus, dev, SPINOR_IO_SINGLE);
	if (len == 0)
		return 0;
	host_frame(bus, dev, hdr, 4, buf, len);
	return len;
}

/*
 * A dual or quad read frame: the opcode on one line, then address, mode
 * byte (and for quad two dummy bytes) and the data at the width. A row
 * whose dual opcode is the dual-output read (0x3B) sends its address and
 * dummy byte on one line and only the data on two.
 */
static u32 host_multi_read(u32 bus, u32 dev, u32 addr, u8 *buf, u32 len,
			   int quad)
{
	/* Needs len of at least 1, because only the last data read goes through +4 and ends the frame. */
	struct spinor_attr *attr = host_attr(dev);
	u32 win = host_window(dev), i;
	u8 hdr[6] = {(u8)(addr >> 16), (u8)(addr >> 8), (u8)addr, 0, 0, 0};
	int dual_output = !quad && attr->dual_opcode == 0x3b;

	if (!host_served(dev))
		return SPINOR_STATUS_BAD_PARAM;
	gbus_write_uint32(bus, win,
			  quad ? attr->quad_opcode : attr->dual_opcode);
	/* The mode changes between two bytes of an open frame, so its place decides which bytes use
	   the wider bus. Here the opcode is already out on one line; a dual-output read must wait
	   until its four header bytes have gone too. */
	if (!dual_output)
		host_set_mode(bus, dev, quad ? PB_MODE_QUAD : PB_MODE_DUAL);
	for (i = 0; i < (quad ? 6u : 4u); i++)
		gbus_write_uint32(bus, win, hdr[i]);
	if (dual_output)
		host_set_mode(bus, dev, PB_MODE_DUAL);
	for (i = 0; i < len; i++)
		buf[i] = (u8)host_load(win + (i == len - 1 ? 4 : 0));
	host_wait(dev);
	/* Takes the host off the wide mode, so that the next command's opcode goes out on one line
	   again. */
	host_set_mode(bus, dev, 0);
	return SPINOR_STATUS_OK;
}

u32 spinor_host_2read_data(u32 bus, u32 dev, u32 addr, u8 *buf, u32 len)
{
	return host_multi_read(bus, dev, addr, buf, len, 0);
}

u32 spinor_host_4read_data(u32 bus, u32 dev, u32 addr, u8 *buf, u32 len)
{
	return host_multi_read(bus, dev, addr, buf, len, 1);
}

/* The host's read sequences: one frame for the whole length, never in
 * continuous-read mode, so nothing needs cleaning up. */
static u32 host_seq_read(u32 wake_ns, int quad, u32 bus, u32 dev, u8 *buf,
			 u32 addr, u32 len)
{
	/* Returns len, or 0 when the QE bit could not be switched. The status write is made only on
	   entering or leaving quad mode, so repeated reads of one width skip it. */
	struct spinor_attr *attr;
	u32 word;

	if (!host_served(dev))
		return SPINOR_STATUS_BAD_PARAM;
	attr = host_attr(dev);
	if (quad) {
		if (attr->io_mode != SPINOR_IO_QUAD) {
			if (spinor_host_quad_enable(bus, dev, &word) !=
			    SPINOR_STATUS_OK)
				return 0;
			/* Recorded only after the status write succeeded, so a failed switch is tried again by
			   the next read. */
			attr->io_mode = SPINOR_IO_QUAD;
			spinor_host_setup_pb_timing(bus, dev, SPINOR_IO_QUAD);
		}
	} else if (attr->io_mode != SPINOR_IO_DUAL) {
		/* Going from single to dual needs no status write; only a row in quad mode has QE to
		   clear. */
		if (attr->io_mode == SPINOR_IO_QUAD &&
		    spinor_host_quad_disable(bus, dev, &word) !=
			    SPINOR_STATUS_OK)
			return 0;
		attr->io_mode = SPINOR_IO_DUAL;
		spinor_host_setup_pb_timing(bus, dev, SPINOR_IO_DUAL);
	}
	if (wake_ns) {
		spinor_host_release_from_dp(bus, dev);
		spinor_host_high_perf_mode(bus, dev);
		spinor_ns_sleep(wake_ns);
	}
	/* Stops before host_multi_read, which would open a frame that no data byte closes. The mode
	   switch and wake-up have been done by now. */
	if (len == 0)
		return 0;
	host_multi_read(bus, dev, addr, buf, len, quad);
	return len;
}

/* Defines one exported read function per width and chip. wake is the time in ns to sleep after the
   wake-up commands; 0 leaves those commands out. */
#define HOST_SEQ(width, chip, wake, quad)                                      \
	u32 spinor_host_##width##read_##chip(u32 bus, u32 dev, u8 *buf,        \
					     u32 addr, u32 len)                \
	{                                                                      \
		return host_seq_read((wake), (quad), bus, dev, buf, addr,      \
				     len);                                     \
	}

HOST_SEQ(2, S25FL0XXP, 30000, 0)
HOST_SEQ(2, MX25L1635D, 0, 0)
HOST_SEQ(2, W25Q16BV, 2000, 0)
HOST_SEQ(4, S25FL0XXP, 30000, 1)
HOST_SEQ(4, MX25L1635D, 0, 1)
HOST_SEQ(4, W25Q16BV, 2000, 1)

u32 spinor_host_write_page(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len)
{
	/* The range must stay within one 256-byte page: the chip wraps to the start of the page
	   instead of moving on, and only the length is checked here. */
	u32 win = host_window(dev), i;
	u8 hdr[4] = {0x02, (u8)(addr >> 16), (u8)(addr >> 8), (u8)addr};

	if (len > 256)
		return SPINOR_STATUS_BAD_PARAM;
	/* Without data no byte would go through +4, and the frame would stay open. */
	if (len == 0)
		return SPINOR_STATUS_OK;
	if (spinor_host_write_enable(bus, dev) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	for (i = 0; i < 4; i++)
		gbus_write_uint32(bus, win, hdr[i]);
	for (i = 0; i < len; i++)
		gbus_write_uint32(bus, win + (i == len - 1 ? 4 : 0), buf[i]);
	/* The chip starts programming when the frame ends, so the host must finish the frame before
	   the status is polled. */
	host_wait(dev);
	return host_wait_ready(bus, dev);
}

/* An unserved device gives 0 here, not a status code. */
u32 spinor_host_write(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len)
{
	if (!host_served(dev))
		return 0;
	return spinor_write_pages(bus, dev, addr, buf, len,
				  spinor_host_write_page);
}

/* The erase starts once the last address byte closes the frame. The opcode fixes the size: 0x20
   erases 4 KB and 0xd8 64 KB, which must match the step given to spinor_erase_range. */
static u32 host_erase_one(u32 bus, u32 dev, u8 opcode, u32 addr)
{
	u8 frame[4] = {opcode, (u8)(addr >> 16), (u8)(addr >> 8), (u8)addr};

	if (!host_served(dev) ||
	    spinor_host_write_enable(bus, dev) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	host_frame(bus, dev, frame, 4, NULL, 0);
	return host_wait_ready(bus, dev);
}

static u32 host_erase_sector(u32 bus, u32 dev, u32 addr)
{
	return host_erase_one(bus, dev, 0x20, addr);
}
static u32 host_erase_block(u32 bus, u32 dev, u32 addr)
{
	return host_erase_one(bus, dev, 0xd8, addr);
}

u32 spinor_host_sector_erase(u32 bus, u32 dev, u32 addr, u32 len)
{
	return spinor_erase_range(bus, dev, addr, len, 0x1000,
				  host_erase_sector);
}

u32 spinor_host_block_erase(u32 bus, u32 dev, u32 addr, u32 len)
{
	return spinor_erase_range(bus, dev, addr, len, 0x10000,
				  host_erase_block);
}

u32 spinor_host_allerase(u32 bus, u32 dev)
{
	static const u8 ce = 0xc7;

	if (!host_served(dev))
		return SPINOR_STATUS_BAD_PARAM;
	if (spinor_host_write_enable(bus, dev) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;
	host_frame(bus, dev, &ce, 1, NULL, 0);
	/* Polls for the whole chip erase, which takes far longer than a single sector or block. */
	return host_wait_ready(bus, dev);
}

/* Asynchronous reads are refused without touching the host, so callers need another read path. */
u32 spinor_host_asyncread_trigger(u32 bus, u32 dev, u8 addr, u32 len)
{
	return SPINOR_STATUS_NOT_AVAILABLE;
}
u32 spinor_host_asyncread_done(u32 bus, u32 dev, u8 *buf, u32 len)
{
	return SPINOR_STATUS_NOT_AVAILABLE;
}

u32 spinor_host_set_half_sclk_pers(u32 bus, u32 dev, u32 single, u32 dual,
				   u32 quad)
{
	if (!host_served(dev))
		return SPINOR_STATUS_BAD_PARAM;
	host_attr(dev)->half_sclk_single = single - 1;
	host_attr(dev)->half_sclk_dual = dual - 1;
	host_attr(dev)->half_sclk_quad = quad - 1;
	spinor_host_setup_pb_timing(bus, dev, SPINOR_IO_SINGLE);
	return SPINOR_STATUS_OK;
}

u32 spinor_host_get_half_sclk_pers(u32 bus, u32 dev, u32 *single, u32 *dual,
				   u32 *quad)
{
	if (!host_served(dev))
		return SPINOR_STATUS_BAD_PARAM;
	*single = host_attr(dev)->half_sclk_single + 1;
	*dual = host_attr(dev)->half_sclk_dual + 1;
	*quad = host_attr(dev)->half_sclk_quad + 1;
	return SPINOR_STATUS_OK;
}

/* The dual and quad tables are indexed by sequence number, so the order of entries is free, but
   each index must name the same chip's function. */
const struct spinor_backend spinor_host_backend = {
	.init = spinor_host_init,
	.set_half_sclk_pers = spinor_host_set_half_sclk_pers,
	.get_half_sclk_pers = spinor_host_get_half_sclk_pers,
	.ops =
		{
			.asyncread_trigger = spinor_host_asyncread_trigger,
			.asyncread_done = spinor_host_asyncread_done,
			.allerase = spinor_host_allerase,
			.erase_sectors = spinor_host_sector_erase,
			.erase_blocks = spinor_host_block_erase,
			.write = spinor_host_write,
		},
	.dual =
		{
			[SPINOR_SEQ_S25FL0XXP] = spinor_host_2read_S25FL0XXP,
			[SPINOR_SEQ_MX25L1635D] = spinor_host_2read_MX25L1635D,
			[SPINOR_SEQ_W25Q16BV] = spinor_host_2read_W25Q16BV,
		},
	.quad =
		{
			[SPINOR_SEQ_S25FL0XXP] = spinor_host_4read_S25FL0XXP,
			[SPINOR_SEQ_MX25L1635D] = spinor_host_4read_MX25L1635D,
			[SPINOR_SEQ_W25Q16BV] = spinor_host_4read_W25Q16BV,
		},
};
