/*
 * The switch itself: DRAM into self-refresh, the clock request to the
 * other processor, then the new DRAM timing (an ordinary switch) or the
 * wake loop and the old clocks again (a standby), and DRAM back out.
 */
#include "binout.h"

/* Message queue descriptor, written by the other processor. */
#define Q_BASE	   0x00u
#define Q_SIZE	   0x04u
#define Q_READ	   0x08u
#define Q_WRITE	   0x0cu
#define Q_POSTED   0x14u
#define Q_SLOT	   0x18u
#define Q_CONSUMER 0x1cu
#define DOORBELL   0x10u

#define MSG_CLOCK_REQUEST 0x20u
#define MSG_CLOCK_DONE	  0x21u

#define Q_DONE	     6
#define Q_AGAIN	     7
#define Q_TOO_LONG   1
#define Q_UNEXPECTED 4

#define REFRESH_LEAVE  0u
#define REFRESH_ENTER  1u
#define REFRESH_RELOAD 2u
#define REFRESH_DDR3   3u

static const u32 doorbells[3] = {0x6e010u, 0xee010u, 0xfe010u};

static u32 blk(u32 block, u32 off)
{
	return binout_rd32(block + off);
}

static int dram_in_use(u32 k)
{
	return (binout_rd32(DRAM_BASE(k) + DRAM_CONFIG) & 0xf) != 0;
}

/* Posts one message of len bytes into the ring without waiting. The write index advances by a
   whole slot however short the message is, so len may be at most the slot size. */
static int queue_post(u32 q, const u32 *msg, u32 len)
{
	u32 slot = binout_rd32(q + Q_SLOT);
	u32 size = binout_rd32(q + Q_SIZE);
	u32 r = binout_rd32(q + Q_READ);
	u32 w = binout_rd32(q + Q_WRITE);
	u32 base = binout_rd32(q + Q_BASE);
	u32 room, i, consumer;

	if (slot < len)
		return Q_TOO_LONG;
	/* Free space is counted only up to the end of the ring, so a message does not wrap inside
	   itself. One byte is held back where filling up would make w equal r, which means empty. With
	   size 0x80, slot 0x10, r 0 and w 0x70, room is 0xf and the last slot stays unused. */
	if (w < r)
		room = r - 1 - w;
	else if (r == 0)
		room = size - 1 - w;
	else
		room = size - w;
	if (room < slot)
		return Q_AGAIN;
	for (i = 0; i < len / 4; i++)
		binout_bus_wr32(base + w + 4 * i, msg[i]);
	w += slot;
	if (w >= size)
		w -= size;
	/* The index moves only after the words are stored, because it is what tells the reader that
	   the slot is complete. */
	binout_wr32(q + Q_WRITE, w);
	binout_wr32(q + Q_POSTED, 1);
	consumer = binout_rd32(q + Q_CONSUMER);
	/* A consumer number outside the table rings no doorbell, but the message stays posted. */
	if (consumer < 3)
		binout_wr32(doorbells[consumer], DOORBELL);
	return Q_DONE;
}

static int queue_take(u32 q, u32 *msg, u32 len)
{
	u32 slot = binout_rd32(q + Q_SLOT);
	u32 size = binout_rd32(q + Q_SIZE);
	u32 r = binout_rd32(q + Q_READ);
	u32 w = binout_rd32(q + Q_WRITE);
	u32 base = binout_rd32(q + Q_BASE);
	u32 avail, i;

	if (slot < len)
		return Q_TOO_LONG;
	/* When the writer has wrapped, only the part up to the end of the ring counts; the rest is
	   seen once r is back at 0. Equal indexes give 0 and so Q_AGAIN. */
	avail = w >= r ? w - r : size - r;
	if (avail < slot)
		return Q_AGAIN;
	for (i = 0; i < len / 4; i++)
		msg[i] = binout_bus_rd32(base + r + 4 * i);
	r += slot;
	if (r >= size)
		r -= size;
	/* Moving the read index gives the slot back to the writer, so it must follow the copy. */
	binout_wr32(q + Q_READ, r);
	return Q_DONE;
}

/* A wrong reply is consumed as well, since queue_take has already moved the read index when the
   value is checked. */
static int take_reply(u32 *reply)
{
	int st = queue_take(REPLY_QUEUE, reply, 4);

	if (st == Q_DONE && *reply != MSG_CLOCK_DONE)
		return Q_UNEXPECTED;
	return st;
}

/* Returns 0 once the other processor confirms, or -1. A full request queue fails at once, while an
   empty reply queue is polled with no time limit. */
