/*
 * Universal IR in standby: the two receiver blocks record raw pulse
 * durations; this decodes them as NEC, RC5 or RC6 and matches the key
 * against the IR table as the hardware receivers' codes are matched.
 */
#include "binout.h"

#define UIR_STATUS 0x04u
#define UIR_COUNTS 0x14u
#define UIR_FILL_0 0x1cu
#define UIR_FILL_1 0x20u
#define UIR_BANK_1 0x80u
#define UIR_BLOCKS 2

#define ST_ENABLED  0x00000001u
#define ST_FRAME    0xe0000000u
#define ST_DISCARD  0x60000000u
#define ST_ORDER_10 (1u << 20)
#define ST_ORDER_01 (1u << 21)
#define ST_BANK0    (1u << 22)
#define ST_BANK1    (1u << 23)
#define ST_ONLY_0   (1u << 24)
#define ST_ONLY_1   (1u << 25)

/* Pulse windows in microseconds; a count of half the system clock lies
 * in [a, b] when a * u <= 976 * count <= b * u, u = (sysclk / 2) >> 10. */
struct window {
	u32 lo, hi;
};

static const struct window nec_leader_mark = {8750, 9250};
static const struct window nec_leader_space = {4350, 4650};
static const struct window nec_repeat_space = {2100, 2400};
static const struct window nec_short = {410, 710};
static const struct window nec_long = {1540, 1840};
static const struct window rc5_unit[2] = {{667, 1111}, {1334, 2222}};
static const struct window rc6_leader_mark = {2414, 2914};
static const struct window rc6_leader_space = {738, 1038};
static const struct window rc6_unit[3] = {
	{294, 594}, {738, 1038}, {1182, 1482}};

static const u32 uir_blocks[UIR_BLOCKS][2] = {
	{0x10800u, 0x11000u},
	{0x10880u, 0x11400u},
};

static u32 pulses[UIR_PULSE_WORDS];
static struct uir_record record;

/* The products are taken in 64 bits: a long pulse must not wrap into a
 * window. */
static int within(u32 count, u32 u, const struct window *w)
{
	u64 scaled = (u64)count * 976u;

	return (u64)w->lo * u <= scaled && scaled <= (u64)w->hi * u;
}

/* Units (1 to max) of a Manchester pulse, or 0 when it fits no window. */
static u32 units(u32 count, u32 u, const struct window *table, u32 max)
{
	u32 i;

	for (i = 0; i < max; i++)
		if (within(count, u, &table[i]))
			return i + 1;
	return 0;
}

static int decode_nec(const u32 *p, u32 count, u32 u, struct uir_record *rec)
{
	u32 k, mark, space, key = 0, bits = 0;
	int leader = 0;

	for (k = 0; k < count; k += 2) {
		mark = p[k];
		space = k + 1 < count ? p[k + 1] : 0;
		if (within(mark, u, &nec_leader_mark) &&
		    within(space, u, &nec_leader_space)) {
			leader = 1;
		} else if (within(mark, u, &nec_leader_mark) &&
			   within(space, u, &nec_repeat_space)) {
			/* a repeat: no key */
		} else if (within(mark, u, &nec_short) &&
			   within(space, u, &nec_long)) {
			if (bits < 32)
				key |= 1u << bits;
			bits++;
		} else if (within(mark, u, &nec_short) &&
			   within(space, u, &nec_short)) {
			bits++;
		} else {
			break;
		}
	}
	if (!leader || bits != 32)
		return 0;
	binout_memset(rec, 0, sizeof(*rec));
	rec->protocol = UIR_NEC;
	binout_memcpy(rec->key, &key, 4);
	rec->length = 4;
	return 1;
}

/*
 * Manchester bit walk over entries of 1 or 2 units. Every bit takes two
 * units and has the current value; a long second half carries over as
 * the next bit's first half and flips the value. With first_missing the
 * first bit's first half lies before the entries. Returns the number of
 * bits walked, 0 when the entries are not a Manchester sequence.
 */
