/*
 * HDMI-CEC in standby: wakes the box on the messages that ask it to come
 * on, answers the TV's physical-address and power-status queries, and
 * refuses every other message addressed to it with Feature Abort. One
 * status look per pass; it never waits for the bus.
 */
#include "binout.h"

#define CEC_STATUS    0x11804u /* read: status, write: command */
#define CEC_PRESCALER 0x1180cu
#define CEC_TIME      0x11810u
#define CEC_TX_HEADER 0x1183cu
#define CEC_TX_DATA   0x11840u
#define CEC_RX	      0x11860u
/* One header word followed by eight words of two data bytes each, enough for CEC_MAX_BYTES. */
#define CEC_RX_WORDS  9
#define CEC_MAX_BYTES 16

#define ST_TX_BUSY    0x00000001u
#define ST_TX_HOLD    0x00000002u
#define ST_RX	      0x10000000u
#define ST_TX_DONE    0x20000000u
#define ST_RX_EXTRA   0x40000000u
#define ST_ACKED      0x80000000u
#define TX_RESULT(st) (((st) >> 24) & 0xf)

#define TX_ARBITRATION 7
#define TX_RETRIES     5
#define HOLD_TIME      388800u

#define LA_BROADCAST 15
#define LA_TV	     0
#define LA_NONE	     15

#define OP_FEATURE_ABORT     0x00u
#define OP_PLAY		     0x41u
#define OP_USER_PRESSED	     0x44u
#define OP_ROUTING_CHANGE    0x80u
#define OP_GIVE_PA	     0x83u
#define OP_REPORT_PA	     0x84u
#define OP_SET_STREAM_PATH   0x86u
#define OP_GIVE_POWER_STATUS 0x8fu
#define OP_REPORT_POWER	     0x90u

#define PLAY_FORWARD	  0x24u
#define UI_POWER	  0x40u
#define POWER_STANDBY	  0x01u
#define DEVICE_PLAYBACK	  0x04u
#define ABORT_NOT_IN_MODE 0x01u

/* n counts data bytes without the header, so a bare poll has n = 0. Bytes of data beyond n may be
   unset. */
struct cec_frame {
	u32 initiator, destination, n;
	u8 data[CEC_MAX_BYTES];
};

/* State kept between passes. report_pa, report_power and abort each queue one reply, and transmit
   sends nothing unless pending is set. failed lasts from a transmit error until the next send. */
static struct {
	u8 pending, failed, report_pa, report_power, abort, abort_opcode;
	u32 retries;
	/* Starts as LA_NONE because 0 is the TV's own address. */
	u32 reply_to;
	struct cec_frame last; /* the frame this responder sent last */
} cec = {.reply_to = LA_NONE};

/* Microseconds in prescaled system-clock cycles, rounded. */
static u32 cec_time(u32 sysclk, u32 us)
{
	/* Cycles per millisecond. With sysclk at 150 MHz and a prescaler reading of 299, u is 150000 /
	   300 = 500, so 9600 us gives 4800. */
	u32 u = (sysclk / 1000) / (binout_rd32(CEC_PRESCALER) + 1);

	return (u * us + 500) / 1000;
}

static void cec_command(u32 bit)
{
	binout_wr32(CEC_STATUS, bit);
}

static void read_frame(struct cec_frame *f)
{
	u32 rx[CEC_RX_WORDS];
	u32 k, word, shift;

	for (k = 0; k < CEC_RX_WORDS; k++)
		rx[k] = binout_rd32(CEC_RX + 4 * k);
	f->initiator = (rx[0] >> 4) & 0xf;
	f->destination = rx[0] & 0xf;
	f->n = 0;
	f->data[0] = 0;
	/* Bit 8 marks the header as the last block, so no data follows. */
	if (rx[0] & 0x100)
		return;
	for (k = 0; k < CEC_MAX_BYTES; k++) {
		word = rx[1 + k / 2];
		/* Even bytes sit in bits 7..0 with their end flag in bit 8, odd bytes in bits 23..16 with
		   the flag in bit 24. Without a flag the frame counts as 16 bytes. */
		shift = 16 * (k % 2);
		f->data[k] = (u8)(word >> shift);
		if (word & (0x100u << shift)) {
			f->n = k + 1;
			return;
		}
	}
	f->n = CEC_MAX_BYTES;
}

/* Byte k of the word holds digit k of a.b.c.d. */
static u32 address_word(u8 hi, u8 lo)
{
	return (u32)(hi >> 4) | (u32)(hi & 0xf) << 8 | (u32)(lo >> 4) << 16 |
	       (u32)(lo & 0xf) << 24;
}

static void send(const struct cec_frame *f, u32 la)
{
	u32 k, word = 0;

	/* The counter stops at 0: wrapping would make every later error
	 * retry for ever. */
	if (cec.retries)
		cec.retries--;
	cec.failed = 0;
	for (k = 0; k < f->n; k++) {
		word |= (u32)f->data[k] << (16 * (k % 2));
		if (k == f->n - 1)
			word |= 0x100u << (16 * (k % 2));
		if (k % 2 || k == f->n - 1) {
			binout_wr32(CEC_TX_DATA + 4 * (k / 2), word);
			word = 0;
		}
	}
	binout_wr32(CEC_TX_HEADER, (la & 0xf) << 4 | f->destination);
	/* Written last, once data and header are loaded. The length is ten bits per block, header
	   included: four data bytes give 50 << 8 | 1 = 0x3201. */
	binout_wr32(CEC_STATUS, ((f->n + 1) * 10) << 8 | 1);
	/* A retry passes cec.last itself, which needs no copy. */
	if (f != &cec.last)
		binout_memcpy(&cec.last, f, sizeof(*f));
}

