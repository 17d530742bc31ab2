/*
 * Kernel time: jiffies on the box's virtual clock and the timer list.
 * Timer functions run in softirq context, from the tick that reaches
 * their expiry, in order of expiry.
 */
#include <linux/kernel.h>
#include <linux/timer.h>
#include <linux/jiffies.h>
#include <linux/hardirq.h>
#include <linux/sched.h>

#include "ksim_glue.h"

volatile unsigned long jiffies = INITIAL_JIFFIES;
volatile u64 jiffies_64 = INITIAL_JIFFIES;

/* The pending timers sorted by expiry; the timers one run takes out
 * wait on work; timer_jiffies is the first tick not yet run. */
struct tvec_base {
	struct list_head pending;
	struct list_head work;
	unsigned long timer_jiffies;
	struct timer_list *running;
};

struct tvec_base boot_tvec_bases = {
	.pending = LIST_HEAD_INIT(boot_tvec_bases.pending),
	.work = LIST_HEAD_INIT(boot_tvec_bases.work),
	.timer_jiffies = INITIAL_JIFFIES,
	.running = NULL,
};

u64 get_jiffies_64(void)
{
	ksim_clock_sync();
	return jiffies_64;
}

unsigned int jiffies_to_msecs(const unsigned long j)
{
	return (unsigned int)(j * (1000 / HZ));
}

unsigned int jiffies_to_usecs(const unsigned long j)
{
	return (unsigned int)(j * (1000000 / HZ));
}

unsigned long msecs_to_jiffies(const unsigned int m)
{
	if ((int)m < 0)
		return MAX_JIFFY_OFFSET;
	return m / (1000 / HZ);
}

unsigned long usecs_to_jiffies(const unsigned int u)
{
	if (u > jiffies_to_usecs(MAX_JIFFY_OFFSET))
		return MAX_JIFFY_OFFSET;
	return (u + (1000000 / HZ) - 1) / (1000000 / HZ);
}

void ksim_jiffies_set(unsigned long long j64)
{
	jiffies_64 = j64;
	jiffies = (unsigned long)j64;
}

void ksim_timers_reset(unsigned long long j64)
{
	ksim_jiffies_set(j64);
	INIT_LIST_HEAD(&boot_tvec_bases.pending);
	INIT_LIST_HEAD(&boot_tvec_bases.work);
	boot_tvec_bases.timer_jiffies = jiffies + 1;
	boot_tvec_bases.running = NULL;
}

void init_timer(struct timer_list *timer)
{
	timer->entry.next = NULL;
	timer->entry.prev = NULL;
	timer->base = &boot_tvec_bases;
}

void init_timer_on_stack(struct timer_list *timer)
{
	init_timer(timer);
}

void destroy_timer_on_stack(struct timer_list *timer)
{
	(void)timer;
}

static void detach_timer(struct timer_list *timer)
{
	list_del(&timer->entry);
	timer->entry.next = NULL;
}

/* Same expiry: in the order they were added. */
static void enqueue_timer(struct timer_list *timer)
{
	struct timer_list *t;

	if (timer->base != &boot_tvec_bases)
		ksim_hang("timer armed without init_timer or setup_timer");
	if (!timer->function)
		ksim_hang("timer armed without a function");
	list_for_each_entry (t, &boot_tvec_bases.pending, entry) {
		if (time_before(timer->expires, t->expires)) {
			list_add_tail(&timer->entry, &t->entry);
			return;
		}
	}
	list_add_tail(&timer->entry, &boot_tvec_bases.pending);
}

void add_timer(struct timer_list *timer)
{
	if (timer_pending(timer))
		ksim_hang("add_timer: the timer is already pending");
	enqueue_timer(timer);
}

int mod_timer(struct timer_list *timer, unsigned long expires)
{
	int was_pending = timer_pending(timer);

	if (was_pending && timer->expires == expires)
		return 1;
	if (was_pending)
		detach_timer(timer);
	timer->expires = expires;
	enqueue_timer(timer);
	return was_pending;
}

