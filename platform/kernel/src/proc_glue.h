/* What the /proc stand-in (C, built against the kernel headers) and its
 * harness (C++) hand each other. Plain C types only. */
#ifndef KSIM_PROC_GLUE_H
#define KSIM_PROC_GLUE_H

#ifdef __cplusplus
extern "C" {
#endif

struct module;

struct ksim_proc_attr {
	unsigned mode;
	unsigned nlink;
	unsigned uid;
	unsigned gid;
	long long size;
};

/* kernel side (proc.c); paths are absolute, "/proc/..." */
void ksim_proc_reset(void);
void ksim_proc_fail_create(int after);
void ksim_proc_drop_owner(struct module *mod);
long ksim_proc_stat(const char *path, struct ksim_proc_attr *st);
/* Calls fn with each name in the directory, in the kernel's list order. */
long ksim_proc_list(const char *path, void (*fn)(const char *name, void *ctx),
		    void *ctx);
long ksim_proc_access(const char *path, int mask, unsigned uid);
long ksim_proc_read(const char *path, long long *pos, unsigned long ubuf,
		    unsigned long count);
long ksim_proc_write(const char *path, unsigned long ubuf, unsigned long count);

/* kernel.c: the module whose init is running, NULL at other times */
extern struct module *ksim_loading_module;

#ifdef __cplusplus
}
#endif

#endif
