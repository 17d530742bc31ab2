#ifndef _LINUX_INTERRUPT_H
#define _LINUX_INTERRUPT_H

#include <linux/hardirq.h>
#include <linux/bottom_half.h>
#include <linux/irqflags.h>

#endif
