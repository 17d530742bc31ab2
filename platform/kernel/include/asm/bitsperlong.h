#ifndef _ASM_BITSPERLONG_H
#define _ASM_BITSPERLONG_H

/* 32 on the box; the stand-in also builds for 64-bit hosts. */
#define BITS_PER_LONG (__SIZEOF_LONG__ * 8)

#endif
