#ifndef _LINUX_TIMER_H
#define _LINUX_TIMER_H

#include <linux/types.h>
#include <linux/list.h>
#include <linux/jiffies.h>

struct tvec_base;

/* A kernel timer: function(data) runs in softirq context once jiffies
 * has reached expires. */
struct timer_list {
	struct list_head entry; /* entry.next is NULL while not pending */
	unsigned long expires;
	void (*function)(unsigned long);
	unsigned long data;
	struct tvec_base *base; /* set by init_timer; NULL: never initialised */
};

#define TIMER_INITIALIZER(_function, _expires, _data)                          \
	{                                                                      \
		.entry = {.prev = NULL, .next = NULL},                         \
		.function = (_function), .expires = (_expires),                \
		.data = (_data), .base = &boot_tvec_bases,                     \
	}
#define DEFINE_TIMER(_name, _function, _expires, _data)                        \
	struct timer_list _name = TIMER_INITIALIZER(_function, _expires, _data)

#ifdef __cplusplus
extern "C" {
#endif
extern struct tvec_base boot_tvec_bases;

void init_timer(struct timer_list *timer);
void init_timer_on_stack(struct timer_list *timer);
void destroy_timer_on_stack(struct timer_list *timer);
void add_timer(struct timer_list *timer);
/* 1 when the timer was pending (it is re-armed), 0 when it was not. */
int mod_timer(struct timer_list *timer, unsigned long expires);
int mod_timer_pending(struct timer_list *timer, unsigned long expires);
/* 1 when a pending timer was deactivated. */
int del_timer(struct timer_list *timer);
/* del_timer, and waits until the function has returned on every CPU. */
int del_timer_sync(struct timer_list *timer);
int try_to_del_timer_sync(struct timer_list *timer);
#ifdef __cplusplus
}
#endif

#define del_singleshot_timer_sync(t) del_timer_sync(t)

static inline void setup_timer(struct timer_list *timer,
			       void (*function)(unsigned long),
			       unsigned long data)
{
	timer->function = function;
	timer->data = data;
	init_timer(timer);
}

static inline void setup_timer_on_stack(struct timer_list *timer,
					void (*function)(unsigned long),
					unsigned long data)
{
	timer->function = function;
	timer->data = data;
	init_timer_on_stack(timer);
}

static inline int timer_pending(const struct timer_list *timer)
{
	return timer->entry.next != NULL;
}

#endif
