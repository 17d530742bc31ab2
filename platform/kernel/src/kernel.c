/*
 * The kernel side of the stand-in: the 2.6.32 services that modules call,
 * built against the same headers as the modules. The C library is
 * reached only through the few prototypes below, as a kernel would have
 * its own.
 */
#include <stdarg.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/errno.h>
#include <linux/fs.h>
#include <linux/gfp.h>
#include <linux/slab.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/bottom_half.h>
#include <linux/string.h>
#include <linux/sched.h>
#include <linux/poll.h>
#include <asm/uaccess.h>

#include "ksim_glue.h"
#include "proc_glue.h"

/* Gives modules their printk, number parsing, parameters, character devices, poll, user copies,
   locks and memory, on top of the C library and the ksim_ hooks. ksim_st holds the state shared by
   the locks, the interrupt switch and the injected failures. A module's init runs with
   ksim_loading_module set, so register_chrdev can note whose major it is. ksim_file_open looks the
   major up, and the struct file it hands out then carries ioctl, read, write and poll until
   ksim_file_close frees it. Misused spinlocks and page frees end in ksim_hang. */
int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap);
long long strtoll(const char *s, char **end, int base);
char *strdup(const char *s);
void *malloc(size_t n);
void free(void *p);

struct ksim_state ksim_st = {.irq_on = 1};

/* One slot per major. A non-null fops marks the slot as taken, and lookups test that first; name
   and module count only while it is set. */
struct chrdev {
	const char *name;
	const struct file_operations *fops;
	struct module *module; /* whose init registered it */
};
/* A device number keeps 12 bits of major: 2.6.32 takes any fixed major
 * that fits, and hands out dynamic ones below CHRDEV_MAJOR_HASH_SIZE. */
#define KSIM_MAJORS (1U << (32 - MINORBITS))
/* With MINORBITS at 20 this is 1U << 12, or 4096 slots, indexed directly by major. */
static struct chrdev chrdevs[KSIM_MAJORS];

/* What stands behind an open struct file. ioctl, close and ksim_file_module get back here with
   container_of, so they may only be given a file that ksim_file_open made. */
struct open_file {
	struct file file;
	struct inode inode;
	struct module *module;
};

/* Leaves chrdevs alone: majors are given up through unregister_chrdev or ksim_chrdev_drop_owner. */
void ksim_kernel_reset(void)
{
	ksim_st.irq_on = 1;
	ksim_st.spins = 0;
	ksim_st.mutexes = 0;
	ksim_st.bh = 0;
	ksim_st.softirq = 0;
	ksim_st.fail_pages = 0;
	ksim_st.fail_chrdev = 0;
	ksim_st.hung = 0;
	ksim_loading_module = NULL;
}

/* ---- printk */

/* One line buffer, as the kernel's own printk has: 1 KiB would take the
 * whole of a frame on the box's 8 KiB kernel stack. */
static char printk_buf[1024];

int printk(const char *fmt, ...)
{
	va_list ap;
	int n;

	va_start(ap, fmt);
	/* Text past 1023 characters is cut, yet n is the length the whole text would have had. */
	n = vsnprintf(printk_buf, sizeof(printk_buf), fmt, ap);
	va_end(ap);
	ksim_log_append(printk_buf);
	return n;
}

/* The kernel's own conversions: no blanks skipped, no '+'; base 0 takes
 * a "0x" prefix as hexadecimal and a leading 0 as octal, base 16 skips a
 * "0x" prefix. */
static unsigned digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'Z')
		return c - 'A' + 10;
	/* Above every real digit (z is 35), so the terminating NUL or any other character ends the
	   loop in simple_strtoul. */
	return 36;
}

unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base)
{
	unsigned long result = 0;
	/* The prefix counts only with a hex digit behind it. In base 0, "0x1f" gives 31, but "0xg" is
	   read as octal: the result is 0 and endp is left at the x. */
	int hex_prefix = cp[0] == '0' && (cp[1] == 'x' || cp[1] == 'X') &&
			 digit_value(cp[2]) < 16;

	if (base == 0)
		base = hex_prefix ? 16 : cp[0] == '0' ? 8 : 10;
	if (base == 16 && hex_prefix)
		cp += 2;
	while (digit_value(*cp) < base)
		result = result * base + digit_value(*cp++);
	if (endp)
		*endp = (char *)cp;
	return result;
}

