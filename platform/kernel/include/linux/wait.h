/*
 * Lets tasks sleep on a queue until a condition holds, and lets others wake them. A waiter queues
 * an entry and sets its state, tests the condition, and sleeps only if it is false; finish_wait
 * then takes the entry off. The other side must make the condition true first and call a wake_up
 * macro second. The wait_event macros run the waiter's half and take the queue head itself,
 * whereas the wake_up macros take a pointer to it.
 */
#ifndef _LINUX_WAIT_H
#define _LINUX_WAIT_H

#include <linux/errno.h>
#include <linux/list.h>
#include <linux/spinlock.h>
#include <linux/sched.h>

typedef struct __wait_queue wait_queue_t;
typedef int (*wait_queue_func_t)(wait_queue_t *wait, unsigned mode, int flags,
				 void *key);

/* One waiter's place on a queue. It usually lives on the waiter's stack, so it must be off the
   queue before that function returns. */
struct __wait_queue {
	unsigned int flags;
#define WQ_FLAG_EXCLUSIVE 0x01
	void *private; /* the waiting task */
	wait_queue_func_t func;
	struct list_head task_list;
};

/* lock guards task_list, which links the task_list members of the waiting entries. */
struct __wait_queue_head {
	spinlock_t lock;
	struct list_head task_list;
};
typedef struct __wait_queue_head wait_queue_head_t;

#ifdef __cplusplus
extern "C" {
#endif
/* Leaves the entry queued, so its owner calls remove_wait_queue. */
int default_wake_function(wait_queue_t *wait, unsigned mode, int flags,
			  void *key);
/* Also unlinks the entry once the task has been woken, which is one reason the wait loops call
   prepare_to_wait on every pass. */
int autoremove_wake_function(wait_queue_t *wait, unsigned mode, int sync,
			     void *key);
void __init_waitqueue_head(wait_queue_head_t *q);
void add_wait_queue(wait_queue_head_t *q, wait_queue_t *wait);
void add_wait_queue_exclusive(wait_queue_head_t *q, wait_queue_t *wait);
void remove_wait_queue(wait_queue_head_t *q, wait_queue_t *wait);
/* Wakes the non-exclusive waiters whose state is in mode and at most
 * nr_exclusive exclusive ones (0: all). */
void __wake_up(wait_queue_head_t *q, unsigned int mode, int nr_exclusive,
	       void *key);
/* Queues the entry if it is not yet queued and sets the task state. This comes before the
   condition test, so that a wake-up between the test and schedule makes the task runnable again
   and is not lost. */
void prepare_to_wait(wait_queue_head_t *q, wait_queue_t *wait, int state);
void prepare_to_wait_exclusive(wait_queue_head_t *q, wait_queue_t *wait,
			       int state);
/* Sets the task running again and unlinks the entry if it is still queued. */
void finish_wait(wait_queue_head_t *q, wait_queue_t *wait);
#ifdef __cplusplus
}
#endif

/* The links stay NULL until add_wait_queue sets them, so the entry must be queued before it is
   removed. flags is left out and so is 0: non-exclusive. */
#define __WAITQUEUE_INITIALIZER(name, tsk)                                     \
	{                                                                      \
		.private = tsk, .func = default_wake_function, .task_list = {  \
			NULL,                                                  \
			NULL                                                   \
		}                                                              \
	}
#define DECLARE_WAITQUEUE(name, tsk)                                           \
	wait_queue_t name = __WAITQUEUE_INITIALIZER(name, tsk)

#define __WAIT_QUEUE_HEAD_INITIALIZER(name)                                    \
	{                                                                      \
		.lock = __SPIN_LOCK_UNLOCKED(name.lock), .task_list = {        \
			&(name).task_list,                                     \
			&(name).task_list                                      \
		}                                                              \
	}
#define DECLARE_WAIT_QUEUE_HEAD(name)                                          \
	wait_queue_head_t name = __WAIT_QUEUE_HEAD_INITIALIZER(name)
