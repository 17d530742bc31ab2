/* A 64-bit division: the compiler calls libgcc for it. */
#include "binout.h"

u64 binout_bad_divide(u64 a, u32 b);

u64 binout_bad_divide(u64 a, u32 b) { return a / b; }