long simple_strtol(const char *cp, char **endp, unsigned int base)
{
	if (*cp == '-')
		return -(long)simple_strtoul(cp + 1, endp, base);
	return (long)simple_strtoul(cp, endp, base);
}

/* ---- modules and their parameters */

int try_module_get(struct module *mod)
{
	mod->refcnt++;
	return 1;
}

void module_put(struct module *mod)
{
	mod->refcnt--;
}

/* Non-null only while a module's init runs. */
struct module *ksim_loading_module;

long ksim_module_init(struct module *mod)
{
	long r;

	ksim_loading_module = mod;
	r = mod->init();
	ksim_loading_module = NULL;
	return r;
}
void ksim_module_exit(struct module *mod)
{
	if (mod->exit)
		mod->exit();
}
/* The module noted at open: fops->owner, or, where the driver left that null, the module whose
   init registered the major. */
void *ksim_file_module(struct file *f)
{
	return container_of(f, struct open_file, file)->module;
}

int ksim_module_has_init(struct module *mod)
{
	return mod->init != NULL;
}
int ksim_module_refcnt(struct module *mod)
{
	return mod->refcnt;
}
const char *ksim_module_name(struct module *mod)
{
	return mod->name;
}

int ksim_param_set(void *kp, const char *value)
{
	struct kernel_param *p = kp;

	return p->set(value, p);
}

/* Takes the whole string or nothing: a null or empty value, trailing characters or a number
   outside lo to hi give -EINVAL and leave out untouched. Base 0 reads "0x10" as 16 and "010" as 8. */
static int parse_integer(const char *val, long long lo, long long hi,
			 long long *out)
{
	char *end;
	long long v;

	if (!val || !*val)
		return -EINVAL;
	v = strtoll(val, &end, 0);
	if (*end || v < lo || v > hi)
		return -EINVAL;
	*out = v;
	return 0;
}

/* The range is checked in long long before the cast, so "-1" for uint fails against 0 instead of
   becoming 4294967295. A refused value leaves the old one in place. */
#define INTEGER_PARAM(type, name, lo, hi, fmt)                                 \
	int param_set_##name(const char *val, struct kernel_param *kp)         \
	{                                                                      \
		long long v;                                                   \
		int r = parse_integer(val, (lo), (hi), &v);                    \
		if (r == 0)                                                    \
			*(type *)kp->arg = (type)v;                            \
		return r;                                                      \
	}                                                                      \
	int param_get_##name(char *buffer, struct kernel_param *kp)            \
	{                                                                      \
		return sprintf(buffer, fmt, *(type *)kp->arg);                 \
	}

INTEGER_PARAM(int, int, -2147483647LL - 1, 2147483647LL, "%d")
INTEGER_PARAM(unsigned int, uint, 0, 4294967295LL, "%u")
INTEGER_PARAM(long, long, -2147483647LL - 1, 2147483647LL, "%ld")
INTEGER_PARAM(unsigned long, ulong, 0, 4294967295LL, "%lu")

int param_set_charp(const char *val, struct kernel_param *kp)
{
	*(char **)kp->arg = strdup(val);
	return 0;
}

int param_get_charp(char *buffer, struct kernel_param *kp)
{
	return sprintf(buffer, "%s", *(char **)kp->arg);
}

/* ---- character devices */

