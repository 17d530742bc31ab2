/*
 * Page size arithmetic for 4 KiB pages, with rounding of a byte count to an allocation order.
 */
#ifndef _ASM_PAGE_H
#define _ASM_PAGE_H

#define PAGE_SHIFT 12
#define PAGE_SIZE  (1UL << PAGE_SHIFT)
#define PAGE_MASK  (~(PAGE_SIZE - 1))

static inline int get_order(unsigned long size)
{
	int order = 0;
	/* Subtracting 1 first keeps exact sizes from rounding up: 4096 gives order 0, 4097 gives order
	   1. */
	size = (size - 1) >> (PAGE_SHIFT - 1);
	do {
		size >>= 1;
		order++;
	} while (size);
	return order - 1;
}

#endif
