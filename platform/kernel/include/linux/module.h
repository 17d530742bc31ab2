#ifndef _LINUX_MODULE_H
#define _LINUX_MODULE_H

#include <linux/types.h>
#include <linux/init.h>
#include <linux/kernel.h>
#include <linux/moduleparam.h>

#define MODULE_NAME_LEN 60

/* One loaded module; the build generates its instance (__this_module)
 * in <name>.mod.c, as modpost does. */
struct module {
	char name[MODULE_NAME_LEN];
	int (*init)(void);
	void (*exit)(void);
	int refcnt; /* open files and other users; unload waits for 0 */
	int state;
};

#ifdef __cplusplus
extern "C" {
#endif
extern struct module __this_module;
#define THIS_MODULE (&__this_module)

int try_module_get(struct module *mod);
void module_put(struct module *mod);
#ifdef __cplusplus
}
#endif

#define module_init(initfn)                                                    \
	static inline __maybe_unused initcall_t __inittest(void)               \
	{                                                                      \
		return initfn;                                                 \
	}                                                                      \
	int init_module(void) __attribute__((alias(#initfn)));

#define module_exit(exitfn)                                                    \
	static inline __maybe_unused exitcall_t __exittest(void)               \
	{                                                                      \
		return exitfn;                                                 \
	}                                                                      \
	void cleanup_module(void) __attribute__((alias(#exitfn)));

#define __MODULE_CAT2(a, b) a##b
#define __MODULE_CAT(a, b)  __MODULE_CAT2(a, b)
/* One "tag=value" string each, named by the line so that a tag can repeat. */
#define __MODULE_INFO(tag, name, info)                                         \
	static const char __MODULE_CAT(__mod_##tag##_, name)[] __used          \
		__attribute__((section(".modinfo"), aligned(1))) =             \
			#tag "=" info

#define MODULE_LICENSE(l)     __MODULE_INFO(license, __LINE__, l)
#define MODULE_AUTHOR(a)      __MODULE_INFO(author, __LINE__, a)
#define MODULE_DESCRIPTION(d) __MODULE_INFO(description, __LINE__, d)
#define MODULE_ALIAS(a)	      __MODULE_INFO(alias, __LINE__, a)
#define MODULE_VERSION(v)     __MODULE_INFO(version, __LINE__, v)
/* The table under a fixed name, for the module post-processor, which
 * turns its records into the module's "alias=" entries. */
#define MODULE_DEVICE_TABLE(type, name)                                        \
	extern typeof(name) __mod_##type##_device_table                        \
		__attribute__((unused, alias(#name)))
#define EXPORT_SYMBOL(sym)
#define EXPORT_SYMBOL_GPL(sym)

#endif
