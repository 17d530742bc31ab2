#ifndef _LINUX_HARDIRQ_H
#define _LINUX_HARDIRQ_H

#ifdef __cplusplus
extern "C" {
#endif
/* The context the processor runs in: a timer function runs in softirq
 * context; a caller with bottom halves off counts as in softirq too. */
int ksim_in_softirq(void);
int ksim_in_serving_softirq(void);
int ksim_in_atomic(void);
#ifdef __cplusplus
}
#endif

#define in_irq()	     0
#define in_softirq()	     ksim_in_softirq()
#define in_serving_softirq() ksim_in_serving_softirq()
#define in_interrupt()	     (in_irq() || in_softirq())
#define in_atomic()	     ksim_in_atomic()

#endif
