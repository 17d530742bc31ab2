/*
 * Sleeping in the kernel: tasks, wait queues, completions, mutexes,
 * timed sleeps and signals. The processor goes from task to task only in
 * schedule() (ksim_sched_switch); everything here runs on it.
 */
#include <linux/kernel.h>
#include <linux/errno.h>
#include <linux/string.h>
#include <linux/sched.h>
#include <linux/wait.h>
#include <linux/completion.h>
#include <linux/mutex.h>
#include <linux/timer.h>
#include <linux/delay.h>
#include <linux/hardirq.h>
#include <linux/bottom_half.h>

#include "ksim_glue.h"

/* Declared by hand because this file is built against the kernel headers, not the C library's. */
void *malloc(size_t n);
void free(void *p);

/* ---- tasks */

struct task_struct *ksim_task_alloc(int pid, const char *comm, void *owner)
{
	struct task_struct *t = malloc(sizeof(*t));
	size_t n = strlen(comm);

	memset(t, 0, sizeof(*t));
	t->state = TASK_RUNNING;
	t->pid = pid;
	/* A long name is cut to leave room for the terminator, which the memset above has already
	   written. */
	if (n >= TASK_COMM_LEN)
		n = TASK_COMM_LEN - 1;
	memcpy(t->comm, comm, n);
	t->ksim = owner;
	return t;
}

void ksim_task_free(struct task_struct *t)
{
	free(t);
}

void *ksim_task_owner(struct task_struct *t)
{
	return t->ksim;
}

long ksim_task_state(struct task_struct *t)
{
	return t->state;
}

int ksim_task_pid(struct task_struct *t)
{
	return t->pid;
}

struct task_struct *get_current(void)
{
	return ksim_sched_current();
}

/* A signal wakes an interruptible sleep, and SIGKILL a killable one. */
void ksim_task_signal(struct task_struct *t, int sig)
{
	if (sig < 1 || sig > 64)
		return;
	/* Signals 1 to 64 map to bits 0 to 63, so signal 9 sets bit 8. The bit is set before the
	   wake-up, so that the sleeper finds it when it checks again. */
	t->pending.signal |= 1ULL << (sig - 1);
	wake_up_state(t, sig == SIGKILL ? TASK_INTERRUPTIBLE | TASK_WAKEKILL
					: TASK_INTERRUPTIBLE);
}

void ksim_task_clear_signals(struct task_struct *t)
{
	t->pending.signal = 0;
}

unsigned long long ksim_task_signals(struct task_struct *t)
{
	return t->pending.signal;
}

/* The timers and mutex waiters noted here lie on the stack of the call that is given up. Left
   linked, a later wake-up or timer run would follow pointers into a dead frame. */
void ksim_task_unwind(struct task_struct *t)
{
	/* An entry that was never linked can have a NULL next, and one taken off by
	   autoremove_wake_function points to itself; neither may be unlinked again. */
	if (t->sleep_entry && t->sleep_entry->task_list.next &&
	    !list_empty(&t->sleep_entry->task_list))
		list_del_init(&t->sleep_entry->task_list);
	if (t->sleep_timer)
		del_timer(t->sleep_timer);
	if (t->sleep_mutex_entry)
		list_del(t->sleep_mutex_entry);
	ksim_task_unwind_poll(t);
	t->sleep_queue = NULL;
	t->sleep_entry = NULL;
	t->sleep_timer = NULL;
	t->sleep_mutex_entry = NULL;
	t->state = TASK_RUNNING;
}

/* ---- context */

int ksim_in_softirq(void)
{
	/* Disabled bottom halves count as well as a running timer function; ksim_in_serving_softirq
	   tells the two apart. */
	return ksim_st.softirq || ksim_st.bh;
}

int ksim_in_serving_softirq(void)
{
	return ksim_st.softirq;
}

int ksim_in_atomic(void)
{
	return ksim_st.softirq || ksim_st.bh || ksim_st.spins;
}

void local_bh_disable(void)
{
	ksim_st.bh++;
}

void local_bh_enable(void)
{
	if (ksim_st.bh <= 0)
		ksim_hang("local_bh_enable without local_bh_disable");
	/* Only the outermost enable polls: at depth 2 the first call leaves 1 and does nothing more,
	   the second reaches 0 and runs the timers that came due meanwhile. */
	if (--ksim_st.bh == 0)
		ksim_softirq_poll();
}

