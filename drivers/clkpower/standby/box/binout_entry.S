/*
 * The program's entry and its MIPS32 support routines. The engine calls
 * the entry at its uncached address with interrupts off; the entry locks
 * the image into both caches, goes on at the cached address, moves the
 * stack to local RAM and runs the switch. Everything else is MIPS16e.
 */
	.set	noreorder
	.set	nomips16
	.set	noat

#define BLOCK		0xa0060600	/* binout_params */
#define BLOCK_PHYS	0x60600
#define CALLER_SP	0x1f8
#define SCRATCH		0xa0060800	/* cleared at entry, 256 bytes */
#define LOCK_BEGIN	0x84000440
#define LOCK_END	0x840030a0
#define LINE		32
#define FRAME		48

	.section .text.entry, "ax", @progbits

	.globl	binout_entry
	.type	binout_entry, @function
	.ent	binout_entry
binout_entry:
	addiu	$sp, $sp, -FRAME
	sw	$31, 44($sp)
	sw	$30, 40($sp)
	sw	$28, 36($sp)
	sw	$23, 32($sp)
	sw	$22, 28($sp)
	sw	$21, 24($sp)
	sw	$20, 20($sp)
	sw	$19, 16($sp)
	sw	$18, 12($sp)
	sw	$17, 8($sp)
	sw	$16, 4($sp)
	li	$16, BLOCK
	sw	$sp, CALLER_SP($16)

	li	$8, SCRATCH
	addiu	$9, $8, 0x100
1:	sw	$0, 0($8)
	addiu	$8, $8, 4
	bne	$8, $9, 1b
	nop
	move	$sp, $16

	li	$8, LOCK_BEGIN
	li	$9, LOCK_END
2:	cache	0x1c, 0($8)		/* fetch and lock, instruction */
	cache	0x1d, 0($8)		/* fetch and lock, data */
	synci	0($8)
	addiu	$8, $8, LINE
	bne	$8, $9, 2b
	nop
	la	$25, 3f
	jr.hb	$25
	nop

3:	li	$4, BLOCK_PHYS
	jalx	binout_run
	nop

	li	$16, BLOCK
	lw	$sp, CALLER_SP($16)
	lw	$16, 4($sp)
	lw	$17, 8($sp)
	lw	$18, 12($sp)
	lw	$19, 16($sp)
	lw	$20, 20($sp)
	lw	$21, 24($sp)
	lw	$22, 28($sp)
	lw	$23, 32($sp)
	lw	$28, 36($sp)
	lw	$30, 40($sp)
	lw	$31, 44($sp)
	addiu	$sp, $sp, FRAME
	jr	$31
	move	$2, $0
	.end	binout_entry
	.size	binout_entry, . - binout_entry

	.globl	binout_sync
	.type	binout_sync, @function
	.ent	binout_sync
binout_sync:
	sync
	jr	$31
	nop
	.end	binout_sync
	.size	binout_sync, . - binout_sync

/* A dummy uncached read after the sync: the store has reached the bus. */
	.globl	binout_sync_read
	.type	binout_sync_read, @function
	.ent	binout_sync_read
binout_sync_read:
	sync
	lui	$8, %hi(BLOCK)
	lw	$8, %lo(BLOCK)($8)
	jr	$31
	nop
	.end	binout_sync_read
	.size	binout_sync_read, . - binout_sync_read

	.globl	binout_read_count
	.type	binout_read_count, @function
	.ent	binout_read_count
binout_read_count:
	mfc0	$2, $9
	jr	$31
	nop
	.end	binout_read_count
	.size	binout_read_count, . - binout_read_count
