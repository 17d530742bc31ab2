/* What the kernel side of the stand-in (C, built against the kernel
 * headers) and its harness (C++, built against the C library) hand each
 * other. Plain C types only, so that both sides can include it. */
#ifndef KSIM_GLUE_H
#define KSIM_GLUE_H

#ifdef __cplusplus
extern "C" {
#endif

struct file;
struct module;
struct task_struct;

/* The one processor's state (the kernel is uniprocessor). */
struct ksim_state {
	int irq_on;
	int spins;
	int mutexes;
	int bh;	     /* local_bh_disable depth */
	int softirq; /* a timer function runs */
	int fail_pages;
	int fail_chrdev;
	int hung;
};
extern struct ksim_state ksim_st;

/* kernel side (kernel.c) */
void ksim_kernel_reset(void);
long ksim_file_open(unsigned major, unsigned minor, struct file **out);
long ksim_file_ioctl(struct file *f, unsigned int request, unsigned long arg);
long ksim_file_close(struct file *f);
long ksim_file_read(struct file *f, unsigned long buf, unsigned long count);
long ksim_file_write(struct file *f, unsigned long buf, unsigned long count);
long ksim_file_poll(struct file *f, unsigned int events, long timeout);
void ksim_task_unwind_poll(struct task_struct *t);
void *ksim_file_module(struct file *f);
long ksim_module_init(struct module *mod);
void ksim_module_exit(struct module *mod);
int ksim_module_has_init(struct module *mod);
int ksim_module_refcnt(struct module *mod);
const char *ksim_module_name(struct module *mod);
int ksim_chrdev_name(unsigned major, const char **name);
void ksim_chrdev_drop_owner(struct module *mod);
int ksim_param_set(void *kernel_param, const char *value);

/* tasks, sleeping and timers (sched.c, timer.c) */
struct task_struct *ksim_task_alloc(int pid, const char *comm, void *owner);
void ksim_task_free(struct task_struct *t);
void *ksim_task_owner(struct task_struct *t);
long ksim_task_state(struct task_struct *t);
int ksim_task_pid(struct task_struct *t);
void ksim_task_signal(struct task_struct *t, int sig);
void ksim_task_clear_signals(struct task_struct *t);
unsigned long long ksim_task_signals(struct task_struct *t);
/* Takes a task that ends as a hang off every list it sleeps on. */
void ksim_task_unwind(struct task_struct *t);
extern volatile unsigned long jiffies;
void ksim_timers_reset(unsigned long long jiffies64);
void ksim_jiffies_set(unsigned long long jiffies64);
/* Jiffies until the earliest timer is due (0: due now); -1: none. */
long ksim_timers_next(void);
void ksim_timers_run(void);
/* After a hang inside a timer function: the timers of that run that did
 * not run yet stay pending. */
void ksim_timers_abort(void);
int ksim_timers_pending(void);
/* Takes the pending timers that lie in a module, or whose function does,
 * off the list; their number. */
int ksim_timers_drop(int (*in_module)(const void *addr, void *ctx), void *ctx,
		     const char *name);

/* scheduler side (sched.cpp) */
struct task_struct *ksim_sched_current(void);
/* The task gives up the processor; back when it runs again. */
void ksim_sched_switch(struct task_struct *t);
/* A woken task joins the run queue (nothing when it is the one running). */
void ksim_sched_enqueue(struct task_struct *t);
/* Brings jiffies up to the clock and runs the timers that are due when
 * the processor may take the timer softirq here. */
void ksim_softirq_poll(void);
void ksim_clock_sync(void);

/* harness side (harness.cpp) */
void ksim_log_append(const char *text);
unsigned long ksim_user_copy(int to_user, unsigned long uaddr, void *kbuf,
			     unsigned long n);
int ksim_user_range_ok(unsigned long uaddr, unsigned long n);
void *ksim_pages_alloc(unsigned order);
int ksim_pages_free(void *p, unsigned order);
void ksim_hang(const char *why) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
