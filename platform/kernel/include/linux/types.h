/*
 * Names the fixed-width integers and the kernel's own scalar types, so that structures and
 * interfaces agree on sizes.
 */
#ifndef _LINUX_TYPES_H
#define _LINUX_TYPES_H

#include <stddef.h>
#include <linux/compiler.h>

typedef signed char s8;
typedef unsigned char u8;
typedef signed short s16;
typedef unsigned short u16;
typedef signed int s32;
typedef unsigned int u32;
typedef signed long long s64;
typedef unsigned long long u64;

typedef u8 __u8;
typedef u16 __u16;
typedef u32 __u32;
typedef u64 __u64;
typedef s8 __s8;
typedef s16 __s16;
typedef s32 __s32;

typedef u32 dev_t;
typedef unsigned int gfp_t;
/* 64 bits wide, while off_t is a long and follows the word size. */
typedef long long loff_t;
typedef __PTRDIFF_TYPE__ ssize_t;
typedef unsigned short umode_t;
/* The MIPS kernel's own widths (__kernel_mode_t, __kernel_off_t, ...). */
typedef unsigned int mode_t;
typedef long off_t;
typedef unsigned int nlink_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;

#ifndef __cplusplus
/* C++ has these as keywords, so only C gets them. */
typedef _Bool bool;
enum {
	false = 0,
	true = 1
};
#endif

#endif