int binout_switch_clock(u32 pll, u32 mux)
{
	u32 msg[3];
	u32 reply = 0;
	int st;

	msg[0] = MSG_CLOCK_REQUEST;
	msg[1] = pll;
	msg[2] = mux & MUX_MASK;
	if (queue_post(REQUEST_QUEUE, msg, sizeof(msg)) != Q_DONE)
		return -1;
	/* Nothing else can run until the other processor answers. */
	do
		st = take_reply(&reply);
	while (st == Q_AGAIN);
	return st == Q_DONE ? 0 : -1;
}

static void write_words(u32 reg, u32 block, u32 off, u32 n)
{
	u32 i;

	for (i = 0; i < n; i++)
		binout_wr32(reg + 4 * i, blk(block, off + 4 * i));
}

void binout_dram_setup(u32 block)
{
	u32 k, base, w0;

	for (k = 0; k < DRAM_CONTROLLERS; k++) {
		base = DRAM_BASE(k);
		w0 = blk(block, BLOCK_DRAM_CTL + 12 * k);
		if (!dram_in_use(k))
			continue;
		/* Three zero words mean the block carries no timing for this controller, so its registers
		   are left alone. */
		if (w0 == 0 && blk(block, BLOCK_DRAM_CTL + 12 * k + 4) == 0 &&
		    blk(block, BLOCK_DRAM_CTL + 12 * k + 8) == 0)
			continue;
		/* The top four bits stay as the controller has them. A register of 0xa0001234 and a w0 of
		   0x01234567 give 0xa1234567. */
		binout_wr32(base, (binout_rd32(base) & 0xf0000000u) |
					  (w0 & 0x0fffffffu));
		write_words(base + 0x04, block, BLOCK_DRAM_CTL + 12 * k + 4, 2);
		write_words(base + 0x40, block, BLOCK_DRAM_40 + 32 * k, 8);
		write_words(base + 0x60, block, BLOCK_DRAM_60 + 20 * k, 5);
	}
}

/* Returns a bit for each controller that leave_self_refresh must bring back. With a nonzero
   actions word the controllers get the other command, without a wait and without a mark. */
static u32 enter_self_refresh(u32 block)
{
	u32 k, base, marks = 0;
	u32 actions = blk(block, BLOCK_ACTIONS);

	for (k = 0; k < DRAM_CONTROLLERS; k++) {
		base = DRAM_BASE(k);
		if (!dram_in_use(k))
			continue;
		if (actions) {
			binout_wr32(base + DRAM_REFRESH, REFRESH_DDR3);
			continue;
		}
		binout_wr32(base + DRAM_REFRESH, REFRESH_ENTER);
		/* The clock request follows soon after, so the controller must report self-refresh before
		   the code goes on. */
		while (!(binout_rd32(base + DRAM_STATUS) & DRAM_IN_REFRESH))
			;
		marks |= 1u << k;
	}
	binout_wr32(block + BLOCK_REFRESH_MARKS, marks);
	return marks;
}

/* Commands every marked controller first and waits in a second pass, so that their exits overlap. */
static void leave_self_refresh(u32 marks)
{
	u32 k;

	for (k = 0; k < DRAM_CONTROLLERS; k++)
		if (marks & (1u << k))
			binout_wr32(DRAM_BASE(k) + DRAM_REFRESH, REFRESH_LEAVE);
	for (k = 0; k < DRAM_CONTROLLERS; k++)
		if (marks & (1u << k))
			while (binout_rd32(DRAM_BASE(k) + DRAM_STATUS) &
			       DRAM_IN_REFRESH)
				;
}

/* Called by the entry once the program runs from its locked lines. */
void binout_run(u32 block)
{
	u32 marks = 0, k;
	u32 refresh = blk(block, BLOCK_DRAM_FLAG);

	if (refresh)
		marks = enter_self_refresh(block);
	/* Saved before the request, because a standby returns to these values after the wake loop. */
	binout_wr32(block + BLOCK_SAVED_PLL, binout_rd32(REG_SYS_PLL));
	binout_wr32(block + BLOCK_SAVED_MUX, binout_rd32(REG_MUX) & MUX_MASK);
	binout_switch_clock(blk(block, BLOCK_PLL1), blk(block, BLOCK_MUX));
	if (blk(block, BLOCK_STANDBY)) {
		binout_wr32(block + BLOCK_RESULT, binout_standby_loop(block));
		binout_switch_clock(blk(block, BLOCK_SAVED_PLL),
				    blk(block, BLOCK_SAVED_MUX));
	} else {
		binout_wr32(block + BLOCK_RESULT, 0);
		if (!refresh)
			return;
		/* The reload command and the new timing both go out while the marked controllers are still
		   in self-refresh; they leave it only at the end. */
		for (k = 0; k < DRAM_CONTROLLERS; k++)
			if (marks & (1u << k))
				binout_wr32(DRAM_BASE(k) + DRAM_REFRESH,
					    REFRESH_RELOAD);
		binout_dram_setup(block);
	}
	leave_self_refresh(marks);
}
