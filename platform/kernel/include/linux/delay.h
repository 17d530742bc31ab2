#ifndef _LINUX_DELAY_H
#define _LINUX_DELAY_H

#ifdef __cplusplus
extern "C" {
#endif
/* Busy waits on the processor's clock. */
void udelay(unsigned long usecs);
void ndelay(unsigned long nsecs);
void mdelay(unsigned long msecs);
/* Sleeps of at least msecs on the kernel's clock (the processor goes to
 * the other callers meanwhile). msleep_interruptible returns the
 * milliseconds left when a signal ended it. */
void msleep(unsigned int msecs);
unsigned long msleep_interruptible(unsigned int msecs);
#ifdef __cplusplus
}
#endif

static inline void ssleep(unsigned int seconds)
{
	msleep(seconds * 1000);
}

#endif
