#ifndef _ASM_DIV64_H
#define _ASM_DIV64_H

#include <linux/types.h>

/* do_div(n, base): n, a u64 lvalue, becomes n / base; the expression's
 * value is the remainder. */
#define do_div(n, base)                                                        \
	({                                                                     \
		u32 __base = (base);                                           \
		u32 __rem = (u32)((n) % __base);                               \
		(n) = (n) / __base;                                            \
		__rem;                                                         \
	})

#endif