/* What 2.6.32 reports as "scheduling while atomic" or "sleeping function
 * called from invalid context": here it ends the call as a hang. */
void ksim_might_sleep(const char *what)
{
	/* ksim_hang does not return, so the message must not lie in this frame, which is abandoned. */
	static char why[128];
	const char *ctx = NULL;

	/* The first match names the context: with interrupts off and a spinlock held, the message
	   speaks of the interrupts. */
	if (ksim_st.softirq)
		ctx = "in a timer function";
	else if (!ksim_st.irq_on)
		ctx = "with interrupts off";
	else if (ksim_st.spins)
		ctx = "with a spinlock held";
	else if (ksim_st.bh)
		ctx = "with bottom halves off";
	if (!ctx)
		return;
	snprintf(why, sizeof(why), "%s: sleeping %s", what, ctx);
	ksim_hang(why);
}

/* ---- the scheduler */

void schedule(void)
{
	/* The caller sets its task state first; a sleeping task needs wake_up_state to make it
	   runnable again. */
	ksim_might_sleep("schedule");
	ksim_sched_switch(current);
}

int wake_up_state(struct task_struct *p, unsigned int state)
{
	/* TASK_RUNNING is 0 and matches no mask, so a task that is already awake is not queued twice.
	   The result tells wake_up_common whether this wake-up counted. */
	if (!(p->state & state))
		return 0;
	p->state = TASK_RUNNING;
	ksim_sched_enqueue(p);
	return 1;
}

int wake_up_process(struct task_struct *p)
{
	return wake_up_state(p, TASK_ALL);
}

int _cond_resched(void)
{
	ksim_might_sleep("cond_resched");
	/* The task stays runnable, so the switch below gives up the processor without needing a
	   wake-up. */
	__set_current_state(TASK_RUNNING);
	ksim_sched_switch(current);
	return 1;
}

void yield(void)
{
	_cond_resched();
}

static void process_timeout(unsigned long data)
{
	wake_up_process((struct task_struct *)data);
}

signed long schedule_timeout(signed long timeout)
{
	struct timer_list timer;
	unsigned long expire;

	/* No timer is armed here. The value comes back unchanged, so that a caller's loop can pass it
	   in again and still wait without limit. */
	if (timeout == MAX_SCHEDULE_TIMEOUT) {
		schedule();
		return timeout;
	}
	if (timeout < 0) {
		printk(KERN_ERR "schedule_timeout: wrong timeout value %lx\n",
		       (unsigned long)timeout);
		/* The caller has already marked itself as sleeping; since no sleep follows, that has to be
		   undone. */
		current->state = TASK_RUNNING;
		return 0;
	}
	/* Checked before the timer is armed, so that a hang reported here leaves no stack timer on the
	   list. */
	ksim_might_sleep("schedule_timeout");
	/* Brings jiffies up to date first; otherwise the expiry would be counted from an old tick and
	   the sleep would be too short. */
	ksim_clock_sync();
	expire = timeout + jiffies;
	setup_timer_on_stack(&timer, process_timeout, (unsigned long)current);
	mod_timer(&timer, expire);
	/* Lets ksim_task_unwind delete the timer if the task ends while it is inside schedule(). */
	current->sleep_timer = &timer;
	schedule();
	/* After an early wake-up the timer is still pending and must go before its stack frame does. */
	del_singleshot_timer_sync(&timer);
	current->sleep_timer = NULL;
	destroy_timer_on_stack(&timer);
	/* With jiffies at 1000 and a timeout of 50, expire is 1050: waking at 1020 returns 30, waking
	   at 1052 gives -2 and returns 0. The signed difference also holds when jiffies wraps. */
	timeout = (long)(expire - jiffies);
	return timeout < 0 ? 0 : timeout;
}

signed long schedule_timeout_interruptible(signed long timeout)
{
	__set_current_state(TASK_INTERRUPTIBLE);
	return schedule_timeout(timeout);
}

signed long schedule_timeout_killable(signed long timeout)
{
	__set_current_state(TASK_KILLABLE);
	return schedule_timeout(timeout);
}

signed long schedule_timeout_uninterruptible(signed long timeout)
{
	__set_current_state(TASK_UNINTERRUPTIBLE);
	return schedule_timeout(timeout);
}