int register_chrdev(unsigned int major, const char *name,
		    const struct file_operations *fops)
{
	/* An injected failure fires once: it is cleared before it is returned, so the next
	   registration goes ahead. */
	if (ksim_st.fail_chrdev) {
		int r = ksim_st.fail_chrdev;

		ksim_st.fail_chrdev = 0;
		return r;
	}
	if (major == 0) {
		/* as the kernel does: the highest free major */
		for (major = CHRDEV_MAJOR_HASH_SIZE - 1; major > 0; major--)
			if (!chrdevs[major].fops)
				break;
		/* Reached only when each slot from 1 up was taken; 0 itself is never handed out. */
		if (major == 0)
			return -EBUSY;
		chrdevs[major].name = name;
		chrdevs[major].fops = fops;
		chrdevs[major].module = ksim_loading_module;
		/* A dynamic registration returns its major, which is above 0; a fixed one returns 0. */
		return (int)major;
	}
	if (major >= KSIM_MAJORS)
		return -EINVAL;
	if (chrdevs[major].fops)
		return -EBUSY;
	chrdevs[major].name = name;
	chrdevs[major].fops = fops;
	chrdevs[major].module = ksim_loading_module;
	return 0;
}

void unregister_chrdev(unsigned int major, const char *name)
{
	/* The name must match too, so a driver cannot give up a major held under another name; a
	   mismatch is ignored. */
	if (major < KSIM_MAJORS && chrdevs[major].fops &&
	    strcmp(chrdevs[major].name, name) == 0) {
		chrdevs[major].fops = NULL;
		chrdevs[major].name = NULL;
	}
}

int ksim_chrdev_name(unsigned major, const char **name)
{
	if (major >= KSIM_MAJORS || !chrdevs[major].fops)
		return 0;
	*name = chrdevs[major].name;
	return 1;
}

void ksim_chrdev_drop_owner(struct module *mod)
{
	unsigned m;

	/* The second test catches drivers whose fops has no owner. The first reads through fops, so
	   this has to run while the fops of all registered devices can still be read. */
	for (m = 0; m < KSIM_MAJORS; m++)
		if (chrdevs[m].fops &&
		    (chrdevs[m].fops->owner == mod || chrdevs[m].module == mod))
			chrdevs[m].fops = NULL;
}

long ksim_file_open(unsigned major, unsigned minor, struct file **out)
{
	const struct file_operations *fops;
	struct open_file *of;
	int r;

	*out = NULL;
	if (major >= KSIM_MAJORS || !chrdevs[major].fops || minor > 255)
		return -ENXIO;
	fops = chrdevs[major].fops;
	/* The reference is taken before open runs and kept until ksim_file_close; a failing open gives
	   it back below. */
	if (fops->owner && !try_module_get(fops->owner))
		return -ENXIO;
	of = malloc(sizeof(*of));
	memset(of, 0, sizeof(*of));
	of->inode.i_rdev = MKDEV(major, minor);
	of->module = fops->owner ? fops->owner : chrdevs[major].module;
	of->file.f_op = fops;
	r = fops->open ? fops->open(&of->inode, &of->file) : 0;
	if (r != 0) {
		if (fops->owner)
			module_put(fops->owner);
		free(of);
		return r;
	}
	*out = &of->file;
	return 0;
}

long ksim_file_ioctl(struct file *f, unsigned int request, unsigned long arg)
{
	struct open_file *of = container_of(f, struct open_file, file);

	/* unlocked_ioctl wins where a driver has both. */
	if (f->f_op->unlocked_ioctl)
		return f->f_op->unlocked_ioctl(f, request, arg);
	if (f->f_op->ioctl)
		return f->f_op->ioctl(&of->inode, f, request, arg);
	return -ENOTTY;
}

long ksim_file_close(struct file *f)
{
	struct open_file *of = container_of(f, struct open_file, file);
	const struct file_operations *fops = f->f_op;

	/* release gets pointers into of and may run module code, so the reference is dropped and of
	   freed only afterwards. Its result is ignored. */
	if (fops->release)
		fops->release(&of->inode, f);
	if (fops->owner)
		module_put(fops->owner);
	free(of);
	return 0;
}

/* As vfs_read and vfs_write: a device without the operation refuses
 * with -EINVAL. */
long ksim_file_read(struct file *f, unsigned long buf, unsigned long count)
{
	if (!f->f_op->read)
		return -EINVAL;
	if (!access_ok(VERIFY_WRITE, buf, count))
		return -EFAULT;
	/* f_pos goes by address, so the driver can advance it and the next read carries on from there. */
	return f->f_op->read(f, (char __user *)buf, count, &f->f_pos);
}

