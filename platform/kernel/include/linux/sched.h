#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H

#include <linux/types.h>
#include <linux/kernel.h>
#include <linux/jiffies.h>
#include <linux/signal.h>

#define TASK_RUNNING	     0
#define TASK_INTERRUPTIBLE   1
#define TASK_UNINTERRUPTIBLE 2
#define __TASK_STOPPED	     4
#define __TASK_TRACED	     8
#define TASK_WAKEKILL	     128
#define TASK_KILLABLE	     (TASK_WAKEKILL | TASK_UNINTERRUPTIBLE)
#define TASK_NORMAL	     (TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE)
#define TASK_ALL	     (TASK_NORMAL | __TASK_STOPPED | __TASK_TRACED)

#define TASK_COMM_LEN 16

#define MAX_SCHEDULE_TIMEOUT LONG_MAX

struct __wait_queue;
struct __wait_queue_head;
struct timer_list;
struct list_head;

struct sigpending {
	u64 signal; /* bit n - 1: signal n is pending */
};

/* One caller of the kernel: a thread of a box program inside a system
 * call, or a test's caller. */
struct task_struct {
	volatile long state;
	int pid;
	char comm[TASK_COMM_LEN];
	struct sigpending pending;
	/* Where the task sleeps, so that a call that ends as a hang leaves
	 * no link to its stack behind. */
	struct __wait_queue_head *sleep_queue;
	struct __wait_queue *sleep_entry;
	struct timer_list *sleep_timer;
	struct list_head *sleep_mutex_entry;
	void *sleep_poll;
	void *ksim; /* the harness's side of the task */
};

#ifdef __cplusplus
extern "C" {
#endif
struct task_struct *get_current(void);
#define current get_current()

/* Gives the processor to the next runnable task; returns when this one
 * runs again. A task whose state is not TASK_RUNNING sleeps until it is
 * woken. */
void schedule(void);
signed long schedule_timeout(signed long timeout);
signed long schedule_timeout_interruptible(signed long timeout);
signed long schedule_timeout_killable(signed long timeout);
signed long schedule_timeout_uninterruptible(signed long timeout);
int wake_up_process(struct task_struct *tsk);
int wake_up_state(struct task_struct *tsk, unsigned int state);
int _cond_resched(void);
void yield(void);
#ifdef __cplusplus
}
#endif

#define cond_resched() _cond_resched()

#define __set_current_state(state_value)                                       \
	do {                                                                   \
		current->state = (state_value);                                \
	} while (0)
#define set_current_state(state_value) __set_current_state(state_value)

static inline int sigismember_pending(const struct task_struct *p, int sig)
{
	return (p->pending.signal >> (sig - 1)) & 1;
}

static inline int signal_pending(struct task_struct *p)
{
	return p->pending.signal != 0;
}

static inline int fatal_signal_pending(struct task_struct *p)
{
	return sigismember_pending(p, SIGKILL);
}

static inline int signal_pending_state(long state, struct task_struct *p)
{
	if (!(state & (TASK_INTERRUPTIBLE | TASK_WAKEKILL)))
		return 0;
	if (!signal_pending(p))
		return 0;
	return (state & TASK_INTERRUPTIBLE) || fatal_signal_pending(p);
}

#endif
