/* The entry of the standby program's native build: what binout_entry.S
 * does on the box, without the caches and the stack switch. */
#include "binout.h"

int binout_native_entry(void);

int binout_native_entry(void) {
  u32 a;

  for (a = SCRATCH_BEGIN; a < SCRATCH_END; a += 4) hw_store32(a, 0);
  binout_run(BLOCK_ADDR);
  return 0;
}
