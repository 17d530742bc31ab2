/*
 * Links structures into rings through a list_head embedded in each one, so adding and removing
 * take constant time and no allocation. The list_entry macros turn a link back into its structure.
 * Nothing here takes a lock; callers serialise access themselves.
 */
#ifndef _LINUX_LIST_H
#define _LINUX_LIST_H

#include <linux/kernel.h>

/* Circular doubly linked lists with the head as a member of the list. */
struct list_head {
	struct list_head *next, *prev;
};

#define LIST_HEAD_INIT(name)                                                   \
	{                                                                      \
		&(name), &(name)                                               \
	}
#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)

/* An empty head points at itself both ways, so linking and unlinking need no NULL or end-of-list
   case. */
static inline void INIT_LIST_HEAD(struct list_head *list)
{
	list->next = list;
	list->prev = list;
}

/* prev and next must be neighbours. Both arrive as values, so rewriting the links cannot change
   them midway. */
static inline void __list_link(struct list_head *entry, struct list_head *prev,
			       struct list_head *next)
{
	next->prev = entry;
	entry->next = next;
	entry->prev = prev;
	prev->next = entry;
}

static inline void list_add(struct list_head *entry, struct list_head *head)
{
	__list_link(entry, head, head->next);
}

/* head->prev is the last entry, so a walk from the head meets entries in arrival order; list_add
   gives the reverse. */
static inline void list_add_tail(struct list_head *entry,
				 struct list_head *head)
{
	__list_link(entry, head->prev, head);
}

static inline void __list_unlink(struct list_head *entry)
{
	entry->next->prev = entry->prev;
	entry->prev->next = entry->next;
}

/* The entry's links are poisoned: using it again without a fresh
 * INIT_LIST_HEAD or list_add crashes, as on the box. */
static inline void list_del(struct list_head *entry)
{
	__list_unlink(entry);
	entry->next = (struct list_head *)0x00100100;
	entry->prev = (struct list_head *)0x00200200;
}

/* Leaves the entry pointing at itself, so it can be tested with list_empty or unlinked again. */
static inline void list_del_init(struct list_head *entry)
{
	__list_unlink(entry);
	INIT_LIST_HEAD(entry);
}

static inline int list_empty(const struct list_head *head)
{
	return head->next == head;
}

#define list_entry(ptr, type, member) container_of(ptr, type, member)
/* Needs a non-empty list: on an empty one next is the head, which has no enclosing entry. */
#define list_first_entry(ptr, type, member)                                    \
	list_entry((ptr)->next, type, member)

#define list_for_each(pos, head)                                               \
	for (pos = (head)->next; pos != (head); pos = pos->next)
/* n is read before the body runs, so the body may remove pos but must leave n on the list. */
#define list_for_each_safe(pos, n, head)                                       \
	for (pos = (head)->next, n = pos->next; pos != (head);                 \
	     pos = n, n = pos->next)
/* The body must not remove pos, since the step to the next entry reads its links. */
#define list_for_each_entry(pos, head, member)                                 \
	for (pos = list_entry((head)->next, typeof(*pos), member);             \
	     &pos->member != (head);                                           \
	     pos = list_entry(pos->member.next, typeof(*pos), member))
#define list_for_each_entry_safe(pos, n, head, member)                         \
	for (pos = list_entry((head)->next, typeof(*pos), member),             \
	    n = list_entry(pos->member.next, typeof(*pos), member);            \
	     &pos->member != (head);                                           \
	     pos = n, n = list_entry(n->member.next, typeof(*n), member))

#endif