static u32 bit_walk(const u8 *e, u32 n, int first_missing, u32 value, u8 *out,
		    u32 max_bits)
{
	u32 i = 0, bits = 0;
	int carry = first_missing;

	for (;;) {
		if (carry)
			carry = 0;
		else if (i >= n || e[i++] != 1)
			return 0;
		if (bits >= max_bits)
			return 0;
		out[bits++] = (u8)value;
		if (i >= n)
			return 0;
		if (e[i] == 2) {
			carry = 1;
			value ^= 1;
			i++;
		} else if (i == n - 1) {
			return bits;
		} else {
			i++;
		}
	}
}

/* The receiver stops before the frame's last mark: put back what the
 * unit total says is missing. */
static u32 complete_end(u8 *e, u32 n, u32 total, u32 whole)
{
	if (total == whole - 3) {
		e[n++] = 2;
		e[n++] = 1;
	} else if (total == whole - 2) {
		e[n++] = 1;
		e[n++] = 1;
	} else {
		e[n++] = 1;
	}
	return n;
}

static u8 entries[UIR_PULSE_WORDS + 2];
static u8 walked[8 * 18];

static int decode_rc5(const u32 *p, u32 count, u32 u, struct uir_record *rec)
{
	u32 k, n, total = 0, key = 0;

	for (k = 0; k < count; k++) {
		entries[k] = (u8)units(p[k], u, rc5_unit, 2);
		if (!entries[k])
			return 0;
		total += entries[k];
	}
	if (total < 24 || total > 26)
		return 0;
	n = complete_end(entries, count, total, 27);
	if (bit_walk(entries, n, 1, 1, walked, 14) != 14)
		return 0;
	for (k = 1; k < 14; k++)
		key = key << 1 | walked[k];
	binout_memset(rec, 0, sizeof(*rec));
	rec->protocol = UIR_RC5;
	binout_memcpy(rec->key, &key, 4);
	rec->length = 4;
	return 1;
}

static int decode_rc6(const u32 *p, u32 count, u32 u, struct uir_record *rec)
{
	u32 k, n = 0, total, bytes, first, data_from, toggle, t;
	u8 data[18];
	int start_part;

	if (count < 11 || !within(p[0], u, &rc6_leader_mark) ||
	    !within(p[1], u, &rc6_leader_space))
		return 0;
	if (units(p[2], u, rc6_unit, 1) != 1 || !units(p[3], u, rc6_unit, 2) ||
	    units(p[4], u, rc6_unit, 1) != 1 ||
	    units(p[5], u, rc6_unit, 1) != 1 ||
	    units(p[6], u, rc6_unit, 1) != 1 || !units(p[7], u, rc6_unit, 2))
		return 0;
	t = units(p[8], u, rc6_unit, 3);
	if (t == 3) {
		toggle = 1;
		t = units(p[9], u, rc6_unit, 3);
		if (t < 2)
			return 0;
		data_from = 10;
		first = t == 2;
	} else if (t == 1) {
		toggle = 0;
		if (units(p[9], u, rc6_unit, 3) != 2)
			return 0;
		t = units(p[10], u, rc6_unit, 3);
		if (t < 2)
			return 0;
		data_from = 11;
		first = t == 3;
	} else {
		return 0;
	}
	start_part = t == 3;
	total = start_part;
	for (k = data_from; k < count; k++) {
		entries[n] = (u8)units(p[k], u, rc6_unit, 2);
		if (!entries[n])
			return 0;
		total += entries[n++];
	}
	bytes = (total + 3) / 16;
	if (bytes < 2 || bytes > 18 || total < 16 * bytes - 3 ||
	    total > 16 * bytes - 1)
		return 0;
	n = complete_end(entries, n, total, 16 * bytes);
	if (bit_walk(entries, n, start_part, first, walked, 8 * bytes) !=
	    8 * bytes)
		return 0;
	for (k = 0; k < bytes; k++) {
		data[k] = 0;
		for (t = 0; t < 8; t++)
			data[k] = (u8)(data[k] << 1 | walked[8 * k + t]);
	}
	binout_memset(rec, 0, sizeof(*rec));
	rec->protocol = UIR_RC6;
	rec->length = UIR_KEY_BYTES;
	if (first == 0) {
		rec->key[0] = (u8)(0x10 | toggle);
		rec->key[2] = data[0];
		binout_memcpy(&rec->key[4], &data[1],
			      bytes - 1 > 16 ? 16 : bytes - 1);
	} else {
		rec->key[0] = 0x1c;
		rec->key[2] = data[1];
		rec->key[3] = data[0];
		binout_memcpy(&rec->key[4], &data[2],
			      bytes - 2 > 16 ? 16 : bytes - 2);
	}
	return 1;
}

