/* A C routine left in MIPS32. */
#include "binout.h"

u32 __attribute__((nomips16)) binout_bad_wide(u32 x);

u32 __attribute__((nomips16)) binout_bad_wide(u32 x) { return x * 3; }