long ksim_file_write(struct file *f, unsigned long buf, unsigned long count)
{
	if (!f->f_op->write)
		return -EINVAL;
	if (!access_ok(VERIFY_READ, buf, count))
		return -EFAULT;
	return f->f_op->write(f, (const char __user *)buf, count, &f->f_pos);
}

/* ---- poll: the caller sleeps on every queue the device names until one
 * wakes it, an event it asks for is there or the time is up */

#define POLL_QUEUES 8

/* Lives on the stack of ksim_file_poll while its entries are linked into the drivers' queues, so
   they must be unlinked before that frame goes. */
struct poll_wqueues {
	poll_table pt;
	int n;
	int error;
	wait_queue_head_t *heads[POLL_QUEUES];
	wait_queue_t entries[POLL_QUEUES];
};

static void poll_queue(struct file *filp, wait_queue_head_t *head,
		       poll_table *pt)
{
	struct poll_wqueues *pw = container_of(pt, struct poll_wqueues, pt);
	wait_queue_t *e;

	/* A ninth queue is not joined; ksim_file_poll then returns -ENOMEM, even if an event was
	   there. */
	if (pw->n == POLL_QUEUES) {
		pw->error = -ENOMEM;
		return;
	}
	e = &pw->entries[pw->n];
	pw->heads[pw->n++] = head;
	init_waitqueue_entry(e, current);
	add_wait_queue(head, e);
	/* add_wait_queue notes one queue only: poll's are all in pw. */
	current->sleep_entry = NULL;
	current->sleep_queue = NULL;
}

static void poll_free(struct poll_wqueues *pw)
{
	int i;

	for (i = 0; i < pw->n; i++)
		remove_wait_queue(pw->heads[i], &pw->entries[i]);
	pw->n = 0;
	current->sleep_poll = NULL;
}

/* Unlinks a task's poll entries from outside ksim_file_poll. sleep_poll points into t's stack,
   which must still be intact; a second call finds null and does nothing. */
void ksim_task_unwind_poll(struct task_struct *t)
{
	struct poll_wqueues *pw = t->sleep_poll;
	int i;

	if (!pw)
		return;
	for (i = 0; i < pw->n; i++)
		list_del_init(&pw->entries[i].task_list);
	pw->n = 0;
	t->sleep_poll = NULL;
}

/* The events there, or 0 when the time (jiffies, MAX_SCHEDULE_TIMEOUT:
 * none) ran out; -ERESTARTSYS on a signal. */
long ksim_file_poll(struct file *f, unsigned int events, long timeout)
{
	struct poll_wqueues pw;
	poll_table *pt = &pw.pt;
	unsigned int mask;

	/* Errors and hangups are reported even when not asked for. */
	events |= POLLERR | POLLHUP;
	memset(&pw, 0, sizeof(pw));
	init_poll_funcptr(&pw.pt, poll_queue);
	current->sleep_poll = &pw;
	for (;;) {
		/* Set before the device is asked, so a wakeup between that and schedule_timeout makes the
		   task runnable again and is not lost. */
		set_current_state(TASK_INTERRUPTIBLE);
		mask = f->f_op->poll ? f->f_op->poll(f, pt) : DEFAULT_POLLMASK;
		mask &= events;
		pt = NULL; /* the queues are named once */
		/* A timeout of 0 asks once without sleeping. When a sleep uses up the time, the device is
		   still asked once more before the loop ends. */
		if (mask || !timeout || pw.error)
			break;
		if (signal_pending(current)) {
			__set_current_state(TASK_RUNNING);
			poll_free(&pw);
			return -ERESTARTSYS;
		}
		timeout = schedule_timeout(timeout);
	}
	__set_current_state(TASK_RUNNING);
	poll_free(&pw);
	if (pw.error)
		return pw.error;
	return mask;
}

/* ---- user memory */

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	return ksim_user_copy(1, (unsigned long)to, (void *)from, n);
}

unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	/* left counts the bytes not copied: with n 16 and left 4, bytes 12 to 15 are cleared. */
	unsigned long left = ksim_user_copy(0, (unsigned long)from, to, n);

	if (left)
		memset((char *)to + (n - left), 0,
		       left); /* as the kernel does */
	return left;
}

