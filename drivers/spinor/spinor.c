/*
 * SPI NOR flash core: the device tables, the probe that binds a row to
 * its back end and its chip's read sequences, the dispatchers, the
 * command-set algorithms the back ends share, and the busy waits.
 */
#include <linux/kernel.h>
#include <asm/mipsregs.h>

#include "spinor.h"

struct spinor_fns spinor_fn_tbl[SPINOR_ROWS] = {
	[0] = {.read = spinor_cpu_read},  [1] = {.read = spinor_cpu_read},
	[2] = {.read = spinor_cpu_read},  [3] = {.read = spinor_host_read},
	[4] = {.read = spinor_host_read}, [5] = {.read = spinor_host_read},
	[6] = {.read = spinor_host_read}, [7] = {.read = spinor_host_read},
	[8] = {.read = spinor_gpio_read},
};

#define ATTR(chip_select)                                                      \
	{                                                                      \
		.cs = (chip_select), .status_bytes = 1, .dual_opcode = 0xbb,   \
		.quad_opcode = 0xeb                                            \
	}
struct spinor_attr spinor_attr_tbl[SPINOR_ROWS] = {
	ATTR(6), ATTR(5), ATTR(3), ATTR(0), ATTR(1),
	ATTR(2), ATTR(3), ATTR(4), ATTR(0),
};

u32 (*spinor_get_timemark)(void) = get_timemark;
u32 (*spinor_ns_elapsed_since)(u32 mark) = ns_elapsed_since;

/* The chips the driver knows; any other id gets the last row's values. */
#define KEEP 0xffu
struct spinor_chip {
	u32 jedec;
	enum spinor_seq_chip dual, quad;
	u32 totalsize_shift, sectorsize_shift;
	u32 max_single, max_dual, max_quad;
	u32 status_bytes;
	u32 qe_bit;	 /* KEEP: unchanged */
	u32 dual_opcode; /* KEEP: unchanged */
};

static const struct spinor_chip spinor_chips[] = {
	{0x010215, SPINOR_SEQ_S25FL0XXP, SPINOR_SEQ_S25FL0XXP, 22, 12, 40, 80,
	 80, 2, 9, KEEP},
	{0x010216, SPINOR_SEQ_S25FL0XXP, SPINOR_SEQ_S25FL0XXP, 23, 12, 40, 80,
	 80, 2, 9, KEEP},
	{0x202016, SPINOR_SEQ_MX25L1635D, SPINOR_SEQ_NONE, 22, 12, 86, 80, 0, 1,
	 KEEP, KEEP},
	{0xc22016, SPINOR_SEQ_MX25L1635D, SPINOR_SEQ_NONE, 22, 12, 86, 80, 0, 1,
	 KEEP, 0x3b},
	{0xc22415, SPINOR_SEQ_MX25L1635D, SPINOR_SEQ_MX25L1635D, 21, 12, 66, 75,
	 75, 1, 6, KEEP},
	{0xc22615, SPINOR_SEQ_MX25L1635D, SPINOR_SEQ_MX25L1635D, 21, 12, 66, 75,
	 75, 1, 6, KEEP},
	{0xef4015, SPINOR_SEQ_W25Q16BV, SPINOR_SEQ_W25Q16BV, 21, 12, 50, 80, 80,
	 2, 9, KEEP},
};
static const struct spinor_chip spinor_unknown_chip = {
	0, SPINOR_SEQ_NONE, SPINOR_SEQ_NONE, 21, 16, 50, 0, 0, 1, KEEP, KEEP};

/* The result is not NULL even for an unlisted id, and spinor_init compares the pointer with
   spinor_unknown_chip to tell that case. */
static const struct spinor_chip *spinor_chip_of(u32 jedec)
{
	unsigned i;

	for (i = 0; i < ARRAY_SIZE(spinor_chips); i++)
		if (spinor_chips[i].jedec == jedec)
			return &spinor_chips[i];
	return &spinor_unknown_chip;
}

