#ifndef _LINUX_BITOPS_H
#define _LINUX_BITOPS_H

#include <linux/types.h>

/* Bit arrays of unsigned longs, bit 0 the lowest bit of the first word.
 * Uniprocessor: the plain forms are as atomic as the box needs. */
#define BITS_PER_BYTE	 8
#define BITS_PER_LONG	 (BITS_PER_BYTE * (int)sizeof(long))
#define BIT_WORD(nr)	 ((nr) / BITS_PER_LONG)
#define BIT_MASK(nr)	 (1UL << ((nr) % BITS_PER_LONG))
#define BITS_TO_LONGS(n) (((n) + BITS_PER_LONG - 1) / BITS_PER_LONG)

static inline void set_bit(unsigned long nr, volatile unsigned long *addr)
{
	addr[BIT_WORD(nr)] |= BIT_MASK(nr);
}

static inline void clear_bit(unsigned long nr, volatile unsigned long *addr)
{
	addr[BIT_WORD(nr)] &= ~BIT_MASK(nr);
}

static inline int test_bit(unsigned long nr, const volatile unsigned long *addr)
{
	return (addr[BIT_WORD(nr)] & BIT_MASK(nr)) != 0;
}

static inline int test_and_set_bit(unsigned long nr,
				   volatile unsigned long *addr)
{
	int was = test_bit(nr, addr);

	set_bit(nr, addr);
	return was;
}

/* The first clear bit at or after offset, or size when there is none. */
static inline unsigned long find_next_zero_bit(const unsigned long *addr,
					       unsigned long size,
					       unsigned long offset)
{
	for (; offset < size; offset++)
		if (!test_bit(offset, addr))
			return offset;
	return size;
}

#endif