int __access_ok(unsigned long addr, unsigned long size)
{
	return ksim_user_range_ok(addr, size);
}

/* ---- interrupts and locks */

unsigned long __local_irq_save(void)
{
	/* Returning the earlier state lets pairs nest: an inner save gets 0, and its restore keeps
	   interrupts off. */
	unsigned long flags = ksim_st.irq_on;

	ksim_st.irq_on = 0;
	return flags;
}

/* Turning interrupts on takes the timer interrupt that came meanwhile. */
void __local_irq_restore(unsigned long flags)
{
	int was_on = ksim_st.irq_on;

	ksim_st.irq_on = flags & 1;
	if (!was_on && ksim_st.irq_on)
		ksim_softirq_poll();
}
void __local_irq_disable(void)
{
	ksim_st.irq_on = 0;
}
void __local_irq_enable(void)
{
	__local_irq_restore(1);
}
int __irqs_disabled(void)
{
	return !ksim_st.irq_on;
}

void spin_lock_init(spinlock_t *lock)
{
	lock->locked = 0;
}

/* On the uniprocessor kernel a spinlock that is already held is held by
 * the code that now spins on it: it would spin forever. */
void spin_lock(spinlock_t *lock)
{
	if (lock->locked)
		ksim_hang("spinlock recursion");
	lock->locked = 1;
	ksim_st.spins++;
}

void spin_unlock(spinlock_t *lock)
{
	if (!lock->locked)
		ksim_hang("spin_unlock of an unlocked spinlock");
	lock->locked = 0;
	ksim_st.spins--;
}

void spin_lock_irq(spinlock_t *lock)
{
	__local_irq_disable();
	spin_lock(lock);
}

void spin_unlock_irq(spinlock_t *lock)
{
	spin_unlock(lock);
	/* Turns interrupts on whatever they were before; code that may run with them off needs the
	   irqsave pair. */
	__local_irq_enable();
}

unsigned long _spin_lock_irqsave(spinlock_t *lock)
{
	unsigned long flags = __local_irq_save();

	spin_lock(lock);
	return flags;
}

void spin_unlock_irqrestore(spinlock_t *lock, unsigned long flags)
{
	/* The lock goes first: restoring interrupts can run softirq work, which would hang if it took
	   a lock still held. */
	spin_unlock(lock);
	__local_irq_restore(flags);
}

void spin_lock_bh(spinlock_t *lock)
{
	local_bh_disable();
	spin_lock(lock);
}

void spin_unlock_bh(spinlock_t *lock)
{
	spin_unlock(lock);
	local_bh_enable();
}

int spin_trylock(spinlock_t *lock)
{
	if (lock->locked)
		return 0;
	spin_lock(lock);
	return 1;
}

int spin_is_locked(spinlock_t *lock)
{
	return lock->locked;
}

/* ---- memory */

unsigned long __get_free_pages(gfp_t gfp_mask, unsigned int order)
{
	void *p;

	/* With fail_pages at 2, the next two calls return 0 and the third allocates. */
	if (ksim_st.fail_pages > 0) {
		ksim_st.fail_pages--;
		return 0;
	}
	p = ksim_pages_alloc(order);
	if (p && (gfp_mask & __GFP_ZERO))
		memset(p, 0, PAGE_SIZE << order);
	return (unsigned long)p;
}

void free_pages(unsigned long addr, unsigned int order)
{
	/* Address 0 is ignored; otherwise the order must be the one used to allocate. */
	if (addr && !ksim_pages_free((void *)addr, order))
		ksim_hang("free_pages: pages not allocated at this order");
}

void *kmalloc(size_t size, gfp_t flags)
{
	/* malloc(0) may return null, which a caller would take for lack of memory. The flags have no
	   effect. */
	return malloc(size ? size : 1);
}

void *kzalloc(size_t size, gfp_t flags)
{
	void *p = kmalloc(size, flags);

	if (p)
		memset(p, 0, size);
	return p;
}

void kfree(const void *ptr)
{
	free((void *)ptr);
}