#define DECLARE_WAIT_QUEUE_HEAD_ONSTACK(name) DECLARE_WAIT_QUEUE_HEAD(name)

#define init_waitqueue_head(q) __init_waitqueue_head(q)

/* Leaves task_list alone; add_wait_queue fills it in. */
static inline void init_waitqueue_entry(wait_queue_t *q, struct task_struct *p)
{
	q->flags = 0;
	q->private = p;
	q->func = default_wake_function;
}

/* Reads the list without taking the lock, so the answer can be out of date at once. */
static inline int waitqueue_active(wait_queue_head_t *q)
{
	return !list_empty(&q->task_list);
}

/* TASK_NORMAL is 1 | 2, so this reaches interruptible and uninterruptible sleepers, and killable
   ones too (130 & 3 is 2). */
#define wake_up(x)		 __wake_up(x, TASK_NORMAL, 1, NULL)
#define wake_up_nr(x, nr)	 __wake_up(x, TASK_NORMAL, nr, NULL)
#define wake_up_all(x)		 __wake_up(x, TASK_NORMAL, 0, NULL)
/* Passes over uninterruptible and killable sleepers, whose states lack TASK_INTERRUPTIBLE: 130 & 1
   is 0. */
#define wake_up_interruptible(x) __wake_up(x, TASK_INTERRUPTIBLE, 1, NULL)
#define wake_up_interruptible_nr(x, nr)                                        \
	__wake_up(x, TASK_INTERRUPTIBLE, nr, NULL)
#define wake_up_interruptible_all(x) __wake_up(x, TASK_INTERRUPTIBLE, 0, NULL)
/* The event mask m travels in the key pointer. */
#define wake_up_poll(x, m)	     __wake_up(x, TASK_NORMAL, 1, (void *)(m))
#define wake_up_interruptible_poll(x, m)                                       \
	__wake_up(x, TASK_INTERRUPTIBLE, 1, (void *)(m))

/* Binds the entry to the running task, so only that task may wait with it. The self-linked list
   lets prepare_to_wait see that the entry is not queued yet. */
#define DEFINE_WAIT_FUNC(name, function)                                       \
	wait_queue_t name = {                                                  \
		.private = current,                                            \
		.func = function,                                              \
		.task_list = LIST_HEAD_INIT((name).task_list),                 \
	}
#define DEFINE_WAIT(name) DEFINE_WAIT_FUNC(name, autoremove_wake_function)

/* The waits: the condition is tested again after every wake-up; the
 * value is that of the 2.6.32 macros (remaining jiffies, -ERESTARTSYS on
 * a signal). */
#define __wait_event(wq, condition)                                            \
	do {                                                                   \
		DEFINE_WAIT(__wait);                                           \
		for (;;) {                                                     \
			prepare_to_wait(&wq, &__wait, TASK_UNINTERRUPTIBLE);   \
			if (condition)                                         \
				break;                                         \
			schedule();                                            \
		}                                                              \
		finish_wait(&wq, &__wait);                                     \
	} while (0)

/* Touches the queue only when the condition is false at first. The condition is pasted in as text
   and may run many times, so it must bear repetition. No signal ends this sleep. */
#define wait_event(wq, condition)                                              \
	do {                                                                   \
		if (condition)                                                 \
			break;                                                 \
		__wait_event(wq, condition);                                   \
	} while (0)

/* ret carries the jiffies left from one sleep to the next, so early wake-ups do not extend the
   total wait. */
#define __wait_event_timeout(wq, condition, ret)                               \
	do {                                                                   \
		DEFINE_WAIT(__wait);                                           \
		for (;;) {                                                     \
			prepare_to_wait(&wq, &__wait, TASK_UNINTERRUPTIBLE);   \
			if (condition)                                         \
				break;                                         \
			ret = schedule_timeout(ret);                           \
			if (!ret)                                              \
				break;                                         \
		}                                                              \
		finish_wait(&wq, &__wait);                                     \
	} while (0)

