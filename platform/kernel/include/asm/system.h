#ifndef _ASM_SYSTEM_H
#define _ASM_SYSTEM_H
#include <asm/barrier.h>
#include <linux/irqflags.h>
#endif
