/*
 * kblock: a character device whose requests block and wake in the
 * kernel's ways (completions, timers, mutexes, wait queues, sleeps).
 * Made for the tests of the kernel's callers; never shipped.
 *
 * Load line: major_num (0: a free one), owned (1: the operations name
 * the module as their owner, so that an open file keeps it loaded),
 * careless (1: the exit leaves the timer armed).
 */
#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/fs.h>
#include <linux/errno.h>
#include <linux/sched.h>
#include <linux/wait.h>
#include <linux/completion.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/timer.h>
#include <linux/jiffies.h>
#include <linux/delay.h>
#include <linux/hardirq.h>
#include <linux/ioctl.h>
#include <linux/proc_fs.h>
#include <asm/uaccess.h>

#include "kblock.h"

static int major_num;
module_param(major_num, int, 0);
static int owned = 1;
module_param(owned, int, 0);
static int careless;
module_param(careless, int, 0);

static int major;
/* Counts: complete() lets one waiter go, or the next one to come if nobody waits yet. */
static DECLARE_COMPLETION(done);
static DECLARE_WAIT_QUEUE_HEAD(level_wq);
static DEFINE_MUTEX(kb_mutex);
static DEFINE_SPINLOCK(kb_lock);
/* The only timer here, shared by the requests that arm it, so a later arming moves an earlier one. */
static struct timer_list kb_timer;
/* In jiffies; used by kb_timer_fn() only while periodic is set. */
static unsigned long period;
static int periodic;
/* Chooses what the timer function does when it runs: 1 sleeps, 2 waits for its own timer's
   removal, 3 returns with interrupts off, 0 none of these. */
static int timer_bug;
static int level;
static int exiting;
static struct kb_stats stats;
static struct proc_dir_entry *proc;

static void kb_timer_fn(unsigned long data)
{
	stats.timer_runs++;
	stats.fire_jiffies = (unsigned int)jiffies;
	stats.fire_pid = current->pid;
	stats.fire_in_softirq = in_serving_softirq();
	if (timer_bug == 1)
		msleep(1);
	if (timer_bug == 2)
		del_timer_sync(&kb_timer);
	if (timer_bug == 3)
		local_irq_disable();
	/* A periodic run sets up the next one and leaves before complete(), so a periodic timer never
	   ends a wait on done. */
	if (periodic) {
		mod_timer(&kb_timer, jiffies + period);
		return;
	}
	stats.completions++;
	complete(&done);
}

static long kb_wait(unsigned int request, unsigned long arg)
{
	long r = 0;

	/* Counts callers waiting on done; those in the KB_WAIT_EVENT requests do not appear here. */
	stats.waiters++;
	switch (request) {
	case KB_WAIT:
		wait_for_completion(&done);
		break;
	case KB_WAIT_INTR:
		r = wait_for_completion_interruptible(&done);
		break;
	case KB_WAIT_KILLABLE:
		r = wait_for_completion_killable(&done);
		break;
	case KB_WAIT_TIMEOUT:
		/* Gives the jiffies left when completed in time, 0 when the time ran out. */
		r = (long)wait_for_completion_timeout(&done, arg);
		break;
	}
	stats.waiters--;
	/* kb_exit() wakes waiters through the same completion, so only this flag tells an unload from
	   a real completion. */
	if (exiting)
		return -ENODEV;
	return r;
}