int binout_uir_decode(const u32 *p, u32 count, u32 half_clock,
		      struct uir_record *rec)
{
	u32 u = half_clock >> 10;

	if (count > UIR_PULSE_WORDS - 1)
		return 0;
	return decode_nec(p, count, u, rec) || decode_rc5(p, count, u, rec) ||
	       decode_rc6(p, count, u, rec);
}

static u32 read_bank(u32 base, u32 mem, u32 s, u32 bank, u32 at)
{
	u32 m = s & 0x00ffff7fu;
	u32 c, i;

	binout_wr32(base + UIR_STATUS, bank ? m | UIR_BANK_1 : m);
	c = binout_rd32(base + UIR_COUNTS);
	c = (bank ? c >> 16 : c) & 0xff;
	for (i = 0; i < c; i++)
		pulses[at + i] = binout_rd32(mem + 4 * i);
	return c;
}

/* Reads the block's pulses in the bank order its status gives; returns
 * the number of words read. */
static u32 read_pulses(u32 base, u32 mem, u32 s)
{
	u32 first, c;

	if ((s & (ST_BANK0 | ST_BANK1)) == ST_BANK0)
		first = 0;
	else if ((s & (ST_BANK0 | ST_BANK1)) == ST_BANK1)
		first = 1;
	else if (!(s & ST_BANK0))
		return 0;
	else if (s & ST_ORDER_10)
		first = 1 | 2;
	else if (s & ST_ORDER_01)
		first = 0 | 2;
	else if (binout_rd32(base + UIR_FILL_0) <
			 binout_rd32(base + UIR_FILL_1) &&
		 (s & ST_ONLY_0))
		first = 0;
	else if (s & ST_ONLY_1)
		first = 1;
	else
		return 0;
	c = read_bank(base, mem, s, first & 1, 0);
	if (!(first & 2)) {
		binout_wr32(base + UIR_STATUS,
			    s & (first ? 0x02ffffffu : 0x01ffffffu));
		return c;
	}
	c += read_bank(base, mem, s, !(first & 1), c);
	if (c)
		binout_wr32(base + UIR_STATUS, (s & 0x00ffffffu) | 0x03000000u);
	return c;
}

u32 binout_uir_poll(u32 table, u32 n)
{
	u32 b, base, s, count, key, words;

	for (b = 0; b < UIR_BLOCKS; b++) {
		base = uir_blocks[b][0];
		s = binout_rd32(base + UIR_STATUS);
		if (!(s & ST_ENABLED) || !(s & ST_FRAME))
			continue;
		binout_wr32(base + UIR_STATUS, (s & 0x1cffffffu) | 0xe0000000u);
		if (s & ST_DISCARD) {
			binout_wr32(base + UIR_STATUS, s & 0xe3ffffffu);
			continue;
		}
		binout_memset(pulses, 0, sizeof(pulses));
		count = read_pulses(base, uir_blocks[b][1], s);
		if (!count ||
		    !binout_uir_decode(pulses, count, binout_domain_freq(0) / 2,
				       &record))
			continue;
		binout_memcpy(&key, record.key, 4);
		if (key == 0)
			return 0;
		words = record.length / 4;
		if (binout_match_code(table, n, (const u32 *)record.key, words))
			return key;
	}
	return 0;
}
