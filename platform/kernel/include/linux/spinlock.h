/*
 * Declares spinlocks and their variants that also hold off interrupts or bottom halves. Each lock
 * call pairs with the unlock of the same variant, and a holder must not sleep.
 */
#ifndef _LINUX_SPINLOCK_H
#define _LINUX_SPINLOCK_H

#include <linux/types.h>
#include <linux/irqflags.h>

typedef struct {
	int locked;
	const char *name;
} spinlock_t;

#define __SPIN_LOCK_UNLOCKED(lockname)                                         \
	{                                                                      \
		0, #lockname                                                   \
	}
#define SPIN_LOCK_UNLOCKED __SPIN_LOCK_UNLOCKED(old_style)
#define DEFINE_SPINLOCK(x) spinlock_t x = __SPIN_LOCK_UNLOCKED(x)

#ifdef __cplusplus
extern "C" {
#endif
void spin_lock_init(spinlock_t *lock);
void spin_lock(spinlock_t *lock);
void spin_unlock(spinlock_t *lock);
/* For callers that know interrupts are on, as the unlock turns them on regardless of the earlier
   state. */
void spin_lock_irq(spinlock_t *lock);
void spin_unlock_irq(spinlock_t *lock);
unsigned long _spin_lock_irqsave(spinlock_t *lock);
void spin_unlock_irqrestore(spinlock_t *lock, unsigned long flags);
/* With bottom halves off: the timer softirq waits until the unlock. */
void spin_lock_bh(spinlock_t *lock);
void spin_unlock_bh(spinlock_t *lock);
int spin_trylock(spinlock_t *lock);
int spin_is_locked(spinlock_t *lock);
#ifdef __cplusplus
}
#endif

/* A macro so that flags, passed by name, can be assigned; the same value goes to
   spin_unlock_irqrestore. */
#define spin_lock_irqsave(lock, flags)                                         \
	do {                                                                   \
		(flags) = _spin_lock_irqsave(lock);                            \
	} while (0)

#endif
