#ifndef _LINUX_COMPLETION_H
#define _LINUX_COMPLETION_H

#include <linux/wait.h>

struct completion {
	unsigned int done;
	wait_queue_head_t wait;
};

#define COMPLETION_INITIALIZER(work)                                           \
	{                                                                      \
		0, __WAIT_QUEUE_HEAD_INITIALIZER((work).wait)                  \
	}
#define DECLARE_COMPLETION(work)                                               \
	struct completion work = COMPLETION_INITIALIZER(work)
#define DECLARE_COMPLETION_ONSTACK(work) DECLARE_COMPLETION(work)

static inline void init_completion(struct completion *x)
{
	x->done = 0;
	init_waitqueue_head(&x->wait);
}

#define INIT_COMPLETION(x) ((x).done = 0)

#ifdef __cplusplus
extern "C" {
#endif
void wait_for_completion(struct completion *x);
/* -ERESTARTSYS when a signal ends the wait. */
int wait_for_completion_interruptible(struct completion *x);
int wait_for_completion_killable(struct completion *x);
/* The jiffies left, 0 when the time ran out. */
unsigned long wait_for_completion_timeout(struct completion *x,
					  unsigned long timeout);
long wait_for_completion_interruptible_timeout(struct completion *x,
					       unsigned long timeout);
long wait_for_completion_killable_timeout(struct completion *x,
					  unsigned long timeout);
int try_wait_for_completion(struct completion *x);
int completion_done(struct completion *x);
/* Lets one waiter (or a later wait) through. */
void complete(struct completion *x);
/* Lets every waiter and every later wait through. */
void complete_all(struct completion *x);
#ifdef __cplusplus
}
#endif

#endif