static long kb_ioctl(struct file *f, unsigned int request, unsigned long arg)
{
	unsigned long flags, start;
	long r;

	switch (request) {
	case KB_WAIT:
	case KB_WAIT_INTR:
	case KB_WAIT_KILLABLE:
	case KB_WAIT_TIMEOUT:
		return kb_wait(request, arg);
	case KB_COMPLETE:
		stats.completions++;
		complete(&done);
		return 0;
	case KB_COMPLETE_ALL:
		/* Nothing re-initialises done, so later waits pass at once too. */
		complete_all(&done);
		return 0;
	case KB_ARM:
	case KB_PERIODIC:
	case KB_TIMER_SLEEPS:
	case KB_TIMER_SELF_SYNC:
	case KB_TIMER_IRQ_OFF:
		period = request == KB_PERIODIC ? arg : 0;
		periodic = request == KB_PERIODIC;
		timer_bug = 0;
		if (request == KB_TIMER_SLEEPS)
			timer_bug = 1;
		if (request == KB_TIMER_SELF_SYNC)
			timer_bug = 2;
		if (request == KB_TIMER_IRQ_OFF)
			timer_bug = 3;
		/* Answers 1 if the timer was already pending and 0 if not. The timer_bug requests ignore
		   arg and fire one jiffy on. */
		return mod_timer(
			&kb_timer,
			jiffies + (request == KB_PERIODIC || request == KB_ARM
					   ? arg
					   : 1));
	case KB_ADD:
		/* add_timer() wants a timer that is not pending, whereas mod_timer() takes either. */
		kb_timer.expires = jiffies + arg;
		period = 0;
		periodic = 0;
		timer_bug = 0;
		add_timer(&kb_timer);
		return 0;
	case KB_STOP:
		/* Waits for a running timer function to finish. The answer is 1 if the timer was still
		   pending. */
		r = del_timer_sync(&kb_timer);
		period = 0;
		periodic = 0;
		return r;
	case KB_LOCK:
		if (mutex_lock_interruptible(&kb_mutex))
			return -ERESTARTSYS;
		return 0;
	case KB_UNLOCK:
		mutex_unlock(&kb_mutex);
		return 0;
	case KB_LOCK_SLEEP:
		mutex_lock(&kb_mutex);
		msleep(arg);
		mutex_unlock(&kb_mutex);
		return 0;
	case KB_MSLEEP:
		start = jiffies;
		msleep(arg);
		return (long)(jiffies - start);
	case KB_MSLEEP_INTR:
		return (long)msleep_interruptible(arg);
	case KB_TIMEOUT_INTR:
		return schedule_timeout_interruptible(arg);
	case KB_WAIT_EVENT:
		/* Looks at level anew after a wake-up, so a level that is still too low sends the caller
		   back to sleep. */
		return wait_event_interruptible(level_wq, level >= (int)arg);
	case KB_WAIT_EVENT_TIMEOUT:
		return wait_event_timeout(level_wq, level >= 1, arg);
	case KB_SET_LEVEL:
		/* Stored before the wake-up, since the woken callers test it. */
		level = (int)arg;
		wake_up_all(&level_wq);
		return 0;
	case KB_SLEEP_LOCKED:
		spin_lock(&kb_lock);
		msleep(1);
		spin_unlock(&kb_lock);
		return 0;
	case KB_SLEEP_IRQOFF:
		local_irq_save(flags);
		msleep(1);
		local_irq_restore(flags);
		return 0;
	case KB_UDELAY:
		udelay(arg);
		return 0;
	case KB_UDELAY_IRQOFF:
		local_irq_save(flags);
		udelay(arg);
		local_irq_restore(flags);
		return 0;
	case KB_LOCK_BH_UDELAY:
		/* Timers run in softirq, which is held off here on this CPU. A run falling due during the
		   delay comes after the unlock and is not in r. */
		spin_lock_bh(&kb_lock);
		udelay(arg);
		r = stats.timer_runs;
		spin_unlock_bh(&kb_lock);
		return r;
	case KB_STATS:
		/* Filled in at the call; the other fields were set by earlier events. */
		stats.jiffies = (unsigned int)jiffies;
		if (copy_to_user((void __user *)arg, &stats, sizeof(stats)))
			return -EFAULT;
		return 0;
	}
	return -ENOTTY;
}

/* /proc/kblock: "level N waiters W\n"; a number written sets the level
 * and wakes the waiters. */
static int kb_proc_read(char *page, char **start, off_t off, int count,
			int *eof, void *data)
{
	*eof = 1;
	return sprintf(page, "level %d waiters %d\n", level, stats.waiters);
}

static int kb_proc_write(struct file *file, const char __user *buffer,
			 unsigned long count, void *data)
{
	char buf[16];
	/* At most 15 characters are used, which leaves room for the closing zero. */
	unsigned long n = min_t(unsigned long, count, sizeof(buf) - 1);

	if (copy_from_user(buf, buffer, n))
		return -EFAULT;
	buf[n] = 0;
	level = (int)simple_strtol(buf, NULL, 0);
	wake_up_all(&level_wq);
	/* Reports the whole count as taken, so that the writer does not send the rest again. */
	return count;
}

static int kb_open(struct inode *inode, struct file *f)
{
	return 0;
}

static int kb_release(struct inode *inode, struct file *f)
{
	return 0;
}

/* Without read and write entries the kernel itself answers those calls with -EINVAL. */
static struct file_operations kb_fops = {
	.unlocked_ioctl = kb_ioctl,
	.open = kb_open,
	.release = kb_release,
};

static int __init kb_init(void)
{
	int r;

	/* Set before registering, because an open takes its module reference through this field. */
	kb_fops.owner = owned ? THIS_MODULE : NULL;
	/* The timer must be ready before the device is registered, as a request could arm it from then
	   on. */
	setup_timer(&kb_timer, kb_timer_fn, 0);
	r = register_chrdev(major_num, "kblock", &kb_fops);
	if (r < 0)
		return r;
	/* register_chrdev() returns the number it picked when asked for 0, but 0 when given a fixed
	   one. */
	major = major_num ? major_num : r;
	proc = create_proc_entry("kblock", 0644, NULL);
	/* The device works without its /proc entry, so a failure here does not fail the load. */
	if (proc) {
		proc->read_proc = kb_proc_read;
		proc->write_proc = kb_proc_write;
	}
	printk(KERN_INFO "kblock: major %d\n", major);
	return 0;
}

/* Stops the timer, then lets every waiter go (they answer -ENODEV). */
static void __exit kb_exit(void)
{
	/* Stopped first, because a timer left armed would call into a module that is gone. */
	if (!careless)
		del_timer_sync(&kb_timer);
	exiting = 1;
	complete_all(&done);
	/* High enough for callers waiting on a level up to 1 << 30. */
	level = 1 << 30;
	wake_up_all(&level_wq);
	remove_proc_entry("kblock", NULL);
	unregister_chrdev(major, "kblock");
	printk(KERN_INFO "kblock: unloaded, %d waiting\n", stats.waiters);
}

module_init(kb_init);
module_exit(kb_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Blocking test module");