void msleep(unsigned int msecs)
{
	/* The current tick is already partly over, so one more is added to sleep at least msecs. The
	   loop sleeps on for the rest after an early wake-up. */
	unsigned long timeout = msecs_to_jiffies(msecs) + 1;

	while (timeout)
		timeout = schedule_timeout_uninterruptible(timeout);
}

unsigned long msleep_interruptible(unsigned int msecs)
{
	unsigned long timeout = msecs_to_jiffies(msecs) + 1;

	/* A signal that is already pending ends this before any sleep, and the whole time is returned
	   as left. */
	while (timeout && !signal_pending(current))
		timeout = schedule_timeout_interruptible(timeout);
	return jiffies_to_msecs(timeout);
}

/* ---- wait queues */

void __init_waitqueue_head(wait_queue_head_t *q)
{
	spin_lock_init(&q->lock);
	INIT_LIST_HEAD(&q->task_list);
}

static void note_sleep(wait_queue_head_t *q, wait_queue_t *wait)
{
	/* Only the running task's own entry is noted. There is one slot, so a later entry replaces an
	   earlier one. */
	if (wait->private == current) {
		current->sleep_queue = q;
		current->sleep_entry = wait;
	}
}

static void forget_sleep(wait_queue_t *wait)
{
	/* Removing an older entry must not erase the note of a newer one. */
	if (current->sleep_entry == wait) {
		current->sleep_queue = NULL;
		current->sleep_entry = NULL;
	}
}

void add_wait_queue(wait_queue_head_t *q, wait_queue_t *wait)
{
	unsigned long flags;

	wait->flags &= ~WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&q->lock, flags);
	/* Non-exclusive entries go to the head and exclusive ones to the tail, so that wake_up_common
	   reaches the former before its limit stops it. */
	list_add(&wait->task_list, &q->task_list);
	note_sleep(q, wait);
	spin_unlock_irqrestore(&q->lock, flags);
}

void add_wait_queue_exclusive(wait_queue_head_t *q, wait_queue_t *wait)
{
	unsigned long flags;

	wait->flags |= WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&q->lock, flags);
	list_add_tail(&wait->task_list, &q->task_list);
	note_sleep(q, wait);
	spin_unlock_irqrestore(&q->lock, flags);
}

void remove_wait_queue(wait_queue_head_t *q, wait_queue_t *wait)
{
	unsigned long flags;

	spin_lock_irqsave(&q->lock, flags);
	list_del(&wait->task_list);
	forget_sleep(wait);
	spin_unlock_irqrestore(&q->lock, flags);
}

int default_wake_function(wait_queue_t *wait, unsigned mode, int flags,
			  void *key)
{
	return wake_up_state(wait->private, mode);
}

int autoremove_wake_function(wait_queue_t *wait, unsigned mode, int sync,
			     void *key)
{
	int r = default_wake_function(wait, mode, sync, key);

	/* Only a successful wake-up unlinks the entry. The re-initialised links let prepare_to_wait
	   and finish_wait see with list_empty that it is off the queue. */
	if (r)
		list_del_init(&wait->task_list);
	return r;
}

static void wake_up_common(wait_queue_head_t *q, unsigned int mode,
			   int nr_exclusive, void *key)
{
	wait_queue_t *curr, *next;

	/* The safe form is needed because a wake function may unlink its own entry. */
	list_for_each_entry_safe (curr, next, &q->task_list, task_list) {
		unsigned flags = curr->flags;

		/* Only exclusive entries that really woke use up the limit. With nr_exclusive 1 and a
		   queue of one plain and two exclusive sleepers, the plain one and the first exclusive one
		   wake. With 0 the count goes to -1 and never hits zero, so all are tried. */
		if (curr->func(curr, mode, 0, key) &&
		    (flags & WQ_FLAG_EXCLUSIVE) && !--nr_exclusive)
			break;
	}
}

void __wake_up(wait_queue_head_t *q, unsigned int mode, int nr_exclusive,
	       void *key)
{
	unsigned long flags;

	spin_lock_irqsave(&q->lock, flags);
	wake_up_common(q, mode, nr_exclusive, key);
	spin_unlock_irqrestore(&q->lock, flags);
}

void prepare_to_wait(wait_queue_head_t *q, wait_queue_t *wait, int state)
{
	unsigned long flags;

	wait->flags &= ~WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&q->lock, flags);
	/* Wait loops call this on every round; the entry is linked again only if a wake-up took it
	   off. */
	if (list_empty(&wait->task_list))
		list_add(&wait->task_list, &q->task_list);
	set_current_state(state);
	note_sleep(q, wait);
	spin_unlock_irqrestore(&q->lock, flags);
}

