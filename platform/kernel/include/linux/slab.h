/*
 * Declares the allocator: kzalloc is kmalloc with the memory zeroed, and kfree releases blocks
 * from either.
 */
#ifndef _LINUX_SLAB_H
#define _LINUX_SLAB_H

#include <linux/types.h>
#include <linux/gfp.h>

#ifdef __cplusplus
extern "C" {
#endif
void *kmalloc(size_t size, gfp_t flags);
void *kzalloc(size_t size, gfp_t flags);
void kfree(const void *ptr);
#ifdef __cplusplus
}
#endif

#endif
