#ifndef _ASM_BARRIER_H
#define _ASM_BARRIER_H

#ifdef __cplusplus
extern "C" {
#endif
/* The MIPS sync instruction: orders the stores before it ahead of every
 * access after it. */
void __mips_sync(void);
#ifdef __cplusplus
}
#endif

#define __sync() __mips_sync()
#define wmb()	 __sync()
#define rmb()	 __sync()
#define mb()	 __sync()
#define iob()	 __sync()

#endif