void prepare_to_wait_exclusive(wait_queue_head_t *q, wait_queue_t *wait,
			       int state)
{
	unsigned long flags;

	wait->flags |= WQ_FLAG_EXCLUSIVE;
	spin_lock_irqsave(&q->lock, flags);
	if (list_empty(&wait->task_list))
		list_add_tail(&wait->task_list, &q->task_list);
	set_current_state(state);
	note_sleep(q, wait);
	spin_unlock_irqrestore(&q->lock, flags);
}

void finish_wait(wait_queue_head_t *q, wait_queue_t *wait)
{
	unsigned long flags;

	/* The loop may end without sleeping because its condition already held, so the state is reset
	   here. */
	__set_current_state(TASK_RUNNING);
	if (!list_empty(&wait->task_list)) {
		spin_lock_irqsave(&q->lock, flags);
		list_del_init(&wait->task_list);
		spin_unlock_irqrestore(&q->lock, flags);
	}
	forget_sleep(wait);
}

/* ---- completions */

void complete(struct completion *x)
{
	unsigned long flags;

	spin_lock_irqsave(&x->wait.lock, flags);
	/* The count keeps a completion that comes before its waiter; each one lets a single wait
	   through. */
	x->done++;
	wake_up_common(&x->wait, TASK_NORMAL, 1, NULL);
	spin_unlock_irqrestore(&x->wait.lock, flags);
}

void complete_all(struct completion *x)
{
	unsigned long flags;

	spin_lock_irqsave(&x->wait.lock, flags);
	/* Large enough that later waits pass too, each taking one off. The limit of 0 below wakes
	   every waiter. */
	x->done += UINT_MAX / 2;
	wake_up_common(&x->wait, TASK_NORMAL, 0, NULL);
	spin_unlock_irqrestore(&x->wait.lock, flags);
}

/* Called with x->wait.lock held and interrupts off; sleeps with both
 * released. The jiffies left (at least 1) once done, 0 when the time
 * ran out, -ERESTARTSYS on a signal. */
static long do_wait_for_common(struct completion *x, long timeout, int state)
{
	if (!x->done) {
		DECLARE_WAITQUEUE(wait, current);

		wait.flags |= WQ_FLAG_EXCLUSIVE;
		list_add_tail(&wait.task_list, &x->wait.task_list);
		note_sleep(&x->wait, &wait);
		do {
			/* Checked before each sleep, so a signal that is already pending returns without
			   sleeping. */
			if (signal_pending_state(state, current)) {
				timeout = -ERESTARTSYS;
				break;
			}
			__set_current_state(state);
			spin_unlock_irq(&x->wait.lock);
			timeout = schedule_timeout(timeout);
			spin_lock_irq(&x->wait.lock);
		} while (!x->done && timeout);
		/* The entry lies on this stack and must be off the queue before any return. */
		list_del(&wait.task_list);
		forget_sleep(&wait);
		if (!x->done)
			return timeout;
	}
	x->done--;
	/* When the completion arrives just as the time runs out, timeout is 0 but done is set;
	   returning 1 keeps this apart from a timeout. */
	return timeout ? timeout : 1;
}

static long wait_for_common(struct completion *x, long timeout, int state)
{
	might_sleep();
	/* The matching unlock turns interrupts on unconditionally, so callers must come with them on. */
	spin_lock_irq(&x->wait.lock);
	timeout = do_wait_for_common(x, timeout, state);
	spin_unlock_irq(&x->wait.lock);
	return timeout;
}

void wait_for_completion(struct completion *x)
{
	wait_for_common(x, MAX_SCHEDULE_TIMEOUT, TASK_UNINTERRUPTIBLE);
}

unsigned long wait_for_completion_timeout(struct completion *x,
					  unsigned long timeout)
{
	return wait_for_common(x, timeout, TASK_UNINTERRUPTIBLE);
}

int wait_for_completion_interruptible(struct completion *x)
{
	long t = wait_for_common(x, MAX_SCHEDULE_TIMEOUT, TASK_INTERRUPTIBLE);

	/* The jiffies left mean nothing to this caller, so success becomes 0. */
	return t == -ERESTARTSYS ? (int)t : 0;
}

long wait_for_completion_interruptible_timeout(struct completion *x,
					       unsigned long timeout)
{
	return wait_for_common(x, timeout, TASK_INTERRUPTIBLE);
}