/* The GPIO bit is tested first, so it wins when both bits are set. */
static const struct spinor_backend *spinor_backend_of(u32 dev)
{
	if (dev & SPINOR_DEV_GPIO)
		return &spinor_gpio_backend;
	if (dev & SPINOR_DEV_HOST)
		return &spinor_host_backend;
	return &spinor_cpu_backend;
}

static struct spinor_fns *row_fns(u32 dev)
{
	return &spinor_fn_tbl[dev & SPINOR_ROW_MASK];
}

u32 spinor_read(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	spinor_read_fn fn = row_fns(dev)->read;
	return fn ? fn(bus, dev, buf, addr, len) : 0;
}

/* An empty slot gives 0 bytes read. That is the normal result for a chip whose sequence is
   SPINOR_SEQ_NONE, so a caller can fall back to spinor_read. */
u32 spinor_read_dual(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	spinor_read_fn fn = row_fns(dev)->read_dual;
	return fn ? fn(bus, dev, buf, addr, len) : 0;
}

u32 spinor_read_quad(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	spinor_read_fn fn = row_fns(dev)->read_quad;
	return fn ? fn(bus, dev, buf, addr, len) : 0;
}

u32 spinor_asyncread_trigger(u32 bus, u32 dev, u32 addr, u32 len)
{
	spinor_trigger_fn fn = row_fns(dev)->asyncread_trigger;
	return fn ? fn(bus, dev, (u8)addr, len) : SPINOR_STATUS_NOT_AVAILABLE;
}

u32 spinor_asyncread_done(u32 bus, u32 dev, u8 *buf, u32 len)
{
	spinor_done_fn fn = row_fns(dev)->asyncread_done;
	return fn ? fn(bus, dev, buf, len) : SPINOR_STATUS_NOT_AVAILABLE;
}

u32 spinor_allerase(u32 bus, u32 dev)
{
	spinor_allerase_fn fn = row_fns(dev)->allerase;
	return fn ? fn(bus, dev) : SPINOR_STATUS_NOT_AVAILABLE;
}

/* Empty for an unknown chip, where the caller has to use spinor_erase_blocks instead. */
u32 spinor_erase_sectors(u32 bus, u32 dev, u32 addr, u32 len)
{
	spinor_erase_fn fn = row_fns(dev)->erase_sectors;
	return fn ? fn(bus, dev, addr, len) : SPINOR_STATUS_NOT_AVAILABLE;
}

u32 spinor_erase_blocks(u32 bus, u32 dev, u32 addr, u32 len)
{
	spinor_erase_fn fn = row_fns(dev)->erase_blocks;
	return fn ? fn(bus, dev, addr, len) : SPINOR_STATUS_NOT_AVAILABLE;
}

/* Returns a byte count, not a status code, so 0 also stands for a row that has no write slot yet. */
u32 spinor_write(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len)
{
	spinor_write_fn fn = row_fns(dev)->write;
	return fn ? fn(bus, dev, addr, buf, len) : 0;
}

