#ifndef _LINUX_BH_H
#define _LINUX_BH_H

#ifdef __cplusplus
extern "C" {
#endif
/* Bottom halves (the timer softirq) off and on again; nests. Timers due
 * meanwhile run at the last local_bh_enable. */
void local_bh_disable(void);
void local_bh_enable(void);
#ifdef __cplusplus
}
#endif

#endif
