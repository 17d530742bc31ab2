#ifndef _PELMOX_OCM_H
#define _PELMOX_OCM_H

/*
 * Calls code that the caller has placed in on-chip memory, at its entry
 * address (cached 0x84000000 or uncached 0xa4000000 alias). On the box
 * this is a plain call through a function pointer; the simulated chip
 * runs the processor's program for that address instead.
 */
#ifdef __cplusplus
extern "C" {
#endif
int __pelmox_ocm_call(unsigned long entry);
#ifdef __cplusplus
}
#endif

#define pelmox_ocm_call(entry) __pelmox_ocm_call(entry)

#endif
