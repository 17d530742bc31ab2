/*
 * Describes a module's load-time parameters: each record ties a name to a variable and to the pair
 * of functions that parse and print its type. Both functions receive the record itself and reach
 * the variable through arg.
 */
#ifndef _LINUX_MODULEPARAM_H
#define _LINUX_MODULEPARAM_H

#include <linux/types.h>

struct kernel_param;
typedef int (*param_set_fn)(const char *val, struct kernel_param *kp);
typedef int (*param_get_fn)(char *buffer, struct kernel_param *kp);

/* The field order matters, as module_param_named fills the record by position. */
struct kernel_param {
	const char *name;
	u16 perm;
	param_set_fn set;
	param_get_fn get;
	void *arg;
};

#ifdef __cplusplus
extern "C" {
#endif
int param_set_int(const char *val, struct kernel_param *kp);
int param_get_int(char *buffer, struct kernel_param *kp);
int param_set_uint(const char *val, struct kernel_param *kp);
int param_get_uint(char *buffer, struct kernel_param *kp);
int param_set_long(const char *val, struct kernel_param *kp);
int param_get_long(char *buffer, struct kernel_param *kp);
int param_set_ulong(const char *val, struct kernel_param *kp);
int param_get_ulong(char *buffer, struct kernel_param *kp);
int param_set_charp(const char *val, struct kernel_param *kp);
int param_get_charp(char *buffer, struct kernel_param *kp);
#ifdef __cplusplus
}
#endif

/* Each parameter is an exported record named __param_<name>, which the
 * module loader looks up by the name given on the load line. */
#define module_param_named(name, value, type, perm)                            \
	struct kernel_param __param_##name __used = {                          \
		#name, perm, param_set_##type, param_get_##type, &value}

/* For a parameter named like its variable: module_param(debug, int, 0444) defines __param_debug
   with param_set_int, param_get_int and &debug. */
#define module_param(name, type, perm)                                         \
	module_param_named(name, name, type, perm)
#define MODULE_PARM_DESC(parm, desc)

#endif