int wait_for_completion_killable(struct completion *x)
{
	long t = wait_for_common(x, MAX_SCHEDULE_TIMEOUT, TASK_KILLABLE);

	return t == -ERESTARTSYS ? (int)t : 0;
}

long wait_for_completion_killable_timeout(struct completion *x,
					  unsigned long timeout)
{
	return wait_for_common(x, timeout, TASK_KILLABLE);
}

/* Never sleeps, and restores the interrupt state it found. Returns 1 when it used up one
   completion, else 0. */
int try_wait_for_completion(struct completion *x)
{
	unsigned long flags;
	int ret = 1;

	spin_lock_irqsave(&x->wait.lock, flags);
	if (!x->done)
		ret = 0;
	else
		x->done--;
	spin_unlock_irqrestore(&x->wait.lock, flags);
	return ret;
}

int completion_done(struct completion *x)
{
	/* Only looks; the count stays for a later wait. */
	return x->done != 0;
}

/* ---- mutexes */

void mutex_init(struct mutex *lock)
{
	lock->locked = 0;
	lock->owner = NULL;
	INIT_LIST_HEAD(&lock->wait_list);
}

static void mutex_take(struct mutex *lock)
{
	lock->locked = 1;
	lock->owner = current;
	/* Counts the mutexes held by all tasks together; mutex_unlock takes it down again. */
	ksim_st.mutexes++;
}

/* Lives on the sleeper's stack, and is linked into wait_list only while mutex_lock_common runs. */
struct mutex_waiter {
	struct list_head list;
	struct task_struct *task;
};

/* Waiters queue in arrival order; a released mutex goes to whoever
 * takes it first, as the kernel's does. */
static int mutex_lock_common(struct mutex *lock, long state)
{
	struct mutex_waiter waiter;

	if (!lock->locked) {
		mutex_take(lock);
		return 0;
	}
	/* Only the owner could release it, so this wait would never end. */
	if (lock->owner == current)
		ksim_hang(
			"mutex_lock: the caller already holds the mutex and would wait for itself");
	ksim_might_sleep("mutex_lock");
	/* A zeroed mutex works while nobody waits, but its list head is NULL and cannot take a waiter. */
	if (!lock->wait_list.next)
		ksim_hang("mutex_lock: the mutex was never initialised");
	waiter.task = current;
	list_add_tail(&waiter.list, &lock->wait_list);
	current->sleep_mutex_entry = &waiter.list;
	for (;;) {
		/* A wake-up is no handover: another task may take the mutex before this one runs, and then
		   it sleeps again with its place in the queue kept. The lock is tested before signals, so
		   a free mutex is taken even with one pending. */
		if (!lock->locked)
			break;
		if (signal_pending_state(state, current)) {
			list_del(&waiter.list);
			current->sleep_mutex_entry = NULL;
			return -EINTR;
		}
		__set_current_state(state);
		ksim_sched_switch(current);
	}
	list_del(&waiter.list);
	current->sleep_mutex_entry = NULL;
	mutex_take(lock);
	return 0;
}

void mutex_lock(struct mutex *lock)
{
	mutex_lock_common(lock, TASK_UNINTERRUPTIBLE);
}

int mutex_lock_interruptible(struct mutex *lock)
{
	return mutex_lock_common(lock, TASK_INTERRUPTIBLE);
}

int mutex_lock_killable(struct mutex *lock)
{
	return mutex_lock_common(lock, TASK_KILLABLE);
}

int mutex_trylock(struct mutex *lock)
{
	if (lock->locked)
		return 0;
	mutex_take(lock);
	return 1;
}

/* The first waiter (a task that sleeps in mutex_lock_common) wakes. */
void mutex_unlock(struct mutex *lock)
{
	if (!lock->locked)
		ksim_hang("mutex_unlock of an unlocked mutex");
	lock->locked = 0;
	lock->owner = NULL;
	ksim_st.mutexes--;
	/* The waiter stays linked and takes itself off once it runs. A mutex that was only zeroed has
	   a NULL next and no waiters. */
	if (lock->wait_list.next && !list_empty(&lock->wait_list)) {
		struct mutex_waiter *w = list_first_entry(
			&lock->wait_list, struct mutex_waiter, list);

		wake_up_process(w->task);
	}
}

int mutex_is_locked(struct mutex *lock)
{
	return lock->locked;
}
