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

struct ksim_state {
	int irq_on;
	int spins;
	int mutexes;
	int signal;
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
long ksim_module_init(struct module *mod);
void ksim_module_exit(struct module *mod);
int ksim_module_has_init(struct module *mod);
int ksim_module_refcnt(struct module *mod);
const char *ksim_module_name(struct module *mod);
int ksim_chrdev_name(unsigned major, const char **name);
void ksim_chrdev_drop_owner(struct module *mod);
int ksim_param_set(void *kernel_param, const char *value);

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