static void send_message(u32 la, u32 destination, u8 b0, u8 b1, u8 b2, u8 b3,
			 u32 n)
{
	struct cec_frame f;

	f.destination = destination;
	f.initiator = la & 0xf;
	f.n = n;
	f.data[0] = b0;
	f.data[1] = b1;
	f.data[2] = b2;
	f.data[3] = b3;
	send(&f, la);
}

static void transmission_done(u32 st, u32 sysclk)
{
	u32 r = TX_RESULT(st);

	/* Lost arbitration reloads the retry counter, the only place that does. Each send takes one
	   off, so up to five sends follow before a further error drops the message. */
	if (cec.pending && r == TX_ARBITRATION) {
		cec.retries = TX_RETRIES;
		cec.failed = 1;
		cec_command(ST_ACKED);
	} else if (cec.pending && r != 0) {
		cec.failed = 1;
		if (cec.retries) {
			binout_wr32(CEC_TIME, cec_time(sysclk, 9600));
		} else {
			cec.pending = 0;
			binout_wr32(CEC_TIME, cec_time(sysclk, 14400));
		}
	}
	cec_command(ST_TX_DONE);
}

static void ask_abort(const struct cec_frame *f)
{
	cec.abort = 1;
	cec.abort_opcode = f->n ? f->data[0] : 0;
	cec.reply_to = f->initiator;
	cec.pending = 1;
}

static u32 decide(const struct cec_frame *f, u32 pa, u32 la)
{
	int to_me = f->destination == (la & 0xf);
	int broadcast = f->destination == LA_BROADCAST;
	u8 op = f->n ? f->data[0] : 0;

	if (f->n >= 2) {
		if (op == OP_PLAY && f->initiator != LA_BROADCAST && to_me &&
		    f->data[1] == PLAY_FORWARD)
			return WOKE_CEC;
		/* Bytes 1 and 2 hold the old route and 3 and 4 the new one; only the new one decides. */
		if (f->n >= 5 && op == OP_ROUTING_CHANGE && broadcast)
			return address_word(f->data[3], f->data[4]) == pa
				       ? WOKE_CEC
				       : 0;
		if (op == OP_USER_PRESSED && to_me && f->data[1] == UI_POWER)
			return WOKE_CEC;
		if (f->n >= 3 && op == OP_SET_STREAM_PATH &&
		    f->initiator == LA_TV) {
			if (broadcast)
				return address_word(f->data[1], f->data[2]) ==
						       pa
					       ? WOKE_CEC
					       : 0;
			goto refuse;
		}
	}
	if (op == OP_GIVE_PA && f->n) {
		/* A broadcast query matches no later opcode test and ends at refuse, which answers only
		   messages addressed to la. */
		if (broadcast)
			goto power_status;
		if (to_me) {
			cec.report_pa = 1;
			cec.pending = 1;
		}
		return 0;
	}
power_status:
	if (op == OP_GIVE_POWER_STATUS && f->n) {
		if (f->initiator == LA_BROADCAST)
			goto refuse;
		if (to_me) {
			cec.report_power = 1;
			cec.reply_to = f->initiator;
			cec.pending = 1;
		}
		return 0;
	}
refuse:
	/* Broadcasts must not be answered with Feature Abort, hence the test. */
	if (to_me)
		ask_abort(f);
	return 0;
}

static void transmit(u32 st, u32 pa, u32 la)
{
	if (st & ST_TX_HOLD) {
		binout_wr32(CEC_TIME, HOLD_TIME);
		return;
	}
	if ((st & ST_TX_BUSY) || !cec.pending)
		return;
	/* One message goes out per pass, new replies ahead of a retry. Each flag is cleared before its
	   send, so a failed reply is repeated from cec.last. */
	if (cec.report_pa) {
		cec.report_pa = 0;
		send_message(la, LA_BROADCAST, OP_REPORT_PA,
			     (u8)((pa & 0xf) << 4 | ((pa >> 8) & 0xf)),
			     (u8)(((pa >> 16) & 0xf) << 4 | ((pa >> 24) & 0xf)),
			     DEVICE_PLAYBACK, 4);
	} else if (cec.report_power && cec.reply_to != LA_NONE) {
		cec.report_power = 0;
		send_message(la, cec.reply_to, OP_REPORT_POWER, POWER_STANDBY,
			     0, 0, 2);
		cec.reply_to = LA_NONE;
	} else if (cec.abort) {
		cec.abort = 0;
		send_message(la, cec.reply_to, OP_FEATURE_ABORT,
			     cec.abort_opcode, ABORT_NOT_IN_MODE, 0, 3);
		cec.reply_to = LA_NONE;
	} else if (cec.retries) {
		/* A retry sends the frame that failed: ours, not one that
		 * was just received. */
		send(&cec.last, la);
	}
}

u32 binout_cec_poll(u32 pa, u32 la, u32 sysclk)
{
	struct cec_frame rx;
	/* The whole pass works from this one reading, so transmit judges busy and hold as they were on
	   entry. */
	u32 st = binout_rd32(CEC_STATUS);
	u32 result = 0;

	/* Must precede the ST_ACKED test: it sets failed, which keeps an unsuccessful message pending. */
	if (st & ST_TX_DONE)
		transmission_done(st, sysclk);
	if (st & ST_ACKED) {
		if (!cec.failed) {
			cec.pending = 0;
			binout_wr32(CEC_TIME, cec_time(sysclk, 20400));
		}
		cec_command(ST_ACKED);
	}
	if (st & ST_RX) {
		read_frame(&rx);
		cec_command(ST_RX);
		if (st & ST_RX_EXTRA)
			cec_command(ST_RX_EXTRA);
		result = decide(&rx, pa, la);
	}
	/* Runs after decide, so a query can be answered in the pass that received it. */
	transmit(st, pa, la);
	return result;
}
