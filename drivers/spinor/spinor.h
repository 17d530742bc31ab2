#ifndef _SPINOR_H
#define _SPINOR_H

/*
 * SPI NOR flash driver: the types shared by the character-device front
 * end, the flash core and the three hardware back ends.
 */

#include <linux/types.h>

/* Status codes of the internal operations (never errno values). */
#define SPINOR_STATUS_OK	    6
#define SPINOR_STATUS_ERROR	    9
#define SPINOR_STATUS_TOO_LONG	    14
#define SPINOR_STATUS_BAD_PARAM	    15
#define SPINOR_STATUS_NOT_AVAILABLE 19
#define SPINOR_STATUS_BUSY	    167

/* Device id: bit 31 GPIO back end, else bit 30 peripheral-bus host,
 * else the CPU SPI controller; bits 29..0 the table row. */
#define SPINOR_DEV_GPIO 0x80000000u
#define SPINOR_DEV_HOST 0x40000000u
#define SPINOR_ROW_MASK 0x3fffffffu
#define SPINOR_ROWS	9

/* Data-line modes (io_mode). */
#define SPINOR_IO_SINGLE 0
#define SPINOR_IO_DUAL	 1
#define SPINOR_IO_QUAD	 2

typedef u32 (*spinor_read_fn)(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len);
typedef u32 (*spinor_trigger_fn)(u32 bus, u32 dev, u8 addr, u32 len);
typedef u32 (*spinor_done_fn)(u32 bus, u32 dev, u8 *buf, u32 len);
typedef u32 (*spinor_allerase_fn)(u32 bus, u32 dev);
typedef u32 (*spinor_erase_fn)(u32 bus, u32 dev, u32 addr, u32 len);
typedef u32 (*spinor_write_fn)(u32 bus, u32 dev, u32 addr, const u8 *buf,
			       u32 len);

/* One row of spinor_fn_tbl: the nine operation slots in column order. */
struct spinor_fns {
	spinor_read_fn read;
	spinor_read_fn read_dual;
	spinor_read_fn read_quad;
	spinor_trigger_fn asyncread_trigger;
	spinor_done_fn asyncread_done;
	spinor_allerase_fn allerase;
	spinor_erase_fn erase_sectors;
	spinor_erase_fn erase_blocks;
	spinor_write_fn write;
};

struct spinor_attr {
	u32 half_sclk_single;
	u32 half_sclk_dual;
	u32 half_sclk_quad;
	u32 cs;
	u32 io_mode;
	u32 status_bytes;
	u32 qe_bit;
	u8 inited;
	u8 dual_opcode;
	u8 quad_opcode;
};

extern struct spinor_fns spinor_fn_tbl[SPINOR_ROWS];
extern struct spinor_attr spinor_attr_tbl[SPINOR_ROWS];
extern u32 (*spinor_get_timemark)(void);
extern u32 (*spinor_ns_elapsed_since)(u32 mark);

/* The chip types that have their own read sequences. */
enum spinor_seq_chip {
	SPINOR_SEQ_NONE,
	SPINOR_SEQ_S25FL0XXP,
	SPINOR_SEQ_MX25L1635D,
	SPINOR_SEQ_W25Q16BV,
	SPINOR_SEQ_COUNT
};

/* What a back end offers the probe. */
struct spinor_backend {
	u32 (*init)(u32 bus, u32 dev, u32 half_sclk_per, u32 *jedec_id);
	u32 (*set_half_sclk_pers)(u32 bus, u32 dev, u32 single, u32 dual,
				  u32 quad);
	u32 (*get_half_sclk_pers)(u32 bus, u32 dev, u32 *single, u32 *dual,
				  u32 *quad);
	struct spinor_fns ops;		       /* columns 3 to 8 */
	spinor_read_fn dual[SPINOR_SEQ_COUNT]; /* column 1 by chip type */
	spinor_read_fn quad[SPINOR_SEQ_COUNT]; /* column 2 by chip type */
};

