#ifndef _ASM_MIPSREGS_H
#define _ASM_MIPSREGS_H

#ifdef __cplusplus
extern "C" {
#endif
/* mfc0 $9, 0 and mtc0 $9, 0: the processor's cycle counter. */
unsigned int __read_c0_count(void);
void __write_c0_count(unsigned int v);
#ifdef __cplusplus
}
#endif

#define read_c0_count()	  __read_c0_count()
#define write_c0_count(v) __write_c0_count(v)

#endif
