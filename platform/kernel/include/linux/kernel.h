/*
 * Supplies the base that kernel code builds on: formatted logging, number parsing, integer limits,
 * typed minimum and maximum, and the step from a member back to its structure.
 */
#ifndef _LINUX_KERNEL_H
#define _LINUX_KERNEL_H

#include <stdarg.h>
#include <linux/types.h>

/* Each level is a string literal that joins the format next to it, so no comma goes between them:
   KERN_ERR "x" becomes "<3>x". */
#define KERN_EMERG   "<0>"
#define KERN_ALERT   "<1>"
#define KERN_CRIT    "<2>"
#define KERN_ERR     "<3>"
#define KERN_WARNING "<4>"
#define KERN_NOTICE  "<5>"
#define KERN_INFO    "<6>"
#define KERN_DEBUG   "<7>"

#ifdef __cplusplus
extern "C" {
#endif
asmlinkage int printk(const char *fmt, ...)
	__attribute__((format(printf, 1, 2)));
int sprintf(char *buf, const char *fmt, ...)
	__attribute__((format(printf, 2, 3)));
int snprintf(char *buf, size_t size, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));
unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base);
long simple_strtol(const char *cp, char **endp, unsigned int base);
#ifdef __cplusplus
}
#endif

/* Takes a true array only; for a pointer, sizeof would give the pointer's size. */
#define ARRAY_SIZE(a) (sizeof(a) / sizeof((a)[0]))

#define INT_MAX	  ((int)(~0U >> 1))
/* Written as a subtraction because 2147483648 does not fit in an int. */
#define INT_MIN	  (-INT_MAX - 1)
#define UINT_MAX  (~0U)
#define LONG_MAX  ((long)(~0UL >> 1))
#define LONG_MIN  (-LONG_MAX - 1)
#define ULONG_MAX (~0UL)

#ifdef __cplusplus
extern "C" {
#endif
/* A sleep from here is allowed: ends the call as a hang when interrupts
 * are off, a spinlock is held or the caller runs a timer. */
void ksim_might_sleep(const char *what);
#ifdef __cplusplus
}
#endif
#define might_sleep() ksim_might_sleep(__func__)

#ifndef __cplusplus
/* Each argument is evaluated once, into a local. The pointer comparison does nothing at run time
   but makes the compiler complain when the two types differ. */
#define min(x, y)                                                              \
	({                                                                     \
		typeof(x) _x = (x);                                            \
		typeof(y) _y = (y);                                            \
		(void)(&_x == &_y);                                            \
		_x < _y ? _x : _y;                                             \
	})
#define max(x, y)                                                              \
	({                                                                     \
		typeof(x) _x = (x);                                            \
		typeof(y) _y = (y);                                            \
		(void)(&_x == &_y);                                            \
		_x > _y ? _x : _y;                                             \
	})
/* Converts both sides to the named type before comparing, so min_t(unsigned int, -1, 5) gives 5,
   as -1 becomes 4294967295. */
#define min_t(type, x, y)                                                      \
	({                                                                     \
		type _x = (x);                                                 \
		type _y = (y);                                                 \
		_x < _y ? _x : _y;                                             \
	})
#define max_t(type, x, y)                                                      \
	({                                                                     \
		type _x = (x);                                                 \
		type _y = (y);                                                 \
		_x > _y ? _x : _y;                                             \
	})
#endif

/* Steps back from the member by its offset: a member at offset 8 and address 0x1008 gives a
   structure at 0x1000. The cast hides a wrong pointer or member. */
#define container_of(ptr, type, member)                                        \
	((type *)((char *)(ptr)-offsetof(type, member)))

#endif
