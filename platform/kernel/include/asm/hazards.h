#ifndef _ASM_HAZARDS_H
#define _ASM_HAZARDS_H

/* The execution hazard barrier (ehb) after a CP0 Status change: on the box
 * it makes the new interrupt state take effect before the next
 * instruction; the stand-in's interrupt state changes at once. */
#define irq_disable_hazard()                                                   \
	do {                                                                   \
	} while (0)
#define back_to_back_c0_hazard()                                               \
	do {                                                                   \
	} while (0)

#endif
