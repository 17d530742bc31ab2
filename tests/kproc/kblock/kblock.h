/* Requests of the blocking test module (kblock): each one sleeps or
 * wakes in one of the kernel's ways, so that tests can watch callers
 * take turns on the processor. The argument is a plain number unless
 * said otherwise. Shared by the module (kernel C) and the tests. */
#ifndef KBLOCK_H
#define KBLOCK_H

#define KB_WAIT		 _IO('k', 1) /* wait_for_completion */
#define KB_WAIT_INTR	 _IO('k', 2) /* ..._interruptible */
#define KB_WAIT_KILLABLE _IO('k', 3) /* ..._killable */
#define KB_WAIT_TIMEOUT	 _IO('k', 4) /* ..._timeout(arg): jiffies left */
#define KB_COMPLETE	 _IO('k', 5)
#define KB_COMPLETE_ALL	 _IO('k', 6)
#define KB_ARM		 _IO('k', 7) /* the timer completes arg jiffies on */
#define KB_PERIODIC                                                            \
	_IO('k', 8) /* the timer re-arms itself every arg (0: for now) */
#define KB_STOP		      _IO('k', 9)  /* del_timer_sync's result */
#define KB_LOCK		      _IO('k', 10) /* mutex_lock_interruptible, kept */
#define KB_UNLOCK	      _IO('k', 11)
#define KB_LOCK_SLEEP	      _IO('k', 12) /* mutex_lock, msleep(arg), unlock */
#define KB_MSLEEP	      _IO('k', 13) /* the jiffies it took */
#define KB_MSLEEP_INTR	      _IO('k', 14) /* milliseconds left */
#define KB_WAIT_EVENT	      _IO('k', 15) /* until level >= arg, interruptible */
#define KB_WAIT_EVENT_TIMEOUT _IO('k', 16) /* until level >= 1, arg jiffies */
#define KB_SET_LEVEL	      _IO('k', 17) /* level = arg, wakes the waiters */
#define KB_SLEEP_LOCKED	      _IO('k', 18) /* msleep under a spinlock: a bug */
#define KB_SLEEP_IRQOFF	      _IO('k', 19) /* msleep, interrupts off: a bug */
#define KB_TIMER_SLEEPS	      _IO('k', 20) /* the timer function msleeps: a bug */
#define KB_TIMER_SELF_SYNC    _IO('k', 21) /* it del_timer_syncs itself: a bug */
#define KB_UDELAY	      _IO('k', 22) /* busy wait arg microseconds */
#define KB_UDELAY_IRQOFF      _IO('k', 23) /* the same with interrupts off */
#define KB_TIMEOUT_INTR	      _IO('k', 24) /* schedule_timeout_interruptible */
#define KB_STATS	      _IOR('k', 25, struct kb_stats)
#define KB_LOCK_BH_UDELAY     _IO('k', 26) /* spin_lock_bh around a busy wait */
#define KB_ADD		      _IO('k', 27) /* add_timer, arg jiffies on */
#define KB_TIMER_IRQ_OFF                                                       \
	_IO('k', 28) /* it returns with interrupts off: a bug */

struct kb_stats {
	unsigned int jiffies; /* now */
	unsigned int timer_runs;
	unsigned int fire_jiffies; /* jiffies at the last timer run */
	int fire_pid;		   /* current at the last timer run */
	int fire_in_softirq;
	int waiters; /* callers inside KB_WAIT* now */
	unsigned int completions;
};

#endif
