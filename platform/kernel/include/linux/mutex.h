#ifndef _LINUX_MUTEX_H
#define _LINUX_MUTEX_H

#include <linux/types.h>

struct mutex {
	int locked;
	const char *name;
};

#define __MUTEX_INITIALIZER(lockname)                                          \
	{                                                                      \
		0, #lockname                                                   \
	}
#define DEFINE_MUTEX(m) struct mutex m = __MUTEX_INITIALIZER(m)

#ifdef __cplusplus
extern "C" {
#endif
void mutex_init(struct mutex *lock);
void mutex_lock(struct mutex *lock);
/* 0, or -EINTR when a signal is pending for the calling process. */
int mutex_lock_interruptible(struct mutex *lock);
int mutex_trylock(struct mutex *lock);
void mutex_unlock(struct mutex *lock);
int mutex_is_locked(struct mutex *lock);
#ifdef __cplusplus
}
#endif

#endif
