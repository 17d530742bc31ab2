#ifndef _ASM_PARAM_H
#define _ASM_PARAM_H

/* The box's kernel ticks at CONFIG_HZ=1000. */
#define HZ 1000

#endif
