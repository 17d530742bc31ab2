#ifndef _LINUX_IRQFLAGS_H
#define _LINUX_IRQFLAGS_H

#ifdef __cplusplus
extern "C" {
#endif
/* The processor's interrupt enable, as the CP0 Status IE bit: the
 * stand-in keeps it so that hardware models can see it. */
unsigned long __local_irq_save(void);
void __local_irq_restore(unsigned long flags);
void __local_irq_disable(void);
void __local_irq_enable(void);
int __irqs_disabled(void);
#ifdef __cplusplus
}
#endif

#define local_irq_save(flags)                                                  \
	do {                                                                   \
		(flags) = __local_irq_save();                                  \
	} while (0)
#define local_irq_restore(flags) __local_irq_restore(flags)
#define local_irq_disable()	 __local_irq_disable()
#define local_irq_enable()	 __local_irq_enable()
#define irqs_disabled()		 __irqs_disabled()

#endif