u32 spinor_init(u32 bus, u32 dev, u32 half_sclk_per, u32 *jedec_id,
		u32 *totalsize_shift, u32 *sectorsize_shift, u32 *max_single,
		u32 *max_dual, u32 *max_quad, u32 (*timemark)(void),
		u32 (*elapsed)(u32 mark))
{
	u32 row = dev & SPINOR_ROW_MASK;
	struct spinor_fns *fns = &spinor_fn_tbl[row];
	struct spinor_attr *attr = &spinor_attr_tbl[row];
	const struct spinor_backend *be = spinor_backend_of(dev);
	const struct spinor_chip *chip;
	spinor_read_fn keep_read = fns->read;

	spinor_get_timemark = timemark;
	spinor_ns_elapsed_since = elapsed;

	fns->read_dual = NULL;
	fns->read_quad = NULL;
	fns->asyncread_trigger = NULL;
	fns->asyncread_done = NULL;

	if (!be ||
	    be->init(bus, dev, half_sclk_per, jedec_id) != SPINOR_STATUS_OK)
		return SPINOR_STATUS_ERROR;

	*fns = be->ops;
	fns->read = keep_read;

	chip = spinor_chip_of(*jedec_id);
	fns->read_dual = be->dual[chip->dual];
	fns->read_quad = be->quad[chip->quad];
	if (chip == &spinor_unknown_chip)
		fns->erase_sectors = NULL;

	*totalsize_shift = chip->totalsize_shift;
	*sectorsize_shift = chip->sectorsize_shift;
	*max_single = chip->max_single;
	*max_dual = chip->max_dual;
	*max_quad = chip->max_quad;
	attr->status_bytes = chip->status_bytes;
	if (chip->qe_bit != KEEP)
		attr->qe_bit = chip->qe_bit;
	if (chip->dual_opcode != KEEP)
		attr->dual_opcode = (u8)chip->dual_opcode;

	attr->inited = 1;
	return SPINOR_STATUS_OK;
}

u32 spinor_set_half_sclk_pers(u32 bus, u32 dev, u32 single, u32 dual, u32 quad)
{
	const struct spinor_backend *be = spinor_backend_of(dev);

	if (!spinor_attr_tbl[dev & SPINOR_ROW_MASK].inited || !be)
		return SPINOR_STATUS_ERROR;
	return be->set_half_sclk_pers(bus, dev, single, dual, quad);
}

u32 spinor_get_half_sclk_pers(u32 bus, u32 dev, u32 *single, u32 *dual,
			      u32 *quad)
{
	const struct spinor_backend *be = spinor_backend_of(dev);

	if (!spinor_attr_tbl[dev & SPINOR_ROW_MASK].inited || !be)
		return SPINOR_STATUS_ERROR;
	return be->get_half_sclk_pers(bus, dev, single, dual, quad);
}

/* Count advances once every 4 ns. */
u32 get_timemark(void)
{
	return read_c0_count();
}

u32 ns_elapsed_since(u32 mark)
{
	/* The unsigned difference survives a wrap of Count: mark 0xfffffff0 and count 0x10 give 0x20
	   ticks, 128 ns. The product wraps after 2^32 ns, about 4.29 s, so longer spans can't be
	   measured. */
	return (read_c0_count() - mark) * 4;
}

/* Busy wait; 0 returns after a single comparison. */
void spinor_ns_sleep(u32 ns)
{
	u32 mark = spinor_get_timemark();

	while (spinor_ns_elapsed_since(mark) < ns)
		;
}

/*
 * One erase command per unit from addr while below addr + len. The end is
 * computed in 64 bits so that a range ending at 4 GiB is erased rather
 * than taken for an empty one.
 */
u32 spinor_erase_range(u32 bus, u32 dev, u32 addr, u32 len, u32 unit,
		       u32 (*erase_one)(u32 bus, u32 dev, u32 addr))
{
	u64 a, end = (u64)addr + len;

	/* One test covers both values, which works only for a unit that is a power of two. With unit
	   4096, addr 0x3000 and len 0x800 are refused before anything is erased. */
	if ((addr | len) & (unit - 1))
		return SPINOR_STATUS_BAD_PARAM;
	/* A failure stops the loop with the earlier units already erased; len 0 sends no command and
	   returns OK. */
	for (a = addr; a < end; a += unit)
		if (erase_one(bus, dev, (u32)a) != SPINOR_STATUS_OK)
			return SPINOR_STATUS_ERROR;
	return SPINOR_STATUS_OK;
}

/* Program frames never cross a 256-byte page boundary. */
u32 spinor_write_pages(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len,
		       u32 (*write_page)(u32 bus, u32 dev, u32 addr,
					 const u8 *buf, u32 len))
{
	u32 off = 0, n;

	while (off < len) {
		n = 256 - ((addr + off) & 0xff);
		if (n > len - off)
			n = len - off;
		if (write_page(bus, dev, addr + off, buf + off, n) !=
		    SPINOR_STATUS_OK)
			return off;
		off += n;
	}
	return len;
}