int mod_timer_pending(struct timer_list *timer, unsigned long expires)
{
	if (!timer_pending(timer))
		return 0;
	return mod_timer(timer, expires);
}

int del_timer(struct timer_list *timer)
{
	if (!timer_pending(timer))
		return 0;
	detach_timer(timer);
	return 1;
}

int try_to_del_timer_sync(struct timer_list *timer)
{
	if (boot_tvec_bases.running == timer)
		return -1;
	return del_timer(timer);
}

/* One processor: the function can only be running when it is the
 * caller, which would wait for itself for ever. */
int del_timer_sync(struct timer_list *timer)
{
	int r = try_to_del_timer_sync(timer);

	if (r < 0)
		ksim_hang(
			"del_timer_sync: called from the timer's own function, it waits for itself");
	return r;
}

static unsigned long effective_expiry(const struct timer_list *timer)
{
	unsigned long tj = boot_tvec_bases.timer_jiffies;

	return time_before(timer->expires, tj) ? tj : timer->expires;
}

long ksim_timers_next(void)
{
	struct timer_list *first;
	long d;

	if (list_empty(&boot_tvec_bases.pending))
		return -1;
	first = list_first_entry(&boot_tvec_bases.pending, struct timer_list,
				 entry);
	d = (long)(effective_expiry(first) - jiffies);
	return d < 0 ? 0 : d;
}

int ksim_timers_pending(void)
{
	return !list_empty(&boot_tvec_bases.pending);
}

static void run_one(struct timer_list *timer)
{
	void (*fn)(unsigned long) = timer->function;
	unsigned long data = timer->data;
	int spins = ksim_st.spins;

	detach_timer(timer);
	boot_tvec_bases.running = timer;
	fn(data);
	boot_tvec_bases.running = NULL;
	if (!ksim_st.irq_on)
		ksim_hang("timer function returned with interrupts off");
	if (ksim_st.spins != spins)
		ksim_hang("timer function returned with a spinlock held");
}

/* Every tick up to jiffies, at once: the timers due at a tick move to
 * the work list and run; what they arm for that tick or earlier runs at
 * the next one. */
void ksim_timers_run(void)
{
	struct tvec_base *base = &boot_tvec_bases;

	while (!list_empty(&base->pending)) {
		struct timer_list *t = list_first_entry(
			&base->pending, struct timer_list, entry);
		unsigned long tick = effective_expiry(t);

		if (time_after(tick, jiffies))
			break;
		while (!list_empty(&base->pending)) {
			t = list_first_entry(&base->pending, struct timer_list,
					     entry);
			if (time_after(effective_expiry(t), tick))
				break;
			list_del(&t->entry);
			list_add_tail(&t->entry, &base->work);
		}
		base->timer_jiffies = tick + 1;
		while (!list_empty(&base->work))
			run_one(list_first_entry(&base->work, struct timer_list,
						 entry));
	}
	if (time_after_eq(jiffies, base->timer_jiffies))
		base->timer_jiffies = jiffies + 1;
}

/* A module that goes with timers still pending would have the next tick
 * run freed code: they are taken off the list, and the kernel says so. */
int ksim_timers_drop(int (*in_module)(const void *addr, void *ctx), void *ctx,
		     const char *name)
{
	struct timer_list *t, *n;
	int dropped = 0;

	list_for_each_entry_safe (t, n, &boot_tvec_bases.pending, entry) {
		if (!in_module(t, ctx) && !in_module((void *)t->function, ctx))
			continue;
		detach_timer(t);
		dropped++;
	}
	if (dropped)
		printk(KERN_ERR
		       "BUG: module %s unloaded with %d timer(s) pending; taken off the timer list\n",
		       name, dropped);
	return dropped;
}

void ksim_timers_abort(void)
{
	struct tvec_base *base = &boot_tvec_bases;

	base->running = NULL;
	while (!list_empty(&base->work)) {
		struct timer_list *t =
			list_entry(base->work.prev, struct timer_list, entry);

		list_del(&t->entry);
		list_add(&t->entry, &base->pending);
	}
}
