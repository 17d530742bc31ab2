/* A routine whose stack use has no bound. */
#include "binout.h"

u32 binout_bad_depth(u32 n);

u32 binout_bad_depth(u32 n) { return n < 2 ? n : binout_bad_depth(n - 1) + binout_bad_depth(n - 2); }