/* How a back end carries out the steps of the read-sequence family. */
struct spinor_seq_ops {
	u32 (*quad_enable)(u32 bus, u32 dev, u32 *status);
	u32 (*quad_disable)(u32 bus, u32 dev, u32 *status);
	/* sets the back end up for the data lines of an io_mode */
	void (*set_lines)(u32 bus, u32 dev, u32 io_mode);
	/* optional: re-applies io_mode's lines where another row may have
	 * changed a setting that the rows share */
	void (*sync_lines)(u32 bus, u32 dev, u32 io_mode);
	u32 (*release_from_dp)(u32 bus, u32 dev);
	u32 (*high_perf_mode)(u32 bus, u32 dev);
	u32 (*read2)(u32 bus, u32 dev, u32 addr, u8 *buf, u32 len, u8 not_first,
		     u8 more);
	u32 (*read4)(u32 bus, u32 dev, u32 addr, u8 *buf, u32 len, u8 not_first,
		     u8 more);
	u32 frame2, frame4;	/* data bytes per dual and quad frame */
	int quad_first_cs_only; /* quad reads serve device 0 only */
};

/* flash core (spinor.c) */
u32 spinor_read(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len);
u32 spinor_read_dual(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len);
u32 spinor_read_quad(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len);
u32 spinor_asyncread_trigger(u32 bus, u32 dev, u32 addr, u32 len);
u32 spinor_asyncread_done(u32 bus, u32 dev, u8 *buf, u32 len);
u32 spinor_allerase(u32 bus, u32 dev);
u32 spinor_erase_sectors(u32 bus, u32 dev, u32 addr, u32 len);
u32 spinor_erase_blocks(u32 bus, u32 dev, u32 addr, u32 len);
u32 spinor_write(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len);
u32 spinor_init(u32 bus, u32 dev, u32 half_sclk_per, u32 *jedec_id,
		u32 *totalsize_shift, u32 *sectorsize_shift, u32 *max_single,
		u32 *max_dual, u32 *max_quad, u32 (*timemark)(void),
		u32 (*elapsed)(u32 mark));
u32 spinor_set_half_sclk_pers(u32 bus, u32 dev, u32 single, u32 dual, u32 quad);
u32 spinor_get_half_sclk_pers(u32 bus, u32 dev, u32 *single, u32 *dual,
			      u32 *quad);
void spinor_ns_sleep(u32 ns);
u32 get_timemark(void);
u32 ns_elapsed_since(u32 mark);

/* command-set algorithms shared by the back ends */
u32 spinor_erase_range(u32 bus, u32 dev, u32 addr, u32 len, u32 unit,
		       u32 (*erase_one)(u32 bus, u32 dev, u32 addr));
u32 spinor_write_pages(u32 bus, u32 dev, u32 addr, const u8 *buf, u32 len,
		       u32 (*write_page)(u32 bus, u32 dev, u32 addr,
					 const u8 *buf, u32 len));
u32 spinor_seq_read(const struct spinor_seq_ops *ops, enum spinor_seq_chip chip,
		    int quad, u32 bus, u32 dev, u8 *buf, u32 addr, u32 len);

/* CPU SPI controller back end (spinor_cpu.c) */
extern const struct spinor_backend spinor_cpu_backend;
extern u32 CPUSPI_REG_CMD_BUSY;
u32 spinor_cpu_init(u32 bus, u32 dev, u32 half_sclk_per, u32 *jedec_id);
u32 spinor_cpu_read(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len);

/* peripheral-bus SPI host back end (spinor_host.c) */
extern const struct spinor_backend spinor_host_backend;
u32 spinor_host_read(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len);

/* GPIO bit-bang back end (spinor_gpio.c) */
extern const struct spinor_backend spinor_gpio_backend;
u32 spinor_gpio_read(u32 bus, u32 dev, u8 *buf, u32 addr, u32 len);

#endif
