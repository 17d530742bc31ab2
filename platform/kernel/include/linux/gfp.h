#ifndef _LINUX_GFP_H
#define _LINUX_GFP_H

#include <linux/types.h>
#include <asm/page.h>

#define __GFP_WAIT 0x10u
#define __GFP_IO   0x40u
#define __GFP_FS   0x80u
#define __GFP_HIGH 0x20u
#define __GFP_ZERO 0x8000u
#define __GFP_DMA  0x01u
#define GFP_ATOMIC (__GFP_HIGH)
#define GFP_KERNEL (__GFP_WAIT | __GFP_IO | __GFP_FS)
#define GFP_DMA	   __GFP_DMA

#ifdef __cplusplus
extern "C" {
#endif
/* 2^order physically contiguous pages, or 0. */
unsigned long __get_free_pages(gfp_t gfp_mask, unsigned int order);
void free_pages(unsigned long addr, unsigned int order);
#ifdef __cplusplus
}
#endif

#define __get_free_page(gfp) __get_free_pages((gfp), 0)
#define free_page(addr)	     free_pages((addr), 0)

#endif
