#ifndef _LINUX_JIFFIES_H
#define _LINUX_JIFFIES_H

#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/param.h>

/* The tick count starts five minutes before its 32-bit wrap, as the
 * kernel's does, so that code comparing jiffies without time_after()
 * meets the wrap early. */
#define INITIAL_JIFFIES ((unsigned long)(unsigned int)(-300 * HZ))

#define MAX_JIFFY_OFFSET ((LONG_MAX >> 1) - 1)

#ifdef __cplusplus
extern "C" {
#endif
/* Ticks of the box's virtual clock; read-only for modules. */
extern volatile unsigned long jiffies;
extern volatile u64 jiffies_64;
u64 get_jiffies_64(void);
unsigned int jiffies_to_msecs(const unsigned long j);
unsigned int jiffies_to_usecs(const unsigned long j);
unsigned long msecs_to_jiffies(const unsigned int m);
unsigned long usecs_to_jiffies(const unsigned int u);
#ifdef __cplusplus
}
#endif

#define time_after(a, b)       ((long)(b) - (long)(a) < 0)
#define time_before(a, b)      time_after(b, a)
#define time_after_eq(a, b)    ((long)(a) - (long)(b) >= 0)
#define time_before_eq(a, b)   time_after_eq(b, a)
#define time_in_range(a, b, c) (time_after_eq(a, b) && time_before_eq(a, c))

#define time_after64(a, b)     ((s64)(b) - (s64)(a) < 0)
#define time_before64(a, b)    time_after64(b, a)
#define time_after_eq64(a, b)  ((s64)(a) - (s64)(b) >= 0)
#define time_before_eq64(a, b) time_after_eq64(b, a)

#define time_is_before_jiffies(a)    time_after(jiffies, a)
#define time_is_after_jiffies(a)     time_before(jiffies, a)
#define time_is_before_eq_jiffies(a) time_after_eq(jiffies, a)
#define time_is_after_eq_jiffies(a)  time_before_eq(jiffies, a)

#endif
