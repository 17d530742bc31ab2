// The box's cycle counter: hardware register 2 through rdhwr, which user
// space may read without a system call. It counts every second CPU cycle.
// On an x86-64 workstation the time-stamp counter takes its place.
#include "qba.h"

#if defined(__mips__)
extern "C" const uint32_t qba_cycles_per_count = 2;

extern "C" uint32_t qba_getcount(void) {
  uint32_t count;
  __asm__ __volatile__(".set push\n\t.set mips32r2\n\trdhwr %0, $2\n\t.set pop" : "=r"(count));
  return count;
}
#elif defined(__x86_64__)
extern "C" const uint32_t qba_cycles_per_count = 1;

extern "C" uint32_t qba_getcount(void) {
  uint32_t lo, hi;
  __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
  return lo;
}
#else
#error "no user-readable cycle counter for this processor"
#endif