/* With a timeout of 100 and a wake-up after 30 jiffies that finds the condition true, the result
   is 70; a condition true at the start gives 100, and a sleep that runs out gives 0. */
#define wait_event_timeout(wq, condition, timeout)                             \
	({                                                                     \
		long __ret = timeout;                                          \
		if (!(condition))                                              \
			__wait_event_timeout(wq, condition, __ret);            \
		__ret;                                                         \
	})

/* Shared loop of the waits that a signal can end and that have no time limit. The condition is
   tested before the signal, so when both have come the wait returns 0. signal_pending_state
   accepts any signal for TASK_INTERRUPTIBLE but only SIGKILL for TASK_KILLABLE. */
#define __wait_event_state(wq, condition, ret, state, exclusive)               \
	do {                                                                   \
		DEFINE_WAIT(__wait);                                           \
		for (;;) {                                                     \
			if (exclusive)                                         \
				prepare_to_wait_exclusive(&wq, &__wait,        \
							  state);              \
			else                                                   \
				prepare_to_wait(&wq, &__wait, state);          \
			if (condition)                                         \
				break;                                         \
			if (signal_pending_state(state, current)) {            \
				ret = -ERESTARTSYS;                            \
				break;                                         \
			}                                                      \
			schedule();                                            \
		}                                                              \
		finish_wait(&wq, &__wait);                                     \
	} while (0)

/* Callers must check the result before relying on the condition, as -ERESTARTSYS means it was
   still false when last tested. */
#define wait_event_interruptible(wq, condition)                                \
	({                                                                     \
		int __ret = 0;                                                 \
		if (!(condition))                                              \
			__wait_event_state(wq, condition, __ret,               \
					   TASK_INTERRUPTIBLE, 0);             \
		__ret;                                                         \
	})

/* Queues as an exclusive waiter, so one wake_up rouses at most one such task. */
#define wait_event_interruptible_exclusive(wq, condition)                      \
	({                                                                     \
		int __ret = 0;                                                 \
		if (!(condition))                                              \
			__wait_event_state(wq, condition, __ret,               \
					   TASK_INTERRUPTIBLE, 1);             \
		__ret;                                                         \
	})

/* Signals other than SIGKILL stay pending and do not end the sleep. */
#define wait_event_killable(wq, condition)                                     \
	({                                                                     \
		int __ret = 0;                                                 \
		if (!(condition))                                              \
			__wait_event_state(wq, condition, __ret,               \
					   TASK_KILLABLE, 0);                  \
		__ret;                                                         \
	})

/* A signal ends the wait only after the condition has been found false; the error then replaces
   the time left in ret. */
#define __wait_event_interruptible_timeout(wq, condition, ret)                 \
	do {                                                                   \
		DEFINE_WAIT(__wait);                                           \
		for (;;) {                                                     \
			prepare_to_wait(&wq, &__wait, TASK_INTERRUPTIBLE);     \
			if (condition)                                         \
				break;                                         \
			if (signal_pending(current)) {                         \
				ret = -ERESTARTSYS;                            \
				break;                                         \
			}                                                      \
			ret = schedule_timeout(ret);                           \
			if (!ret)                                              \
				break;                                         \
		}                                                              \
		finish_wait(&wq, &__wait);                                     \
	} while (0)

/* For a positive timeout, a positive result means the condition held, 0 that time ran out, and a
   negative one that a signal came, so a plain non-zero test does not prove success. */
#define wait_event_interruptible_timeout(wq, condition, timeout)               \
	({                                                                     \
		long __ret = timeout;                                          \
		if (!(condition))                                              \
			__wait_event_interruptible_timeout(wq, condition,      \
							   __ret);             \
		__ret;                                                         \
	})

#endif
