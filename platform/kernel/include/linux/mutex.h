#ifndef _LINUX_MUTEX_H
#define _LINUX_MUTEX_H

#include <linux/types.h>
#include <linux/list.h>

struct task_struct;

/* A sleeping lock: a caller that finds it held by another caller sleeps
 * until it is released (waiters in arrival order). */
struct mutex {
	int locked;
	struct task_struct *owner;
	struct list_head wait_list;
	const char *name;
};

#define __MUTEX_INITIALIZER(lockname)                                          \
	{                                                                      \
		.locked = 0, .owner = NULL,                                    \
		.wait_list = LIST_HEAD_INIT(lockname.wait_list),               \
		.name = #lockname                                              \
	}
#define DEFINE_MUTEX(m) struct mutex m = __MUTEX_INITIALIZER(m)

#ifdef __cplusplus
extern "C" {
#endif
void mutex_init(struct mutex *lock);
void mutex_lock(struct mutex *lock);
/* 0, or -EINTR when a signal reaches the caller while it waits. */
int mutex_lock_interruptible(struct mutex *lock);
/* 0, or -EINTR when SIGKILL reaches the caller while it waits. */
int mutex_lock_killable(struct mutex *lock);
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
int mutex_is_locked(struct mutex *lock);
#ifdef __cplusplus
}
#endif

#endif