struct spinor_seq {
	u32 wake_ns; /* 0: no wake-up commands */
	int cont_dual, cont_quad;
};

static const struct spinor_seq spinor_seqs[SPINOR_SEQ_COUNT] = {
	[SPINOR_SEQ_S25FL0XXP] = {30000, 1, 1},
	[SPINOR_SEQ_MX25L1635D] = {0, 0, 1},
	[SPINOR_SEQ_W25Q16BV] = {2000, 1, 1},
};

static u32 spinor_seq_cleanup(const struct spinor_seq_ops *ops, u32 bus,
			      u32 dev, struct spinor_attr *attr, u32 done)
{
	u32 status;

	if (ops->quad_disable(bus, dev, &status) != SPINOR_STATUS_OK)
		done = 0;
	ops->set_lines(bus, dev, SPINOR_IO_SINGLE);
	attr->io_mode = SPINOR_IO_SINGLE;
	return done;
}

/*
 * The dual and quad read sequences: switch the chip and the back end to
 * the width, wake the chip where its type needs it, then read in frames;
 * with continuous-read mode only the first frame carries the opcode and
 * the last one's mode byte takes the chip out of that mode.
 */
u32 spinor_seq_read(const struct spinor_seq_ops *ops, enum spinor_seq_chip chip,
		    int quad, u32 bus, u32 dev, u8 *buf, u32 addr, u32 len)
{
	const struct spinor_seq *seq = &spinor_seqs[chip];
	struct spinor_attr *attr;
	u32 status, off, n, frame = quad ? ops->frame4 : ops->frame2;
	int cont = quad ? seq->cont_quad : seq->cont_dual;

	if (quad && ops->quad_first_cs_only && dev != 0)
		return 0;
	attr = &spinor_attr_tbl[dev & SPINOR_ROW_MASK];

	if (quad) {
		if (attr->io_mode != SPINOR_IO_QUAD) {
			if (ops->quad_enable(bus, dev, &status) !=
			    SPINOR_STATUS_OK)
				return 0;
			ops->set_lines(bus, dev, SPINOR_IO_QUAD);
			attr->io_mode = SPINOR_IO_QUAD;
		}
	} else if (attr->io_mode == SPINOR_IO_QUAD) {
		if (ops->quad_disable(bus, dev, &status) != SPINOR_STATUS_OK)
			return 0;
		attr->io_mode = SPINOR_IO_DUAL;
	} else if (attr->io_mode == SPINOR_IO_SINGLE) {
		ops->set_lines(bus, dev, SPINOR_IO_DUAL);
		attr->io_mode = SPINOR_IO_DUAL;
	}
	if (ops->sync_lines)
		ops->sync_lines(bus, dev, attr->io_mode);

	if (seq->wake_ns) {
		if (ops->release_from_dp(bus, dev) != SPINOR_STATUS_OK ||
		    ops->high_perf_mode(bus, dev) != SPINOR_STATUS_OK)
			return spinor_seq_cleanup(ops, bus, dev, attr, 0);
		spinor_ns_sleep(seq->wake_ns);
	}
	if (len == 0)
		return 0;

	for (off = 0; off < len; off += n) {
		u8 not_first = cont && off != 0;
		u8 more = cont && len - off > frame;
		u32 r;

		n = len - off < frame ? len - off : frame;
		r = quad ? ops->read4(bus, dev, addr + off, buf + off, n,
				      not_first, more)
			 : ops->read2(bus, dev, addr + off, buf + off, n,
				      not_first, more);
		if (r != SPINOR_STATUS_OK)
			return spinor_seq_cleanup(ops, bus, dev, attr, off);
	}
	return len;
}
